// TWavoria: audio as a 3D waveform, drawn by a render thread of its own into an OpenGL window
// inside the drawing panel, with its items, selection, cursor, markers and grid, caption strips
// around the drawing, a scroll bar under it and a control bar above it. Without OpenGL 3.3 core
// the set-up fails and the display stays in its logo state (the picture or its black panel).
#pragma once

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <future>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vocamo/fat_scroll_bar.h"
#include "vocamo/gl_device.h"
#include "vocamo/wavoria_control_bar.h"
#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {

class TWavoria;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// The OpenGL window inside the drawing panel: tells the render thread when it is exposed and how
// large it is in physical pixels.
class TPanelSampleWindow : public QWindow {
 public:
  TPanelSampleWindow(TWavoria* display, render::GLSurface& surface);
  TWavoria* Display() const { return display_; }

 protected:
  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The mouse over the drawing (twavoria_input.cpp).
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  TWavoria* display_;
  render::GLSurface& surface_;
};

// The panel the drawing goes to. It shows its caption while nothing covers it.
class TPanelSample : public QWidget {
 public:
  TPanelSample(TWavoria* display, QWidget* parent);
  TWavoria* ContentParent;
  QString Text;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

// The Windows scroll bar. Its Max includes the page: the Qt range is Min ... Max - PageSize.
class TSampleScrollBar : public QScrollBar {
 public:
  explicit TSampleScrollBar(QWidget* parent);
  int Tag = 0;

 protected:
  // The display's keys and wheel (twavoria_input.cpp).
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};

// The flat scroll bar in the display's colours.
class TSampleFlatScrollBar : public TFatScrollBar {
 public:
  explicit TSampleFlatScrollBar(QWidget* parent);
  int Tag = 0;

 protected:
  void wheelEvent(QWheelEvent* event) override;
};

// The picture shown while there is no drawing.
class TSamplePicture : public QLabel {
 public:
  TSamplePicture(TWavoria* display, QWidget* parent);
  TWavoria* Display;

