// The hover focus rule of the waveform display: the mouse passing over the drawing panel gives
// the keyboard focus to the display's scroll bar (so that Space and the arrows reach it), but
// never takes it from a widget the user is typing into.
#pragma once

#include <QWidget>

namespace vocamo::wavoria {

// A line or text edit, a spin box or an editable combo box.
bool IsTextEntryWidget(const QWidget* widget);
// Focuses `bar` unless the application's focus is in a text-entry widget.
void CaptureFocusOnHover(QWidget* bar);

}  // namespace vocamo::wavoria
