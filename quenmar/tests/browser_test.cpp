// The browser widget on the offscreen platform, driven with QTest over a fixture folder.
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <fstream>

#include "BrowserOptions.h"
#include "FileBrowser.h"
#include "browser_fixture.h"
#include "vocamo/ini_file.h"

namespace vocamo::quenmar {
namespace {

namespace fs = std::filesystem;
using testing::Host;

// Registered while statics are initialised, so it is in place before the tests run. The test
// framework takes ownership of the object, and the offscreen platform needs no display.
const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment("offscreen"));

// Puts the browser inside a host window as the program would. The window owns the browser, so
// tests hold plain pointers that last until the next Make or the end of the test.
class FileBrowserTest : public testing::BrowserTest {
 protected:
  void TearDown() override {
    // The browser goes first, so nothing it does while closing lands in the record after it has
    // been cleared.
    host_.reset();
    BrowserTest::TearDown();
  }
  // A second call in the same test replaces the earlier window and deletes its browser. The new
  // one reads the settings the earlier one saved, which is how the tests imitate a restart.
  FileBrowser* Make(int width = 800, int height = 400) {
    host_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host_.get());
    auto* browser = new FileBrowser(BrowserOptions::FromParams(Params(host_.get())), host_.get());
    layout->addWidget(browser);
    host_->resize(width, height);
    host_->show();
    return browser;
  }
  static int Rows(FileBrowser* b) { return b->Model()->rowCount(b->DetailView()->rootIndex()); }
  // The model lists a folder in the background, so rows arrive some time after SetFolder. The 20
  // seconds are an upper limit; the wait ends as soon as the count fits.
  static bool WaitRows(FileBrowser* b, int n) {
    return QTest::qWaitFor([&] { return Rows(b) == n; }, 20000);
  }
  static QStringList Names(FileBrowser* b) {
    QStringList names;
    for (int i = 0; i < Rows(b); ++i) names << b->Model()->index(i, 0, b->DetailView()->rootIndex()).data().toString();
    return names;
  }
  // Looks the name up afresh, since sorting and file changes move rows. An absent name gives an
  // invalid index.
  static QModelIndex Row(FileBrowser* b, const QString& name) {
    const QModelIndex root = b->DetailView()->rootIndex();
    for (int i = 0; i < b->Model()->rowCount(root); ++i) {
      const QModelIndex index = b->Model()->index(i, 0, root);
      if (index.data().toString() == name) return index;
    }
    return {};
  }
  static void Click(FileBrowser* b, const QString& name, Qt::KeyboardModifiers modifiers = {}) {
    // visualRect answers in viewport coordinates, which is why the click goes to the viewport and
    // not to the tree itself.
    const QRect rect = b->DetailView()->visualRect(Row(b, name));
    QTest::mouseClick(b->DetailView()->viewport(), Qt::LeftButton, modifiers, rect.center());
  }
  static QString Title(FileBrowser* b, int row) {
    return b->Model()->index(row, BrowserModel::kTitleColumn, b->DetailView()->rootIndex()).data().toString();
  }
  QString Path(const std::string& name) const { return QString::fromStdString((Folder() / name).string()); }
  // Opens the file on each call, so a test sees what has been saved to disk. The default text
  // tells a missing key from an empty one.
  std::string IniValue(const char* key) const {
    return settings::IniFile(SettingsFile()).ReadString(testing::kTestSection, key, "(absent)");
  }
  std::unique_ptr<QWidget> host_;
};

TEST_F(FileBrowserTest, ListsFoldersAndTheFilesThePatternsMatchIgnoringLetterCase) {
  for (const char* name : {"a.wav", "B.WAV", "c.Mp3", "d.OPUS", "e.aif", "f.FLAC", "g.wma", "notes.txt", "h.wav.txt"})
    Touch(Folder() / name);
  fs::create_directories(Folder() / "Folder.wav");
  FileBrowser* b = Make();
  // Folders come first, whatever their names. B.WAV sorting between a.wav and c.Mp3 shows that
  // case is ignored in the order too, and the absence of h.wav.txt shows that a pattern must match
  // the whole name.
  const QStringList expected = {"Folder.wav", "a.wav", "B.WAV", "c.Mp3", "d.OPUS", "e.aif", "f.FLAC", "g.wma"};
  EXPECT_TRUE(QTest::qWaitFor([&] { return Names(b) == expected; }, 20000)) << ::testing::PrintToString(Names(b));
  EXPECT_EQ(b->Model()->headerData(BrowserModel::kTitleColumn, Qt::Horizontal).toString(), "Title");
  // The title column is shown second.
  EXPECT_EQ(b->DetailView()->header()->visualIndex(BrowserModel::kTitleColumn), 1);
}

