// TLumivane: the live spectrum of one audio-layer channel as a glowing line over a grid, drawn
// by a render thread of its own into an OpenGL window inside the inner panel. Without OpenGL 3.3
// core the display reports its set-up failure and shows its panel only.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWindow>
#include <array>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>

#include "vocamo/gl_device.h"
#include "vocamo/lumivane_core.h"

namespace vocamo::lumivane {

class TLumivane;

// The picture shown on the inner panel while nothing draws; it only forwards input.
class TSamplePicture : public QLabel {
 public:
  explicit TSamplePicture(TLumivane* display, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TLumivane* display_;
};

// The inner drawing panel.
class TPanelSpectrum : public QWidget {
 public:
  TPanelSpectrum(TLumivane* display, QWidget* parent);
  TSamplePicture* FPicture;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  TLumivane* display_;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

class TLumivane : public QFrame {
  Q_OBJECT

 public:
  explicit TLumivane(QWidget* parent = nullptr);
  ~TLumivane() override;

  // The source: a channel handle of the audio layer, 0 for none.
  void SetChannel(uint32_t channel) { core_.Channel = channel; }
  uint32_t Channel() const { return core_.Channel.load(); }
  void SetGFXZoom(double zoom) { core_.GFXZoom = zoom; }
  double GFXZoom() const { return core_.GFXZoom.load(); }
  void SetGFXScroll(double scroll) { core_.GFXScroll = scroll; }
  void SetGFXAmplitude(double value) { core_.SetGFXAmplitude(value); }
  double GFXAmplitude() const { return core_.GetGFXAmplitude(); }
  void SetShowText(bool show);
  bool ShowText() const { return core_.ShowText.load(); }
  void SetSuppressErrors(bool suppress) { core_.SuppressErrors = suppress; }
  void SetGFXAmplitudeMode(TLMVAmplitudeMode mode) { core_.SetGFXAmplitudeMode(mode); }
  void SetCustomSampleRate(int32_t rate) { core_.CustomSampleRate = rate; }
  // Colour of the display, copied to it and its inner panel at every set-up.
  QColor SpectrumBackColor() const { return spectrumBackColor_; }
  void SetSpectrumBackColor(const QColor& color);
  QColor Panel3DColor() const;
  void SetPanel3DColor(const QColor& color);
  void SetPanel3DPicture(const QPixmap& picture);
  bool Panel3DPictureVisible() const;
  void SetPanel3DPictureVisible(bool visible);
  // Set while no thread draws; take effect at the next set-up.
  uint32_t Antialiasing() const { return core_.Antialiasing; }
  void SetAntialiasing(uint32_t count) { core_.Antialiasing = count; }
  bool GradientGrid() const { return core_.GradientGrid; }
  void SetGradientGrid(bool gradient) { core_.GradientGrid = gradient; }
  // Stored only: the grid is drawn whatever its value, and no picture file is read.
  bool ShowGridLines = true;
  QString BackgroundPictureFileName;
  bool DoNotInitialize = false;
  LumivaneCore& Core() { return core_; }

  bool D3DInit();
  void D3DFree();
  void D3DReInitialize();
  void Close();
  bool Drawing() const { return core_.RenderThreadRunning(); }
  TPanelSpectrum* PanelSpectrum() const { return panel_; }

  // Events raised on the render thread inside the render lock; set while no thread draws.
  void SetBeforeD3DRender(std::function<void(TLumivane*)> handler);
  void SetAfterD3DRender(std::function<void(TLumivane*)> handler);
  // The host fills Data with ValuesCount values; non-zero: values given.
  void SetOnNeedFFTData(std::function<int32_t(TLumivane*, float* data, int32_t valuesCount)> handler);
  // Declared for hosts; this display never raises it.
  std::function<void(TLumivane*)> OnD3DDestroy;

  // Events, raised on the window thread.
  std::function<void(TLumivane*, TMouseButton, int, int)> OnMouseDown, OnMouseUp;
  std::function<void(TLumivane*, int, int)> OnMouseMove, OnDblClick;
  std::function<void(TLumivane*, int16_t&)> OnMouseWheel;
  std::function<void(TLumivane*, uint16_t&)> OnKeyDown;
  // Shows a set-up or frame message on the window thread; a message box when unset.
  std::function<void(MessageKind, const QString&)> ShowMessage;

  // Test hook: the pixels of the next drawn frame (an empty image when nothing draws).
  std::future<QImage> RequestFrameImage();

  // Input from the inner controls.
  void MouseDown(Qt::MouseButton button, QPointF position);
  void MouseUp(Qt::MouseButton button, QPointF position);
  void MouseMove(QPointF position);
  void DblClick(QPointF position);
  // Answers the wheel delta after the handler.
  int16_t MouseWheel(int16_t delta);
  uint16_t KeyDown(uint16_t code);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void PanelResize();
  void LayoutCaptions();
  void Post(MessageKind kind, const std::string& text);
  void ApplyCaptions();
  void EnsureWindow();

  LumivaneCore core_;
  QColor spectrumBackColor_ = Qt::black;
  TPanelSpectrum* panel_;
  render::GLSurface surface_;
  QWindow* window_ = nullptr;
  QWidget* container_ = nullptr;
  std::array<QLabel*, 5> levelLabels_{};
  std::array<QLabel*, 6> freqLabels_{};
  std::mutex postMutex_;
  std::set<std::string> pendingTexts_;
  std::unique_ptr<CaptionUpdate> pendingCaptions_;
};

}  // namespace vocamo::lumivane
