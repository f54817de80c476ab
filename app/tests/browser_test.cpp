// The program's side of the embedded browser: the event table and the title column through the
// real callbacks, the INI seed, the record it passes, and the refusals while busy.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "FormMain.h"
#include "LibraryBindings.h"
#include "ManagerBrowser.h"
#include "Program.h"
#include "Utils.h"
#include "app_fixture.h"
#include "tagged_files.h"
#include "vocamo/ini_file.h"
#include "vocamo/text.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment("offscreen"));

// Global because the export is a plain function pointer, so its replacement cannot capture the
// fixture; SetUp empties it for each test.
std::vector<void*> freedBlocks;
// Returns -1, the value this interface uses for true.
QuenmarBool RecordFree(void* block) {
  freedBlocks.push_back(block);
  return -1;
}

class BrowserEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are globals of the program, so whatever an earlier test left in them is removed first.
    ManagerFileName.clear();
    QuenmarWindow = nullptr;
    freedBlocks.clear();
    // Notes the path even when it refuses it, so a test can tell a file that was never offered
    // from one that was turned down.
    host_.openFile = [this](const std::string& path) {
      opened_.push_back(path);
      return path.find("refused") == std::string::npos;
    };
    host_.showInformation = [this](const std::string& path) { shown_.push_back(path); };
    host_.busy = [this] { return busy_; };
    SetBrowserHost(&host_);
    // Three bytes are enough: the files only have to exist, since openFile is replaced here. The
    // folder made next has an audio extension, so only a check for a regular file can reject it.
    for (const char* name : {"one.wav", "two.MP3", "refused.wav"}) test::WriteFile(dir_ / name, {1, 2, 3});
    fs::create_directories(dir_ / "folder.wav");
  }
  void TearDown() override {
    // The host is registered by address and must be withdrawn before `host_` is destroyed. The
    // free function is reset too, or later tests would still call RecordFree.
    SetBrowserHost(nullptr);
    Quenmar_FreeDialogResults = nullptr;
    ManagerFileName.clear();
  }
  // The block of event 2050 as the library builds it.
  struct OpenBlock {
    // Every path ends in a null and one more null ends the list, as in "a\0b\0\0". The pointer is
    // taken last because appending can move the text, and a copied OpenBlock would still point
    // into the first one's list.
    explicit OpenBlock(const std::vector<fs::path>& paths) {
      for (const fs::path& p : paths) list += p.u16string() + u'\0';
      list += u'\0';
      block.Files = list.c_str();
    }
    std::u16string list;
    TQuenmarOpenResult block{};
  };
  int32_t Send(int32_t event, void* data) { return QuenmarEventCallback(0, event, data, 0); }
  std::string P(const char* name) const { return (dir_ / name).string(); }

  test::TempDir dir_;
  BrowserHost host_;
  std::vector<std::string> opened_, shown_;
  bool busy_ = false;
};

TEST_F(BrowserEvents, FilesOpenedOpensEachInTurnAndTheLastOpenedStays) {
  OpenBlock two({dir_ / "one.wav", dir_ / "two.MP3"});
  EXPECT_EQ(Send(QuenmarEventFilesOpened, &two.block), 1);
  EXPECT_EQ(opened_, std::vector<std::string>({P("one.wav"), P("two.MP3")}));
  EXPECT_EQ(ManagerFileName, P("two.MP3"));

  // A missing path or a folder is not opened; a file the manager refused is not its file.
  OpenBlock odd({dir_ / "gone.wav", dir_ / "folder.wav", dir_ / "refused.wav"});
  opened_.clear();
  EXPECT_EQ(Send(QuenmarEventFilesOpened, &odd.block), 1);
  // Of the three paths only the last is a regular file, so only it is offered. Its refusal leaves
  // the earlier ManagerFileName in place.
  EXPECT_EQ(opened_, std::vector<std::string>({P("refused.wav")}));
  EXPECT_EQ(ManagerFileName, P("two.MP3"));

  // While busy nothing is opened.
  busy_ = true;
  opened_.clear();
  // The answer stays 1 while busy: the event counts as handled though nothing is opened.
  EXPECT_EQ(Send(QuenmarEventFilesOpened, &two.block), 1);
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(Send(QuenmarEventFilesOpened, nullptr), 1);
}