 protected:
  // Forwarded as the display's events only (twavoria_input.cpp).
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TWavoria : public QFrame, public TWavoriaCore {
  Q_OBJECT

 public:
  explicit TWavoria(QWidget* parent = nullptr);
  ~TWavoria() override;

  // ---- Properties (those the frame reads live in TWavoriaCore as atomics)
  int ScrollBarHeight() const;
  void SetScrollBarHeight(int value);
  TWavoriaScrollBarType ScrollBarType() const { return FScrollBarType.load(); }
  void SetScrollBarType(TWavoriaScrollBarType value);
  QString Caption() const { return PanelSample->Text; }
  void SetCaption(const QString& text);
  QColor BackgroundColor() const { return backgroundColor_; }
  void SetBackgroundColor(const QColor& color);
  bool ShowControls() const { return showControls_; }
  void SetShowControls(bool show) { showControls_ = show; }
  QFont& ControlsFont() { return controlsFont_; }
  void SetControlsFont(const QFont& font) { controlsFont_ = font; }
  QColor ControlsFontColor = Qt::green;
  bool Panel3DPictureVisible() const { return !Picture->isHidden(); }
  void SetPanel3DPictureVisible(bool visible) { Picture->setVisible(visible); }
  void SetPanel3DPicture(const QPixmap& picture) { Picture->setPixmap(picture); }
  TSampleFlatScrollBar* FlatScrollBar() const { return FlatScrollBarSample; }
  uint32_t FPS() const { return FFPS.load(); }
  int32_t Progress() const { return 0; }
  bool Cancel = false;
  bool AllowQuickPlay = true;
  bool AllowWheelZoom = true;
  bool AllowAmplitudeChangeWithKey = true;
  bool CaptureMouseOnHover = true;

  // ---- Events raised on the window thread (those of the frame are in TWavoriaCore)
  std::function<void(TMouseButton, int x, int y)> OnMouseDown, OnMouseUp;
  std::function<void(int x, int y)> OnMouseMove;
  std::function<void(int16_t& wheelDelta)> OnMouseWheel;
  std::function<void(uint16_t& charCode)> OnKeyDown;
  std::function<void(int x, int y, TWavoriaItem*, TWavoriaMarker*)> OnDblClick;
  std::function<std::string(TWavoriaItem*, double value)> OnNeedAxisXText, OnNeedAxisYText;
  std::function<void(TWavoriaItem*, TWavoriaGraphItem*, std::string& selectionStart, std::string& selectionEnd,
                     std::string& selectionLength, std::string& totalPlaytime)>
      OnSelectionTextNeeded;
  std::function<void(TWavoriaItem*, TWavoriaGraphItem*, double position, std::string& cursorPosition)>
      OnCursorPositionTextNeeded;
  std::function<void(int index)> OnCustomControlClick;
  // Shows a message of the display on the window thread; a message box when unset.
  std::function<void(const QString&)> ShowMessage;

  // ---- Layout and states
  void AdjustPanels();
  void ShowLogo() override;
  // The resize handler: re-creates the renderer at the new size while active; a failure is
  // reported, never thrown into the event loop.
  void PanelResize();
  // True while the OpenGL window is shown (a renderer exists and the render thread runs).
  bool Drawing() const;
  // Test hook: the pixels of the next drawn frame (an empty image when nothing draws).
  std::future<QImage> RequestFrameImage();

  // ---- Child controls
  QWidget* PanelControls;
  QWidget* PanelGraph;
  QWidget* PanelCaptionsTop;
  QWidget* PanelCaptionsLeft;
  QWidget* PanelCaptionsBottom;
  QWidget* PanelCaptionsRight;
  QWidget* FPanelContainer;
  TPanelSample* PanelSample;
  TSampleScrollBar* ScrollBarSample;
  TSampleFlatScrollBar* FlatScrollBarSample;
  TSamplePicture* Picture;

  int FMarginHorizontal = 0, FMarginVertical = 0;
  int FMouseX = 0, FMouseY = 0;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void ShowDrawingPanel() override;
  void SetCaptionTimerEnabled(bool enabled) override;
  void PostScrollBarPacket() override;
  void DrawingStateChanged() override;
  void CaptionTimerTick();

  // ---- Axis captions, navigation, input and control bar
  // (Their members go here and in their own source files; they override the virtual members of
  // TWavoriaCore's "members the shell provides" block.)
 public:
  // Captions (twavoria_captions.cpp): the active item's, rebuilt; one item's, rebuilt or
  // re-texted for the chosen axes.
  void UpdateCaptions();
  void UpdateCaptions(int index, bool reCreate, bool x, bool y) override;
  void DeleteAllCaptionLabelsX() override;
  void DeleteAllCaptionLabelsY() override;
  const std::vector<QLabel*>& CaptionLabelsX() const { return FCaptionLabelsX; }
  const std::vector<QLabel*>& CaptionLabelsY() const { return FCaptionLabelsY; }

  // Navigation (twavoria_navigation.cpp).
  void SetScrollBar() override;
  double GetScrollBarMax() override;
  double GetScrollBarPageSize() override;
  void SetScrollBarPosition(double value) override;
  void ScrollBarNoUpdate() override;
  void ScrollBarUpdate() override;
  void OnScrollBarChange() override;
  void SetScrollBarMax(double value);
  double GetScrollBarPosition();
  int GetScrollBarTag();
  void SetScrollBarTag(int value);
  void UpdateScrollBarPosition();
  double VisibleLength();
  double VisiblePosition();
  // Zoom to the selection, zoom out to the whole length, the wheel (120 per notch, > 0 in).
  void Zoom();
  void ShowAll();
  void WheelZoom(int delta);

  // Input (twavoria_input.cpp).
  double MousePosition2XValue(int x);
  int MousePosition2Index(int y);
  void MouseButtonDown(TMouseButton button, int x, int y);
  void MouseDrag(int x, int y);
  // The drawing panel's events, as its window hands them on.
  void SampleMouseMove(int x, int y);
  void SampleMouseDown(TMouseButton button, int x, int y);
  void SampleMouseUp(TMouseButton button, int x, int y);
  void SampleDoubleClick(int x, int y);
  void SampleMouseLeave();
  // A key on the scroll bars: the code the default handling is to see.
  int ScrollBarKeyDown(int code);
  // The OpenGL window the mouse events arrive at (nullptr before the first set-up).
  QWindow* SampleWindow() const { return window_; }
  // After OnMouseDown, on every press on the drawing panel and the picture.
  std::function<void()> OnClick;

  // Control bar (twavoria_captions.cpp): built on the first set-up while ShowControls.
  void DisplayControls() override;
  void UpdateSelectionLabels() override;
  void SetPlayPauseLabel() override;
  TWavoriaPanelControls* Controls = nullptr;
  QStringList ControlsCustom, ControlsCustomHints;

 private:
  class Shell;
  struct ShellDeleter {
    void operator()(Shell* shell) const;
  };
  Shell& shell();
  std::unique_ptr<Shell, ShellDeleter> shell_;
  std::vector<QLabel*> FCaptionLabelsX, FCaptionLabelsY;
  int FCaptionIndexX = 0, FCaptionIndexY = 0;
  bool FReCreatingCaptions = false;

 private:
  friend class TPanelSample;
  // Places the controls the way their alignment asks: the control bar at the top, the visible
  // scroll bar at the bottom, the graph and the picture in between.
  void Relayout();
  void EnsureWindow();
  void PanelSampleResized();
  void Post(const std::string& text);

  QFont controlsFont_;
  QColor backgroundColor_ = Qt::black;
  bool showControls_ = false;
  QTimer FCaptionTimer;
  render::GLSurface surface_;
  TPanelSampleWindow* window_ = nullptr;
  QWidget* windowContainer_ = nullptr;
  std::mutex postMutex_;
  std::set<std::string> pendingTexts_;
};

}  // namespace vocamo::wavoria
