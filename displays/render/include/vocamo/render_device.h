// The small graphics interface the renderer and the displays draw through. IDevice is what the
// renderer's set-up asks of a graphics stack (on the window thread); IContext is what a frame
// does (on the display's render thread). Two implementations exist: the OpenGL 3.3 core back
// end and, in the tests, a recording fake that can fail any call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vocamo/render_types.h"

namespace vocamo::render {

// The objects set-up creates; a device counts what it made and what it released.
enum class DeviceObject {
  Device,
  DeviceContext,
  SwapChain,
  RenderTargetView,
  DepthStencilBuffer,
  DepthStencilState,
  DepthStencilView,
  RasterizerState,
  VertexShader,
  PixelShader,
  InputLayout,
  ConstantBuffer,
};

struct SwapChainDesc {
  int32_t width = 0, height = 0;
  uint32_t sampleCount = 1;
  uint32_t sampleQuality = 0;
  uint32_t scaling = 0;  // 0 unspecified, 2 stretched
};

struct RasterizerDesc {
  bool cullBack = true;
  bool frontClockwise = true;
  bool multisample = false;
  bool antialiasedLines = true;
};

// One attribute of the vertex input: floats at a byte offset of the 28-byte vertex.
struct InputElement {
  std::string semantic;
  uint32_t components = 0;
  uint32_t offset = 0;
};

// The size of the matrix block (three 4 x 4 float matrices).
inline constexpr size_t kMatrixBlockSize = 192;
using MatrixBlock = std::array<uint8_t, kMatrixBlockSize>;

// A vertex buffer: the vertex array kept on the CPU for the buffer's life (a new context uploads
// it again), with a version that a rewrite of a dynamic buffer advances. Its contents are read
// and written only under the owning display's lock.
class VertexBuffer {
 public:
  VertexBuffer(const TDXVertex* vertices, size_t count, bool dynamic);
  uint64_t Id() const { return id_; }
  bool Dynamic() const { return dynamic_; }
  const std::vector<TDXVertex>& Vertices() const { return vertices_; }
  uint64_t Version() const { return version_; }
  // Replaces the contents (dynamic buffers; the count stays).
  void Write(const TDXVertex* vertices, size_t count);

 private:
  uint64_t id_;
  bool dynamic_;
  std::vector<TDXVertex> vertices_;
  uint64_t version_ = 0;
};

class IContext {
 public:
  virtual ~IContext() = default;
  // Makes the back end ready for a frame on the calling (render) thread, building it when it
  // does not exist yet; a failure means the frame is skipped.
  virtual HResult BeginFrame() = 0;
  virtual HResult Clear(const TFourSingleArray& color) = 0;
  // nullptr unbinds; a draw with nothing bound draws nothing.
  virtual void SetVertexBuffer(std::shared_ptr<const VertexBuffer> buffer) = 0;
  virtual void SetTopology(Topology topology) = 0;
  virtual void SetBlend(BlendMode mode) = 0;
  virtual void SetMatrixBlock(const MatrixBlock& block) = 0;
  virtual void Draw(uint32_t count, uint32_t start) = 0;
  // Rewrites a dynamic buffer in place (the discarding map of a dynamic buffer).
  virtual HResult UpdateBuffer(VertexBuffer& buffer, const TDXVertex* vertices, size_t count) = 0;
  virtual HResult Present() = 0;
  // Destroys the back end; called by the render thread before it ends.
  virtual void ReleaseFrameResources() = 0;
};

class IDevice {
 public:
  virtual ~IDevice() = default;
  // Set-up calls, in the renderer's order.
  virtual HResult CreateDeviceAndSwapChain(const SwapChainDesc& desc) = 0;
  virtual HResult CreateRenderTargetView() = 0;
  virtual HResult CreateDepthStencilBuffer(int32_t width, int32_t height, uint32_t samples, uint32_t quality) = 0;
  virtual HResult CreateDepthStencilState() = 0;
  virtual HResult CreateDepthStencilView(bool multisampled) = 0;
  virtual HResult CreateRasterizerState(const RasterizerDesc& desc) = 0;
  virtual HResult SetViewport(float width, float height) = 0;
  // The shader source stored under a resource name; throws when there is none.
  virtual std::string LoadShaderResource(const std::string& name) = 0;
  virtual HResult CreateShaders(const std::string& vertexSource, const std::string& pixelSource) = 0;
  virtual HResult CreateInputLayout(const std::vector<InputElement>& layout) = 0;
  virtual HResult CreateConstantBuffer(size_t bytes) = 0;
  virtual HResult MapConstantBuffer() = 0;
  virtual HResult ActivateShader() = 0;
  virtual void Release(DeviceObject object) = 0;
  // Vertex buffers: a zero count fails with E_INVALIDARG.
  virtual HResult CreateBuffer(const TDXVertex* vertices, size_t count, bool dynamic,
                               std::shared_ptr<VertexBuffer>& buffer) = 0;
  virtual IContext& Context() = 0;
};

}  // namespace vocamo::render
