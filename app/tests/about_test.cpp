// The about box: the layouts of its modes and the fade step as plain functions, then the window
// on the offscreen platform: the program's instance from the Help menu, the licence mode, the
// links and their handler.
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "AboutLayout.h"
#include "FormAbout.h"
#include "FormAboutBox.h"
#include "FormMain.h"
#include "Program.h"
#include "app_fixture.h"
#include "ui_FormAboutBox.h"
#include "ui_FormMain.h"

// Texts in failure messages as text.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;

// Registered during static initialisation, so before the tests run; googletest owns the
// environment and deletes it. Its SetUp picks the offscreen platform before it builds the
// QApplication, which has to exist before a test makes a widget or a pixmap.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment("offscreen"));

TEST(AboutLayout, ModesShowTheirButtonsAndHeights) {
  struct Case {
    AboutMode mode;
    bool license, decline;
    AboutLayout expected;
  };
  // The licence switch decides the height in About mode: 472 with a licence, 156 without. Logo
  // mode ignores it, as the first two rows differ only in that switch and expect the same layout.
  // The last two rows differ only in the decline switch, which may change nothing but the decline
  // button.
  const Case cases[] = {
      {AboutMode::Logo, false, true, {false, false, false, false, 156}},
      {AboutMode::Logo, true, true, {false, false, false, false, 156}},
      {AboutMode::About, false, true, {true, false, false, false, 156}},
      {AboutMode::About, true, true, {false, true, true, true, 472}},
      {AboutMode::About, true, false, {false, true, false, true, 472}},
  };
  for (const Case& c : cases) {
    const AboutLayout l = LayoutForMode(c.mode, c.license, c.decline);
    // The rows share the expectations below, so a failure names its row by the inputs.
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " licence " << c.license << " decline " << c.decline);
    EXPECT_EQ(l.smallOk, c.expected.smallOk);
    EXPECT_EQ(l.bottomOk, c.expected.bottomOk);
    EXPECT_EQ(l.decline, c.expected.decline);
    EXPECT_EQ(l.licensePanel, c.expected.licensePanel);
    EXPECT_EQ(l.clientHeight, c.expected.clientHeight);
  }
}

TEST(AboutFade, ColoursRiseToTheLinkColourAndStopThere) {
  // 12632256 is 0xC0C0C0, 192 in each channel: the QColor(192, 192, 192) that the window tests
  // expect of resting links.
  constexpr uint32_t silver = 12632256;
  EXPECT_EQ(FadeStep(silver, silver), silver);
  EXPECT_EQ(FadeStep(0xFFFFFF, silver), 0xFFFFFFu) << "a colour above the link colour stays";
  // The cap of 20 steps ends the loop even if the colour never reaches silver; a correct fade from
  // black needs eight.
  uint32_t colour = 0;
  std::vector<uint32_t> steps;
  while (colour != silver && steps.size() < 20) steps.push_back(colour = FadeStep(colour, silver));
  // Each step adds 0x1A (26) to a channel and stops at the target: seven steps give 7 * 26 = 182
  // (0xB6), and the eighth would give 208, so it ends at 192 (0xC0).
  EXPECT_EQ(steps, (std::vector<uint32_t>{0x1A1A1A, 0x343434, 0x4E4E4E, 0x686868, 0x828282, 0x9C9C9C, 0xB6B6B6,
                                          silver}));
  EXPECT_EQ(FadeStep(silver, silver), silver);
  // Yellow is below silver as a value; its blue rises alone, and nothing carries into another
  // channel.
  EXPECT_EQ(FadeStep(0x00FFFF, silver), 0x1AFFFFu);
  // The top byte is 0xB0 = 176, and 176 + 26 = 202 is held at 192 (0xC0). The other two bytes are
  // above 192 already and must not be pulled down to it.
  EXPECT_EQ(FadeStep(0xB0FFF0, silver), 0xC0FFF0u);
}

