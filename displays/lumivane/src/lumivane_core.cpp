/*
 * Turns FFT values into a line and draws it over the grid, on a thread that D3DInit starts and
 * D3DFree joins. FRenderCriticalSection guards the renderer and its buffers for the length of a
 * frame, while stopMutex_ guards just the stop flag. Live settings cross threads as atomics; the
 * plain members are set while no thread runs.
 */
#include "vocamo/lumivane_core.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "vocamo/bass.h"

namespace vocamo::lumivane {

using namespace render;

AudioSource AudioLayerSource() {
  AudioSource a;
  a.isActive = [](uint32_t channel) { return BASS_ChannelIsActive(channel); };
  a.getData = [](uint32_t channel, void* buffer, uint32_t length) {
    return BASS_ChannelGetData(channel, buffer, length);
  };
  a.sampleRate = [](uint32_t channel) -> uint32_t {
    ChannelInfo info{};
    // A failed query answers 0, which Captions replaces by 48000.
    return BASS_ChannelGetInfo(channel, &info) ? info.freq : 0;
  };
  a.floatCount = [](uint32_t length) { return BASSX_DataFloatCount(length); };
  return a;
}

LumivaneCore::LumivaneCore(std::function<std::unique_ptr<IDevice>()> device, MessageSink messages,
                           AudioSource audio)
    : device_(std::move(device)), messages_(std::move(messages)), audio_(std::move(audio)) {}

// Joins the thread, since destroying a joinable std::thread would end the program.
LumivaneCore::~LumivaneCore() { D3DFree(); }

// Exponential mode stores the square: 3 is kept as 9 and read back as 3. Changing the mode does
// not convert the stored gain, so a 9 set in linear mode then reads as 3.
void LumivaneCore::SetGFXAmplitude(double value) {
  amplitude_ = mode_ == TLMVAmplitudeMode::lmvamExponential ? value * value : value;
}

double LumivaneCore::GetGFXAmplitude() const {
  const double stored = amplitude_.load();
  return mode_ == TLMVAmplitudeMode::lmvamExponential ? std::sqrt(stored) : stored;
}

void LumivaneCore::SetCaptionArea(int width, int right, int bottom, int fontSize) {
  areaWidth_ = width;
  areaRight_ = right;
  areaBottom_ = bottom;
  fontSize_ = fontSize;
}

// Suppressed messages are dropped, not kept for later. The sink may be called with the render lock
// held, so it must not wait for that lock.
void LumivaneCore::Warn(MessageKind kind, const std::string& text) {
  if (!SuppressErrors.load() && messages_) messages_(kind, text);
}

bool LumivaneCore::HasRenderer() const { return Renderer != nullptr; }

// f must not call back into anything that takes the render lock, as the mutex is not recursive.
void LumivaneCore::WithDevice(const std::function<void(IDevice*)>& f) {
  std::lock_guard lock(FRenderCriticalSection);
  f(Renderer ? Renderer->Device() : nullptr);
}

bool LumivaneCore::D3DInit(int32_t width, int32_t height) {
  std::unique_lock lock(FRenderCriticalSection);
  try {
    Renderer = std::make_unique<TDXRenderer>(device_(), width, height, Antialiasing);
    IDevice& device = *Renderer->Device();
    const GridVertexes grid = GradientGrid ? MakeGradientGridVertexes() : MakeGridVertexes();
    if (Failed(device.CreateBuffer(grid.data(), grid.size(), false, VertexBuffer_Grid))) {
      VertexBuffer_Grid.reset();
      // Not fatal: set-up goes on without a grid buffer.
      Warn(MessageKind::Warning, "Error: CreateBuffer() grid vertexes.");
    }
    // Zeroed, so that the tail left by skipped vertices draws nothing.
    try {
      PFFTVertexes = std::make_unique<FFTVertexes>();
    } catch (const std::bad_alloc&) {
      VertexBuffer_Grid.reset();
      Renderer.reset();
      lock.unlock();
      Warn(MessageKind::Warning, "Error: Exception: PFFTVertexes GetMem: " + std::to_string(sizeof(FFTVertexes)));
      return false;
    }
    // Builds the first line before the thread exists, so a data handler is called once on the
    // caller's thread, inside the render lock.
    UpdateFFTVertexes();
  } catch (...) {
    // The display stays without a renderer.
    VertexBuffer_Grid.reset();
    VertexBuffer_FFT.reset();
    PFFTVertexes.reset();
    Renderer.reset();
    lock.unlock();
    Warn(MessageKind::Warning, "Error: Creating OpenGL 3.3 Device!\r\rTLumivane.InitD3D()");
    return false;
  }
  // Has to be released first: StartRendering joins any earlier thread, and that thread needs this
  // lock to finish.
  lock.unlock();
  StartRendering();
  return true;
}

// The join comes before the lock for the same reason. The buffers go before the renderer whose
// device made them.
void LumivaneCore::D3DFree() {
  StopRendering();
  std::lock_guard lock(FRenderCriticalSection);
  VertexBuffer_Grid.reset();
  VertexBuffer_FFT.reset();
  Renderer.reset();
  PFFTVertexes.reset();
}

void LumivaneCore::Close() {
  Channel = 0;
  Rendering = false;
  D3DFree();
}

void LumivaneCore::StartRendering() {
  // Assigning to a std::thread that is still joinable would end the program.
  StopRendering();
  {
    std::lock_guard lock(stopMutex_);
    // Left true from an earlier stop, the new loop would draw one frame and quit.
    stop_ = false;
  }
  thread_ = std::thread([this] { RenderLoop(); });
}

void LumivaneCore::StopRendering() {
  // Never while holding the render lock: the thread takes it for every frame.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(stopMutex_);
    // Set under the mutex, so the change cannot slip in between the loop's test and its wait and
    // lose the wake-up.
    stop_ = true;
  }
  stopSignal_.notify_all();
  thread_.join();
}

