// The live windows on a real X server (run under xvfb-run): what the main and settings
// windows show, checked on the widgets and kept as screenshots in the build folder.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "FormHint.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "LibraryBindings.h"
#include "Overlay.h"
#include "Program.h"
#include "app_fixture.h"
#include "ui_FormHint.h"
#include "ui_FormMain.h"
#include "ui_FormSettings.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;
using testing::FreshHome;
using testing::MessageBoxWatcher;

// Checks the windows as a window system lays them out and paints them. Each test creates the
// windows in a fresh home, shows them, waits until they are exposed and only then measures
// geometry or takes a picture, because sizes and pixels are not settled earlier. Positions inside
// nested widgets are mapped to the window before they are compared. The environment gets no
// platform name here, so the first test asserts that the platform is xcb.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment(nullptr));

// Renders the widget itself into a PNG, replacing an earlier picture of the same name. A failed
// save is recorded as a test failure, but the path is still returned, so callers check the loaded
// image themselves.
fs::path Screenshot(QWidget* window, const std::string& name) {
  fs::create_directories(SCREENSHOT_FOLDER);
  const fs::path path = fs::path(SCREENSHOT_FOLDER) / name;
  EXPECT_TRUE(window->grab().save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

// Stops at the first pixel with a grey value above 200 of 255, which also accepts the softened
// edges of text. The area must lie inside the image. QRect's bottom and right are the last pixels
// inside it, hence the <= in both loops.
bool HasWhitePixels(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) > 200) return true;
  return false;
}

class LiveWindows : public FreshHome {};

TEST_F(LiveWindows, MainWindowShowsBothViewsToolBarsMenusAndStatusPanels) {
  // Asserted first, since window sizes and exposure on another platform would say little about the
  // live windows.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  MessageBoxWatcher boxes;
  std::unique_ptr<FormMain> main(CreateWindows());
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  auto& u = *main->ui();

  EXPECT_EQ(main->windowTitle(), "Vocamo");
  EXPECT_EQ(u.Views->currentWidget(), u.GroupBoxRecorder);
  EXPECT_EQ(u.GroupBoxRecorder->title(), " Vocamo Recording: ");
  EXPECT_EQ(u.GroupBoxManager->title(), " Recordings Manager: ");
  // These belong to the recorder view in front, so they must be visible and have a width. The
  // manager's controls below only have to exist, as their view is behind.
  for (const char* name : {"WavoriaRecorder", "LumivaneRecorder", "ScrollBarAmplitudeRecorder", "TrackBarAmplify",
                           "EditSaveFileName", "ButtonSaveRecordingToFile", "MemoNotes"}) {
    QWidget* w = main->findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_TRUE(w->isVisible()) << name;
    EXPECT_GT(w->width(), 0) << name;
  }
  for (const char* name : {"WavoriaManager", "LumivaneManager", "PanelQuenmar", "dfsGrabBarManager",
                           "GroupBoxProperties", "ToolBarManager"})
    EXPECT_NE(main->findChild<QWidget*>(name), nullptr) << name;
  // The display in front fills most of the view; the overlay covers it.
  EXPECT_GT(u.WavoriaRecorder->height(), 250);
  ASSERT_NE(main->Image32Recorder(), nullptr);
  // Geometry is relative to the parent and rect starts at 0,0, so equality means that the overlay
  // covers the display exactly.
  EXPECT_EQ(main->Image32Recorder()->geometry(), u.WavoriaRecorder->rect());

  const QStringList recorderButtons = {"ToolButtonRecord", "ToolButtonRecordContinue", "ToolButtonRecordInsert",
                                       "ToolButtonRecordOverwrite", "ToolButtonStop", "ToolButtonPause",
                                       "ToolButtonPlay", "ToolButtonPlaySelection", "ToolButtonForward",
                                       "ToolButtonEject"};
  for (const QString& name : recorderButtons) {
    auto* button = main->findChild<QToolButton*>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->icon().isNull()) << name.toStdString();
    EXPECT_FALSE(button->toolTip().isEmpty());
  }
  EXPECT_EQ(main->findChild<QToolButton*>("ToolButtonRecord")->toolTip(), "Start/continue recording.");

  // Hidden menus are left out, so the list is what a user sees, in that order.
  QStringList menus;
  for (QAction* a : u.MainMenu->actions())
    if (a->isVisible()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Window", "&Options", "&Help"}));
  // The editing items appear only in the manager view.
  EXPECT_FALSE(u.Cut1->isVisible());
  EXPECT_EQ(main->StatusPanel(0)->text(), "Ready.");
  EXPECT_EQ(main->StatusPanel(1)->text(), "00:00:00.00");

  // Gives pending paint and layout events time to run before the picture is taken.
  QTest::qWait(50);
  const fs::path shot = Screenshot(main.get(), "main_window.png");
  // Reading the file back proves that the saved picture is usable, and the pixel checks then work
  // on it.
  QImage image(QString::fromStdString(shot.string()));
  ASSERT_FALSE(image.isNull());
  // The picture covers the whole main window, so the display's corner is mapped to window
  // coordinates before pixels are looked up.
  const QRect display(u.WavoriaRecorder->mapTo(main.get(), QPoint(0, 0)), u.WavoriaRecorder->size());
  EXPECT_EQ(qGray(image.pixel(display.topLeft() + QPoint(2, 2))), 0);  // black display
  EXPECT_TRUE(HasWhitePixels(image, display));                          // the instructions on it
  EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("|").toStdString();
}