TEST(AboutFade, LabelsJoinInTurn) {
  // Label i joins at tick 3 * i + 1. Testing the tick before as well pins the exact start, so that
  // a label joining early fails too.
  const int firstTick[] = {1, 4, 7, 10, 13, 16};
  for (int label = 0; label < 6; ++label) {
    EXPECT_FALSE(FadesAtTick(FadeLabel(label), firstTick[label] - 1)) << label;
    EXPECT_TRUE(FadesAtTick(FadeLabel(label), firstTick[label])) << label;
  }
}

// Only refusals are tried, among them an empty address and a bare name without a scheme. The
// clicks on accepted links in the window tests go to a recorder instead of the desktop.
TEST(AboutLinks, OnlyWebAndMailAddressesGoToTheDesktop) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "", "vocamo.desktop"})
    EXPECT_FALSE(OpenExternalAddress(QUrl(url))) << url;
}

// Runs `inspect` on the about window once it is shown (inside the modal loop that shows it);
// Ran() tells whether it did.
class WhenShown {
 public:
  // Create this before the window is shown: ShowModal does not return until the window closes, so
  // the inspection has to come from a timer that fires inside its event loop. `about` is held by
  // reference and must outlive this object.
  WhenShown(FormAbout& about, std::function<void(FormAboutBox&)> inspect) {
    QObject::connect(&timer_, &QTimer::timeout, [this, &about, inspect] {
      FormAboutBox* box = about.Window();
      // The window may not exist yet, or may be left hidden from an earlier showing; either way
      // the next tick, 10 ms later, tries again.
      if (!box || !box->isVisible()) return;
      // Stopped before the inspection, because simulated clicks and nested event loops could let
      // the timer fire again and start a second inspection inside the first.
      timer_.stop();
      ran_ = true;
      inspect(*box);
    });
    timer_.start(10);
  }
  bool Ran() const { return ran_; }

 private:
  QTimer timer_;
  bool ran_ = false;
};

class AboutBox : public testing::FreshHome {
 protected:
  // Runs `inspect` on the shown window, then presses `button`; the modal result.
  template <typename Inspect>
  int ShowModalAnd(FormAbout& about, bool asSplash, Inspect inspect, QPushButton* Ui::FormAboutBox::*button) {
    // The click after the inspection is what ends the modal loop; without it ShowModal would wait
    // for ever. `inspect` and `button` are captured by reference, which holds because ShowModal
    // returns before this function does.
    WhenShown shown(about, [&](FormAboutBox& box) {
      inspect(box);
      (box.ui()->*button)->click();
    });
    const int result = about.ShowModal(asSplash);
    // If the window never appeared, the expectations inside `inspect` would be skipped without a
    // failure, so the run itself is checked.
    EXPECT_TRUE(shown.Ran()) << "the window was not shown";
    return result;
  }
  std::vector<QUrl> opened_;
  // Put into OpenURL, it keeps clicked links inside the test, in click order. It holds the
  // fixture's `this`, so the about object must not use it after the test.
  UrlOpener Recorder() {
    return [this](const QUrl& url) { opened_.push_back(url); };
  }
};

std::string ScreenshotPath(const std::string& name) {
  fs::create_directories(SCREENSHOT_FOLDER);
  return (fs::path(SCREENSHOT_FOLDER) / name).string();
}

// The visible, not clipped: inside the client area.
bool Shown(const QWidget* w) {
  // isVisible stays true for a control that lies below the bottom edge of the low window, so its
  // rectangle is also moved into window coordinates and must fit completely; a partly cut control
  // counts as not shown.
  return w->isVisible() && w->window()->rect().contains(QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()));
}

