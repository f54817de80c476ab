// The OpenGL 3.3 core back end of the device interface, drawing into a QWindow. Set-up checks run
// on the window thread without touching GL; the context is created, made current, used and
// destroyed only by the display's render thread.
#pragma once

#include <QImage>
#include <QSurfaceFormat>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "vocamo/render_device.h"

class QWindow;
class QOpenGLContext;

namespace vocamo::render {

// What the window thread tells the render thread about the drawing surface.
struct GLSurface {
  QWindow* window = nullptr;
  std::atomic<bool> exposed{false};
  // The size in physical pixels, for the viewport.
  std::atomic<int> pixelWidth{0}, pixelHeight{0};
};

// True when this process can draw with OpenGL 3.3 core at that sample count. Checked once per
// count on the window thread with a context that is never made current; false on the
// offscreen platform.
bool OpenGLAvailable(uint32_t samples);

class GLDevice final : public IDevice, private IContext {
 public:
  // failure: told once per device when the shaders do not build on the render thread.
  GLDevice(GLSurface& surface, std::function<void(const std::string&)> failure);
  ~GLDevice() override;

  HResult CreateDeviceAndSwapChain(const SwapChainDesc& desc) override;
  HResult CreateRenderTargetView() override { return S_OK; }
  HResult CreateDepthStencilBuffer(int32_t width, int32_t height, uint32_t samples, uint32_t quality) override;
  HResult CreateDepthStencilState() override { return S_OK; }
  HResult CreateDepthStencilView(bool) override { return S_OK; }
  HResult CreateRasterizerState(const RasterizerDesc& desc) override;
  HResult SetViewport(float, float) override { return S_OK; }
  std::string LoadShaderResource(const std::string& name) override;
  HResult CreateShaders(const std::string& vertexSource, const std::string& pixelSource) override;
  HResult CreateInputLayout(const std::vector<InputElement>& layout) override;
  HResult CreateConstantBuffer(size_t bytes) override;
  HResult MapConstantBuffer() override { return S_OK; }
  HResult ActivateShader() override { return S_OK; }
  void Release(DeviceObject) override {}
  HResult CreateBuffer(const TDXVertex* vertices, size_t count, bool dynamic,
                       std::shared_ptr<VertexBuffer>& buffer) override;
  IContext& Context() override { return *this; }

  // Test hook: the next presented frame is read back before the swap.
  std::future<QImage> RequestReadback();

 private:
  HResult BeginFrame() override;
  HResult Clear(const TFourSingleArray& color) override;
  void SetVertexBuffer(std::shared_ptr<const VertexBuffer> buffer) override;
  void SetTopology(Topology topology) override { topology_ = topology; }
  void SetBlend(BlendMode mode) override;
  void SetMatrixBlock(const MatrixBlock& block) override;
  void Draw(uint32_t count, uint32_t start) override;
  HResult UpdateBuffer(VertexBuffer& buffer, const TDXVertex* vertices, size_t count) override;
  HResult Present() override;
  void ReleaseFrameResources() override;

  bool BuildContext();
  void DestroyContext();
  struct GL;

  GLSurface& surface_;
  std::function<void(const std::string&)> failure_;
  QSurfaceFormat format_;
  RasterizerDesc raster_;
  std::string vertexSource_, pixelSource_;
  // Render thread only from here on.
  std::unique_ptr<QOpenGLContext> context_;
  std::unique_ptr<GL> gl_;
  bool drawing_ = false;  // a current, exposed context this frame
  bool shaderFailed_ = false;
  Topology topology_ = Topology::LineList;
  BlendMode blend_ = BlendMode::Off;
  std::shared_ptr<const VertexBuffer> bound_;
  MatrixBlock matrices_{};
  bool matricesDirty_ = true;
  std::mutex readbackMutex_;
  std::unique_ptr<std::promise<QImage>> readback_;
};

}  // namespace vocamo::render