void LumivaneCore::RenderLoop() {
  for (;;) {
    Render();
    std::unique_lock lock(stopMutex_);
    // The pause follows the frame: a frame of 6 ms gives one about every 16 ms. A stop cuts the
    // pause short.
    if (stopSignal_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; })) break;
  }
  // The context lives and dies on this thread.
  std::lock_guard lock(FRenderCriticalSection);
  // The renderer still exists here because D3DFree resets it after the join.
  if (Renderer && Renderer->Ready()) Renderer->Device()->Context().ReleaseFrameResources();
}

void LumivaneCore::Render() {
  std::unique_lock lock(FRenderCriticalSection);
  if (!Renderer || !Renderer->DeviceContext()) return;
  Rendering = true;
  try {
    if (BeforeD3DRender) BeforeD3DRender();
    DrawFrame();
    // Captions have their own try, so a failure there, such as LevelTexts throwing on a negative
    // gain, does not skip AfterD3DRender.
    if (ShowText.load()) {
      try {
        const CaptionUpdate update = Captions();
        if (OnCaptions) OnCaptions(update);
      } catch (...) {
        Warn(MessageKind::Error, "Error: Exception: Rendering text.");
      }
    }
    if (AfterD3DRender) AfterD3DRender();
  } catch (...) {
    Warn(MessageKind::Error, "Error: Exception: Rendering frame.");
  }
  Rendering = false;
}

void LumivaneCore::DrawFrame() {
  TDXRenderer& r = *Renderer;
  IContext& context = *r.DeviceContext();
  r.BeginFrame();
  r.Clear({0, 0, 0, 1});
  context.SetVertexBuffer(VertexBuffer_Grid);
  context.SetTopology(Topology::LineList);
  const FrameMatrices grid = GridMatrices();
  r.Shader()->SetMatrices(context, grid.model, grid.view, grid.projection);
  context.Draw(kGridVertexCount, 0);

  // The answer is not needed: without new values the buffer keeps the previous line and that is
  // drawn again.
  UpdateFFTVertexes();
  // Read once, so the matrices and the visible range agree even if the host changes the zoom
  // during the frame.
  const double zoom = GFXZoom.load(), scroll = GFXScroll.load();
  context.SetVertexBuffer(VertexBuffer_FFT);
  context.SetTopology(Topology::LineStrip);
  const FrameMatrices fft = FFTMatrices(zoom, scroll);
  r.Shader()->SetMatrices(context, fft.model, fft.view, fft.projection);
  const DrawRange range = VisibleRange(zoom, scroll);
  context.Draw(range.count, range.start);
  r.Present();
}

