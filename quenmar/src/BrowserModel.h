// The browser's file-system model: QFileSystemModel's columns plus a "Title" column whose texts
// come from the host's callback. Titles are read lazily, only for rows a view paints, in short
// slices on the window thread, and cached by path, size and modification time, so that a folder
// of thousands of files opens and scrolls at once while the titles fill in.
#pragma once

#include <QDateTime>
#include <QFileSystemModel>
#include <QHash>
#include <QPersistentModelIndex>
#include <QSet>
#include <QTimer>
#include <functional>

#include "vocamo/QuenmarDefs.h"

namespace vocamo::quenmar {

class BrowserModel : public QFileSystemModel {
  Q_OBJECT

 public:
  static constexpr int kTitleColumn = 4;

  // Without a callback the title column stays empty and no file is read.
  BrowserModel(TQuenmarTitleCallback titleCallback, QString titleCaption, QObject* parent);

  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // The title column is not a sort key of the file-system model; sorting by it is ignored.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // Decides, just before a title is read, whether its row is still on screen; a request for a
  // row scrolled away is dropped and comes back when the row is painted again.
  void SetVisibilityTest(std::function<bool(const QModelIndex&)> test) { visible_ = std::move(test); }
  // Makes every cached title be checked against the file again when next painted.
  void RevalidateTitles();
  // How many times the callback has been called, and how many requests wait.
  int TitlesRead() const { return titlesRead_; }
  int TitlesPending() const { return int(pending_.size()); }

 private:
  struct CachedTitle {
    qint64 size = -1;
    QDateTime modified;
    QString title;
    bool checked = false;
  };
  void ReadPendingTitles();
  QString ReadTitle(const QString& path);

  TQuenmarTitleCallback titleCallback_;
  QString titleCaption_;
  std::function<bool(const QModelIndex&)> visible_;
  mutable QHash<QString, CachedTitle> cache_;
  struct Request {
    QPersistentModelIndex index;
    QString path;  // kept apart: a row that vanishes leaves no path to ask its index for
  };
  mutable QList<Request> pending_;
  mutable QSet<QString> pendingPaths_;
  mutable QTimer timer_;
  int titlesRead_ = 0;
};

}  // namespace vocamo::quenmar
