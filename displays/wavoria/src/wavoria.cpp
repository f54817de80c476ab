/*
 * Builds the display's widgets, lays them out around the axis caption strips and switches between
 * a logo and a drawing state, in which a GL window fills the sample panel. A resize first places
 * the outer widgets, then either reinitializes an active display or has the strips and the sample
 * panel measured again. The GUI thread keeps the window's size and exposure in surface_, which the
 * GL device draws on. Work for the widgets that starts on another thread comes back as queued
 * calls, and locks guard the renderer and the set of pending error texts.
 */
#include "vocamo/wavoria.h"

#include <QExposeEvent>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

namespace vocamo::wavoria {

namespace {

const QString kDefaultCaption = "Orvanta's TWavoria";
const QString kMarginText = QString::fromUtf8("QÛÍYy");
const QString kMarginDigits = QString::fromUtf8("QÛÍYy00000000000000000000");

// The fill flag is needed as well as the colour: a plain child widget does not paint its palette
// background without it.
void SetWindowColor(QWidget* widget, const QColor& color) {
  QPalette p = widget->palette();
  p.setColor(QPalette::Window, color);
  widget->setPalette(p);
  widget->setAutoFillBackground(true);
  widget->update();
}

QWidget* BlackPanel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  SetWindowColor(panel, Qt::black);
  return panel;
}

QFont ModelFont(const TWavoriaFont& font) {
  QFont f(QString::fromStdString(font.Name));
  // Qt refuses point sizes of 0 or less, so such a model font is measured at 1 point instead of at
  // some default size.
  f.setPointSize(font.Size > 0 ? font.Size : 1);
  return f;
}

}  // namespace

// ---- the inner controls

TPanelSampleWindow::TPanelSampleWindow(TWavoria* display, render::GLSurface& surface)
    : display_(display), surface_(surface) {
  // The surface type has to be set before the native window is created. Refusing focus leaves the
  // keyboard with the widgets around the window.
  setSurfaceType(QSurface::OpenGLSurface);
  setFlag(Qt::WindowDoesNotAcceptFocus);
}

void TPanelSampleWindow::exposeEvent(QExposeEvent*) { surface_.exposed = isExposed(); }

// Qt gives logical sizes while GL draws in device pixels: a width of 101 at a ratio of 1.5 is
// 151.5 and rounds to 152.
void TPanelSampleWindow::resizeEvent(QResizeEvent*) {
  surface_.pixelWidth = int(std::lround(width() * devicePixelRatio()));
  surface_.pixelHeight = int(std::lround(height() * devicePixelRatio()));
}

TPanelSample::TPanelSample(TWavoria* display, QWidget* parent)
    : QWidget(parent), ContentParent(display), Text(kDefaultCaption) {
  setMouseTracking(true);
  // Qt no longer erases the panel before painting, so paintEvent must fill the whole rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPanelSample::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, Text);
}

void TPanelSample::resizeEvent(QResizeEvent*) { ContentParent->PanelSampleResized(); }

TSampleScrollBar::TSampleScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
  // Max 1000 with a page of 1000: the slider fills the bar.
  setRange(0, 0);
  setPageStep(1000);
  setSingleStep(500);
  setValue(0);
  // Qt's scroll bars invert their controls for the wheel; the arrow keys then run backwards.
  setInvertedControls(false);
}