TEST_F(LiveWindows, SettingsWindowShowsItsGroupsAndTheDevices) {
  MessageBoxWatcher boxes;
  std::unique_ptr<FormMain> main(CreateWindows());
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  auto* settings = main->findChild<FormSettings*>();
  ASSERT_NE(settings, nullptr);
  settings->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
  auto& s = *settings->ui();
  EXPECT_EQ(settings->windowTitle(), "Settings");
  // The unscaled size; a scaling value in the settings file would change it.
  EXPECT_EQ(settings->size(), QSize(482, 497));
  EXPECT_GE(s.ComboBoxRecDevice->count(), 1);
  EXPECT_EQ(s.ComboBoxFrequency->currentText(), "44100");
  EXPECT_TRUE(s.RadioButtonMP3->isChecked());
  EXPECT_EQ(s.ComboBoxMP3BitRate->currentText(), "128");
  // The container list gives the different widget classes one common pointer type. Each is mapped
  // to the window, because a control can be inside its group box and still be cut off by the
  // window.
  for (QWidget* w : std::initializer_list<QWidget*>{s.GroupBoxRecordingDevice, s.GroupBoxOutputFormat,
                                                    s.GroupBoxSampleDisplay, s.Button3, s.Button2,
                                                    s.EditEncoderCommandLine, s.TrackBar1}) {
    EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    // Every control lies inside the window.
    const QRect inWindow(w->mapTo(settings, QPoint(0, 0)), w->size());
    EXPECT_TRUE(settings->rect().contains(inWindow)) << w->objectName().toStdString();
  }
  // The whole default encoder command line is in view, without scrolling.
  EXPECT_EQ(s.EditEncoderCommandLine->text(), kDefaultEncoderCommandLine);
  QTest::qWait(50);
  // A scroll bar with a maximum of 0 has nowhere to go, so the whole text fits in the box.
  EXPECT_EQ(s.EditEncoderCommandLine->verticalScrollBar()->maximum(), 0);
  const fs::path shot = Screenshot(settings, "settings_window.png");
  EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull());
  // Escape has to close the window without a click on either button.
  QTest::keyClick(settings, Qt::Key_Escape);
  EXPECT_FALSE(settings->isVisible());
}

TEST_F(LiveWindows, HintWrapsAndFitsItsTextInAnyFont) {
  std::unique_ptr<FormMain> main(CreateWindows());
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  auto* hint = main->findChild<FormHint*>();
  ASSERT_NE(hint, nullptr);
  auto& h = *hint->ui();
  // Each pass scales the font the hint already has, so factors build up. With 1.0 first, the
  // second pass is 1.6 times the original; a third factor would multiply that again.
  for (const double scale : {1.0, 1.6}) {
    QFont font = hint->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    hint->setFont(font);
    h.LabelHintText->setText(kNewRecordingHintText);
    hint->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hint));
    QTest::qWait(50);
    // The last sentence is inside the label, and every control inside the window.
    QLabel* label = h.LabelHintText;
    // The height a wrapped text needs depends on the width it was given, so the label is measured
    // at its actual width.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << scale;
    for (QWidget* w : std::initializer_list<QWidget*>{h.GroupBoxHint, label, h.CheckBoxDontShowHint, h.ButtonOk}) {
      const QRect inWindow(w->mapTo(hint, QPoint(0, 0)), w->size());
      EXPECT_TRUE(hint->rect().contains(inWindow)) << w->objectName().toStdString() << " at " << scale;
    }
    // A check box narrower than its size hint would cut off its caption.
    EXPECT_GE(h.CheckBoxDontShowHint->width(), h.CheckBoxDontShowHint->sizeHint().width()) << scale;
    // The check box must start below the label, since a taller text could otherwise run into it.
    EXPECT_GE(h.CheckBoxDontShowHint->y(), label->y() + label->height()) << scale;
    Screenshot(hint, scale == 1.0 ? "hint_window.png" : "hint_window_large_font.png");
    // Hidden so that the next pass shows the window anew with the larger font.
    hint->hide();
  }
}

TEST_F(LiveWindows, InstructionOverlayShrinksIntoANarrowDisplay) {
  std::unique_ptr<FormMain> main(CreateWindows());
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  OverlayWidget* overlay = main->Image32Recorder();
  // The image is drawn at no more than half its pixel size, so this is the largest rectangle to
  // expect.
  const QSize half(overlay->Image().width() / 2, overlay->Image().height() / 2);
  // Wide enough: the image at half its size, centred.
  EXPECT_EQ(overlay->ImageRect().size(), half);
  main->resize(main->minimumSizeHint().width(), main->height());
  // Leaves half the width the image wants, a quarter of its pixels, which forces it to shrink. The
  // main window is narrowed first.
  overlay->parentWidget()->setFixedWidth(half.width() / 2);
  QTest::qWait(100);
  // If the layout had not followed, the image would still fit and the checks below would prove
  // nothing.
  ASSERT_LT(overlay->width(), half.width());
  const QRect r = overlay->ImageRect();
  EXPECT_TRUE(overlay->rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  // Shrunk as a whole (up to the rounding of whole pixels).
  EXPECT_NEAR(double(r.width()) / r.height(), double(half.width()) / half.height(), 0.02 * half.width() / half.height());
  Screenshot(main.get(), "recorder_overlay_narrow.png");
}

}  // namespace
}  // namespace vocamo::app
