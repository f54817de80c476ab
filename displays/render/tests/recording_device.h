// A device that records every call and can fail any one of them: the displays' tests run their
// set-up and frames on it without a GPU.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vocamo/render_device.h"

namespace vocamo::render::testing {

struct DrawCall {
  uint64_t buffer = 0;  // 0: nothing bound
  Topology topology = Topology::LineList;
  BlendMode blend = BlendMode::Off;
  uint32_t count = 0, start = 0;
  MatrixBlock matrices{};
};

// What the device saw; shared with the test, which keeps it after the renderer is gone.
struct DeviceLog {
  mutable std::mutex mutex;
  std::vector<std::string> calls;
  std::map<DeviceObject, int> created, released;
  SwapChainDesc swapChain;
  RasterizerDesc rasterizer;
  bool depthViewMultisampled = false;
  std::vector<DrawCall> draws;
  std::vector<TFourSingleArray> clears;
  int presents = 0, frames = 0, frameReleases = 0, updates = 0;
  MatrixBlock lastMatrices{};
  // What the last buffer creation or rewrite held.
  std::vector<TDXVertex> lastVertices;
  // The call (by name) that fails, and its result.
  std::string failCall;
  HResult failResult = E_FAIL;
  std::map<std::string, std::string> resources{{"VERTEXSHADERLMV", "vs"}, {"PIXELSHADERLMV", "ps"},
                                                {"VERTEXSHADERWVR", "vs"}, {"PIXELSHADERWVR", "ps"}};
  int Alive() const;
  std::vector<std::string> Calls() const;
};

class RecordingDevice final : public IDevice, private IContext {
 public:
  explicit RecordingDevice(std::shared_ptr<DeviceLog> log) : log_(std::move(log)) {}

  HResult CreateDeviceAndSwapChain(const SwapChainDesc& desc) override;
  HResult CreateRenderTargetView() override;
  HResult CreateDepthStencilBuffer(int32_t width, int32_t height, uint32_t samples, uint32_t quality) override;
  HResult CreateDepthStencilState() override;
  HResult CreateDepthStencilView(bool multisampled) override;
  HResult CreateRasterizerState(const RasterizerDesc& desc) override;
  HResult SetViewport(float width, float height) override;
  std::string LoadShaderResource(const std::string& name) override;
  HResult CreateShaders(const std::string& vertexSource, const std::string& pixelSource) override;
  HResult CreateInputLayout(const std::vector<InputElement>& layout) override;
  HResult CreateConstantBuffer(size_t bytes) override;
  HResult MapConstantBuffer() override;
  HResult ActivateShader() override;
  void Release(DeviceObject object) override;
  HResult CreateBuffer(const TDXVertex* vertices, size_t count, bool dynamic,
                       std::shared_ptr<VertexBuffer>& buffer) override;
  IContext& Context() override { return *this; }

 private:
  HResult BeginFrame() override;
  HResult Clear(const TFourSingleArray& color) override;
  void SetVertexBuffer(std::shared_ptr<const VertexBuffer> buffer) override;
  void SetTopology(Topology topology) override;
  void SetBlend(BlendMode mode) override;
  void SetMatrixBlock(const MatrixBlock& block) override;
  void Draw(uint32_t count, uint32_t start) override;
  HResult UpdateBuffer(VertexBuffer& buffer, const TDXVertex* vertices, size_t count) override;
  HResult Present() override;
  void ReleaseFrameResources() override;

  // Logs the call; its injected result, or S_OK.
  HResult Call(const std::string& name);
  HResult Create(const std::string& name, std::initializer_list<DeviceObject> objects);

  std::shared_ptr<DeviceLog> log_;
  std::shared_ptr<const VertexBuffer> bound_;
  Topology topology_ = Topology::LineList;
  BlendMode blend_ = BlendMode::Off;
  MatrixBlock matrices_{};
};

}  // namespace vocamo::render::testing
