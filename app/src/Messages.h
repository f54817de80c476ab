// Message boxes with the system's texts: "\r\n" in a text becomes a line break and the text is
// always shown as plain text, never guessed to be rich text.
#pragma once

#include <QMessageBox>
#include <string>

namespace vocamo::app {

QMessageBox::StandardButton ShowMessage(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QString FromStd(const std::string& utf8);
std::string ToStd(const QString& text);

}  // namespace vocamo::app
