// The display's widgets on the offscreen platform, where OpenGL is never offered: its defaults,
// caption layout, the set-up failure reported once, and the forwarding of input.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "vocamo/lumivane.h"

namespace vocamo::lumivane {
namespace {

class Application : public ::testing::Environment {
 public:
  // Qt needs its application object before the first widget exists, so it is made once here, ahead
  // of all tests.
  void SetUp() override {
    // The QApplication constructor picks the platform plugin, so the variable has to be set before
    // it runs.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    // Differs from the Verdana 8 that Defaults expects, so a display that merely inherited the
    // application font would fail there.
    QApplication::setFont(QFont("DejaVu Sans", 9));
  }
  // Runs after the last test, when the fixtures have already destroyed their displays; widgets
  // must not outlive the application.
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps references to argc and argv, so they are members declared before app_ and
  // outlive it. The name takes 19 characters plus the terminator.
  int argc_ = 1;
  char name_[20] = "lumivane_shell_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
// googletest owns and deletes the environment. Registration happens during static initialisation,
// before main runs the tests.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Application);

class SpectrumShell : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::make_unique<TLumivane>();
    display_->ShowMessage = [this](MessageKind kind, const QString& text) { messages_.push_back({kind, text}); };
  }
  // Repeated passes let events posted by one pass be handled in a later one, and the fixed count
  // keeps the wait bounded.
  void Settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  std::unique_ptr<TLumivane> display_;
  std::vector<std::pair<MessageKind, QString>> messages_;
};

// The display is never shown here, so these are the values that construction alone leaves.
TEST_F(SpectrumShell, Defaults) {
  TLumivane& d = *display_;
  EXPECT_TRUE(d.ShowText());
  EXPECT_EQ(d.GFXZoom(), 1.0);
  EXPECT_EQ(d.Channel(), 0u);
  EXPECT_EQ(d.Core().FFTSize.load(), 0x80000004u);
  EXPECT_EQ(d.Antialiasing(), 4u);
  EXPECT_EQ(d.GFXAmplitude(), 1.0);
  EXPECT_FALSE(d.GradientGrid());
  EXPECT_TRUE(d.Panel3DPictureVisible());
  EXPECT_EQ(d.SpectrumBackColor(), QColor(Qt::black));
  EXPECT_EQ(d.palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_EQ(d.font().family(), "Verdana");
  EXPECT_EQ(d.font().pointSize(), 8);
  EXPECT_FALSE(d.Drawing());
}

// With the default point size 8 the panel starts 56 pixels in from the left and is 20 pixels
// shorter than the client area: 1 pixel is left above it and 19 below.
TEST_F(SpectrumShell, CaptionLayoutFollowsShowText) {
  display_->resize(400, 150);
  const QRect client = display_->contentsRect();
  const int S = display_->font().pointSize();
  display_->SetShowText(true);
  const QRect with = display_->PanelSpectrum()->geometry();
  EXPECT_EQ(with.top(), client.top() + 1);
  EXPECT_EQ(with.left(), client.left() + int(S * 7.0));
  EXPECT_EQ(with.height(), client.height() - int(S * 2.5));
  EXPECT_EQ(with.right(), client.right() - 1);
  EXPECT_EQ(display_->findChildren<QLabel*>(QRegularExpression("^FCaption")).size(), 11);
  display_->SetShowText(false);
  EXPECT_EQ(display_->PanelSpectrum()->geometry(), client);
}

// Showing and resizing give set-up several occasions to fail, yet a single message may arrive.
TEST_F(SpectrumShell, WithoutOpenGLSetUpFailsWithOneWarning) {
  display_->show();
  display_->resize(300, 100);
  display_->resize(320, 110);
  display_->resize(340, 120);
  Settle();
  // Stops the test when the count is wrong, because the next lines index the first message.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].first, MessageKind::Warning);
  EXPECT_EQ(messages_[0].second, "Error: Creating OpenGL 3.3 Device!\n\nTLumivane.InitD3D()");
  EXPECT_FALSE(display_->Drawing());
  EXPECT_FALSE(display_->Core().HasRenderer());
  // Nothing covers the panel: no GL window was made on this platform.
  EXPECT_TRUE(display_->PanelSpectrum()->findChildren<QWindow*>().isEmpty());
  EXPECT_EQ(display_->Panel3DColor(), QColor(Qt::black));
  messages_.clear();
  display_->SetSuppressErrors(true);
  // A real change from 340 x 120; resizing to the current size would send no resize event.
  display_->resize(300, 100);
  Settle();
  EXPECT_TRUE(messages_.empty());
}

// The previous test shows that a failed set-up warns on this platform, so silence here means that
// none was tried.
TEST_F(SpectrumShell, DoNotInitializeNeverSetsUp) {
  display_->DoNotInitialize = true;
  display_->show();
  display_->resize(300, 100);
  Settle();
  EXPECT_TRUE(messages_.empty());
  EXPECT_FALSE(display_->Core().HasRenderer());
}

// Each handler appends one string, and the single comparison at the end checks content, order and
// count together. Events are delivered directly to the widgets, so the display need not be shown.
TEST_F(SpectrumShell, InputReachesTheEvents) {
  std::vector<std::string> seen;
  TLumivane& d = *display_;
  d.OnMouseDown = [&](TLumivane* s, TMouseButton b, int x, int y) {
    EXPECT_EQ(s, &d);
    // The button enum prints as its number: 0 left, 1 right, 2 middle.
    seen.push_back("down " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  d.OnMouseUp = [&](TLumivane*, TMouseButton b, int, int) { seen.push_back("up " + std::to_string(b)); };
  d.OnMouseMove = [&](TLumivane*, int x, int y) { seen.push_back("move " + std::to_string(x) + "," + std::to_string(y)); };
  d.OnDblClick = [&](TLumivane*, int, int) { seen.push_back("dbl"); };
  d.OnMouseWheel = [&](TLumivane*, int16_t& delta) {
    seen.push_back("wheel " + std::to_string(delta));
    delta = 0;
  };
  d.OnKeyDown = [&](TLumivane*, uint16_t& code) {
    seen.push_back("key " + std::to_string(code));
    // The string is stored before the throw, so "key 32" is still expected; an exception escaping
    // the display would fail the test.
    throw std::runtime_error("host");  // swallowed
  };
  d.resize(300, 100);
  d.SetShowText(false);
  QWidget* panel = d.PanelSpectrum();
  QWidget* picture = d.PanelSpectrum()->FPicture;
  // The expected coordinates are local to the widget that receives the event: 10,20 in the panel,
  // 5,6 in the picture.
  QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(10, 20));
  QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(10, 20));
  QTest::mousePress(picture, Qt::RightButton, {}, QPoint(5, 6));
  QTest::mouseRelease(picture, Qt::RightButton, {}, QPoint(5, 6));
  QTest::mousePress(picture, Qt::MiddleButton, {}, QPoint(7, 8));
  QTest::mouseRelease(picture, Qt::MiddleButton, {}, QPoint(7, 8));
  QMouseEvent move(QEvent::MouseMove, QPointF(30, 40), QPointF(30, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(panel, &move);
  // One double-click event (QTest sends it alone); no middle-button release is forwarded.
  QTest::mouseDClick(picture, Qt::LeftButton, {}, QPoint(1, 1));
  // 120 is the angle delta of one usual wheel notch; the pixel delta is left empty.
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(picture, &wheel);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(picture, &space);
  const std::vector<std::string> expected = {"down 0 10,20", "up 0", "down 1 5,6", "up 1", "down 2 7,8",
                                             "move 30,40", "dbl", "wheel 120", "key 32"};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace vocamo::lumivane