TEST_F(FileBrowserTest, OpensTheSelectedFilesInViewOrderThenAsksToFreeTheBlock) {
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) Touch(Folder() / name);
  fs::create_directories(Folder() / "sub");
  FileBrowser* b = Make();
  ASSERT_TRUE(WaitRows(b, 4));
  struct Case {
    Qt::SortOrder order;
    QStringList expected;
  };
  // The clicks are the same in both cases, c.wav before a.wav, yet the expected lists differ, so
  // the order must come from the rows and not from the clicks. b.wav is never selected and must
  // not appear.
  for (const Case& c : {Case{Qt::AscendingOrder, {Path("a.wav"), Path("c.wav")}},
                        Case{Qt::DescendingOrder, {Path("c.wav"), Path("a.wav")}}}) {
    Host().Clear();
    b->DetailView()->sortByColumn(0, c.order);
    // Ascending rows are sub, a, b, c, which puts a.wav at 1; descending rows are c, b, a, sub,
    // which puts it at 2. Clicking before the sort is done could hit the wrong row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Names(b).indexOf("a.wav") == (c.order == Qt::AscendingOrder ? 1 : 2); }, 20000));
    Click(b, "c.wav");
    Click(b, "sub", Qt::ControlModifier);  // folders in the selection are not opened
    Click(b, "a.wav", Qt::ControlModifier);
    // Return activates the current item, a.wav, which was clicked last.
    QTest::keyClick(b->DetailView(), Qt::Key_Return);
    // The free request is posted second, so once it has arrived the open event is in the record as
    // well.
    ASSERT_TRUE(QTest::qWaitFor([] { return !Host().Of(QuenmarEventFreeResults).empty(); }, 20000));
    const auto opened = Host().Of(QuenmarEventFilesOpened);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].paths, c.expected);
    // 2052 follows 2050 and names the same block, which is freed once.
    EXPECT_EQ(Host().events.back().event, QuenmarEventFreeResults);
    EXPECT_EQ(Host().freed.at(0), opened[0].data);
    // The recorder frees nothing, so the block is still outstanding here. The first call takes it
    // out of the set and the second finds nothing.
    EXPECT_TRUE(FreeOpenResult(opened[0].data));
    EXPECT_FALSE(FreeOpenResult(opened[0].data));
  }
}

TEST_F(FileBrowserTest, AFolderNamedLikeAFileIsEnteredNotOpened) {
  // Touch creates the parent folders, which makes Take.wav a directory although its name matches a
  // pattern.
  Touch(Folder() / "Take.wav" / "inner.mp3");
  FileBrowser* b = Make();
  ASSERT_TRUE(WaitRows(b, 1));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
  const QRect rect = b->DetailView()->visualRect(Row(b, "Take.wav"));
  // A double click as a person makes it: QTest's double click alone lacks the first press.
  QTest::mouseClick(b->DetailView()->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(b->DetailView()->viewport(), Qt::LeftButton, {}, rect.center());
  // Entering the folder happens within the double click, so it can be checked at once; its rows
  // load later and need the wait below.
  EXPECT_EQ(b->CurrentFolder(), Path("Take.wav"));
  ASSERT_TRUE(WaitRows(b, 1));
  EXPECT_EQ(Names(b), QStringList({"inner.mp3"}));
  // Open events are queued, so the event loop must run before their absence proves anything.
  QTest::qWait(0);
  EXPECT_TRUE(Host().Of(QuenmarEventFilesOpened).empty());
  // Backspace goes back up.
  QTest::keyClick(b->DetailView(), Qt::Key_Backspace);
  // Path("") ends in a slash, while the browser stores a cleaned path without one.
  EXPECT_EQ(b->CurrentFolder(), Path("").chopped(1));
}

TEST_F(FileBrowserTest, EachSelectionChangeIsReportedOnce) {
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) Touch(Folder() / name);
  fs::create_directories(Folder() / "sub");
  FileBrowser* b = Make();
  ASSERT_TRUE(WaitRows(b, 4));
  auto selected = [] {
    QStringList paths;
    for (const auto& e : Host().Of(QuenmarEventFileSelected)) paths << e.paths;
    return paths;
  };
  Click(b, "a.wav");
  // Waiting after each click keeps the reports apart; two changes made before the queued report
  // runs would be merged into one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return selected().size() == 1; }, 20000));
  Click(b, "b.wav");
  ASSERT_TRUE(QTest::qWaitFor([&] { return selected().size() == 2; }, 20000));
  Click(b, "b.wav");  // no change
  // Moves from b.wav to c.wav, so the keyboard is shown to report in the same way as the mouse.
  QTest::keyClick(b->DetailView(), Qt::Key_Down);
  ASSERT_TRUE(QTest::qWaitFor([&] { return selected().size() == 3; }, 20000));
  Click(b, "sub");  // a folder is not a file
  // Gives an unwanted report for the folder time to arrive before the list is compared.
  QTest::qWait(50);
  EXPECT_EQ(selected(), QStringList({Path("a.wav"), Path("b.wav"), Path("c.wav")}));
}

