/*
 * Shows a LumivaneCore inside Qt widgets: it places the inner panel and the caption labels, embeds
 * the OpenGL window in the panel and hands mouse, wheel and key input to the host's handlers. A
 * resize runs tear-down, layout and set-up in that order, so the first resize event also starts
 * the drawing unless DoNotInitialize is set. Captions and messages made on the render thread are
 * left under postMutex_, and a queued call picks them up on the window thread, where the widgets
 * live.
 */
#include "vocamo/lumivane.h"

#include <QExposeEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QWheelEvent>
#include <cmath>

#include "vocamo/virtual_keys.h"

namespace vocamo::lumivane {

using render::QtKey;
using render::QtKeyFromVirtualKey;
using render::VirtualKeyFromQt;

namespace {

// Saturates instead of wrapping: a delta of 40000 becomes 32767, where a plain cast would give
// -25536.
int16_t ClampDelta(int delta) { return int16_t(std::clamp(delta, -32768, 32767)); }

// The drawing surface: tells the render thread when it is exposed and how large it is, and
// hands the mouse to the display.
class SpectrumWindow : public QWindow {
 public:
  SpectrumWindow(TLumivane* display, render::GLSurface& surface) : display_(display), surface_(surface) {
    setSurfaceType(QSurface::OpenGLSurface);
    // Keeps the keyboard focus with the widgets when the drawing is clicked.
    setFlag(Qt::WindowDoesNotAcceptFocus);
  }

 protected:
  void exposeEvent(QExposeEvent*) override { surface_.exposed = isExposed(); }
  void resizeEvent(QResizeEvent*) override {
    // Qt sizes are device-independent, the surface wants pixels: a width of 401 at a ratio of 1.5
    // is 601.5 and rounds to 602.
    surface_.pixelWidth = int(std::lround(width() * devicePixelRatio()));
    surface_.pixelHeight = int(std::lround(height() * devicePixelRatio()));
  }
  void mousePressEvent(QMouseEvent* e) override { display_->MouseDown(e->button(), e->position()); }
  void mouseReleaseEvent(QMouseEvent* e) override { display_->MouseUp(e->button(), e->position()); }
  void mouseMoveEvent(QMouseEvent* e) override { display_->MouseMove(e->position()); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { display_->DblClick(e->position()); }
  void wheelEvent(QWheelEvent* e) override { display_->MouseWheel(ClampDelta(e->angleDelta().y())); }

 private:
  TLumivane* display_;
  render::GLSurface& surface_;
};

// Takes the first UTF-16 unit of each separator; a locale without a group separator gets a comma.
NumberFormat LocaleFormat() {
  const QLocale locale = QLocale::system();
  return {char32_t(locale.decimalPoint().at(0).unicode()), char32_t(locale.groupSeparator().isEmpty() ? U',' : locale.groupSeparator().at(0).unicode())};
}

}  // namespace

// ---- picture and inner panel ----

TSamplePicture::TSamplePicture(TLumivane* display, QWidget* parent) : QLabel(parent), display_(display) {
  setScaledContents(true);
  // Without tracking, Qt reports moves only while a button is held down.
  setMouseTracking(true);
}
// Each input event becomes one display event: it is taken here, not passed on to the panel.
void TSamplePicture::mousePressEvent(QMouseEvent* e) { display_->MouseDown(e->button(), e->position()); }
void TSamplePicture::mouseReleaseEvent(QMouseEvent* e) { display_->MouseUp(e->button(), e->position()); }
void TSamplePicture::mouseMoveEvent(QMouseEvent* e) { display_->MouseMove(e->position()); }
void TSamplePicture::mouseDoubleClickEvent(QMouseEvent* e) { display_->DblClick(e->position()); }
void TSamplePicture::wheelEvent(QWheelEvent* e) { display_->MouseWheel(ClampDelta(e->angleDelta().y())); }
// The handler's answer decides: the same code passes the original event on, 0 swallows the key,
// another code sends a replacement. Equality is tested first, so a code that was 0 from the start
// and stays 0 is still passed on.
void TSamplePicture::keyPressEvent(QKeyEvent* e) {
  const uint16_t code = VirtualKeyFromQt(e->key(), e->modifiers());
  const uint16_t changed = display_->KeyDown(code);
  if (changed == code) return QLabel::keyPressEvent(e);
  if (changed == 0) return;
  const QtKey key = QtKeyFromVirtualKey(changed);
  // The replacement carries a key and modifiers but no text.
  QKeyEvent replaced(e->type(), key.key, key.modifiers);
  QLabel::keyPressEvent(&replaced);
}

TPanelSpectrum::TPanelSpectrum(TLumivane* display, QWidget* parent)
    : QWidget(parent), FPicture(new TSamplePicture(display, this)), display_(display) {
  setMouseTracking(true);
  // Tells Qt not to erase the background first; in return paintEvent has to fill the whole
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
}
void TPanelSpectrum::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignCenter, "TLumivane by Orvanta");
}
void TPanelSpectrum::resizeEvent(QResizeEvent*) {
  FPicture->setGeometry(rect());
  // Keeps the OpenGL container, which EnsureWindow adds later, as large as the panel. Children may
  // be plain objects, hence the cast.
  for (QObject* child : children())
    if (auto* w = qobject_cast<QWidget*>(child); w && w != FPicture) w->setGeometry(rect());
}
void TPanelSpectrum::mousePressEvent(QMouseEvent* e) { display_->MouseDown(e->button(), e->position()); }
void TPanelSpectrum::mouseReleaseEvent(QMouseEvent* e) { display_->MouseUp(e->button(), e->position()); }
void TPanelSpectrum::mouseMoveEvent(QMouseEvent* e) { display_->MouseMove(e->position()); }
void TPanelSpectrum::mouseDoubleClickEvent(QMouseEvent* e) { display_->DblClick(e->position()); }
void TPanelSpectrum::wheelEvent(QWheelEvent* e) { display_->MouseWheel(ClampDelta(e->angleDelta().y())); }

