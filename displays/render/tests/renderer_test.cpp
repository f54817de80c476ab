/*
 * Runs the renderer's whole set-up, and a few calls after it, on a device that only records, then
 * checks what the log holds. A test makes a DeviceLog, may name a failing call or remove a
 * resource in it, and passes it to Make. The renderer owns the device while the test keeps its
 * share of the log, so objects created and released can still be counted once the renderer is gone
 * or its constructor has thrown.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "recording_device.h"
#include "vocamo/dx_renderer.h"

namespace vocamo::render {
namespace {

using testing::DeviceLog;
using testing::RecordingDevice;

// Set-up runs inside the constructor, so a failing step leaves Make as an exception and no
// renderer is returned.
std::unique_ptr<TDXRenderer> Make(std::shared_ptr<DeviceLog> log, int w = 400, int h = 200, uint32_t aa = 4,
                                  RendererOptions options = {}) {
  return std::make_unique<TDXRenderer>(std::make_unique<RecordingDevice>(log), w, h, aa, options);
}

// Offsets count bytes: the block's three matrices of 16 floats start at 0, 64 and 128. Copying
// avoids reading floats through a pointer to another type.
TMatrix MatrixAt(const MatrixBlock& block, size_t offset) {
  TMatrix m;
  std::memcpy(&m, block.data() + offset, sizeof m);
  return m;
}

TEST(RendererTest, SetUpWritesTheTransposedDefaultMatrices) {
  auto log = std::make_shared<DeviceLog>();
  auto renderer = Make(log, 400, 200);
  ASSERT_TRUE(renderer->Ready());
  const MatrixBlock& image = renderer->Shader()->MatrixImage();
  // The block holds projection, view and model in this order, each transposed; transposing again
  // gives back the layout the checks below index.
  const TMatrix proj = MatrixTranspose(MatrixAt(image, 0)), view = MatrixTranspose(MatrixAt(image, 64)),
                model = MatrixTranspose(MatrixAt(image, 128));
  EXPECT_EQ(std::bit_cast<uint32_t>(proj.m[2][2]), 0x3F814AFDu);
  EXPECT_EQ(proj.m[2][3], 1.0f);
  // Exact equality is fair here: 400 / 200 is 2, and halving a float loses no bits.
  EXPECT_EQ(proj.m[0][0], proj.m[1][1] / (400.0f / 200.0f));
  EXPECT_EQ(view.m[3][2], 3.0f);
  EXPECT_EQ(view.m[0][0], 1.0f);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(model.m[i][j], i == j ? 1.0f : 0.0f);
  // The transposes are what the context received.
  EXPECT_EQ(log->lastMatrices, image);
  const TMatrix projT = MatrixTranspose(renderer->ProjMatrix());
  EXPECT_EQ(std::memcmp(image.data(), &projT, 64), 0);
}

TEST(RendererTest, StepsRunInOrder) {
  auto log = std::make_shared<DeviceLog>();
  auto renderer = Make(log);
  const std::vector<std::string> expected = {
      "CreateDeviceAndSwapChain", "CreateRenderTargetView", "CreateDepthStencilBuffer", "CreateDepthStencilState",
      "CreateDepthStencilView", "CreateRasterizerState", "SetViewport", "LoadShaderResource", "LoadShaderResource",
      "CreateShaders", "CreateInputLayout", "CreateConstantBuffer", "MapConstantBuffer", "ActivateShader"};
  EXPECT_EQ(log->Calls(), expected);
  // Destroying the renderer must release what set-up created.
  renderer.reset();
  EXPECT_EQ(log->Alive(), 0);
}

TEST(RendererTest, AFailureAtAnyStepRaisesItsTextAndLeavesNothing) {
  struct Case {
    const char* call;
    const char* text;
  };
  // LoadShaderResource has no row because it returns a string rather than a result; the next test
  // covers it. Only the three shader-building calls raise the shader text.
  const Case cases[] = {
      {"CreateDeviceAndSwapChain", kRendererFailedText}, {"CreateRenderTargetView", kRendererFailedText},
      {"CreateDepthStencilBuffer", kRendererFailedText}, {"CreateDepthStencilState", kRendererFailedText},
      {"CreateDepthStencilView", kRendererFailedText},   {"CreateRasterizerState", kRendererFailedText},
      {"SetViewport", kRendererFailedText},              {"CreateShaders", kShaderFailedText},
      {"CreateInputLayout", kShaderFailedText},          {"CreateConstantBuffer", kShaderFailedText},
      {"MapConstantBuffer", kRendererFailedText},        {"ActivateShader", kRendererFailedText},
  };
  for (const Case& c : cases) {
    auto log = std::make_shared<DeviceLog>();
    log->failCall = c.call;
    try {
      Make(log);
      // Unlike FAIL, this does not leave the function, so the remaining cases still run.
      ADD_FAILURE() << c.call << " did not fail";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text) << c.call;
    }
    // The constructor threw, so objects made by the earlier steps must have been released on the
    // way out.
    EXPECT_EQ(log->Alive(), 0) << c.call;
    // No later step may run after the failed one.
    EXPECT_EQ(log->Calls().back(), c.call);
  }
}

TEST(RendererTest, AMissingShaderResourceNamesIt) {
  auto log = std::make_shared<DeviceLog>();
  // The default options load this name; the vertex shader stays available, so the error must name
  // the pixel shader.
  log->resources.erase("PIXELSHADERLMV");
  try {
    Make(log);
    FAIL();
  } catch (const ResourceNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource PIXELSHADERLMV not found");
  }
  EXPECT_EQ(log->Alive(), 0);
}

TEST(RendererTest, SampleCountsAndSizes) {
  struct Case {
    uint32_t aa;
    int width;
    bool ok;
    uint32_t samples;
    bool multisampledView;
  };
  // Zero and one both mean a single sample and a plain depth view. Zero width gets past the swap
  // chain and fails at the depth buffer; that row's last two values are never compared.
  for (const Case& c : {Case{0, 100, true, 1, false}, Case{1, 100, true, 1, false}, Case{4, 100, true, 4, true},
                        Case{4, 0, false, 4, true}}) {
    auto log = std::make_shared<DeviceLog>();
    try {
      Make(log, c.width, 100, c.aa);
      EXPECT_TRUE(c.ok) << c.aa;
      EXPECT_EQ(log->swapChain.sampleCount, c.samples);
      EXPECT_EQ(log->depthViewMultisampled, c.multisampledView);
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.ok);
      EXPECT_STREQ(e.what(), kRendererFailedText);
      EXPECT_EQ(log->Calls().back(), "CreateDepthStencilBuffer");
    }
  }
}

TEST(RendererTest, MultisamplingOptionTable) {
  auto off = std::make_shared<DeviceLog>(), on = std::make_shared<DeviceLog>();
  Make(off);
  RendererOptions waveform;
  waveform.multisampling = true;
  waveform.shaders = kWaveformShaders;
  // Size and sample count match the first renderer's, so the differences below come from the
  // options alone.
  Make(on, 400, 200, 4, waveform);
  EXPECT_EQ(off->swapChain.scaling, 0u);
  EXPECT_EQ(off->swapChain.sampleQuality, 0u);
  EXPECT_FALSE(off->rasterizer.multisample);
  EXPECT_EQ(on->swapChain.scaling, 2u);
  EXPECT_EQ(on->swapChain.sampleQuality, 0xFFFFFFFFu);
  EXPECT_TRUE(on->rasterizer.multisample);
}

TEST(RendererTest, ClearPresentAndMatricesOutsideTheReadyState) {
  auto log = std::make_shared<DeviceLog>();
  auto renderer = Make(log);
  EXPECT_EQ(renderer->Clear({0, 0, 0, 1}), S_OK);
  EXPECT_EQ(renderer->Present(), S_OK);
  // Set only after Make.
  log->failCall = "Present";
  EXPECT_EQ(renderer->Present(), E_FAIL);
  // A failed map keeps the previous image.
  const MatrixBlock before = renderer->Shader()->MatrixImage();
  // Replaces "Present" as the one failing call. Set-up maps this buffer too, so naming it before
  // Make would have thrown there.
  log->failCall = "MapConstantBuffer";
  EXPECT_EQ(renderer->Shader()->SetMatrices(*renderer->DeviceContext(), MatrixScaling(2, 2, 2), MatrixIdentity(),
                                            MatrixIdentity()),
            E_FAIL);
  // The scaling by 2 differs from the default matrices, so a write before the failed map would
  // show here.
  EXPECT_EQ(renderer->Shader()->MatrixImage(), before);
}

}  // namespace
}  // namespace vocamo::render