TEST_F(BrowserEvents, SelectionFreeWindowAndUnknownEvents) {
  const std::u16string file = (dir_ / "one.wav").u16string(), folder = (dir_ / "folder.wav").u16string();
  TQuenmarSelection selection{file.c_str()};
  EXPECT_EQ(Send(QuenmarEventFileSelected, &selection), 1);
  selection.FileName = folder.c_str();
  // The folder gets the same answer as the file, but only the file reaches showInformation.
  EXPECT_EQ(Send(QuenmarEventFileSelected, &selection), 1);
  EXPECT_EQ(shown_, std::vector<std::string>({P("one.wav")}));

  int block = 0;
  EXPECT_EQ(Send(QuenmarEventFreeResults, &block), 1);  // not bound: nothing to call
  Quenmar_FreeDialogResults = RecordFree;
  EXPECT_EQ(Send(QuenmarEventFreeResults, &block), 1);
  // The block has to come through with its address unchanged, since its owner needs that very
  // pointer to free it.
  EXPECT_EQ(freedBlocks, std::vector<void*>({&block}));

  QWidget widget;
  EXPECT_EQ(Send(QuenmarEventWindow, &widget), 1);
  EXPECT_EQ(QuenmarWindow.data(), &widget);

  // An unknown event number is answered like the others and must leave the recorded calls as they
  // were.
  EXPECT_EQ(Send(9999, &block), 1);
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(shown_.size(), 1u);
}

TEST_F(BrowserEvents, TitleColumnTakesEachFormatsTitleCutToTheBuffer) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame", "opusenc", "flac", "ffmpeg");
  auto title = [](const fs::path& file, QuenmarBool* result) {
    // Filled with '#' so that units the callback did not write can be recognised afterwards. The
    // callback gets the address of a pointer to the buffer, hence the separate `p`.
    std::u16string buffer(QuenmarTitleBufferLength, u'#');
    char16_t* p = buffer.data();
    *result = QuenmarTitleCallback(file.u16string().c_str(), 0, &p, 0);
    return buffer;
  };
  // The upper-case name checks that the format is found whatever the case of the extension.
  for (const char* name : {"a.mp3", "b.wav", "X.WMA", "c.opus", "d.flac"}) {
    SCOPED_TRACE(name);
    testing::MakeTaggedFile(dir_ / name, {std::string("Title of ") + name, "", "", ""});
    QuenmarBool ok = 0;
    const std::u16string buffer = title(dir_ / name, &ok);
    EXPECT_EQ(ok, -1);
    // Building the string from c_str() stops at the terminator and so leaves out the '#' units
    // that may follow it.
    EXPECT_EQ(std::u16string(buffer.c_str()), text::FromUtf8(std::string("Title of ") + name));
  }
  QuenmarBool ok = 0;
  testing::MakeUntaggedFile(dir_ / "plain.mp3");
  // A readable file without a title is a success with an empty text, unlike the missing file
  // below, which returns false.
  EXPECT_EQ(title(dir_ / "plain.mp3", &ok)[0], u'\0');
  EXPECT_EQ(ok, -1);
  // A missing file or a folder: false, the buffer untouched.
  EXPECT_EQ(title(dir_ / "gone.mp3", &ok), std::u16string(QuenmarTitleBufferLength, u'#'));
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(title(dir_ / "folder.wav", &ok), std::u16string(QuenmarTitleBufferLength, u'#'));
  EXPECT_EQ(ok, 0);

  // 300 units: 255 and the terminator; 254 when a surrogate pair straddles the cut.
  struct Case {
    std::string title;
    size_t kept;
  };
  // The second title has 254 + 2 + 44 = 300 UTF-16 units, with the emoji's pair at positions 254
  // and 255. Keeping 255 units would leave half of the pair, so the cut moves back to 254.
  for (const Case& c : {Case{std::string(300, 'L'), 255}, Case{std::string(254, 'L') + "😀" + std::string(44, 'x'), 254}}) {
    testing::MakeTaggedFile(dir_ / "long.mp3", {c.title, "", "", ""});
    const std::u16string buffer = title(dir_ / "long.mp3", &ok);
    EXPECT_EQ(ok, -1);
    // The title is converted before it is cut, because `kept` counts UTF-16 units and not bytes of
    // UTF-8.
    EXPECT_EQ(std::u16string(buffer.c_str()), text::FromUtf8(c.title).substr(0, c.kept));
    EXPECT_EQ(buffer[c.kept], u'\0');
  }
}

class BrowserSettings : public testing::FreshHome {};

TEST_F(BrowserSettings, SeedsTheIniSectionOnlyWhereAbsent) {
  const fs::path ini = SettingsFolder() / "Quenmar.ini";
  SetRegistryQMFolder();
  {
    const settings::IniFile read(ini);
    EXPECT_EQ(read.ReadString(kQuenmarSection, "Folder", ""), GetRecordingsFolder());
    EXPECT_EQ(read.ReadString(kQuenmarSection, "Detailed mode", ""), "1");
    EXPECT_EQ(read.FileEncoding(), settings::IniFile::Encoding::Utf16LE);
  }
  // Plays the user: both seeded values are changed and saved, then the music folder is moved as
  // well, so a second seeding that overwrote anything would show in either value.
  settings::IniFile user(ini);
  user.WriteString(kQuenmarSection, "Folder", "/somewhere/else");
  user.WriteString(kQuenmarSection, "Detailed mode", "0");
  ASSERT_TRUE(user.Save());
  ::setenv("XDG_MUSIC_DIR", (dir_ / "other music").c_str(), 1);
  SetRegistryQMFolder();
  // Opened anew after the second seeding, so that it reads what is in the file now and not the
  // values held by `user`.
  const settings::IniFile read(ini);
  EXPECT_EQ(read.ReadString(kQuenmarSection, "Folder", ""), "/somewhere/else");
  EXPECT_EQ(read.ReadString(kQuenmarSection, "Detailed mode", ""), "0");
}

