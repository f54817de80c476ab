/*
 * Stands in for a graphics device in tests: it draws nothing and writes each operation to a
 * DeviceLog shared through log_. Most operations go through Call, which notes the name and can
 * return a failure the test has chosen; Create adds counts of the objects made. State set by the
 * Set methods is kept in the device and copied into the log by Draw. The log's mutex guards its
 * contents, and Call locks it itself, so methods do not hold it when they call Call or Create.
 */
#include "recording_device.h"

#include <stdexcept>

#include "vocamo/dx_renderer.h"

namespace vocamo::render::testing {

// Sums created minus released over the created kinds: 3 created and 1 released leaves 2. A kind
// that was released but never created is not counted.
int DeviceLog::Alive() const {
  std::lock_guard lock(mutex);
  int alive = 0;
  for (const auto& [object, n] : created) alive += n - (released.count(object) ? released.at(object) : 0);
  return alive;
}

// Returns a copy, so the caller can read it after the lock is gone while calls are still being
// added.
std::vector<std::string> DeviceLog::Calls() const {
  std::lock_guard lock(mutex);
  return calls;
}

// The name is logged before the result is chosen, so a call made to fail still appears in the
// list.
HResult RecordingDevice::Call(const std::string& name) {
  std::lock_guard lock(log_->mutex);
  log_->calls.push_back(name);
  return name == log_->failCall ? log_->failResult : S_OK;
}

HResult RecordingDevice::Create(const std::string& name, std::initializer_list<DeviceObject> objects) {
  const HResult r = Call(name);
  // Objects count as created only on success, which keeps a failed step from looking like a leak
  // in Alive.
  if (!Failed(r)) {
    std::lock_guard lock(log_->mutex);
    for (DeviceObject object : objects) ++log_->created[object];
  }
  return r;
}

HResult RecordingDevice::CreateDeviceAndSwapChain(const SwapChainDesc& desc) {
  {
    std::lock_guard lock(log_->mutex);
    log_->swapChain = desc;
  }
  return Create("CreateDeviceAndSwapChain",
                {DeviceObject::Device, DeviceObject::DeviceContext, DeviceObject::SwapChain});
}
HResult RecordingDevice::CreateRenderTargetView() {
  return Create("CreateRenderTargetView", {DeviceObject::RenderTargetView});
}
HResult RecordingDevice::CreateDepthStencilBuffer(int32_t width, int32_t height, uint32_t, uint32_t) {
  if (width <= 0 || height <= 0) {
    // A bad size is logged as a call but creates nothing, and E_INVALIDARG wins over the result
    // set in the log.
    Call("CreateDepthStencilBuffer");
    return E_INVALIDARG;
  }
  return Create("CreateDepthStencilBuffer", {DeviceObject::DepthStencilBuffer});
}
HResult RecordingDevice::CreateDepthStencilState() {
  return Create("CreateDepthStencilState", {DeviceObject::DepthStencilState});
}
HResult RecordingDevice::CreateDepthStencilView(bool multisampled) {
  {
    std::lock_guard lock(log_->mutex);
    log_->depthViewMultisampled = multisampled;
  }
  return Create("CreateDepthStencilView", {DeviceObject::DepthStencilView});
}
HResult RecordingDevice::CreateRasterizerState(const RasterizerDesc& desc) {
  {
    std::lock_guard lock(log_->mutex);
    log_->rasterizer = desc;
  }
  return Create("CreateRasterizerState", {DeviceObject::RasterizerState});
}
HResult RecordingDevice::SetViewport(float, float) { return Call("SetViewport"); }
std::string RecordingDevice::LoadShaderResource(const std::string& name) {
  // The result is ignored here: failCall has no effect on this method, and a failed load comes
  // from leaving the name out of resources.
  Call("LoadShaderResource");
  std::lock_guard lock(log_->mutex);
  auto it = log_->resources.find(name);
  if (it == log_->resources.end()) throw ResourceNotFound(name);
  return it->second;
}
HResult RecordingDevice::CreateShaders(const std::string&, const std::string&) {
  return Create("CreateShaders", {DeviceObject::VertexShader, DeviceObject::PixelShader});
}
HResult RecordingDevice::CreateInputLayout(const std::vector<InputElement>&) {
  return Create("CreateInputLayout", {DeviceObject::InputLayout});
}
HResult RecordingDevice::CreateConstantBuffer(size_t) {
  return Create("CreateConstantBuffer", {DeviceObject::ConstantBuffer});
}
HResult RecordingDevice::MapConstantBuffer() { return Call("MapConstantBuffer"); }
HResult RecordingDevice::ActivateShader() { return Call("ActivateShader"); }
// Counts the release without checking that such an object exists, so releasing twice lowers Alive
// twice.
void RecordingDevice::Release(DeviceObject object) {
  std::lock_guard lock(log_->mutex);
  ++log_->released[object];
}
HResult RecordingDevice::CreateBuffer(const TDXVertex* vertices, size_t count, bool dynamic,
                                      std::shared_ptr<VertexBuffer>& buffer) {
  // Static and dynamic buffers log different names, so a test can make just one kind fail. A
  // chosen failure is returned before the empty check.
  const HResult r = Call(dynamic ? "CreateDynamicBuffer" : "CreateBuffer");
  if (Failed(r)) return r;
  if (count == 0) return E_INVALIDARG;
  buffer = std::make_shared<VertexBuffer>(vertices, count, dynamic);
  std::lock_guard lock(log_->mutex);
  log_->lastVertices.assign(vertices, vertices + count);
  return S_OK;
}

// The frame is counted even when the call fails.
HResult RecordingDevice::BeginFrame() {
  const HResult r = Call("BeginFrame");
  std::lock_guard lock(log_->mutex);
  ++log_->frames;
  return r;
}
HResult RecordingDevice::Clear(const TFourSingleArray& color) {
  const HResult r = Call("Clear");
  std::lock_guard lock(log_->mutex);
  log_->clears.push_back(color);
  return r;
}
void RecordingDevice::SetVertexBuffer(std::shared_ptr<const VertexBuffer> buffer) { bound_ = std::move(buffer); }
void RecordingDevice::SetTopology(Topology topology) { topology_ = topology; }
void RecordingDevice::SetBlend(BlendMode mode) { blend_ = mode; }
// Kept twice: matrices_ goes into each recorded draw, while lastMatrices shows the latest block
// even if nothing is drawn.
void RecordingDevice::SetMatrixBlock(const MatrixBlock& block) {
  matrices_ = block;
  std::lock_guard lock(log_->mutex);
  log_->lastMatrices = block;
}
void RecordingDevice::Draw(uint32_t count, uint32_t start) {
  std::lock_guard lock(log_->mutex);
  // Records the state as it is now, so later Set calls do not alter earlier draws. A draw with
  // nothing bound is logged too, with buffer id 0.
  log_->draws.push_back({bound_ ? bound_->Id() : 0, topology_, blend_, count, start, matrices_});
}
HResult RecordingDevice::UpdateBuffer(VertexBuffer& buffer, const TDXVertex* vertices, size_t count) {
  const HResult r = Call("UpdateBuffer");
  if (Failed(r)) return r;
  buffer.Write(vertices, count);
  std::lock_guard lock(log_->mutex);
  ++log_->updates;
  // Keeps all the vertices passed in, including those that Write drops because they lie beyond the
  // buffer's size.
  log_->lastVertices.assign(vertices, vertices + count);
  return S_OK;
}
HResult RecordingDevice::Present() {
  const HResult r = Call("Present");
  std::lock_guard lock(log_->mutex);
  ++log_->presents;
  return r;
}
void RecordingDevice::ReleaseFrameResources() {
  // Lets go of the bound buffer, so the device no longer keeps it alive; topology, blend and
  // matrices remain.
  bound_.reset();
  std::lock_guard lock(log_->mutex);
  ++log_->frameReleases;
}

}  // namespace vocamo::render::testing