TSampleFlatScrollBar::TSampleFlatScrollBar(QWidget* parent) : TFatScrollBar(parent) {
  // Colours are passed in the order cold, down, hot.
  auto states = [](TStateStyleProperty& p, QColor cold, QColor down, QColor hot) {
    p.SetColor(asCold, cold);
    p.SetColor(asDown, down);
    p.SetColor(asHot, hot);
  };
  states(StyleArrow.Border, Qt::green, Qt::yellow, Qt::black);
  states(StyleArrow.Fill, Qt::green, Qt::black, Qt::black);
  states(StyleArrowButton.Border, Qt::black, Qt::black, Qt::black);
  states(StyleArrowButton.Fill, Qt::black, Qt::yellow, Qt::yellow);
  states(StyleScroller.Border, Qt::black, Qt::black, Qt::black);
  states(StyleScroller.Fill, Qt::green, Qt::yellow, Qt::yellow);
  states(StyleTrack.Border, Qt::black, Qt::black, Qt::black);
  states(StyleTrack.Fill, Qt::black, Qt::black, Qt::black);
  // Unlike the Qt bar above, this one takes a maximum that includes the page, so 1000 and 1000
  // stand for the same full slider as Qt's range of 0 with a page of 1000. OnChange is still unset
  // here, so these calls do not reach the display.
  SetMax(1000);
  SetPageSize(1000);
  SetLargeChange(1000);
  SetSmallChange(500);
  SetMin(0);
  SetPosition(0);
}

TSamplePicture::TSamplePicture(TWavoria* display, QWidget* parent) : QLabel(parent), Display(display) {
  setScaledContents(true);
  setMouseTracking(true);
}

// ---- the display

TWavoria::TWavoria(QWidget* parent)
    : QFrame(parent),
      PanelControls(BlackPanel(this)),
      PanelGraph(BlackPanel(this)),
      PanelCaptionsTop(BlackPanel(PanelGraph)),
      PanelCaptionsLeft(BlackPanel(PanelGraph)),
      PanelCaptionsBottom(BlackPanel(PanelGraph)),
      PanelCaptionsRight(BlackPanel(PanelGraph)),
      FPanelContainer(BlackPanel(PanelGraph)),
      PanelSample(new TPanelSample(this, FPanelContainer)),
      ScrollBarSample(new TSampleScrollBar(this)),
      FlatScrollBarSample(new TSampleFlatScrollBar(this)),
      Picture(new TSamplePicture(this, this)) {
  setFrameStyle(QFrame::NoFrame);
  PanelControls->setObjectName("PanelControls");
  PanelGraph->setObjectName("PanelGraph");
  PanelCaptionsTop->setObjectName("PanelCaptionsTop");
  PanelCaptionsLeft->setObjectName("PanelCaptionsLeft");
  PanelCaptionsBottom->setObjectName("PanelCaptionsBottom");
  PanelCaptionsRight->setObjectName("PanelCaptionsRight");
  FPanelContainer->setObjectName("PanelContainer");
  PanelSample->setObjectName("PanelSample");
  ScrollBarSample->setObjectName("ScrollBarSample");
  FlatScrollBarSample->setObjectName("FlatScrollBarSample");
  Picture->setObjectName("Picture");
  // Hidden explicitly, because the layout code asks isHidden(), which tells a widget's own flag
  // even before the display is on screen. PanelSample needs no entry: it disappears with
  // FPanelContainer, its parent.
  for (QWidget* w : {PanelControls, PanelCaptionsTop, PanelCaptionsLeft, PanelCaptionsBottom, PanelCaptionsRight,
                     FPanelContainer, static_cast<QWidget*>(ScrollBarSample),
                     static_cast<QWidget*>(FlatScrollBarSample), static_cast<QWidget*>(Picture)})
    w->hide();
  for (QWidget* strip : {PanelCaptionsTop, PanelCaptionsLeft, PanelCaptionsBottom, PanelCaptionsRight})
    strip->setGeometry(0, 0, 0, 0);
  ScrollBarSample->setFixedHeight(14);
  FlatScrollBarSample->setFixedHeight(14);
  // Connected only after both bars have their start values, so that setting them up does not run
  // the handler on a display that is half built.
  connect(ScrollBarSample, &QScrollBar::valueChanged, this, [this] { OnScrollBarChange(); });
  FlatScrollBarSample->OnChange = [this] { OnScrollBarChange(); };
  SetBackgroundColor(Qt::black);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, Qt::white);
  setPalette(p);
  setAutoFillBackground(true);
  controlsFont_.setPointSize(8);
  // Only the interval is set; the timer runs once SetCaptionTimerEnabled starts it.
  FCaptionTimer.setInterval(50);
  connect(&FCaptionTimer, &QTimer::timeout, this, [this] { CaptionTimerTick(); });
  // The device keeps a reference to surface_ and a callback into this object, so it must be
  // released before the display goes; the destructor sees to that.
  DeviceFactory = [this]() -> std::unique_ptr<render::IDevice> {
    return std::make_unique<render::GLDevice>(surface_, [this](const std::string& text) { Post(text); });
  };
  // Queued because update() may run only on the GUI thread, while the request can come from
  // another one.
  RequestRepaint = [this] { QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection); };
}

