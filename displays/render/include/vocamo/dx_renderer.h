// The renderer of both displays: set-up of a device for one window (swap chain, targets, states,
// viewport, default matrices) and one colour shader with its matrix block. It draws nothing
// itself; the displays bind buffers, set topologies and matrices and draw through its context.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vocamo/render_device.h"
#include "vocamo/render_math.h"

namespace vocamo::render {

inline constexpr const char* kRendererFailedText = "Failed to initialize OpenGL 3.3!";
inline constexpr const char* kShaderFailedText = "Failed to initialize shader(s).";

// Raised when a shader resource is missing.
class ResourceNotFound : public std::runtime_error {
 public:
  explicit ResourceNotFound(const std::string& name) : std::runtime_error("Resource " + name + " not found") {}
};

// The shader pair a renderer loads, by resource name.
struct ShaderResources {
  std::string vertex;
  std::string pixel;
};
inline const ShaderResources kSpectrumShaders{"VERTEXSHADERLMV", "PIXELSHADERLMV"};
inline const ShaderResources kWaveformShaders{"VERTEXSHADERWVR", "PIXELSHADERWVR"};

class TDXAbstractShader {
 public:
  TDXAbstractShader(IDevice& device, const std::string& vsFileName, const std::string& psFileName,
                    const ShaderResources& resources);
  virtual ~TDXAbstractShader();
  TDXAbstractShader(const TDXAbstractShader&) = delete;
  TDXAbstractShader& operator=(const TDXAbstractShader&) = delete;

  HResult Activate(IContext& context);

 protected:
  // Builds the shaders; called by the constructor of the final class, since the steps call
  // the overrides.
  void Load(const ShaderResources& resources);
  virtual HResult InitializeLayout() { return E_NOTIMPL; }
  virtual HResult CreateBuffers() { return S_OK; }
  virtual HResult ReleaseBuffers() { return S_OK; }
  void ReleaseShaders();

  IDevice& device_;
  std::vector<InputElement> FLayoutArray;
  int32_t FLayoutCount = 0;

 private:
  HResult LoadShaders(const ShaderResources& resources);
  std::vector<DeviceObject> created_;
};

class TDXColorShader : public TDXAbstractShader {
 public:
  TDXColorShader(IDevice& device, const std::string& vsFileName, const std::string& psFileName,
                 const ShaderResources& resources);
  ~TDXColorShader() override;

  // Writes transpose(projection) at 0, transpose(view) at 64 and transpose(model) at 128.
  HResult SetMatrices(IContext& context, const TMatrix& model, const TMatrix& view, const TMatrix& projection);
  const MatrixBlock& MatrixImage() const { return image_; }

 protected:
  HResult InitializeLayout() override;
  HResult CreateBuffers() override;
  HResult ReleaseBuffers() override;

 private:
  bool hasBuffer_ = false;
  MatrixBlock image_{};
};

// The construction options of the two displays.
struct RendererOptions {
  // The waveform's multisampled swap chain (stretched scaling, standard pattern, multisample on).
  bool multisampling = false;
  // The waveform's own rasterizer: no culling, no multisampling, aliased lines.
  bool waveformRasterizer = false;
  ShaderResources shaders = kSpectrumShaders;
};

class TDXRenderer {
 public:
  // Throws kRendererFailedText, kShaderFailedText or ResourceNotFound; a failed construction
  // leaves nothing behind on the device.
  TDXRenderer(std::unique_ptr<IDevice> device, int32_t width, int32_t height, uint32_t aaLevel,
              const RendererOptions& options = {});
  ~TDXRenderer();
  TDXRenderer(const TDXRenderer&) = delete;
  TDXRenderer& operator=(const TDXRenderer&) = delete;

  // Readies the device context for a frame on the render thread; a failure skips the frame.
  HResult BeginFrame();
  HResult Clear(const TFourSingleArray& color);
  // Presents without waiting for the vertical blank.
  HResult Present();
  IDevice* Device() const { return device_.get(); }
  IContext* DeviceContext() const { return FReady ? &device_->Context() : nullptr; }
  TDXColorShader* Shader() const { return FShader.get(); }
  bool Ready() const { return FReady; }
  const RendererOptions& Options() const { return options_; }
  const TMatrix& ProjMatrix() const { return FProjMatrix; }
  const TMatrix& ViewMatrix() const { return FViewMatrix; }
  const TMatrix& ModelMatrix() const { return FModelMatrix; }

 private:
  HResult InitializeDevice(int32_t width, int32_t height, uint32_t aaLevel);
  HResult ReleaseDevice();
  void ReleaseCreated();

  std::unique_ptr<IDevice> device_;
  RendererOptions options_;
  std::vector<DeviceObject> created_;
  TMatrix FProjMatrix, FViewMatrix, FModelMatrix;
  bool FReady = false;
  std::unique_ptr<TDXColorShader> FShader;
};

}  // namespace vocamo::render