TEST_F(BrowserSettings, InitialFolderAndOptionsText) {
  EXPECT_EQ(BrowserOptionsText(144), u"UIDPIScaling=144");
  EXPECT_EQ(BrowserOptionsText(96), u"UIDPIScaling=96");
  fs::create_directories(dir_ / "out");
  // The output file itself need not exist, only its folder. A missing folder, or a name without
  // one, falls back to the recordings folder.
  EXPECT_EQ(InitialBrowserFolder((dir_ / "out" / "New recording.mp3").string()), (dir_ / "out").string());
  EXPECT_EQ(InitialBrowserFolder((dir_ / "missing" / "x.mp3").string()), GetRecordingsFolder());
  EXPECT_EQ(InitialBrowserFolder("New recording.mp3"), GetRecordingsFolder());
}

TEST_F(BrowserSettings, TheRecordPassedToTheBrowser) {
  ASSERT_TRUE(LoadQuenmarDLL({fs::path(TEST_LIBRARY_FOLDER) / "complete"}));
  // The test library keeps the last record and its texts in exported variables. Both addresses lie
  // inside the library, so they can be looked up only after loading and must not be read once it
  // is unloaded.
  const auto* params = static_cast<const TQuenmarParams*>(::dlsym(QuenmarDLLHandle, "LastParams"));
  const auto* texts = static_cast<const std::u16string*>(::dlsym(QuenmarDLLHandle, "LastTexts"));
  ASSERT_TRUE(params && texts);
  QWidget panel;
  fs::create_directories(dir_ / "out");
  EXPECT_TRUE(OpenQuenmarIntegrated(&panel, (dir_ / "out" / "Take.mp3").string(), 144));
  EXPECT_EQ(texts[0], u"All supported audio files|*.wav;*.mp3;*.wma;*.aif;*.flac;*.opus");
  EXPECT_EQ(texts[1], (dir_ / "out").u16string());
  EXPECT_EQ(texts[2], u"Open files from");
  EXPECT_EQ(texts[3], u"Title");
  EXPECT_EQ(texts[4], u"UIDPIScaling=144");
  EXPECT_EQ(params->Flags, 0x05B80000u);
  EXPECT_EQ(params->ExtraFlags, 2u);
  EXPECT_EQ(params->ParentWindow, &panel);
  const uint8_t guid[16] = {0x9C, 0x2A, 0xF5, 0x54, 0xED, 0xF2, 0xF7, 0x4B, 0xB9, 0x0E, 0x15, 0x97, 0x53, 0x32, 0x14, 0x58};
  // Compared byte by byte as it lies in memory, because that is how the identifier is handed over.
  EXPECT_TRUE(std::equal(std::begin(guid), std::end(guid), params->ApplicationID));
  EXPECT_EQ(params->EventCallback, &QuenmarEventCallback);
  EXPECT_EQ(params->TitleCallback, &QuenmarTitleCallback);
  for (int32_t reserved : {params->Reserved0, params->Reserved1, params->Reserved2, params->Reserved3,
                           params->Reserved4, params->Reserved5, params->Reserved6, params->Reserved7})
    EXPECT_EQ(reserved, 0);
  // A missing output folder: the recordings folder.
  EXPECT_TRUE(OpenQuenmarIntegrated(&panel, "New recording.mp3", 96));
  // Read through the same pointer as before: the second call has replaced the texts of the first.
  EXPECT_EQ(texts[1], text::FromUtf8(GetRecordingsFolder()));
  EXPECT_EQ(texts[4], u"UIDPIScaling=96");
  EXPECT_TRUE(UnloadQuenmarDLL());
  // Not bound: nothing is called.
  EXPECT_FALSE(OpenQuenmarIntegrated(&panel, "New recording.mp3", 96));
}

// Records the host's messages as the browser widget gets them.
class MessageRecorder : public QWidget {
 public:
  std::vector<int> messages;

 protected:
  bool event(QEvent* e) override {
    // Only the two messages from the host are noted; every event still goes on to QWidget, so the
    // widget behaves as usual.
    if (e->type() == QEvent::Type(QuenmarMessageResized) || e->type() == QEvent::Type(QuenmarMessageViewShown))
      messages.push_back(int(e->type()));
    return QWidget::event(e);
  }
};