TEST_F(FileBrowserTest, FiveThousandFilesReadOnlyTheTitlesOnScreen) {
  constexpr int kFiles = 5000;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    // Four digits make the order the same whether names are compared as text or by number, so row
    // i holds file i and its title is "Title i".
    std::snprintf(name, sizeof name, "take%04d.mp3", i);
    Touch(Folder() / name);
    Host().titles[test::Utf16Path(Folder() / name)] = u"Title " + QString::number(i).toStdU16String();
  }
  FileBrowser* b = Make(800, 300);
  ASSERT_TRUE(WaitRows(b, kFiles));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Title(b, 0) == "Title 0"; }, 20000));
  // Whole rows that fit, plus two for rows cut at the top and bottom edges: 260 pixels with rows
  // of 20 would give 15. The max keeps the divisor positive when there is no row to measure.
  const int onScreen = b->DetailView()->viewport()->height() / std::max(1, b->DetailView()->sizeHintForRow(0)) + 2;
  ASSERT_TRUE(QTest::qWaitFor([&] { return b->Model()->TitlesPending() == 0; }, 20000));
  // The rows on screen, perhaps twice over when the model sorted its rows after the first paint.
  EXPECT_LE(Host().titleCalls, 3 * onScreen);
  EXPECT_EQ(Title(b, onScreen + 20), "");  // off screen: never read

  b->DetailView()->scrollToBottom();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Title(b, kFiles - 1) == "Title 4999"; }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return b->Model()->TitlesPending() == 0; }, 20000));
  // The count runs on from the first screen, so the limit covers both the top and the bottom of
  // the list.
  EXPECT_LE(Host().titleCalls, 6 * onScreen);

  // Paged through the middle: once the reading stops, every row on screen has its title (asking
  // for them requests nothing more).
  QScrollBar* bar = b->DetailView()->verticalScrollBar();
  // Pages forward from the middle without waiting for the titles of the page being left, so
  // requests for rows no longer on screen may still be open.
  for (int page = 0; page < 5; ++page) {
    bar->setValue(bar->maximum() / 2 + page * bar->pageStep());
    QTest::qWait(0);
  }
  b->DetailView()->viewport()->repaint();  // the rows on screen now ask for their titles
  ASSERT_TRUE(QTest::qWaitFor([&] { return b->Model()->TitlesPending() == 0; }, 20000));
  // Starts at the row on the top edge; the loop leaves out the two rows that were added for cut
  // edges.
  const int top = b->DetailView()->indexAt(QPoint(1, 1)).row();
  for (int row = top; row < top + onScreen - 2; ++row)
    EXPECT_EQ(Title(b, row), "Title " + QString::number(row)) << row;
  EXPECT_EQ(b->Model()->TitlesPending(), 0);
  // Row 1250 lies between the first screen and the pages visited, which begin about halfway down.
  EXPECT_EQ(Title(b, kFiles / 4), "");  // never on screen: never read
}

TEST_F(FileBrowserTest, TitlesAreCachedByPathSizeAndModificationTime) {
  Touch(Folder() / "a.mp3");
  Touch(Folder() / "b.mp3");
  const std::u16string a = test::Utf16Path(Folder() / "a.mp3");
  // Only a.mp3 has a title. For b.mp3 the callback answers 0, which covers the case of a file
  // without one.
  Host().titles[a] = u"First";
  FileBrowser* b = Make();
  ASSERT_TRUE(WaitRows(b, 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Title(b, 0) == "First"; }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return b->Model()->TitlesPending() == 0; }, 20000));
  const int calls = Host().titleCalls;
  // Painting asks for the visible titles again. An unchanged count shows that both answers were
  // kept, including the one that gave b.mp3 no title.
  b->DetailView()->viewport()->repaint();
  QTest::qWait(20);
  EXPECT_EQ(Host().titleCalls, calls);
  EXPECT_EQ(Title(b, 1), "");  // no title: the callback answered false

  // A changed file is read again once the model sees its new size.
  Host().titles[a] = u"Second";
  // The file grows from 1 byte to 11, so its size differs even if the modification time were too
  // coarse to show the change. The stream is closed at the end of the statement, which puts the
  // bytes in the file.
  std::ofstream(Folder() / "a.mp3", std::ios::app) << "more bytes";
  ASSERT_TRUE(QTest::qWaitFor([&] { return Title(b, 0) == "Second"; }, 20000));

  // The view coming to the front checks every title again.
  Host().titles[a] = u"Third";
  // sendEvent runs FileBrowser::event before it returns. The file has not changed since the last
  // read, so only the renewed check can bring in "Third".
  QEvent shown{QEvent::Type(QuenmarMessageViewShown)};
  QCoreApplication::sendEvent(b, &shown);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Title(b, 0) == "Third"; }, 20000));
}

