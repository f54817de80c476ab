// The spectrum drawn for real with Mesa's OpenGL under Xvfb: a sine played through the audio
// layer shows its peak where its bin lies, read back from the frame's pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <cmath>

#include "vocamo/bass.h"
#include "test_support.h"
#include "vocamo/lumivane.h"
#include "wav_image.h"


// Qt's X11 platform talks to the session bus through libdbus, which keeps allocations to the
// end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace vocamo::lumivane {
namespace {

constexpr int kRate = 44100;

class Application : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[20] = "lumivane_gl_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Application);

// A playing mono stream of a sine at the centre of that FFT bin.
HSTREAM PlaySine(double bin, std::vector<uint8_t>& wav) {
  const int frames = kRate * 20;
  std::vector<int16_t> pcm(frames);
  for (int i = 0; i < frames; ++i) pcm[i] = int16_t(std::lrint(16000 * std::sin(2 * M_PI * bin * i / 4096)));
  wav = test::WavImage(pcm, kRate, 1);
  const HSTREAM stream = BASS_StreamCreateFile(TRUE, wav.data(), 0, wav.size(), 0);
  if (stream) BASS_ChannelPlay(stream, FALSE);
  return stream;
}

QImage Frame(TLumivane& display) {
  std::future<QImage> image = display.RequestFrameImage();
  QElapsedTimer timer;
  timer.start();
  while (image.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && timer.elapsed() < 20000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  return image.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready ? image.get() : QImage();
}

// The column with the brightest, highest line pixel (yellow to red: strong red channel).
int PeakColumn(const QImage& image, int* top) {
  int best = -1, bestRow = image.height();
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.blue() < 60 && y < bestRow) {
        bestRow = y;
        best = x;
      }
    }
  *top = bestRow;
  return best;
}

class SpectrumDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!render::OpenGLAvailable(1) || !render::OpenGLAvailable(4)) GTEST_SKIP() << "no OpenGL 3.3 core here";
    ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
    display_.ShowMessage = [this](MessageKind, const QString& text) { messages_ << text; };
  }
  void TearDown() override {
    display_.Close();
    EXPECT_FALSE(display_.Drawing());
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
    BASS_Free();
  }
  // Shows the display at that size and waits until it draws.
  void Show(int width, int height) {
    display_.resize(width, height);
    display_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&display_));
    QTRY_VERIFY_WITH_TIMEOUT(display_.Drawing(), 10000);
  }
  // The memory a playing stream reads from lives until BASS_Free in TearDown has ended it.
  std::vector<uint8_t> wav_;
  TLumivane display_;
  QStringList messages_;
};

TEST_F(SpectrumDrawing, ASinePeaksAtItsBin) {
  // Bin 512 of 2048 lies a quarter of the way along the band (11025 Hz at 44100).
  const HSTREAM stream = PlaySine(512, wav_);
  ASSERT_NE(stream, 0u);
  TLumivane& display = display_;
  display.SetAntialiasing(1);
  display.SetShowText(false);
  Show(600, 200);
  display.SetChannel(stream);

  // Wait for a frame that shows the peak (the position advances as the device plays).
  QImage image;
  int x = -1, top = 0;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 20000) {
    image = Frame(display);
    if (!image.isNull() && (x = PeakColumn(image, &top)) >= 0 && top < image.height() / 2) break;
  }
  ASSERT_FALSE(image.isNull());
  image.save(QString(VOCAMO_BINARY_DIR) + "/spectrum_sine.png");
  ASSERT_GE(x, 0) << "no line drawn";
  // The grid spans model x 0 to 1879.38; bin 512 lies at 512 x 0.9175 = 469.76. Its grey
  // vertical lines at mid height give the pixel scale.
  int first = -1, last = -1;
  for (int px = 0; px < image.width(); ++px) {
    const QColor c = image.pixelColor(px, image.height() / 2);
    if (c.red() >= 20 && c.red() <= 40 && c.green() >= 20 && c.green() <= 40) {
      if (first < 0) first = px;
      last = px;
    }
  }
  ASSERT_GT(last, first) << "grid not found";
  const double expected = first + (last - first) * (512 * 0.9175 / 1879.38);
  EXPECT_NEAR(x, expected, 2) << "grid from " << first << " to " << last;
}

TEST_F(SpectrumDrawing, CaptionsAndResize) {
  const HSTREAM stream = PlaySine(100, wav_);
  ASSERT_NE(stream, 0u);
  TLumivane& display = display_;
  display.SetChannel(stream);
  std::atomic<int> frames{0};
  display.SetBeforeD3DRender([&](TLumivane* sender) {
    if (sender == &display) ++frames;
  });
  Show(600, 200);
  QTRY_VERIFY_WITH_TIMEOUT(frames.load() > 0, 10000);
  auto label = [&](const char* name) { return display.findChild<QLabel*>(name); };
  ASSERT_NE(label("FCaptionFreq1"), nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(label("FCaptionFreq1")->text(), QString("22 KHz"), 10000);
  EXPECT_EQ(label("FCaptionFreq6")->text(), "918 Hz");
  EXPECT_EQ(label("FCaptionLevel1")->text(), "  0 dB");
  EXPECT_EQ(label("FCaptionLevel5")->text(), "-75 dB");
  // The 1/2 label ends near the panel's right edge, the 1/48 label sits near its left.
  EXPECT_LT(label("FCaptionFreq1")->geometry().right(), display.PanelSpectrum()->geometry().right() + 2);
  EXPECT_LT(label("FCaptionFreq6")->x(), label("FCaptionFreq5")->x());
  Frame(display).save(QString(VOCAMO_BINARY_DIR) + "/spectrum_captions_frame.png");
  // The screenshot once the drawn frame has reached the screen (a yellow-to-red line pixel).
  const QPoint at = display.mapToGlobal(QPoint(0, 0));
  QImage shot;
  int top = 0;
  QTRY_VERIFY_WITH_TIMEOUT(
      (shot = display.screen()->grabWindow(0, at.x(), at.y(), display.width(), display.height()).toImage(),
       PeakColumn(shot, &top) >= 0),
      10000);
  shot.save(QString(VOCAMO_BINARY_DIR) + "/spectrum_captions.png");

  // A resize sets everything up again at the new size.
  display.resize(500, 260);
  QTRY_VERIFY_WITH_TIMEOUT(display.Drawing(), 10000);
  QImage image;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 20000 && (image = Frame(display)).isNull()) {
  }
  ASSERT_FALSE(image.isNull());
  const qreal ratio = display.devicePixelRatio();
  EXPECT_EQ(image.width(), qRound(display.PanelSpectrum()->width() * ratio));
  EXPECT_EQ(image.height(), qRound(display.PanelSpectrum()->height() * ratio));
}

}  // namespace
}  // namespace vocamo::lumivane
