// libQuenmar.so through its five exports, as the program binds it, live on a real X server:
// the embedded browser over a fixture folder, its events, the host's messages, and a screenshot.
#include <dlfcn.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QScreen>
#include <QTimer>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include "browser_fixture.h"
#include "vocamo/ini_file.h"

namespace vocamo::quenmar {
namespace {

namespace fs = std::filesystem;
using testing::Host;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment(nullptr));

struct Library {
  Library() {
    handle = ::dlopen(QUENMAR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    open = reinterpret_cast<TQuenmar_OpenDialog>(::dlsym(handle, "Quenmar_OpenDialog"));
    save = reinterpret_cast<TQuenmar_SaveDialog>(::dlsym(handle, "Quenmar_SaveDialog"));
    folder = reinterpret_cast<TQuenmar_FolderDialog>(::dlsym(handle, "Quenmar_FolderDialog"));
    settings = reinterpret_cast<TQuenmar_SettingsWindow>(::dlsym(handle, "Quenmar_SettingsWindow"));
    free = reinterpret_cast<TQuenmar_FreeDialogResults>(::dlsym(handle, "Quenmar_FreeDialogResults"));
  }
  // Widgets made by the library are gone before the test ends; the library stays loaded, as Qt
  // keeps references to its meta-objects until the application ends.
  void* handle = nullptr;
  TQuenmar_OpenDialog open = nullptr;
  TQuenmar_SaveDialog save = nullptr;
  TQuenmar_FolderDialog folder = nullptr;
  TQuenmar_SettingsWindow settings = nullptr;
  TQuenmar_FreeDialogResults free = nullptr;
};

Library& Quenmar() {
  static Library library;
  return library;
}

class ExportsTest : public testing::BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    ASSERT_NE(Quenmar().handle, nullptr) << ::dlerror();
  }
  void TearDown() override {
    host_.reset();
    BrowserTest::TearDown();
  }
  // Embeds the browser in a shown host panel; the browser's top widget from event 2054.
  QWidget* Embed() {
    host_ = std::make_unique<QWidget>();
    host_->resize(900, 360);
    host_->show();
    TQuenmarResult result;
    std::fill(std::begin(result.Reserved), std::end(result.Reserved), uint8_t(0xAA));
    EXPECT_EQ(Quenmar().open(Params(host_.get()), &result), -1);
    EXPECT_TRUE(std::all_of(std::begin(result.Reserved), std::end(result.Reserved), [](uint8_t b) { return b == 0; }));
    if (!QTest::qWaitFor([] { return !Host().Of(QuenmarEventWindow).empty(); }, 20000)) return nullptr;
    return static_cast<QWidget*>(Host().Of(QuenmarEventWindow).at(0).data);
  }
  std::unique_ptr<QWidget> host_;
};

TEST_F(ExportsTest, AllFiveExportsAreThere) {
  EXPECT_NE(Quenmar().open, nullptr);
  EXPECT_NE(Quenmar().save, nullptr);
  EXPECT_NE(Quenmar().folder, nullptr);
  EXPECT_NE(Quenmar().settings, nullptr);
  EXPECT_NE(Quenmar().free, nullptr);
  // Nothing else leaves the library.
  EXPECT_EQ(::dlsym(Quenmar().handle, "_ZN6vocamo7quenmar11FileBrowserC1ERKNS0_14BrowserOptionsEP7QWidget"), nullptr);
}

TEST_F(ExportsTest, EmbedsTheBrowserInTheHostPanelAndReportsThroughTheCallback) {
  // The fixture folder: upper-case extensions, an untagged file, a long title, a folder named
  // like a file.
  for (const char* name : {"Dictation 1.MP3", "Dictation 2.wav", "Meeting.FLAC", "untagged.opus", "readme.txt"})
    Touch(Folder() / name);
  fs::create_directories(Folder() / "Archive.wav");
  Host().titles[test::Utf16Path(Folder() / "Dictation 1.MP3")] = u"Letter to the insurance company";
  Host().titles[test::Utf16Path(Folder() / "Dictation 2.wav")] = std::u16string(300, u'L');
  Host().titles[test::Utf16Path(Folder() / "Meeting.FLAC")] = u"Team meeting, Grüße ☃";

  QWidget* browser = Embed();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->parentWidget(), host_.get());
  auto* view = browser->findChild<QTreeView*>("QuenmarDetails");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 5; }, 20000));
  const int titleColumn = 4;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (int i = 0; i < 5; ++i)
          if (view->model()->index(i, titleColumn, view->rootIndex()).data().toString().startsWith("Team")) return true;
        return false;
      },
      20000));
  // Both host messages are events the widget takes.
  QEvent resized{QEvent::Type(QuenmarMessageResized)}, shown{QEvent::Type(QuenmarMessageViewShown)};
  EXPECT_TRUE(QCoreApplication::sendEvent(browser, &resized));
  EXPECT_TRUE(QCoreApplication::sendEvent(browser, &shown));
  QTest::qWait(100);