TWavoria::~TWavoria() {
  // The thread ends before the window, the widgets and the model go.
  StopRendering();
  D3DFree();
  Items.Clear();
  FCaptionTimer.stop();
}

int TWavoria::ScrollBarHeight() const { return ScrollBarSample->height(); }

// Both bars get the height, shown or not, so ScrollBarHeight may read either and a switch of type
// keeps it.
void TWavoria::SetScrollBarHeight(int value) {
  ScrollBarSample->setFixedHeight(value);
  FlatScrollBarSample->setFixedHeight(value);
  Relayout();
}

// While the picture shows, the type is only stored and both bars stay hidden. ShowDrawingPanel
// applies it later by passing the stored value in again.
void TWavoria::SetScrollBarType(TWavoriaScrollBarType value) {
  FScrollBarType = value;
  if (!Picture->isHidden()) {
    ScrollBarSample->hide();
    FlatScrollBarSample->hide();
  } else {
    ScrollBarSample->setVisible(value == wvsbtWindows);
    FlatScrollBarSample->setVisible(value == wvsbtFlat);
  }
  Relayout();
}

void TWavoria::SetCaption(const QString& text) {
  PanelSample->Text = text;
  PanelSample->update();
}

// PanelControls and PanelGraph are left out and keep their black.
void TWavoria::SetBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  SetWindowColor(this, color);
  for (QWidget* w : {static_cast<QWidget*>(PanelSample), FPanelContainer, PanelCaptionsTop, PanelCaptionsLeft,
                     PanelCaptionsBottom, PanelCaptionsRight})
    SetWindowColor(w, color);
}

// Takes space from the top for the controls and from the bottom for the bar, and gives the rest to
// the graph and the picture. In a client area 300 high, controls of 20 and a bar of 14 leave y 20
// to 286, a height of 266. QRect::bottom() is the last row inside, hence the 1 added to it.
void TWavoria::Relayout() {
  const QRect client = contentsRect();
  int top = client.top(), bottom = client.bottom() + 1;
  if (!PanelControls->isHidden()) {
    PanelControls->setGeometry(client.left(), top, client.width(), PanelControls->height());
    top += PanelControls->height();
  }
  for (QWidget* bar : {static_cast<QWidget*>(ScrollBarSample), static_cast<QWidget*>(FlatScrollBarSample)}) {
    if (bar->isHidden()) continue;
    bar->setGeometry(client.left(), bottom - bar->height(), client.width(), bar->height());
    bottom -= bar->height();
  }
  const QRect inner(client.left(), top, client.width(), std::max(0, bottom - top));
  PanelGraph->setGeometry(inner);
  Picture->setGeometry(inner);
  FPanelContainer->setGeometry(PanelGraph->rect());
}

void TWavoria::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Relayout();
  if (AutoReInit && FActive)
    PanelResize();
  else
    AdjustPanels();
}

// Runs inside a resize event, and exceptions must not pass through Qt's event loop, so each one
// ends here as a posted text.
void TWavoria::PanelResize() {
  try {
    if (AutoReInit && FActive) ReInitialize();
  } catch (const std::exception& e) {
    // The display stays in its logo state; the next resize tries again.
    Post(e.what());
  } catch (...) {
    Post(render::kRendererFailedText);
  }
}