// ---- the display ----

TLumivane::TLumivane(QWidget* parent)
    : QFrame(parent),
      core_([this]() -> std::unique_ptr<render::IDevice> {
              // Runs at set-up, not here: core_ is constructed before surface_ and panel_, and its
              // constructor merely stores these lambdas.
              return std::make_unique<render::GLDevice>(
                  surface_, [this](const std::string& text) { Post(MessageKind::Error, text); });
            },
            [this](MessageKind kind, const std::string& text) { Post(kind, text); }),
      panel_(new TPanelSpectrum(this, this)) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  p.setColor(QPalette::WindowText, Qt::white);
  setPalette(p);
  QFont f("Verdana");
  f.setPointSize(8);
  setFont(f);
  panel_->setPalette(p);
  panel_->FPicture->setVisible(true);
  core_.CaptionNumberFormat = LocaleFormat();
  core_.CallbackDisplay = this;
  // Runs on the render thread. A newer update replaces one still waiting and no second call is
  // queued, so three frames drawn while the window thread is busy lead to one ApplyCaptions with
  // the third frame's texts.
  core_.OnCaptions = [this](const CaptionUpdate& update) {
    std::lock_guard lock(postMutex_);
    const bool queued = pendingCaptions_ != nullptr;
    pendingCaptions_ = std::make_unique<CaptionUpdate>(update);
    if (!queued) QMetaObject::invokeMethod(this, [this] { ApplyCaptions(); }, Qt::QueuedConnection);
  };
  LayoutCaptions();
}

// core_ is the first member and so is destroyed last. Left to its own destructor, the thread would
// still be posting captions after postMutex_ and pendingCaptions_ had gone.
TLumivane::~TLumivane() {
  // The render thread ends before the window and the labels go.
  core_.D3DFree();
}

void TLumivane::SetBeforeD3DRender(std::function<void(TLumivane*)> handler) {
  // An empty handler has to stay an empty function: the core tests for that before calling, and a
  // wrapper around nothing would pass the test and throw.
  core_.BeforeD3DRender = handler ? std::function<void()>([this, handler] { handler(this); }) : nullptr;
}

void TLumivane::SetAfterD3DRender(std::function<void(TLumivane*)> handler) {
  core_.AfterD3DRender = handler ? std::function<void()>([this, handler] { handler(this); }) : nullptr;
}

void TLumivane::SetOnNeedFFTData(std::function<int32_t(TLumivane*, float*, int32_t)> handler) {
  // An empty function here also matters for the choice of source: the core prefers this handler to
  // the channel whenever it is set.
  core_.OnNeedFFTData =
      handler ? std::function<int32_t(float*, int32_t)>([this, handler](float* data, int32_t n) { return handler(this, data, n); })
              : nullptr;
}

void TLumivane::SetSpectrumBackColor(const QColor& color) { spectrumBackColor_ = color; }

QColor TLumivane::Panel3DColor() const { return panel_->palette().color(QPalette::Window); }

void TLumivane::SetPanel3DColor(const QColor& color) {
  QPalette p = panel_->palette();
  p.setColor(QPalette::Window, color);
  panel_->setPalette(p);
  panel_->update();
}

void TLumivane::SetPanel3DPicture(const QPixmap& picture) { panel_->FPicture->setPixmap(picture); }

// isHidden() tells the picture's own setting; isVisible() would be false as well while the display
// itself is not shown.
bool TLumivane::Panel3DPictureVisible() const { return !panel_->FPicture->isHidden(); }

