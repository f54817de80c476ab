/*
 * Keeps a several-row text editor to one logical line: text that is set, pasted or read passes
 * through OneLine, and the Enter keys are left to the parent.
 */
#include "CommandLineEdit.h"

#include <QKeyEvent>
#include <QMimeData>

namespace vocamo::app {

namespace {

QString OneLine(QString text) {
  // The pair goes first, so that "a\r\nb" becomes "a b" with one blank instead of two.
  text.replace("\r\n", " ");
  text.replace('\n', ' ');
  text.replace('\r', ' ');
  text.replace(QChar::ParagraphSeparator, ' ');
  text.replace(QChar::LineSeparator, ' ');
  return text;
}

}  // namespace

CommandLineEdit::CommandLineEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTabChangesFocus(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QString CommandLineEdit::text() const { return OneLine(toPlainText()); }

void CommandLineEdit::setText(const QString& text) { setPlainText(OneLine(text)); }

void CommandLineEdit::keyPressEvent(QKeyEvent* event) {
  // Enter belongs to the dialog (its default button), not to the text.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // An ignored key event travels on to the parent widget, where the dialog can press its default
    // button.
    event->ignore();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void CommandLineEdit::insertFromMimeData(const QMimeData* source) {
  if (source->hasText()) insertPlainText(OneLine(source->text()));
}

}  // namespace vocamo::app
