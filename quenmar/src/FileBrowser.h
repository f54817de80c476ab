// The browser widget the program embeds: a folder bar, a detailed view (the file-system model's
// columns with the host's "Title" column) and a list view sharing one selection, and the events
// it reports to the host. Its remembered folder and mode live in its section of Quenmar.ini.
#pragma once

#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <string>

#include "BrowserIconProvider.h"
#include "BrowserModel.h"
#include "BrowserOptions.h"

namespace vocamo::quenmar {

class FileBrowser : public QWidget {
  Q_OBJECT

 public:
  FileBrowser(const BrowserOptions& options, QWidget* parent);
  ~FileBrowser() override;

  BrowserModel* Model() const { return model_; }
  QTreeView* DetailView() const { return tree_; }
  QListView* ListView() const { return list_; }
  QAbstractItemView* CurrentView() const;
  QString CurrentFolder() const { return folder_; }
  bool DetailedMode() const { return detailed_; }

  // Shows a folder; false when it is not one.
  bool SetFolder(const QString& folder);
  void SetDetailedMode(bool detailed);
  // Opens the activated item: a folder is entered; a file opens the selected files (it among
  // them) in view order through event 2050.
  void OpenIndex(const QModelIndex& index);

 protected:
  bool event(QEvent* event) override;

 private:
  void ScheduleSelectionReport();
  void ReportSelection();
  void GoUp();
  void FitColumns();
  void SaveSetting(const char* key, const QString& value) const;

  BrowserOptions options_;
  BrowserIconProvider icons_;
  BrowserModel* model_;
  QLineEdit* location_;
  QToolButton* up_;
  QToolButton* detailButton_;
  QToolButton* listButton_;
  QStackedWidget* views_;
  QTreeView* tree_;
  QListView* list_;
  QString folder_;
  bool detailed_ = true;
  bool selectionReportPending_ = false;
  QString lastReported_;
  std::u16string selectedPath_;
};

}  // namespace vocamo::quenmar