// Measures the margins, places the strips, then gives the sample panel what they leave. An unused
// strip is hidden and also shrunk to 0, because its size is read further down whether it shows or
// not. The captions come last, when the sizes are final.
void TWavoria::AdjustPanels() {
  // A hidden display gets no resize events: its children are placed here too.
  Relayout();
  TWavoriaItem* item = ItemAt(FActiveIndex);
  if (!item) {
    const QFontMetrics m(font());
    FMarginHorizontal = m.horizontalAdvance(kMarginText) + 4;
    FMarginVertical = m.height() + 2;
  } else {
    const TWavoriaItemAxis& axis = item->Axis;
    const QFontMetrics y(ModelFont(axis.AxisY.Font)), x(ModelFont(axis.AxisX.Font));
    // The margin is the width of a sample text of MarginWidthChars characters. QString::left
    // returns the whole string for a negative count, hence the lower limit of 0.
    FMarginHorizontal = y.horizontalAdvance(kMarginDigits.left(std::max(0, axis.AxisY.MarginWidthChars))) + 4;
    FMarginVertical = x.boundingRect(kMarginDigits.left(std::max(0, axis.AxisX.MarginWidthChars))).height() + 2;
    const bool renderer = HasRenderer();
    const int w = width(), h = height(), gw = PanelGraph->width(), gh = PanelGraph->height();
    // The geometry is set even without a renderer, so the sample panel gets the same size in both
    // states; only the showing depends on the renderer.
    auto place = [&](QWidget* strip, int left, int top, int width, int height) {
      strip->setGeometry(left, top, std::max(0, width), std::max(0, height));
      strip->lower();
      if (renderer) strip->show();
    };
    if (axis.AxisY.Visible) {
      const TWavoriaItemAxisYPosition position = axis.AxisY.Position;
      if (position == wviapyLeft) {
        PanelCaptionsRight->hide();
        PanelCaptionsRight->resize(0, PanelCaptionsRight->height());
      }
      if (position == wviapyRight) {
        PanelCaptionsLeft->hide();
        PanelCaptionsLeft->resize(0, PanelCaptionsLeft->height());
      }
      // The strips keep a pixel free at the outer edge. With a margin of 40 in a display 500 wide,
      // the left one covers 1 to 39 and the right one 461 to 499.
      if (position == wviapyLeft || position == wviapyBoth) place(PanelCaptionsLeft, 1, 1, FMarginHorizontal - 2, h - 2);
      if (position == wviapyRight || position == wviapyBoth)
        place(PanelCaptionsRight, w - FMarginHorizontal + 1, 1, FMarginHorizontal - 2, h - 2);
    } else {
      for (QWidget* strip : {PanelCaptionsLeft, PanelCaptionsRight}) {
        strip->hide();
        strip->resize(0, strip->height());
      }
    }
    if (axis.AxisX.Visible) {
      const TWavoriaItemAxisXPosition position = axis.AxisX.Position;
      if (position == wviapxBottom) {
        PanelCaptionsTop->hide();
        PanelCaptionsTop->resize(PanelCaptionsTop->width(), 0);
      }
      if (position == wviapxTop) {
        PanelCaptionsBottom->hide();
        PanelCaptionsBottom->resize(PanelCaptionsBottom->width(), 0);
      }
      if (position == wviapxBottom || position == wviapxBoth)
        place(PanelCaptionsBottom, 1, gh - FMarginVertical, gw - 2, FMarginVertical);
      if (position == wviapxTop || position == wviapxBoth) place(PanelCaptionsTop, 1, 1, gw - 2, FMarginVertical);
    } else {
      for (QWidget* strip : {PanelCaptionsTop, PanelCaptionsBottom}) {
        strip->hide();
        strip->resize(strip->width(), 0);
      }
    }
  }
  const bool renderer = HasRenderer();
  // A renderer displaces the picture. A picture that was hidden stays hidden: bringing it up is
  // left to ShowLogo.
  const bool pictureShown = !Picture->isHidden();
  PanelSample->setVisible(renderer);
  FPanelContainer->setVisible(renderer);
  FPanelContainer->lower();
  Picture->setVisible(pictureShown && !renderer);
  auto extent = [](QWidget* strip, bool horizontal) {
    return horizontal ? strip->width() : strip->height();
  };
  const int left = extent(PanelCaptionsLeft, true), right = extent(PanelCaptionsRight, true);
  const int top = extent(PanelCaptionsTop, false), bottom = extent(PanelCaptionsBottom, false);
  // One pixel stays free after the left strip and two before the right one: in a graph 600 wide
  // with a left strip of 38 and no right one, the panel starts at 39 and is 559 wide, ending at
  // 598.
  PanelSample->setGeometry(left + 1, top + 1, std::max(0, PanelGraph->width() - right - left - 3),
                           std::max(0, PanelGraph->height() - top - bottom - 3));
  // A hidden panel gets its resize event only when shown: the size is taken here.
  PanelSampleResized();
  PanelSample->raise();
  if (!Picture->isHidden()) Picture->raise();
  ScrollBarSample->update();
  FlatScrollBarSample->update();
  update();
  // Without samples there is no range to label, so an empty item gets no captions.
  if (item && item->Length() != 0) UpdateCaptions(FActiveIndex, true, true, true);
}

