// The spectrum display without its widgets: where the values come from, Direct3D-style set-up
// and teardown through the renderer, the render thread with its lock, and one frame. The Qt
// shell (TLumivane) owns one and feeds it the panel's size and the host's settings.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "vocamo/dx_renderer.h"
#include "vocamo/lumivane_frame.h"

namespace vocamo::lumivane {

enum class TLMVAmplitudeMode { lmvamLinear, lmvamExponential };

// The audio layer calls the display makes; the tests put a fake in their place.
struct AudioSource {
  std::function<uint32_t(uint32_t channel)> isActive;
  std::function<uint32_t(uint32_t channel, void* buffer, uint32_t length)> getData;
  std::function<uint32_t(uint32_t channel)> sampleRate;  // 0 when unknown
  std::function<uint32_t(uint32_t length)> floatCount;   // floats an FFT length flag writes
};
AudioSource AudioLayerSource();

enum class MessageKind { Warning, Error };
// Told from either thread; the shell shows it later on the window thread.
using MessageSink = std::function<void(MessageKind kind, const std::string& text)>;

// The texts and places of the eleven caption labels, made by a frame.
struct CaptionUpdate {
  std::array<std::string, 6> freqTexts;  // FCaptionFreq1 (1/2) ... FCaptionFreq6 (1/48)
  std::array<std::string, 5> levelTexts;
  CaptionPlaces places;
};

class LumivaneCore;
using t_Lumivane_OnNeedFFTData = int32_t (*)(void* display, float* data, int32_t valuesCount);

class LumivaneCore {
 public:
  // device: makes the device a new renderer draws through.
  LumivaneCore(std::function<std::unique_ptr<render::IDevice>()> device, MessageSink messages,
               AudioSource audio = AudioLayerSource());
  ~LumivaneCore();
  LumivaneCore(const LumivaneCore&) = delete;
  LumivaneCore& operator=(const LumivaneCore&) = delete;

  // Shared with the render thread: a frame reads each once.
  std::atomic<uint32_t> Channel{0};
  std::atomic<double> GFXZoom{1.0};
  std::atomic<double> GFXScroll{0.0};
  std::atomic<uint32_t> FFTSize{0x80000004u};
  std::atomic<bool> ShowText{true};
  std::atomic<bool> SuppressErrors{false};
  std::atomic<int32_t> CustomSampleRate{0};

  // Set on the window thread while no render thread runs.
  uint32_t Antialiasing = 4;
  bool GradientGrid = false;
  std::function<int32_t(float* data, int32_t valuesCount)> OnNeedFFTData;
  t_Lumivane_OnNeedFFTData CallbackOnNeedFFTData = nullptr;
  void* CallbackDisplay = nullptr;  // the Display argument of CallbackOnNeedFFTData
  std::function<void()> BeforeD3DRender, AfterD3DRender;
  // Separators of the caption numbers (the program's locale).
  NumberFormat CaptionNumberFormat;
  // Told by each frame while ShowText, on the render thread.
  std::function<void(const CaptionUpdate&)> OnCaptions;

  void SetGFXAmplitude(double value);
  double GetGFXAmplitude() const;
  double StoredGFXAmplitude() const { return amplitude_.load(); }
  void SetGFXAmplitudeMode(TLMVAmplitudeMode mode) { mode_ = mode; }
  TLMVAmplitudeMode GetGFXAmplitudeMode() const { return mode_; }

  // Creates the renderer for a panel of that size, the buffers and starts rendering.
  bool D3DInit(int32_t width, int32_t height);
  void D3DFree();
  void Close();
  void StartRendering();
  void StopRendering();
  bool RenderThreadRunning() const { return thread_.joinable(); }
  bool HasRenderer() const;
  // Runs f with the current renderer's device (nullptr when none) under the render lock.
  void WithDevice(const std::function<void(render::IDevice*)>& f);
  // The inner panel's client width, right and bottom edges and the display's font size, for
  // the captions.
  void SetCaptionArea(int width, int right, int bottom, int fontSize);
  // One frame; run by the render thread.
  void Render();

 private:
  int32_t UpdateFFTVertexes();
  // Fills the buffer from the first source that applies; false: keep the line as it is.
  bool GetValues(float* values);
  void Warn(MessageKind kind, const std::string& text);
  void DrawFrame();
  CaptionUpdate Captions();
  void RenderLoop();

  std::function<std::unique_ptr<render::IDevice>()> device_;
  MessageSink messages_;
  AudioSource audio_;
  std::atomic<double> amplitude_{1.0};
  std::atomic<int> areaWidth_{0}, areaRight_{0}, areaBottom_{0}, fontSize_{8};
  TLMVAmplitudeMode mode_ = TLMVAmplitudeMode::lmvamLinear;

  std::mutex FRenderCriticalSection;
  std::unique_ptr<render::TDXRenderer> Renderer;
  std::shared_ptr<render::VertexBuffer> VertexBuffer_Grid, VertexBuffer_FFT;
  std::unique_ptr<FFTVertexes> PFFTVertexes;
  std::atomic<bool> Rendering{false};

  std::thread thread_;
  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stop_ = false;
};

}  // namespace vocamo::lumivane
