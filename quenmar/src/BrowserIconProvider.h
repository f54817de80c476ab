// Icons and type texts of the browser's rows from the name alone. Qt's default provider asks the
// MIME database about every file, which makes a folder of thousands of recordings list slowly.
#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>

namespace vocamo::quenmar {

class BrowserIconProvider : public QAbstractFileIconProvider {
 public:
  BrowserIconProvider();
  QIcon icon(IconType type) const override;
  QIcon icon(const QFileInfo& info) const override;
  // "Folder", or the upper-cased extension and " file" ("MP3 file"), or "File".
  QString type(const QFileInfo& info) const override;

 private:
  QIcon file_, folder_;
};

}  // namespace vocamo::quenmar