void TWavoria::PanelSampleResized() {
  FPanelWidth = PanelSample->width();
  FPanelHeight = PanelSample->height();
  if (windowContainer_) windowContainer_->setGeometry(PanelSample->rect());
}

// Creates the window once and keeps it for later drawing states. The container takes ownership of
// the window and stays hidden until DrawingStateChanged finds a running render thread.
void TWavoria::EnsureWindow() {
  if (window_) return;
  window_ = new TPanelSampleWindow(this, surface_);
  surface_.window = window_;
  windowContainer_ = QWidget::createWindowContainer(window_, PanelSample);
  windowContainer_->setFocusPolicy(Qt::NoFocus);
  windowContainer_->setGeometry(PanelSample->rect());
  windowContainer_->hide();
}

// The order matters: the picture goes first, since SetScrollBarType keeps the bars hidden while it
// shows, and the controls get their height before Relayout reserves room for them.
void TWavoria::ShowDrawingPanel() {
  Picture->hide();
  PanelSample->show();
  SetScrollBarType(ScrollBarType());
  if (showControls_) {
    PanelControls->show();
    DisplayControls();
  } else {
    PanelControls->hide();
  }
  Relayout();
  AdjustPanels();
  for (QWidget* w : {FPanelContainer, static_cast<QWidget*>(PanelSample), PanelCaptionsTop, PanelCaptionsLeft,
                     PanelCaptionsBottom, PanelCaptionsRight})
    w->show();
  SetCaption("");
  // Where OpenGL is not available no window is made, and the null container is tested for wherever
  // it is used.
  if (render::OpenGLAvailable(Antialiasing)) EnsureWindow();
  if (windowContainer_) {
    windowContainer_->setGeometry(PanelSample->rect());
    window_->resize(PanelSample->size());
    // Written directly as well, because the window's own resize event may arrive only after a
    // renderer has read the size.
    surface_.pixelWidth = int(std::lround(PanelSample->width() * window_->devicePixelRatio()));
    surface_.pixelHeight = int(std::lround(PanelSample->height() * window_->devicePixelRatio()));
  }
  FPanelWidth = PanelSample->width();
  FPanelHeight = PanelSample->height();
}

