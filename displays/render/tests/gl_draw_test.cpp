// The renderer drawn for real with Mesa's OpenGL under Xvfb: a clear colour, a line through the
// colour shader at its pixel, and geometry in front of the near plane clipped as the matrices of
// the geometry code expect (0 <= z <= w).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <thread>

#include "vocamo/dx_renderer.h"
#include "vocamo/gl_device.h"

// Qt's X11 platform talks to the session bus through libdbus, which keeps allocations to the
// end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace vocamo::render {
namespace {

class GLDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "render_gl_test";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }
  void SetUp() override {
    if (!OpenGLAvailable(1)) GTEST_SKIP() << "no OpenGL 3.3 core here";
    window_ = std::make_unique<QWindow>();
    window_->setSurfaceType(QSurface::OpenGLSurface);
    window_->resize(200, 100);
    surface_.window = window_.get();
    renderer_ = std::make_unique<TDXRenderer>(
        std::make_unique<GLDevice>(surface_, [this](const std::string& t) { failures_.push_back(t); }), 200, 100, 1);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    surface_.exposed = true;
    surface_.pixelWidth = int(200 * window_->devicePixelRatio());
    surface_.pixelHeight = int(100 * window_->devicePixelRatio());
  }
  void TearDown() override {
    renderer_.reset();
    window_.reset();
  }
  // One frame on a thread of its own, as a display's render thread draws; answers its pixels.
  QImage Frame(const std::function<void(IContext&)>& draw) {
    auto* device = static_cast<GLDevice*>(renderer_->Device());
    std::future<QImage> image = device->RequestReadback();
    std::thread thread([&] {
      renderer_->BeginFrame();
      draw(*renderer_->DeviceContext());
      renderer_->Present();
      renderer_->DeviceContext()->ReleaseFrameResources();
    });
    thread.join();
    return image.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? image.get() : QImage();
  }
  std::shared_ptr<VertexBuffer> Buffer(std::vector<TDXVertex> vertices) {
    std::shared_ptr<VertexBuffer> b;
    EXPECT_EQ(renderer_->Device()->CreateBuffer(vertices.data(), vertices.size(), false, b), S_OK);
    return b;
  }

  static QGuiApplication* app_;
  std::unique_ptr<QWindow> window_;
  GLSurface surface_;
  std::unique_ptr<TDXRenderer> renderer_;
  std::vector<std::string> failures_;
};
QGuiApplication* GLDraw::app_ = nullptr;

bool Near(QColor c, int r, int g, int b) {
  return std::abs(c.red() - r) <= 2 && std::abs(c.green() - g) <= 2 && std::abs(c.blue() - b) <= 2;
}

TEST_F(GLDraw, ClearsToTheColour) {
  const QImage image = Frame([&](IContext&) { renderer_->Clear({0.2f, 0.4f, 0.6f, 1}); });
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(Near(image.pixelColor(10, 10), 51, 102, 153)) << image.pixelColor(10, 10).name().toStdString();
  EXPECT_TRUE(failures_.empty());
}

TEST_F(GLDraw, ALineThroughTheShaderLandsAtItsPixel) {
  // Identity matrices: clip x = -0.5 is a quarter of the width, from the top to the bottom.
  auto line = Buffer({{-0.5f, -1, 0.5f, {1, 0, 0, 1}}, {-0.5f, 1, 0.5f, {1, 0, 0, 1}}});
  const QImage image = Frame([&](IContext& c) {
    renderer_->Clear({0, 0, 0, 1});
    renderer_->Shader()->SetMatrices(c, MatrixIdentity(), MatrixIdentity(), MatrixIdentity());
    c.SetVertexBuffer(line);
    c.SetTopology(Topology::LineList);
    c.Draw(2, 0);
  });
  ASSERT_FALSE(image.isNull());
  int column = -1;
  for (int x = 0; x < image.width(); ++x)
    if (Near(image.pixelColor(x, 50), 255, 0, 0)) column = x;
  EXPECT_NEAR(column, image.width() / 4, 1);
  // A draw with nothing bound draws nothing and raises no GL error.
  const QImage empty = Frame([&](IContext& c) {
    renderer_->Clear({0, 0, 0, 1});
    c.SetVertexBuffer(nullptr);
    c.Draw(2, 0);
  });
  EXPECT_TRUE(Near(empty.pixelColor(image.width() / 4, 50), 0, 0, 0));
}

TEST_F(GLDraw, GeometryInFrontOfTheNearPlaneIsClipped) {
  // z = -0.5 with w = 1 lies outside 0 <= z <= w but inside OpenGL's own -w <= z <= w.
  // Clockwise, the front faces of the spectrum's rasterizer.
  auto behind = Buffer({{-1, -1, -0.5f, {0, 1, 0, 1}}, {-1, 3, -0.5f, {0, 1, 0, 1}}, {3, -1, -0.5f, {0, 1, 0, 1}}});
  auto inside = Buffer({{-1, -1, 0.5f, {0, 0, 1, 1}}, {-1, 3, 0.5f, {0, 0, 1, 1}}, {3, -1, 0.5f, {0, 0, 1, 1}}});
  auto draw = [&](std::shared_ptr<VertexBuffer> b) {
    return Frame([&](IContext& c) {
      renderer_->Clear({0, 0, 0, 1});
      renderer_->Shader()->SetMatrices(c, MatrixIdentity(), MatrixIdentity(), MatrixIdentity());
      c.SetVertexBuffer(b);
      c.SetTopology(Topology::TriangleList);
      c.Draw(3, 0);
    });
  };
  EXPECT_TRUE(Near(draw(behind).pixelColor(100, 50), 0, 0, 0));
  EXPECT_TRUE(Near(draw(inside).pixelColor(100, 50), 0, 0, 255));
}

TEST_F(GLDraw, SelectionBlendBrightensWhatLiesBelow) {
  auto cover = Buffer({{-1, -1, 0.5f, {1, 0, 0, 1}}, {-1, 3, 0.5f, {1, 0, 0, 1}}, {3, -1, 0.5f, {1, 0, 0, 1}}});
  auto draw = [&](BlendMode mode) {
    return Frame([&](IContext& c) {
      renderer_->Clear({0.25f, 0.25f, 0.25f, 1});
      renderer_->Shader()->SetMatrices(c, MatrixIdentity(), MatrixIdentity(), MatrixIdentity());
      c.SetVertexBuffer(cover);
      c.SetTopology(Topology::TriangleList);
      c.SetBlend(mode);
      c.Draw(3, 0);
    });
  };
  // destination x (1 + source): red doubles, green and blue stay.
  EXPECT_TRUE(Near(draw(BlendMode::Selection).pixelColor(100, 50), 128, 64, 64));
  EXPECT_TRUE(Near(draw(BlendMode::Off).pixelColor(100, 50), 255, 0, 0));
}

}  // namespace
}  // namespace vocamo::render
