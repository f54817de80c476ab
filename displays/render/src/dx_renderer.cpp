/*
 * Brings a device up step by step and undoes the steps when one fails. The renderer's constructor
 * creates the swap chain, targets and states, computes the default matrices and then builds the
 * colour shader on the same device. Objects are noted as held only after their creating call
 * succeeds, so clean-up releases just what exists. Failure codes during construction become
 * exceptions, while the frame calls return E_FAIL unless set-up was completed. The shader goes
 * before the renderer's own objects, because its destructor still calls the device.
 */
#include "vocamo/dx_renderer.h"

#include <cstring>
#include <numbers>

namespace vocamo::render {

// ---- shaders ----

TDXAbstractShader::TDXAbstractShader(IDevice& device, const std::string&, const std::string&, const ShaderResources&)
    : device_(device) {}

// Releases nothing itself: by now the derived part is gone and ReleaseBuffers would resolve to the
// base version. A derived class calls ReleaseShaders in its own destructor.
TDXAbstractShader::~TDXAbstractShader() = default;

// Cleans up here because a constructor that throws never gets its own destructor run. An exception
// such as a missing resource passes through unchanged; a failure code becomes kShaderFailedText.
void TDXAbstractShader::Load(const ShaderResources& resources) {
  HResult result = E_FAIL;
  try {
    result = LoadShaders(resources);
  } catch (...) {
    ReleaseShaders();
    throw;
  }
  if (Failed(result)) {
    ReleaseShaders();
    throw std::runtime_error(kShaderFailedText);
  }
}

// Both sources are fetched before anything is created, so a missing one leaves nothing to release.
// InitializeLayout must precede CreateInputLayout, since it fills the array passed there.
HResult TDXAbstractShader::LoadShaders(const ShaderResources& resources) {
  const std::string vertex = device_.LoadShaderResource(resources.vertex);
  const std::string pixel = device_.LoadShaderResource(resources.pixel);
  HResult r = device_.CreateShaders(vertex, pixel);
  if (Failed(r)) return r;
  created_.push_back(DeviceObject::VertexShader);
  created_.push_back(DeviceObject::PixelShader);
  if (Failed(r = InitializeLayout())) return r;
  if (Failed(r = device_.CreateInputLayout(FLayoutArray))) return r;
  created_.push_back(DeviceObject::InputLayout);
  return CreateBuffers();
}

// std::erase returns how many entries it removed, so an object that was never created is skipped
// and a second call releases nothing more.
void TDXAbstractShader::ReleaseShaders() {
  for (DeviceObject object : {DeviceObject::InputLayout, DeviceObject::VertexShader, DeviceObject::PixelShader})
    if (std::erase(created_, object)) device_.Release(object);
  ReleaseBuffers();
}

HResult TDXAbstractShader::Activate(IContext&) { return device_.ActivateShader(); }

TDXColorShader::TDXColorShader(IDevice& device, const std::string& vsFileName, const std::string& psFileName,
                               const ShaderResources& resources)
    : TDXAbstractShader(device, vsFileName, psFileName, resources) {
  // From the base constructor the virtual call would reach the base InitializeLayout, whose
  // E_NOTIMPL would fail every load.
  Load(resources);
}

TDXColorShader::~TDXColorShader() { ReleaseShaders(); }

HResult TDXColorShader::InitializeLayout() {
  // The position's three floats take 12 bytes, so the colour starts at 12, and its four floats end
  // at 28, the vertex size.
  FLayoutArray = {{"POSITION", 3, 0}, {"COLOR", 4, 12}};
  FLayoutCount = 2;
  return S_OK;
}

HResult TDXColorShader::CreateBuffers() {
  const HResult r = device_.CreateConstantBuffer(kMatrixBlockSize);
  if (!Failed(r)) hasBuffer_ = true;
  return r;
}

HResult TDXColorShader::ReleaseBuffers() {
  if (hasBuffer_) device_.Release(DeviceObject::ConstantBuffer);
  hasBuffer_ = false;
  return S_OK;
}

// Three matrices of 64 bytes fill the 192-byte image exactly. When the map fails, the image and
// the context keep their former matrices.
HResult TDXColorShader::SetMatrices(IContext& context, const TMatrix& model, const TMatrix& view,
                                    const TMatrix& projection) {
  const HResult r = device_.MapConstantBuffer();
  if (Failed(r)) return r;
  const TMatrix parts[3] = {MatrixTranspose(projection), MatrixTranspose(view), MatrixTranspose(model)};
  std::memcpy(image_.data(), parts, sizeof parts);
  context.SetMatrixBlock(image_);
  return r;
}

// ---- renderer ----

TDXRenderer::TDXRenderer(std::unique_ptr<IDevice> device, int32_t width, int32_t height, uint32_t aaLevel,
                         const RendererOptions& options)
    : device_(std::move(device)), options_(options) {
  HResult result = E_FAIL;
  try {
    result = InitializeDevice(width, height, aaLevel);
  } catch (...) {
    // The destructor does not run after a throw from here, so the partial set-up is released by
    // hand.
    ReleaseCreated();
    throw;
  }
  if (Failed(result)) {
    ReleaseCreated();
    throw std::runtime_error(kRendererFailedText);
  }
}

TDXRenderer::~TDXRenderer() { ReleaseDevice(); }

HResult TDXRenderer::InitializeDevice(int32_t width, int32_t height, uint32_t aaLevel) {
  // 0 and 1 both mean one sample.
  const uint32_t samples = aaLevel == 0 ? 1 : aaLevel;
  const uint32_t quality = options_.multisampling ? 0xFFFFFFFFu : 0;
  // With multisampling, level 4 gives 4 samples, quality 0xFFFFFFFF and scaling 2; without it,
  // level 0 gives 1 sample, quality 0 and scaling 0.
  SwapChainDesc chain{width, height, samples, quality, options_.multisampling ? 2u : 0u};
  HResult r = device_->CreateDeviceAndSwapChain(chain);
  if (Failed(r)) return r;
  created_.insert(created_.end(), {DeviceObject::Device, DeviceObject::DeviceContext, DeviceObject::SwapChain});
  if (Failed(r = device_->CreateRenderTargetView())) return r;
  created_.push_back(DeviceObject::RenderTargetView);
  if (Failed(r = device_->CreateDepthStencilBuffer(width, height, samples, quality))) return r;
  created_.push_back(DeviceObject::DepthStencilBuffer);
  if (Failed(r = device_->CreateDepthStencilState())) return r;
  created_.push_back(DeviceObject::DepthStencilState);
  if (Failed(r = device_->CreateDepthStencilView(samples != 1))) return r;
  created_.push_back(DeviceObject::DepthStencilView);
  RasterizerDesc raster;
  raster.multisample = options_.multisampling;
  // Comes after the general multisample setting so that it wins when both options are on.
  if (options_.waveformRasterizer) {
    raster.cullBack = false;
    raster.multisample = false;
    raster.antialiasedLines = false;
  }
  if (Failed(r = device_->CreateRasterizerState(raster))) return r;
  created_.push_back(DeviceObject::RasterizerState);
  if (Failed(r = device_->SetViewport(float(width), float(height)))) return r;

  // Divided as floats: 320 x 110 gives about 2.91, where integers would give 2. The height must
  // not be zero.
  const float aspect = float(width) / float(height);
  // A 45 degree vertical field of view. The eye at z = -3 puts the plane z = 0 three units ahead,
  // inside the 1 to 100 depth range.
  FProjMatrix = MatrixPerspectiveFovLH(std::numbers::pi_v<float> / 4.0f, aspect, 1.0f, 100.0f);
  FViewMatrix = MatrixLookAtLH({0, 0, -3}, {0, 0, 0}, {0, 1, 0});
  FModelMatrix = MatrixIdentity();

  // Reports failure by throwing, unlike the device calls above; the constructor's catch block then
  // releases what was created.
  FShader = std::make_unique<TDXColorShader>(*device_, "", "", options_.shaders);
  if (Failed(r = FShader->SetMatrices(device_->Context(), FModelMatrix, FViewMatrix, FProjMatrix))) return r;
  r = FShader->Activate(device_->Context());
  if (Failed(r)) return r;
  // Set last, since it opens the frame calls and DeviceContext() to callers.
  FReady = true;
  return r;
}

// Undoes a failed set-up in reverse order of creation, starting with the shader.
void TDXRenderer::ReleaseCreated() {
  FShader.reset();
  while (!created_.empty()) {
    device_->Release(created_.back());
    created_.pop_back();
  }
}

// Tears down a completed set-up in its own fixed order, not the reverse of creation. After a first
// call it returns E_FAIL and releases nothing.
HResult TDXRenderer::ReleaseDevice() {
  if (!FReady) return E_FAIL;
  FShader.reset();
  for (DeviceObject object :
       {DeviceObject::RasterizerState, DeviceObject::DepthStencilState, DeviceObject::DepthStencilView,
        DeviceObject::DepthStencilBuffer, DeviceObject::RenderTargetView, DeviceObject::DeviceContext,
        DeviceObject::Device, DeviceObject::SwapChain})
    if (std::erase(created_, object)) device_->Release(object);
  FReady = false;
  return S_OK;
}

HResult TDXRenderer::Clear(const TFourSingleArray& color) {
  if (!FReady) return E_FAIL;
  return device_->Context().Clear(color);
}

HResult TDXRenderer::Present() {
  if (!FReady) return E_FAIL;
  return device_->Context().Present();
}

HResult TDXRenderer::BeginFrame() {
  if (!FReady) return E_FAIL;
  return device_->Context().BeginFrame();
}

}  // namespace vocamo::render