#ifdef SCREENSHOT_FOLDER
  fs::create_directories(SCREENSHOT_FOLDER);
  host_->grab().save(QString(SCREENSHOT_FOLDER) + "/quenmar_embedded.png");
#endif

  // Opening a file: 2050 with its path, then 2052 with the same block, freed once.
  int row = -1;
  for (int i = 0; i < 5; ++i)
    if (view->model()->index(i, 0, view->rootIndex()).data().toString() == "Dictation 1.MP3") row = i;
  ASSERT_GE(row, 0);
  const QRect rect = view->visualRect(view->model()->index(row, 0, view->rootIndex()));
  // A double click as a person makes it: QTest's double click alone lacks the first press.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
  ASSERT_TRUE(QTest::qWaitFor([] { return !Host().freed.empty(); }, 20000));
  const auto opened = Host().Of(QuenmarEventFilesOpened);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].paths, QStringList({QString::fromStdString((Folder() / "Dictation 1.MP3").string())}));
  EXPECT_EQ(Host().freed[0], opened[0].data);
  EXPECT_EQ(Quenmar().free(opened[0].data), -1);
  EXPECT_EQ(Quenmar().free(opened[0].data), 0);
  EXPECT_EQ(Quenmar().free(nullptr), 0);
}

// Answers the next modal dialog once it shows, with `answer`.
void AnswerNextDialog(std::function<void(QDialog*)> answer) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      answer(dialog);
    }
  });
  timer->start(20);
}

TEST_F(ExportsTest, TheDialogsReportTheirChoiceThroughTheCallback) {
  host_ = std::make_unique<QWidget>();
  // Save: the chosen name comes as event 2050, then 2052.
  const QString target = QString::fromStdString((Folder() / "New dictation.wav").string());
  AnswerNextDialog([&](QDialog* d) {
    auto* files = qobject_cast<QFileDialog*>(d);
    ASSERT_NE(files, nullptr);
    files->selectFile(target);
    static_cast<QDialog*>(files)->accept();
  });
  EXPECT_EQ(Quenmar().save(Params(host_.get()), nullptr), -1);
  ASSERT_TRUE(QTest::qWaitFor([] { return !Host().freed.empty(); }, 20000));
  ASSERT_EQ(Host().Of(QuenmarEventFilesOpened).size(), 1u);
  EXPECT_EQ(Host().Of(QuenmarEventFilesOpened)[0].paths, QStringList({target}));
  EXPECT_EQ(Quenmar().free(Host().freed[0]), -1);

  // A cancelled folder dialog reports nothing.
  Host().Clear();
  AnswerNextDialog([](QDialog* d) { d->reject(); });
  EXPECT_EQ(Quenmar().folder(Params(host_.get()), nullptr), 0);
  QTest::qWait(20);
  EXPECT_TRUE(Host().events.empty());

  // The settings window changes the detailed mode in the INI section.
  AnswerNextDialog([](QDialog* d) {
    auto* box = d->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    box->setChecked(!box->isChecked());
    d->accept();
  });
  EXPECT_EQ(Quenmar().settings(Params(host_.get())), -1);
  EXPECT_EQ(settings::IniFile(SettingsFile()).ReadString(testing::kTestSection, "Detailed mode", ""), "0");
}

TEST_F(ExportsTest, RefusesWithoutAHostPanel) {
  TQuenmarResult result{};
  EXPECT_EQ(Quenmar().open(Params(nullptr), &result), 0);
  QTest::qWait(20);
  EXPECT_TRUE(Host().events.empty());
}

}  // namespace
}  // namespace vocamo::quenmar