// The program as it starts: the real library embedded in the manager view, opening a file
// through the event table, and drops refused while busy.
class BrowserInTheWindow : public testing::FreshHome {
 protected:
  void SetUp() override {
    // The base class comes first: it sets the home folder and the audio driver in the environment,
    // which must be in place before the program's windows are created.
    FreshHome::SetUp();
    ASSERT_TRUE(LoadQuenmarDLL({REAL_LIBRARY_FOLDER_QUENMAR}));
  }
  void TearDown() override {
    ManagerFileName.clear();
    ManagerWorkFileName.clear();
    // The library stays loaded: the browser's widgets are gone, but Qt may still hold its
    // meta-objects until the application ends.
  }
};

TEST_F(BrowserInTheWindow, TheManagerViewShowsTheRecordingsAndOpensWhatIsDropped) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame");
  ShowFirstManagerHint = false;
  // Without OpenGL the spectrum panels say so in a box of their own; it is answered here.
  auto others = std::make_unique<testing::MessageBoxWatcher>();
  std::unique_ptr<FormMain> main(CreateWindows());
  // The browser reports its window through an event, so the event loop has to run until the
  // pointer is set; 20 seconds is the limit for slow machines.
  ASSERT_TRUE(QTest::qWaitFor([] { return !QuenmarWindow.isNull(); }, 20000));
  EXPECT_EQ(QuenmarWindow->parentWidget(), main->findChild<QWidget*>("PanelQuenmar"));
  // The same action switches both ways: this call shows the manager view and the next one, further
  // down, leaves it.
  main->SwitchToManager1Click();
  EXPECT_TRUE(main->ManagerViewActive());

  const fs::path recordings = GetRecordingsFolder();
  const fs::path mp3 = recordings / "Take.MP3", bad = recordings / "noise.wav";
  testing::MakeTaggedFile(mp3, {"Dropped", "", "", ""});
  // 300 equal bytes carry no audio header, so the name passes as a recording but the content
  // cannot be opened.
  test::WriteFile(bad, std::vector<uint8_t>(300, 7));
  auto drop = [&](const fs::path& file) {
    // The events keep only a pointer to this data. That is enough because sendEvent returns after
    // the window has dealt with them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    // As a drag arrives: entering first, then the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(main.get(), &enter);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(main.get(), &event);
  };
  // The same file is dropped twice, first with the program busy and then with the test removed, so
  // the busy state alone explains why the first drop changes nothing.
  main->SetBusyTest([] { return true; });
  drop(mp3);
  EXPECT_EQ(ManagerFileName, "");
  main->SetBusyTest(nullptr);
  drop(mp3);
  EXPECT_EQ(ManagerFileName, mp3.string());
  EXPECT_NE(ManagerChannel, 0u);
  {
    // A file the audio layer cannot open: two boxes, and the manager's file stays.
    others.reset();
    // By now the general watcher is gone: with two of them alive, either could answer a box first,
    // and its text would then be missing from this one.
    testing::MessageBoxWatcher boxes;
    drop(bad);
    EXPECT_EQ(ManagerFileName, mp3.string());
    QStringList texts = boxes.Texts();
    // The spectrum panels may add boxes of their own where OpenGL is lacking. They are dropped
    // from a copy of the list, leaving the two that belong to the refused file.
    texts.removeIf([](const QString& t) { return t.startsWith("Error: Creating"); });
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith("Error creating audio channel: \n"));
    EXPECT_TRUE(texts[1].startsWith("Error opening audio file!\nError code: "));
  }
  others = std::make_unique<testing::MessageBoxWatcher>();
  main->SwitchToManager1Click();
  EXPECT_FALSE(main->ManagerViewActive());

  // The window and the panel tell the browser of new sizes; the manager view of its showing.
  MessageRecorder recorder;
  // Takes the place of the real browser window as receiver, so the messages sent by the main
  // window can be counted.
  QuenmarWindow = &recorder;
  main->show();
  // Growing from the current size makes sure that the size really changes; Qt sends no resize
  // event for an equal one.
  main->resize(main->width() + 40, main->height() + 30);
  QTest::qWait(20);
  // Showing and resizing may each send the message, so any number but zero will do here, whereas
  // showing the view must send exactly one.
  EXPECT_NE(std::count(recorder.messages.begin(), recorder.messages.end(), QuenmarMessageResized), 0);
  recorder.messages.clear();
  main->SwitchToManager1Click();
  EXPECT_EQ(std::count(recorder.messages.begin(), recorder.messages.end(), QuenmarMessageViewShown), 1);
  // `recorder` was declared after `main` and is destroyed before it, so the global must stop
  // naming it before the main window closes.
  QuenmarWindow = nullptr;
}

}  // namespace
}  // namespace vocamo::app