TEST_F(AboutBox, ProgramsAboutFromTheHelpMenuShowsTheLogoWithLinksAndTheSmallOk) {
  EXPECT_EQ(ProgramLogo().size(), QSize(400, 150));
  QImageReader reader(":/about/logo.jpg");
  EXPECT_EQ(reader.format(), "jpeg");
  EXPECT_EQ(reader.size(), QSize(400, 150));

  std::unique_ptr<FormMain> main(CreateWindows());
  // Found as a child of the main window, which owns it; `main` must therefore live until the last
  // use of `about`.
  auto* about = main->findChild<FormAbout*>();
  ASSERT_NE(about, nullptr);
  about->OpenURL = Recorder();
  bool closed = false;
  WhenShown shown(*about, [&](FormAboutBox& window) {
    FormAboutBox* box = &window;
    Ui::FormAboutBox& u = *box->ui();
    EXPECT_EQ(box->windowTitle(), "About");
    EXPECT_TRUE(box->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(box->size(), QSize(404, 156));
    EXPECT_EQ(u.ImageLogo->pixmap().size(), QSize(400, 150));
    // With a logo set, the name labels stay hidden; the test without a logo below expects them
    // visible.
    EXPECT_FALSE(u.LabelProgramName->isVisible());
    EXPECT_FALSE(u.LabelProgramNameShadow->isVisible());
    EXPECT_EQ(u.LabelVersion->text(), QString("Version ") + kFileVersion);
    EXPECT_EQ(u.LabelCopyright->text(), "Copyright \u00A9 2026 Orvanta");
    EXPECT_EQ(u.LabelHomePage->text(), kHomePageURL);
    EXPECT_EQ(u.LabelEmail->text(), "vocamo@orvanta.example");
    EXPECT_TRUE(Shown(u.ButtonOkTop));
    EXPECT_FALSE(Shown(u.ButtonOk));
    EXPECT_FALSE(Shown(u.ButtonDecline));
    EXPECT_FALSE(Shown(u.PanelLicense));
    // Every text fits its label.
    for (QLabel* label : u.PanelTop->findChildren<QLabel*>()) {
      // A hidden or empty label cannot cut its text. For the others sizeHint is the space the text
      // needs in the current font, so a larger hint than the label means clipped text.
      if (label->isVisible() && !label->text().isEmpty()) {
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->objectName().toStdString();
        EXPECT_LE(label->sizeHint().height(), label->height()) << label->objectName().toStdString();
      }
    }
    EXPECT_TRUE(box->FadeRunning());
    box->grab().save(QString::fromStdString(ScreenshotPath("about_program.png")));
    QTest::mouseClick(u.LabelAdditionalLine2, Qt::LeftButton);
    // Return presses the small OK button.
    QTest::keyClick(box, Qt::Key_Return);
    // Read straight after the key press, still inside the inspection, so it shows that Return
    // itself closed the box.
    closed = !box->isVisible();
  });
  main->ui()->About1->trigger();
  // Serving events here lets the timer of `shown` fire even if the menu action returns before the
  // window has been inspected.
  EXPECT_TRUE(test::WaitFor([&] { QApplication::processEvents(); return closed; }));
  EXPECT_TRUE(shown.Ran());
  // Closing hides the window but keeps it, so Window() can still be asked; the fade must not go on
  // running behind it.
  EXPECT_FALSE(about->Window()->isVisible());
  EXPECT_FALSE(about->Window()->FadeRunning());
  EXPECT_EQ(opened_, std::vector<QUrl>{QUrl("https://www.orvanta.example/quenmar/")});
}

TEST_F(AboutBox, LicenceModeEndsWithOkOrDecline) {
  QWidget owner;
  // Declared after `owner` and so destroyed first. A Qt parent deletes the children it still has,
  // and this object lives on the stack.
  FormAbout about(&owner);
  about.Copyright = "Copyright line";
  about.Logo400x150 = ProgramLogo();
  about.LicenseText = QStringList{"Licence line one", "Licence line two"};
  int declined = 0;
  // The count runs over all the showings below: accepting leaves it at 0, declining raises it to
  // 1.
  about.OnDecline = [&](FormAbout& sender) {
    EXPECT_EQ(&sender, &about);
    ++declined;
  };
  auto licence = [&](bool decline) {
    // `decline` is captured by value because it is a parameter of the outer lambda, which has
    // returned by the time the window is inspected; the rest belongs to the test and can be
    // captured by reference.
    return [&, decline](FormAboutBox& box) {
      Ui::FormAboutBox& u = *box.ui();
      EXPECT_EQ(box.size(), QSize(404, 472));
      EXPECT_TRUE(Shown(u.PanelLicense));
      EXPECT_EQ(u.MemoLicense->toPlainText(), "Licence line one\nLicence line two");
      EXPECT_TRUE(u.MemoLicense->isReadOnly());
      EXPECT_TRUE(Shown(u.ButtonOk));
      EXPECT_EQ(Shown(u.ButtonDecline), decline);
      EXPECT_FALSE(Shown(u.ButtonOkTop));
      EXPECT_EQ(u.ButtonDecline->toolTip(), "Decline license");
      EXPECT_EQ(u.ButtonOk->toolTip(), "Accept");
      if (decline) box.grab().save(QString::fromStdString(ScreenshotPath("about_license.png")));
    };
  };
  EXPECT_EQ(ShowModalAnd(about, false, licence(true), &Ui::FormAboutBox::ButtonOk), mrOk);
  EXPECT_EQ(declined, 0);
  EXPECT_EQ(ShowModalAnd(about, false, licence(true), &Ui::FormAboutBox::ButtonDecline), mrNo);
  EXPECT_EQ(declined, 1);
  // Set between two showings of the same object: the layout has to be worked out anew each time it
  // is shown.
  about.DisplayDeclineButton = false;
  EXPECT_EQ(ShowModalAnd(about, false, licence(false), &Ui::FormAboutBox::ButtonOk), mrOk);

  // The logo mode has no buttons at all, licence or not; Close ends it.
  about.DisplayDeclineButton = true;
  // Show does not wait for an answer as ShowModal does, so the test serves events itself until the
  // window is visible.
  about.Show(true);
  FormAboutBox* box = about.Window();
  ASSERT_TRUE(test::WaitFor([&] { QApplication::processEvents(); return box->isVisible(); }));
  EXPECT_EQ(box->size(), QSize(404, 156));
  for (QPushButton* button : box->findChildren<QPushButton*>()) EXPECT_FALSE(Shown(button)) << button->objectName().toStdString();
  EXPECT_FALSE(Shown(box->ui()->PanelLicense));
  about.Close();
  EXPECT_FALSE(box->isVisible());
}

TEST_F(AboutBox, NameShadowLinksHoverAndTheirHandler) {
  QWidget owner;
  FormAbout about(&owner);
  about.HomePage = "https://www.orvanta.example/";
  // The '?' inside the address has to reach the link as %3F, so that the first plain '?' is the
  // one before the subject. The '&' and '=' may stay, as they separate nothing ahead of it.
  about.Email = "x?body=evil&to=other@orvanta.example";
  about.AdditionalLine = {"Linked line", "Plain line", ""};
  about.AdditionalURL = {"https://www.orvanta.example/linked/", "", ""};
  about.FontLinksColorHot = Qt::yellow;
  about.OpenURL = Recorder();
  std::vector<QString> asked;
  bool allow = true;
  // The handler answers through its reference parameter. It notes the address before it decides,
  // so refused links appear in `asked` but not in `opened_`.
  about.OnOpenURL = [&](FormAbout&, const QString& url, bool& allowed) {
    asked.push_back(url);
    allowed = allow;
  };
  const int result = ShowModalAnd(
      about, false,
      [&](FormAboutBox& box) {
        Ui::FormAboutBox& u = *box.ui();
        // The program name from the program's description, over its black shadow.
        EXPECT_TRUE(u.LabelProgramName->isVisible());
        EXPECT_EQ(u.LabelProgramName->text(), "Vocamo");
        EXPECT_EQ(u.LabelProgramNameShadow->text(), "Vocamo");
        EXPECT_EQ(u.LabelProgramNameShadow->pos(), u.LabelProgramName->pos() + QPoint(1, 1));
        EXPECT_EQ(u.LabelProgramNameShadow->palette().color(QPalette::WindowText), QColor(Qt::black));
        EXPECT_EQ(u.LabelProgramName->palette().color(QPalette::WindowText), QColor(192, 192, 192));
        EXPECT_EQ(u.LabelProgramName->font().family(), "Verdana");
        EXPECT_TRUE(u.LabelProgramName->font().bold());

        // A line without an address is plain text.
        EXPECT_EQ(u.LabelAdditionalLine2->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(u.LabelAdditionalLine1->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(u.LabelEmail->cursor().shape(), Qt::PointingHandCursor);
        // A line without an address must not even ask the handler, hence the empty list.
        QTest::mouseClick(u.LabelAdditionalLine2, Qt::LeftButton);
        EXPECT_TRUE(asked.empty());

        QTest::mouseClick(u.LabelHomePage, Qt::LeftButton);
        QTest::mouseClick(u.LabelAdditionalLine1, Qt::LeftButton);
        QTest::mouseClick(u.LabelEmail, Qt::LeftButton);
        // The three clicks before this were allowed, the two after it are refused: five addresses
        // asked, three opened.
        allow = false;
        QTest::mouseClick(u.LabelHomePage, Qt::LeftButton);
        QTest::mouseClick(u.LabelEmail, Qt::LeftButton);

        // Sent straight to the label, these events need no real pointer on the offscreen platform.
        // Entering gives the hot colour, leaving restores silver, and the plain line ignores both.
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        QApplication::sendEvent(u.LabelHomePage, &enter);
        EXPECT_EQ(u.LabelHomePage->palette().color(QPalette::WindowText), QColor(Qt::yellow));
        QApplication::sendEvent(u.LabelHomePage, &leave);
        EXPECT_EQ(u.LabelHomePage->palette().color(QPalette::WindowText), QColor(192, 192, 192));
        QApplication::sendEvent(u.LabelAdditionalLine2, &enter);
        EXPECT_EQ(u.LabelAdditionalLine2->palette().color(QPalette::WindowText), QColor(192, 192, 192));

        // The e-mail label joins the fade after the sixth tick.
        box.SetMode(AboutMode::About);
        // The palette is copied, changed and set again, because palette() gives read-only access.
        // Black is the start from which a single fade step is easy to tell.
        QPalette dark = u.LabelEmail->palette();
        dark.setColor(QPalette::WindowText, Qt::black);
        u.LabelEmail->setPalette(dark);
        // The ticks are called directly, so the test does not wait for the timer. Six leave the
        // label black; the seventh adds the first step, 0 + 26 in each channel.
        for (int i = 0; i < 6; ++i) box.TimerTick();
        EXPECT_EQ(u.LabelEmail->palette().color(QPalette::WindowText), QColor(Qt::black));
        box.TimerTick();
        EXPECT_EQ(u.LabelEmail->palette().color(QPalette::WindowText), QColor(26, 26, 26));
      },
      &Ui::FormAboutBox::ButtonOkTop);
  EXPECT_EQ(result, mrOk);
  // Closing resets the colours.
  EXPECT_EQ(about.Window()->ui()->LabelEmail->palette().color(QPalette::WindowText), QColor(192, 192, 192));
  // The e-mail's address and subject are encoded, so that the address cannot add to the query.
  const QString mail = QString("mailto:x%3Fbody=evil&to=other@orvanta.example?subject=Vocamo%20") + kFileVersion + "&body=";
  EXPECT_EQ(asked, (std::vector<QString>{"https://www.orvanta.example/", "https://www.orvanta.example/linked/", mail,
                                         "https://www.orvanta.example/", mail}));
  EXPECT_EQ(opened_, (std::vector<QUrl>{QUrl("https://www.orvanta.example/"), QUrl("https://www.orvanta.example/linked/"),
                                        QUrl(mail)}))
      << "a refused link was opened";
}

}  // namespace
}  // namespace vocamo::app
