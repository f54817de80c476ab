/*
 * Gives the browser's rows one of two icons, fetched once from the application style, and a type
 * text made from the file suffix.
 */
#include "BrowserIconProvider.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

namespace vocamo::quenmar {

// Needs a running QApplication, whose style supplies the icons.
BrowserIconProvider::BrowserIconProvider()
    : file_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)),
      folder_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)) {}

// Every type other than File gets the folder icon.
QIcon BrowserIconProvider::icon(IconType type) const { return type == File ? file_ : folder_; }

QIcon BrowserIconProvider::icon(const QFileInfo& info) const { return info.isDir() ? folder_ : file_; }

QString BrowserIconProvider::type(const QFileInfo& info) const {
  if (info.isDir()) return "Folder";
  // Only the part after the last dot counts: "a.tar.gz" gives "GZ file".
  const QString suffix = info.suffix();
  return suffix.isEmpty() ? QString("File") : suffix.toUpper() + " file";
}

}  // namespace vocamo::quenmar