// Holds until the next successful D3DInit, which hides the picture.
void TLumivane::SetPanel3DPictureVisible(bool visible) { panel_->FPicture->setVisible(visible); }

void TLumivane::SetShowText(bool show) {
  core_.ShowText = show;
  LayoutCaptions();
}

// Creates the window once; later set-ups reuse it. The container takes ownership of the window and
// the panel owns the container, so neither is deleted by hand.
void TLumivane::EnsureWindow() {
  if (window_) return;
  window_ = new SpectrumWindow(this, surface_);
  surface_.window = window_;
  container_ = QWidget::createWindowContainer(window_, panel_);
  container_->setFocusPolicy(Qt::NoFocus);
  container_->setGeometry(panel_->rect());
  container_->hide();
}

// The colours are applied before anything can fail, so they show even when DoNotInitialize is set
// or no renderer can be made.
bool TLumivane::D3DInit() {
  QPalette p = palette();
  p.setColor(QPalette::Window, spectrumBackColor_);
  setPalette(p);
  SetPanel3DColor(spectrumBackColor_);
  if (DoNotInitialize) return false;
  LayoutCaptions();
  // Without OpenGL no window is made, yet the core's set-up below still runs, because the failure
  // is reported from there.
  if (render::OpenGLAvailable(core_.Antialiasing)) EnsureWindow();
  if (container_) {
    container_->setGeometry(panel_->rect());
    window_->resize(panel_->size());
    // A hidden widget gets its resize event only when it is shown, so the pixel size is written
    // here for the first frame.
    surface_.pixelWidth = int(std::lround(panel_->width() * window_->devicePixelRatio()));
    surface_.pixelHeight = int(std::lround(panel_->height() * window_->devicePixelRatio()));
  }
  if (!core_.D3DInit(panel_->width(), panel_->height())) return false;
  panel_->FPicture->hide();
  // Shown only while a thread draws into it: nothing else repaints a GL window.
  if (container_) container_->show();
  return true;
}

// The thread has ended before the container is hidden. Not to be called from the render events:
// they run on the very thread that is joined here.
void TLumivane::D3DFree() {
  core_.D3DFree();
  if (container_) container_->hide();
}

// Brings settings into force that are read at set-up, such as Antialiasing and GradientGrid.
void TLumivane::D3DReInitialize() {
  D3DFree();
  LayoutCaptions();
  D3DInit();
}

// Unlike D3DFree this also sets the channel to 0, so the host has to set it again before a later
// set-up can show its sound.
void TLumivane::Close() {
  core_.Close();
  if (container_) container_->hide();
}

void TLumivane::PanelResize() {
  D3DFree();
  // D3DInit lays out too, but not when DoNotInitialize makes it return early; this call keeps the
  // layout right in that case.
  LayoutCaptions();
  D3DInit();
}

void TLumivane::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  PanelResize();
}

void TLumivane::wheelEvent(QWheelEvent* event) { MouseWheel(ClampDelta(event->angleDelta().y())); }

// Makes room for the captions in proportion to the font. At 8 points the left margin is 56 and the
// bottom strip 20: a client area of 400 by 300 at (2, 2) gives a panel of 343 by 280 at (58, 3).
// The font has to be sized in points, since pointSize() answers -1 for one sized in pixels.
void TLumivane::LayoutCaptions() {
  const QRect client = contentsRect();
  const int S = font().pointSize();
  if (core_.ShowText.load()) {
    const int left = client.left() + int(std::trunc(S * 7.0));
    panel_->setGeometry(left, client.top() + 1, std::max(0, client.right() + 1 - left - 1),
                        std::max(0, client.height() - int(std::trunc(S * 2.5))));
    for (auto* group : {levelLabels_.data(), freqLabels_.data()}) {
      const int n = group == levelLabels_.data() ? 5 : 6;
      for (int i = 0; i < n; ++i) {
        // A reference into the array, so a new label is stored there and reused by later layouts.
        QLabel*& label = group[i];
        if (!label) {
          label = new QLabel(this);
          label->setObjectName(group == levelLabels_.data() ? QString("FCaptionLevel%1").arg(i + 1)
                                                             : QString("FCaptionFreq%1").arg(i + 1));
        }
        label->setFont(font());
        // Provisional for the level labels, which ApplyCaptions moves. For the frequency labels
        // the height set here is final: ApplyCaptions changes just their left edge.
        label->move(group == levelLabels_.data() ? QPoint(3, 2) : QPoint(2, panel_->height() + 1));
        label->show();
      }
    }
  } else {
    panel_->setGeometry(client);
  }
  // Labels made earlier are not hidden when the text is switched off; the raised panel lies over
  // them.
  panel_->raise();
  const QRect inner = panel_->rect();
  // QRect::right() and bottom() name the last pixel inside: a panel 343 wide answers 342, so 1 is
  // added to get the edge.
  core_.SetCaptionArea(inner.width(), inner.right() + 1, inner.bottom() + 1, S);
}

