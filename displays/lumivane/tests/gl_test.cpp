// The spectrum drawn for real with Mesa's OpenGL under Xvfb: a sine played through the audio
// layer shows its peak where its bin lies, read back from the frame's pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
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

TEST(SpectrumDrawing, ASinePeaksAtItsBin) {
  int argc = 1;
  char name[] = "lumivane_gl_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  if (!render::OpenGLAvailable(1)) GTEST_SKIP() << "no OpenGL 3.3 core here";
  ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
  // Bin 512 of 2048 lies a quarter of the way along the band (11025 Hz at 44100).
  const int frames = kRate * 20;
  std::vector<int16_t> pcm(frames);
  for (int i = 0; i < frames; ++i) pcm[i] = int16_t(std::lrint(16000 * std::sin(2 * M_PI * 512.0 * i / 4096)));
  const auto wav = test::WavImage(pcm, kRate, 1);
  const HSTREAM stream = BASS_StreamCreateFile(TRUE, wav.data(), 0, wav.size(), 0);
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));

  TLumivane display;
  QStringList messages;
  display.ShowMessage = [&](MessageKind, const QString& text) { messages << text; };
  display.Core().Antialiasing = 1;
  display.SetShowText(false);
  display.resize(600, 200);
  display.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
  QTRY_VERIFY_WITH_TIMEOUT(display.Drawing(), 10000);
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
  EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
  display.Close();
  EXPECT_FALSE(display.Drawing());
  BASS_Free();
}

}  // namespace
}  // namespace vocamo::lumivane
