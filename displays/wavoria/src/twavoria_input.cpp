// TWavoria's mouse and keys: the drawing window's, the picture's and the scroll bars' events
// into the input logic of wavoria_input.h, with the component's events around it. Every handler
// swallows what is raised inside it, the host's handlers included.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "vocamo/virtual_keys.h"
#include "vocamo/wavoria_focus.h"
#include "wavoria_shell.h"

namespace vocamo::wavoria {

namespace {

TWavoriaInput::Button InputButton(TMouseButton button) {
  // Whatever is neither left nor right counts as the middle button.
  return button == mbLeft ? TWavoriaInput::mbLeft : button == mbRight ? TWavoriaInput::mbRight : TWavoriaInput::mbMiddle;
}

// On false, button is left unset, so callers may read it only after true. Extra buttons, such as
// back and forward, end here.
bool MouseButtonOf(Qt::MouseButton qt, TMouseButton& button) {
  switch (qt) {
    case Qt::LeftButton:
      button = mbLeft;
      return true;
    case Qt::RightButton:
      button = mbRight;
      return true;
    case Qt::MiddleButton:
      button = mbMiddle;
      return true;
    default:
      return false;
  }
}

// An exception abandons the rest of f, but the caller carries on after Guarded, so the base class
// handlers below still run.
template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    // No exception reaches the event loop.
  }
}

QPoint At(const QMouseEvent* e) { return e->position().toPoint(); }

}  // namespace

void TWavoria::Shell::SetPanelCursor(bool split) {
  if (d_.window_) d_.window_->setCursor(split ? Qt::SplitHCursor : Qt::ArrowCursor);
}

TWavoriaPlayStatus TWavoria::Shell::PlayStatus(TWavoriaItem* item) {
  // With no handler to ask, an item counts as stopped.
  return d_.OnNeedPlayStatus ? d_.OnNeedPlayStatus(item) : wvpsStoped;
}

void TWavoria::Shell::Play(TWavoriaItem* item, double position) {
  if (d_.OnPlay) d_.OnPlay(item, position);
}

void TWavoria::Shell::Pause(TWavoriaItem* item) {
  if (d_.OnPause) d_.OnPause(item);
}

void TWavoria::Shell::KeyDown(int& code) {
  if (!d_.OnKeyDown) return;
  // The handler takes the code by reference and may replace it. The copy gives it a 16-bit
  // variable, and the result goes back to the input logic.
  uint16_t c = uint16_t(code);
  d_.OnKeyDown(c);
  code = c;
}

double TWavoria::MousePosition2XValue(int x) { return shell().input.MousePosition2XValue(x); }
int TWavoria::MousePosition2Index(int y) { return shell().input.MousePosition2Index(y); }
void TWavoria::MouseButtonDown(TMouseButton button, int x, int y) { shell().input.MouseButtonDown(InputButton(button), x, y); }

void TWavoria::MouseDrag(int x, int y) {
  shell().input.MouseDrag(x, y);
  // The position is read back from the input logic, not taken from x and y, so both keep the same
  // idea of where the mouse is.
  FMouseX = shell().input.MouseX();
  FMouseY = shell().input.MouseY();
}

// The drag runs first, so the host's OnMouseMove sees the view and mouse position already updated.
// If that handler throws, the position text and the focus step are skipped for this move.
void TWavoria::SampleMouseMove(int x, int y) {
  Guarded([&] {
    if (HasRenderer()) MouseDrag(x, y);
    if (OnMouseMove) OnMouseMove(x, y);
    if (showControls_ && OnCursorPositionTextNeeded && Controls) {
      std::string text;
      OnCursorPositionTextNeeded(ItemAt(FActiveIndex), nullptr, MousePosition2XValue(x), text);
      Controls->SetPositionText(QString::fromStdString(text));
    }
    if (CaptureMouseOnHover) CaptureFocusOnHover(ScrollBarSample);
  });
}

// The host's handlers run before the input logic sees the press, so a throw in one of them keeps
// the press from it. OnClick comes with the press, for whichever button, not with the release.
void TWavoria::SampleMouseDown(TMouseButton button, int x, int y) {
  Guarded([&] {
    if (OnMouseDown) OnMouseDown(button, x, y);
    if (OnClick) OnClick();
    MouseButtonDown(button, x, y);
  });
}

void TWavoria::SampleMouseUp(TMouseButton button, int x, int y) {
  Guarded([&] {
    // Here the input logic goes first and the host is told afterwards. A middle release reaches
    // neither.
    if (button != mbMiddle) shell().input.MouseButtonUp(InputButton(button));
    if (OnMouseUp && button != mbMiddle) OnMouseUp(button, x, y);
  });
}

void TWavoria::SampleDoubleClick(int x, int y) {
  Guarded([&] {
    TWavoriaItem* item = ItemAt(FActiveIndex);
    const int marker = FActiveMarker;
    // The marker index is checked against the item's current count; the handler gets a null marker
    // when the index is out of range or there is no item.
    TWavoriaMarker* m = item && marker >= 0 && marker < item->Markers.Count() ? item->Markers.GetItem(marker) : nullptr;
    if (OnDblClick) OnDblClick(x, y, item, m);
  });
}

void TWavoria::SampleMouseLeave() {
  Guarded([&] { shell().input.MouseLeave(); });
}

int TWavoria::ScrollBarKeyDown(int code) { return shell().input.KeyDown(code); }

// ---- the drawing window