// The sources are tried in order: the handler, the callback, then the channel.
bool LumivaneCore::GetValues(float* values) {
  auto zero = [values] { std::fill_n(values, kFFTValueCount, 0.0f); };
  // Zeroed before every source, so a failed call draws a flat line rather than garbage.
  zero();
  try {
    if (OnNeedFFTData) return OnNeedFFTData(values, kFFTValueCount) != 0;
    if (CallbackOnNeedFFTData) return CallbackOnNeedFFTData(CallbackDisplay, values, kFFTValueCount) != 0;
    const uint32_t channel = Channel.load();
    // A channel that is not playing gives a flat line; one that plays but has no data ready keeps
    // the last line.
    if (audio_.isActive(channel) != BASS_ACTIVE_PLAYING) return true;
    if (audio_.getData(channel, nullptr, BASS_DATA_AVAILABLE) == 0) return false;
    uint32_t length = FFTSize.load();
    // The buffer holds 2048 values: a flag asking for more is replaced by the 4096-point FFT.
    const uint32_t floats = audio_.floatCount(length);
    if (floats == 0 || floats > uint32_t(kFFTValueCount)) length = BASS_DATA_FFT4096;
    // A failed call may have written part of the buffer, so it is zeroed again.
    if (audio_.getData(channel, values, length) == 0xFFFFFFFFu) zero();
    return true;
  } catch (...) {
    zero();
    Warn(MessageKind::Warning, "Error: Exception: BASS_ChannelGetData()");
    return true;
  }
}

// Answers 1 when the line was left alone, the failure code of a failed update, otherwise 0.
int32_t LumivaneCore::UpdateFFTVertexes() {
  if (!PFFTVertexes) return 1;
  float values[kFFTValueCount];
  if (!GetValues(values)) return 1;
  if (BuildFFTVertexes(values, amplitude_.load(), *PFFTVertexes))
    Warn(MessageKind::Warning, "Error: Exception: Create FFT vertexes");
  if (VertexBuffer_FFT) {
    const HResult r = Renderer->DeviceContext()->UpdateBuffer(*VertexBuffer_FFT, PFFTVertexes->data(), kFFTVertexCount);
    return Failed(r) ? r : 0;
  }
  if (Failed(Renderer->Device()->CreateBuffer(PFFTVertexes->data(), kFFTVertexCount, true, VertexBuffer_FFT))) {
    // With the pointer empty, the next frame tries to create the buffer again.
    VertexBuffer_FFT.reset();
    Warn(MessageKind::Warning, "Error: CreateBuffer() FFT vertexes.");
  }
  return 0;
}

CaptionUpdate LumivaneCore::Captions() {
  const uint32_t channel = Channel.load();
  double F = CustomSampleRate.load();
  // The host's rate wins, then the channel's; an unknown or negative rate ends as 48000.
  if (F == 0) F = audio_.sampleRate(channel);
  if (F < 1) F = 48000;
  CaptionUpdate update;
  const auto texts = FrequencyTexts(F, GFXZoom.load(), GFXScroll.load(), CaptionNumberFormat);
  // Label 1 shows 1/2, label 6 shows 1/48.
  for (int i = 0; i < 6; ++i) update.freqTexts[i] = texts[5 - i];
  // Loaded once, so the level texts and their places belong to the same gain.
  const double A = amplitude_.load();
  update.levelTexts = LevelTexts(A);
  update.places = PlaceCaptions(areaWidth_.load(), areaRight_.load(), areaBottom_.load(), fontSize_.load(), A);
  return update;
}

}  // namespace vocamo::lumivane