void TLumivane::ApplyCaptions() {
  std::unique_ptr<CaptionUpdate> update;
  {
    std::lock_guard lock(postMutex_);
    // Taking the update out empties the slot, which lets the next frame queue a new call, and
    // keeps the lock short for the render thread.
    update = std::move(pendingCaptions_);
  }
  // The text may have been switched off after this call was queued.
  if (!update || !core_.ShowText.load()) return;
  const QFontMetrics metrics(font());
  for (int i = 0; i < 6; ++i) {
    QLabel* label = freqLabels_[i];
    if (!label) continue;
    const QString text = QString::fromStdString(update->freqTexts[i]);
    label->setText(text);
    // The label's left edge depends on the width of its text, which is measured here on the window
    // thread.
    const int w = metrics.horizontalAdvance(text);
    label->resize(w, metrics.height());
    label->move(FrequencyLabelLeft(i, update->places, w, panel_->x()), label->y());
  }
  for (int i = 0; i < 5; ++i) {
    QLabel* label = levelLabels_[i];
    if (!label) continue;
    const QString text = QString::fromStdString(update->levelTexts[i]);
    label->setText(text);
    label->resize(metrics.horizontalAdvance(text), metrics.height());
    label->move(3, update->places.levelTops[i]);
  }
}

// May be called on either thread and returns without waiting for the message to be shown.
void TLumivane::Post(MessageKind kind, const std::string& text) {
  {
    std::lock_guard lock(postMutex_);
    // While the same text waits or shows, it is not posted again.
    if (!pendingTexts_.insert(text).second) return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, kind, text] {
        QString shown = QString::fromStdString(text);
        // The pair goes first; otherwise "\r\n" would turn into two line breaks.
        shown.replace("\r\n", "\n").replace('\r', '\n');
        if (ShowMessage) {
          ShowMessage(kind, shown);
        } else {
          QMessageBox box(kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Critical,
                          kind == MessageKind::Warning ? "Warning" : "Error", shown, QMessageBox::Ok, this);
          box.setTextFormat(Qt::PlainText);
          box.exec();
        }
        // The text is released after the box has closed, so an error repeated in every frame shows
        // one box at a time. The lock is not held while the box runs its own event loop.
        std::lock_guard lock(postMutex_);
        pendingTexts_.erase(text);
      },
      Qt::QueuedConnection);
}

std::future<QImage> TLumivane::RequestFrameImage() {
  std::future<QImage> result;
  core_.WithDevice([&](render::IDevice* device) {
    if (auto* gl = dynamic_cast<render::GLDevice*>(device)) result = gl->RequestReadback();
  });
  // No device, or one of another kind: the caller gets a future that is ready at once with a null
  // image.
  if (!result.valid()) {
    std::promise<QImage> none;
    none.set_value(QImage());
    result = none.get_future();
  }
  return result;
}

// Handlers' exceptions never reach the event loop.
template <typename F>
static void Guarded(F&& f) {
  // What a handler changed through a reference before it threw stays changed.
  try {
    f();
  } catch (...) {
  }
}

static TMouseButton ButtonOf(Qt::MouseButton button) {
  return button == Qt::RightButton ? mbRight : button == Qt::MiddleButton ? mbMiddle : mbLeft;
}

void TLumivane::MouseDown(Qt::MouseButton button, QPointF p) {
  // Other buttons, such as back and forward, stop here; ButtonOf would report them as mbLeft.
  if (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton) return;
  if (OnMouseDown) Guarded([&] { OnMouseDown(this, ButtonOf(button), int(p.x()), int(p.y())); });
}
void TLumivane::MouseUp(Qt::MouseButton button, QPointF p) {
  // There is no middle-button-up event.
  if (button != Qt::LeftButton && button != Qt::RightButton) return;
  if (OnMouseUp) Guarded([&] { OnMouseUp(this, ButtonOf(button), int(p.x()), int(p.y())); });
}
void TLumivane::MouseMove(QPointF p) {
  if (OnMouseMove) Guarded([&] { OnMouseMove(this, int(p.x()), int(p.y())); });
}
void TLumivane::DblClick(QPointF p) {
  if (OnDblClick) Guarded([&] { OnDblClick(this, int(p.x()), int(p.y())); });
}
int16_t TLumivane::MouseWheel(int16_t delta) {
  if (OnMouseWheel) Guarded([&] { OnMouseWheel(this, delta); });
  return delta;
}
// The handler changes the parameter in place. keyPressEvent compares the answer with the code it
// sent.
uint16_t TLumivane::KeyDown(uint16_t code) {
  if (OnKeyDown) Guarded([&] { OnKeyDown(this, code); });
  return code;
}

}  // namespace vocamo::lumivane