void TPanelSampleWindow::mouseMoveEvent(QMouseEvent* e) { display_->SampleMouseMove(At(e).x(), At(e).y()); }

void TPanelSampleWindow::mousePressEvent(QMouseEvent* e) {
  TMouseButton button;
  if (MouseButtonOf(e->button(), button)) display_->SampleMouseDown(button, At(e).x(), At(e).y());
}

void TPanelSampleWindow::mouseReleaseEvent(QMouseEvent* e) {
  TMouseButton button;
  if (MouseButtonOf(e->button(), button)) display_->SampleMouseUp(button, At(e).x(), At(e).y());
}

void TPanelSampleWindow::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) display_->SampleDoubleClick(At(e).x(), At(e).y());
}

void TPanelSampleWindow::wheelEvent(QWheelEvent* e) {
  // Not wrapped in Guarded, because WheelZoom swallows exceptions itself.
  display_->WheelZoom(e->angleDelta().y());
  e->accept();
}

bool TPanelSampleWindow::event(QEvent* e) {
  // QWindow has no separate handler for leaving, so the event is picked out here and then still
  // passed to the base class.
  if (e->type() == QEvent::Leave) display_->SampleMouseLeave();
  return QWindow::event(e);
}

// ---- the scroll bars

void TSampleScrollBar::keyPressEvent(QKeyEvent* e) {
  // The cast succeeds only while the bar is a direct child of the display; under another parent
  // the keys get the default handling.
  auto* display = qobject_cast<TWavoria*>(parentWidget());
  const int code = render::VirtualKeyFromQt(e->key(), e->modifiers());
  // Code 0 means that the key has no virtual key code, so the display is not asked.
  if (!display || code == 0) {
    QScrollBar::keyPressEvent(e);
    return;
  }
  const int changed = display->ScrollBarKeyDown(code);
  if (changed == code) {
    // The original event is passed on, with its text and repeat data intact.
    QScrollBar::keyPressEvent(e);
    return;
  }
  // The default handling sees the key as the handler left it.
  const render::QtKey key = render::QtKeyFromVirtualKey(uint16_t(changed));
  // The new event carries only the key and modifiers. A handler that turns one key into another
  // thus makes the bar act on the second.
  QKeyEvent replaced(QEvent::KeyPress, key.key, key.modifiers);
  QScrollBar::keyPressEvent(&replaced);
}

void TSampleScrollBar::wheelEvent(QWheelEvent* e) {
  // The wheel zooms about the mouse; a Windows scroll bar leaves the wheel to its parent, so
  // the bar itself does not move as well.
  if (auto* display = qobject_cast<TWavoria*>(parentWidget())) display->WheelZoom(e->angleDelta().y());
  e->accept();
}

void TSampleFlatScrollBar::wheelEvent(QWheelEvent* e) {
  // As with the other bar, the wheel zooms and the base class is left out, so the bar does not
  // scroll as well.
  if (auto* display = qobject_cast<TWavoria*>(parentWidget())) display->WheelZoom(e->angleDelta().y());
  e->accept();
}

// ---- the picture: events only

void TSamplePicture::keyPressEvent(QKeyEvent* e) {
  Guarded([&] {
    // The handler works on a local copy, so a changed code has no effect on the event given to
    // QLabel below.
    uint16_t code = render::VirtualKeyFromQt(e->key(), e->modifiers());
    if (Display->OnKeyDown) Display->OnKeyDown(code);
  });
  QLabel::keyPressEvent(e);
}

void TSamplePicture::wheelEvent(QWheelEvent* e) {
  Guarded([&] {
    // Clamped before narrowing: 40000 becomes 32767, where a bare cast would wrap to -25536.
    int16_t delta = int16_t(std::clamp(e->angleDelta().y(), -32768, 32767));
    if (Display->OnMouseWheel) Display->OnMouseWheel(delta);
  });
  QLabel::wheelEvent(e);
}

void TSamplePicture::mouseMoveEvent(QMouseEvent* e) {
  Guarded([&] {
    if (Display->OnMouseMove) Display->OnMouseMove(At(e).x(), At(e).y());
  });
  QLabel::mouseMoveEvent(e);
}

void TSamplePicture::mousePressEvent(QMouseEvent* e) {
  Guarded([&] {
    TMouseButton button;
    // Leaves only the lambda; QLabel still receives the press.
    if (!MouseButtonOf(e->button(), button)) return;
    if (Display->OnMouseDown) Display->OnMouseDown(button, At(e).x(), At(e).y());
    if (Display->OnClick) Display->OnClick();
  });
  QLabel::mousePressEvent(e);
}

void TSamplePicture::mouseReleaseEvent(QMouseEvent* e) {
  Guarded([&] {
    TMouseButton button;
    if (MouseButtonOf(e->button(), button) && button != mbMiddle && Display->OnMouseUp)
      Display->OnMouseUp(button, At(e).x(), At(e).y());
  });
  QLabel::mouseReleaseEvent(e);
}

void TSamplePicture::mouseDoubleClickEvent(QMouseEvent* e) {
  Guarded([&] {
    // The picture passes null for both item and marker, so a handler shared with the drawing
    // window must accept null.
    if (e->button() == Qt::LeftButton && Display->OnDblClick) Display->OnDblClick(At(e).x(), At(e).y(), nullptr, nullptr);
  });
  QLabel::mouseDoubleClickEvent(e);
}

}  // namespace vocamo::wavoria