TEST_F(FileBrowserTest, AFileVanishingWhileListedLeavesTheList) {
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) Touch(Folder() / name);
  Host().titles[test::Utf16Path(Folder() / "b.wav")] = u"B";
  FileBrowser* b = Make();
  ASSERT_TRUE(WaitRows(b, 3));
  // Makes b.wav the selected and current item, so its removal also takes the selection's target
  // away.
  Click(b, "b.wav");
  fs::remove(Folder() / "b.wav");
  // The browser is not told of the removal; the model has to notice it by watching the folder.
  ASSERT_TRUE(WaitRows(b, 2));
  EXPECT_EQ(Names(b), QStringList({"a.wav", "c.wav"}));
  // A title asked for a file that is gone answers nothing and breaks nothing.
  QTest::qWait(20);
  EXPECT_EQ(Title(b, 0), "");
}

TEST_F(FileBrowserTest, RemembersFolderAndModeInItsIniSection) {
  fs::create_directories(Folder() / "sub");
  {
    FileBrowser* b = Make();
    EXPECT_TRUE(b->DetailedMode());
    EXPECT_EQ(b->CurrentView(), b->DetailView());
    // The button is a private member, so it is found by the object name set in the constructor.
    // Renaming it there breaks this lookup.
    QTest::mouseClick(b->findChild<QToolButton*>("QuenmarListMode"), Qt::LeftButton);
    EXPECT_FALSE(b->DetailedMode());
    EXPECT_EQ(b->CurrentView(), b->ListView());
    // No wait is needed, since SetDetailedMode saves before the click returns.
    EXPECT_EQ(IniValue("Detailed mode"), "0");
    b->SetFolder(Path("sub"));
    EXPECT_EQ(IniValue("Folder"), Path("sub").toStdString());
  }
  // Kept because the next block points folder16_ at a folder that does not exist, and the last
  // block needs the real one back.
  const std::u16string hostFolder = folder16_;
  {
    // Without the host's folder the remembered one is shown; the mode is kept.
    folder16_ = test::Utf16Path(dir_.Path() / "gone");
    FileBrowser* b = Make();
    EXPECT_EQ(b->CurrentFolder(), Path("sub"));
    EXPECT_FALSE(b->DetailedMode());
  }
  {
    // The host's folder wins over the remembered one, and is remembered in turn.
    folder16_ = hostFolder;
    FileBrowser* b = Make();
    EXPECT_EQ(b->CurrentFolder(), Path("").chopped(1));
    // Going from the remembered sub to the host's folder counts as a change from the new browser's
    // empty start, so the saved value is replaced.
    EXPECT_EQ(IniValue("Folder"), Folder().string());
  }
}

TEST(BrowserOptions, TakesTheRecordApart) {
  // The record holds pointers only, so the texts need variables that live until FromParams has
  // copied them.
  const std::u16string filter = u"Audio|*.wav;*.MP3", options = u"UIDPIScaling=144";
  TQuenmarParams p{};
  p.Filter = filter.c_str();
  p.OptionsText = options.c_str();
  std::copy(std::begin(testing::kTestApplicationID), std::end(testing::kTestApplicationID), p.ApplicationID);
  const BrowserOptions o = BrowserOptions::FromParams(p);
  EXPECT_EQ(o.filterName, "Audio");
  EXPECT_EQ(o.patterns, QStringList({"*.wav", "*.MP3"}));
  EXPECT_EQ(o.dpi, 144);
  EXPECT_EQ(o.applicationID, testing::kTestSection);
  // In a zeroed record every text pointer is null; these become empty strings and so give no
  // patterns.
  EXPECT_TRUE(BrowserOptions::FromParams(TQuenmarParams{}).patterns.isEmpty());
}

}  // namespace
}  // namespace vocamo::quenmar
