#include "Messages.h"

namespace vocamo::app {

QMessageBox::StandardButton ShowMessage(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                        QMessageBox::StandardButtons buttons) {
  QString title = "Information";
  if (icon == QMessageBox::Critical) title = "Error";
  else if (icon == QMessageBox::Warning) title = "Warning";
  else if (icon == QMessageBox::Question) title = "Confirm";
  QMessageBox box(icon, title, QString(text).replace("\r\n", "\n"), buttons, owner);
  box.setTextFormat(Qt::PlainText);
  return QMessageBox::StandardButton(box.exec());
}

QString FromStd(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

std::string ToStd(const QString& text) { return text.toStdString(); }

}  // namespace vocamo::app