// Hiding the container takes the sample panel and the GL window with it. The strips are its
// siblings, so they are hidden one by one.
void TWavoria::ShowLogo() {
  FPanelContainer->hide();
  Picture->show();
  for (QWidget* strip : {PanelCaptionsTop, PanelCaptionsLeft, PanelCaptionsBottom, PanelCaptionsRight}) strip->hide();
  DeleteAllCaptionLabelsX();
  DeleteAllCaptionLabelsY();
}

void TWavoria::SetCaptionTimerEnabled(bool enabled) {
  if (enabled)
    FCaptionTimer.start();
  else
    FCaptionTimer.stop();
}

// The index is read once, so the test and the update speak of the same item. A failure is dropped,
// as nothing may leave a timer slot; the next tick simply tries again.
void TWavoria::CaptionTimerTick() {
  try {
    const int index = FActiveIndex;
    if (index < 0) return;
    const bool x = FCaptionsXNeedUpdating, y = FCaptionsYNeedUpdating;
    if (x || y) UpdateCaptions(index, false, x, y);
    if (showControls_) {
      UpdateSelectionLabels();
      SetPlayPauseLabel();
    }
  } catch (...) {
  }
}

void TWavoria::PostScrollBarPacket() {
  // From the render thread: queued and forgotten; Qt drops it when the display is gone.
  QMetaObject::invokeMethod(this, [this] { ApplyScrollBarPacket(); }, Qt::QueuedConnection);
}

void TWavoria::DrawingStateChanged() {
  // Nothing but the render thread repaints a GL window: it shows only while that thread draws.
  if (windowContainer_) windowContainer_->setVisible(HasRenderer() && RenderThreadRunning());
}

// Asks for the container's own flag, so the answer stays true while the top-level window is merely
// not on screen.
bool TWavoria::Drawing() const { return windowContainer_ && !windowContainer_->isHidden(); }

// The lock keeps the renderer alive while the request is placed and is released before anyone
// waits. The future is valid in each case: without a GL device it is ready at once and holds a
// null image.
std::future<QImage> TWavoria::RequestFrameImage() {
  std::future<QImage> result;
  {
    std::lock_guard lock(CriticalSection);
    if (Renderer)
      if (auto* gl = dynamic_cast<render::GLDevice*>(Renderer->Device())) result = gl->RequestReadback();
  }
  if (!result.valid()) {
    std::promise<QImage> none;
    none.set_value(QImage());
    result = none.get_future();
  }
  return result;
}

// May be called from another thread. A text stays in pendingTexts_ until its message is closed, so
// a failure repeated a hundred times meanwhile brings up one box; a different text is still
// posted.
void TWavoria::Post(const std::string& text) {
  {
    std::lock_guard lock(postMutex_);
    // While the same text waits or shows, it is not posted again.
    if (!pendingTexts_.insert(text).second) return;
  }
  // The text is taken out again, or it would count as pending for good and stay silent after
  // SuppressErrors is switched off.
  if (SuppressErrors) {
    std::lock_guard lock(postMutex_);
    pendingTexts_.erase(text);
    return;
  }
  // Queued even on the GUI thread, so that no dialog opens in the middle of a resize or another
  // running call.
  QMetaObject::invokeMethod(
      this,
      [this, text] {
        QString shown = QString::fromStdString(text);
        // Pairs are replaced first; the other way round, each "\r\n" would turn into two line
        // breaks.
        shown.replace("\r\n", "\n").replace('\r', '\n');
        if (ShowMessage) {
          ShowMessage(shown);
        } else {
          QMessageBox box(QMessageBox::Critical, "Error", shown, QMessageBox::Ok, this);
          box.setTextFormat(Qt::PlainText);
          box.exec();
        }
        // Locked only after the box has closed: exec() runs an event loop of its own, and a Post
        // from there would block on a mutex this thread already held.
        std::lock_guard lock(postMutex_);
        pendingTexts_.erase(text);
      },
      Qt::QueuedConnection);
}

}  // namespace vocamo::wavoria
