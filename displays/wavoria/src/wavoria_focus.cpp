/*
 * Decides whether a widget takes typed text, so that hovering the bar can claim keyboard focus
 * without pulling it away from someone who is typing; read-only line and text edits also count as
 * text entry.
 */
#include "vocamo/wavoria_focus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vocamo::wavoria {

bool IsTextEntryWidget(const QWidget* widget) {
  if (!widget) return false;
  if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
      qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
    return true;
  // A combo box takes typing just when it is editable; a plain drop-down list therefore loses
  // focus to the bar on hover.
  const auto* combo = qobject_cast<const QComboBox*>(widget);
  return combo && combo->isEditable();
}

void CaptureFocusOnHover(QWidget* bar) {
  if (!bar || IsTextEntryWidget(QApplication::focusWidget())) return;
  bar->setFocus(Qt::MouseFocusReason);
}

}  // namespace vocamo::wavoria
