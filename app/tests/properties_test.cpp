// The properties panel's tag work on real files of every format it knows, made and read back by
// mutagen, and the panel itself in the main window on the offscreen platform.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDateTime>
#include <QLocale>
#include <QTest>
#include <cstdlib>
#include <ctime>

#include "FileTags.h"
#include "FormMain.h"
#include "Program.h"
#include "PropertiesPanel.h"
#include "app_fixture.h"
#include "vocamo/bass.h"
#include "tagged_files.h"
#include "ui_FormMain.h"
#include "vocamo/faults.h"
#include "vocamo/id3v2.h"
#include "vocamo/text.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;
using testing::MakeTaggedFile;
using testing::MakeUntaggedFile;
using testing::ReadWithMutagen;
using testing::TagValues;

// Registration happens while the namespace-scope constants are initialised, so the environment is
// in place before googletest runs the first test. Googletest takes ownership of the object; the
// pointer is kept just so that the call can stand as an initialiser.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment("offscreen"));

// One row of the table that the per-format tests loop over: the file to make, the kind TagKindOf
// must find, and whether ReadFileInformation must deliver a recording date. WMA is the row without
// one, although its file is made from the same values.
struct Format {
  const char* file;
  TagKind kind;
  bool hasDate;
};
// Upper-case extensions among them: the kind comes from the extension, letter case ignored.
const Format kFormats[] = {{"take.mp3", TagKind::ID3v2, true}, {"take.WAV", TagKind::ID3v2, true},
                           {"take.aif", TagKind::ID3v2, true}, {"take.opus", TagKind::Opus, true},
                           {"X.FLAC", TagKind::Flac, true},    {"X.WMA", TagKind::WMA, false}};

// The values are chosen to expose mistakes: text outside ASCII, notes with a line break, and a
// date whose parts all differ, so that swapped month and day would show. The last value is a field
// SaveFileInformation is never given, so it must survive each save.
const TagValues kTagged = {"Grüße ☃ dictation", "first line\nsecond line", "2021-03-04T05:06:07", "The artist"};

// The tag functions deliver UTF-16 while the test values and mutagen's answers are UTF-8; this
// brings an expected value to the side under test.
std::u16string U16(const std::string& s) { return text::FromUtf8(s); }

// Each test gets its own instance, and so its own folder and its own BASS_Init and BASS_Free pair.
// The folder is a member, so it is destroyed after TearDown has released the audio layer.
class FileTagsTest : public ::testing::Test {
 protected:
  // The play time needs the audio layer's "No sound" device.
  void SetUp() override { BASS_Init(0, 44100, 0, nullptr, nullptr); }
  // TearDown also runs when a fatal assertion ends a test early, so an armed write fault cannot
  // reach the next test in the process.
  void TearDown() override {
    faults::Disarm();
    BASS_Free();
  }
  test::TempDir dir_;
};

TEST_F(FileTagsTest, ReadsTitleNotesAndDateOfEachFormat) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame", "opusenc", "flac", "ffmpeg");
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.file);
    const fs::path file = dir_ / f.file;
    MakeTaggedFile(file, kTagged);
    EXPECT_EQ(TagKindOf(file), f.kind);
    // The title can be read in two ways, alone or with the rest of the information, and both must
    // agree.
    EXPECT_EQ(ReadTitle(file), U16(kTagged.title));
    const FileInformation info = ReadFileInformation(file);
    EXPECT_EQ(info.title, U16(kTagged.title));
    EXPECT_TRUE(info.titleTicked);
    EXPECT_EQ(info.notes, U16(kTagged.notes));
    EXPECT_TRUE(info.notesTicked);
    // This has to be fatal: the date is dereferenced below, and an empty optional must not get
    // that far.
    ASSERT_EQ(info.recordingDate.has_value(), f.hasDate);
    if (f.hasDate) {
      const datetime::Parts p = datetime::Decode(*info.recordingDate);
      // The parts must come back exactly as tagged, without a time zone shift: 05:06:07 stays 5,
      // 6, 7. Conversion to local time is left to LocalDateText.
      EXPECT_EQ(std::vector<int>({p.year, p.month, p.day, p.hour, p.minute, p.second}),
                std::vector<int>({2021, 3, 4, 5, 6, 7}));
    }
    // The replacement text is filled in even when there is a date, and its capital letter depends
    // on the kind.
    EXPECT_EQ(info.unknownDateText, f.kind == TagKind::ID3v2 ? u"Unknown" : u"unknown");
  }
}

TEST_F(FileTagsTest, WritesTitleAndNotesOfEachFormatKeepingTheOtherTags) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame", "opusenc", "flac", "ffmpeg");
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.file);
    const fs::path file = dir_ / f.file;
    MakeTaggedFile(file, kTagged);
    // The date is later compared with mutagen's reading from before the save, not with kTagged, so
    // the check does not depend on how a format spells its dates.
    const TagValues before = ReadWithMutagen(file);
    // The emoji lies outside the 16-bit range: two units in UTF-16 and four bytes in UTF-8, so a
    // conversion that works unit by unit would spoil it.
    const SaveOutcome saved = SaveFileInformation(file, true, u"New title 😀", true, u"New notes\nline two");
    EXPECT_EQ(saved.kind, f.kind);
    ASSERT_EQ(saved.code, 0);
    const TagValues peer = ReadWithMutagen(file);
    EXPECT_EQ(peer.title, "New title 😀");
    EXPECT_EQ(peer.notes, "New notes\nline two");
    EXPECT_EQ(peer.extra, kTagged.extra);
    EXPECT_EQ(peer.date, before.date);
    // Reading with the program's own code comes on top of mutagen's reading: an error shared by
    // writer and reader would pass here and show up only there.
    const FileInformation ours = ReadFileInformation(file);
    EXPECT_EQ(ours.title, u"New title 😀");
    EXPECT_EQ(ours.notes, u"New notes\nline two");
  }
}

TEST_F(FileTagsTest, AnUntickedBoxDeletesTheCommentFieldsButKeepsTheId3v2Frame) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame", "opusenc", "flac", "ffmpeg");
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.file);
    const fs::path file = dir_ / f.file;
    MakeTaggedFile(file, kTagged);
    // Both flags are false, so the texts passed along must not reach the file, whatever the
    // format.
    ASSERT_EQ(SaveFileInformation(file, false, u"ignored", false, u"ignored").code, 0);
    const TagValues peer = ReadWithMutagen(file);
    // What unticking means depends on the kind. After the same call take.mp3 still has its old
    // title and notes, while X.FLAC has neither.
    const bool keeps = f.kind == TagKind::ID3v2;
    EXPECT_EQ(peer.title, keeps ? kTagged.title : "");
    EXPECT_EQ(peer.notes, keeps ? kTagged.notes : "");
    EXPECT_EQ(peer.extra, kTagged.extra);
  }
}

TEST_F(FileTagsTest, AnUntaggedMp3GetsItsFirstTag) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame");
  const fs::path file = dir_ / "plain.mp3";
  MakeUntaggedFile(file);
  const FileInformation info = ReadFileInformation(file);
  EXPECT_EQ(info.title, u"");
  // The two boxes treat a missing tag differently: the title stays ticked though it is empty, the
  // notes do not.
  EXPECT_TRUE(info.titleTicked);
  EXPECT_EQ(info.notes, u"");
  EXPECT_FALSE(info.notesTicked);
  EXPECT_FALSE(info.recordingDate);
  EXPECT_EQ(info.unknownDateText, u"Unknown");
  EXPECT_EQ(ReadTitle(file), u"");
  EXPECT_GT(GetAudioFileDuration(file), 0.9);
  // Here the save starts from a file with no tag at all, which must count as a fresh tag and not
  // as a failed load.
  ASSERT_EQ(SaveFileInformation(file, true, u"First title", false, u"").code, 0);
  EXPECT_EQ(ReadWithMutagen(file).title, "First title");
}

TEST_F(FileTagsTest, AnUnsynchronisedTagStaysUnsynchronised) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame");
  const fs::path file = dir_ / "unsync.mp3";
  MakeUntaggedFile(file);
  {
    id3::TID3v2Tag tag;
    tag.MajorVersion = 3;
    tag.Unsynchronised = true;
    // In little-endian UTF-16 each ÿ becomes FF 00, a pair that unsynchronisation has to break up
    // with an extra zero byte. Without such bytes the flag would make no difference to the text.
    tag.SetUnicodeText(u"TIT2", u"ÿàÿÿ old");  // UTF-16 units FF 00 E0 00: bytes that need it
    ASSERT_EQ(tag.SaveToFile(file, true), 0);
  }
  // Byte 5 of an ID3v2 header holds the flags, and its top bit marks unsynchronisation. If it were
  // not set at the start, the same check after the save would prove nothing.
  ASSERT_NE(test::ReadFile(file).at(5) & 0x80, 0);
  ASSERT_EQ(SaveFileInformation(file, true, u"ÿÿ new title", true, u"notes").code, 0);
  EXPECT_NE(test::ReadFile(file).at(5) & 0x80, 0);
  // The flag alone is not enough: mutagen undoes the scheme according to it, so the title comes
  // out right only if flag and bytes agree.
  EXPECT_EQ(ReadWithMutagen(file).title, "ÿÿ new title");
  EXPECT_EQ(ReadFileInformation(file).title, u"ÿÿ new title");
}

// A file whose tag cannot be loaded is never saved: the save's code is the load's.
TEST_F(FileTagsTest, AFileWhoseTagCannotBeLoadedIsLeftByteIdentical) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame", "opusenc", "flac", "ffmpeg");
  // Each case damages a correctly tagged file in memory, at a place its loader depends on, and the
  // result is then written back over the file.
  struct Case {
    const char* file;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  // The ASF edit sets the low four bytes of the little-endian size to 0x7FFFFFFF, about 2 GB. The
  // FLAC edit overwrites the first block header behind the four-byte marker, giving a block length
  // of 0xFFFFFF, about 16 MB.
  const Case cases[] = {
      // ASF header object claiming more than the file holds, with its attributes behind it.
      {"broken.wma", [](std::vector<uint8_t>& b) { b[16] = 0xFF, b[17] = 0xFF, b[18] = 0xFF, b[19] = 0x7F; }},
      {"broken.opus", [](std::vector<uint8_t>& b) { b.resize(60); }},
      {"broken.flac", [](std::vector<uint8_t>& b) { std::fill(b.begin() + 4, b.begin() + 8, uint8_t(0xFF)); }},
      // ID3v2 major version 5: load code 8 (not 1, "no tag", which would be saved).
      {"broken.mp3", [](std::vector<uint8_t>& b) { b[3] = 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = dir_ / c.file;
    MakeTaggedFile(file, kTagged);
    std::vector<uint8_t> bytes = test::ReadFile(file);
    c.spoil(bytes);
    test::WriteFile(file, bytes);
    const SaveOutcome outcome = SaveFileInformation(file, true, u"New", true, u"New");
    // The exact code matters for ID3v2 alone, because there one load code, 1, still leads to a
    // save. For the other kinds being non-zero is enough.
    if (outcome.kind == TagKind::ID3v2) {
      EXPECT_EQ(outcome.code, 8);
    }
    EXPECT_NE(outcome.code, 0);
    // The comparison is with the spoiled bytes, so even a well-meant repair of the file would fail
    // the test.
    EXPECT_EQ(test::ReadFile(file), bytes);
  }
}

TEST_F(FileTagsTest, AFailedWriteLeavesEachFormatByteIdentical) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame", "opusenc", "flac", "ffmpeg");
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.file);
    const fs::path file = dir_ / f.file;
    MakeTaggedFile(file, kTagged);
    const std::vector<uint8_t> before = test::ReadFile(file);
    // The fault is armed only once the file exists and its bytes are kept, and disarmed straight
    // after the save, so it can hit nothing but the save's own writing.
    faults::FailFileWriteAt(1);
    const SaveOutcome outcome = SaveFileInformation(file, true, u"New title", true, u"New notes");
    faults::Disarm();
    EXPECT_NE(outcome.code, 0);
    EXPECT_EQ(test::ReadFile(file), before);
  }
}

TEST(CutTitle, CutsAt255UnitsAndNeverSplitsASurrogatePair) {
  const std::u16string smile = u"😀";  // a surrogate pair
  struct Case {
    std::u16string title;
    size_t expected;
  };
  // With 254 letters in front, the pair takes units 254 and 255 counted from zero, so a plain cut
  // to 255 would keep its first half; the title must shrink to 254. With 253 letters the pair ends
  // exactly at 255 and stays whole.
  const Case cases[] = {
      {std::u16string(300, u'a'), 255},
      {std::u16string(254, u'a') + smile + u"tail", 254},  // the pair straddles the cut
      {std::u16string(253, u'a') + smile + u"tail", 255},  // the pair ends at the cut
      {std::u16string(255, u'a'), 255},
      {u"short", 5},
  };
  for (const Case& c : cases) {
    const std::u16string cut = CutTitle(c.title);
    EXPECT_EQ(cut.size(), c.expected);
    EXPECT_EQ(cut, c.title.substr(0, c.expected));
    // Half a pair is not valid UTF-16, so this catches a split on its own, whatever the length.
    EXPECT_TRUE(text::IsValidUtf16(cut));
  }
}

TEST(LocalDateText, ShowsTheUtcMomentInLocalTime) {
  VOCAMO_REQUIRE_TOOLS("sox", "opusenc");
  test::TempDir dir;
  const fs::path opus = dir / "dated.opus";
  MakeTaggedFile(opus, {"", "", "2021-03-04T05:06:07", ""});
  const FileInformation info = ReadFileInformation(opus);
  // This fatal check stands before the time zone is changed, so leaving here cannot carry a
  // foreign zone into later tests.
  ASSERT_TRUE(info.recordingDate);
  const char* old = std::getenv("TZ");
  // The text is copied because setenv may invalidate what getenv returned. Afterwards the old
  // pointer serves only to tell an unset variable from an empty one.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // Berlin is one hour ahead of UTC in early March, so 05:06:07 must appear as 06:06:07. The
  // expected text is built under the same zone and in the system's locale, which avoids fixing a
  // date format here.
  const QString shown = LocalDateText(*info.recordingDate);
  const QString expected =
      QLocale::system().toString(QDateTime(QDate(2021, 3, 4), QTime(6, 6, 7), Qt::LocalTime), QLocale::ShortFormat);
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(shown.toStdString(), expected.toStdString());
  EXPECT_NE(shown.indexOf("06:06"), -1) << shown.toStdString();
}

// Runs the panel inside the real main window. The box watcher is created before the windows and
// released after them, so boxes that appear while they are built or destroyed are answered too.
class PanelTest : public testing::FreshHome {
 protected:
  void SetUp() override {
    FreshHome::SetUp();
    // Every box is answered; without OpenGL the spectrum panels say so in a box of their own.
    boxes_ = std::make_unique<testing::MessageBoxWatcher>();
    main_.reset(CreateWindows());
    // The pointer is borrowed from the main window and is valid only as long as that lives.
    ui_ = main_->ui();
  }
  void TearDown() override {
    main_.reset();
    boxes_.reset();
    faults::Disarm();
  }
  // The boxes shown since the mark, without the spectrum panels' own.
  QStringList BoxesSince(qsizetype mark) const {
    // The mark is the number of boxes seen before the step under test: with a mark of 3, the texts
    // from index 3 on are kept.
    QStringList texts = boxes_->Texts().mid(mark);
    texts.removeIf([](const QString& t) { return t.startsWith("Error: Creating"); });
    return texts;
  }
  std::unique_ptr<testing::MessageBoxWatcher> boxes_;
  std::unique_ptr<FormMain> main_;
  Ui::FormMain* ui_ = nullptr;
};

TEST_F(PanelTest, ShowsAnUntaggedMp3AWmaFileAndAFileWithoutAudio) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame", "ffmpeg");
  EXPECT_FALSE(ui_->GroupBoxProperties->isEnabled());
  const fs::path mp3 = dir_ / "plain.mp3", wma = dir_ / "tagged.wma", bad = dir_ / "noise.mp3";
  MakeUntaggedFile(mp3);
  MakeTaggedFile(wma, kTagged);
  // An MPEG audio frame starts with a byte of FF, and this filling has none, so no frame can be
  // found in it.
  test::WriteFile(bad, std::vector<uint8_t>(5000, 0x55));

  main_->Properties()->ShowInformation(mp3.string());
  EXPECT_TRUE(ui_->GroupBoxProperties->isEnabled());
  EXPECT_EQ(InfoFileName, mp3.string());
  EXPECT_EQ(ui_->EditTitleInfo->text(), "");
  EXPECT_TRUE(ui_->CheckBoxTitleInfo->isChecked());
  EXPECT_EQ(ui_->MemoNotesInfo->toPlainText(), "");
  EXPECT_FALSE(ui_->CheckBoxNotesInfo->isChecked());
  EXPECT_EQ(ui_->LabelTDRC->text(), "Unknown");
  // Only the whole seconds are fixed; the hundredths depend on how the encoder pads the sound.
  EXPECT_TRUE(ui_->LabelInfoPlayimeValue->text().startsWith("00:00:01.")) << ui_->LabelInfoPlayimeValue->text().toStdString();
  EXPECT_TRUE(ui_->ButtonSaveChanges->isEnabled());

  main_->Properties()->ShowInformation(wma.string());
  EXPECT_EQ(ui_->LabelTDRC->text(), "unknown");
  EXPECT_EQ(ui_->EditTitleInfo->text().toStdString(), kTagged.title);
  EXPECT_EQ(ui_->MemoNotesInfo->toPlainText().toStdString(), kTagged.notes);

  main_->Properties()->ShowInformation(bad.string());
  EXPECT_EQ(ui_->LabelInfoPlayimeValue->text(), "unknown");

  // A folder or a missing file changes nothing.
  main_->Properties()->ShowInformation(dir_.Path().string());
  // The last file shown must remain the current one, even though its play time was unknown: noise
  // without audio is accepted, a missing path is not.
  main_->Properties()->ShowInformation((dir_ / "gone.mp3").string());
  EXPECT_EQ(InfoFileName, bad.string());
}

TEST_F(PanelTest, SaveChangesReportsSuccessAndFailureWithTheFormatsTexts) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame", "opusenc", "flac", "ffmpeg");
  struct Case {
    const char* file;
    const char* success;
    const char* error;
  };
  const Case cases[] = {
      {"a.mp3", "Saved ID3v2 tags to file.", "Error while saving ID3v2 tags to file:\n"},
      {"a.opus", "Saved Opus tags to file.", "Error while saving Opus tags to file:\n"},
      {"a.flac", "Saved Flac tags to file.", "Error while saving Flac tags to file:\n"},
      {"a.wma", "Saved WMA tags to file.", "Error while saving WMA tags to file:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = dir_ / c.file;
    MakeTaggedFile(file, kTagged);
    main_->Properties()->ShowInformation(file.string());
    ui_->EditTitleInfo->setText("Edited title");
    // The click is delivered and handled before the call returns, so the status text and the file
    // can be checked at once.
    QTest::mouseClick(ui_->ButtonSaveChanges, Qt::LeftButton);
    EXPECT_EQ(main_->StatusPanel(0)->text().toStdString(), c.success);
    EXPECT_EQ(ReadWithMutagen(file).title, "Edited title");

    const std::vector<uint8_t> before = test::ReadFile(file);
    const qsizetype mark = boxes_->Texts().size();
    faults::FailFileWriteAt(1);
    ui_->EditTitleInfo->setText("Lost title");
    QTest::mouseClick(ui_->ButtonSaveChanges, Qt::LeftButton);
    faults::Disarm();
    const QStringList texts = BoxesSince(mark);
    // Fatal, because the first text is taken next and an empty list would have none.
    ASSERT_EQ(texts.size(), 1);
    const std::string text = texts[0].toStdString();
    // Searching backwards from position 0 finds only a match at the very start, so this tests the
    // beginning of the text and leaves the error number open.
    EXPECT_EQ(text.rfind(std::string(c.error) + file.string() + "\nError code: ", 0), 0u) << text;
    EXPECT_EQ(test::ReadFile(file), before);
  }
}

TEST_F(PanelTest, SavingTheFilePlayingInTheManagerRecreatesItsChannel) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame");
  const fs::path file = dir_ / "playing.mp3";
  MakeTaggedFile(file, kTagged);
  // The manager's file is a global that CreateManagerChannel works from; naming the same file in
  // the panel sets up the conflict between playing and saving.
  ManagerWorkFileName = file.string();
  main_->CreateManagerChannel();
  const uint32_t before = ManagerChannel;
  ASSERT_NE(before, 0u);
  main_->Properties()->ShowInformation(file.string());
  QTest::mouseClick(ui_->ButtonSaveChanges, Qt::LeftButton);
  EXPECT_EQ(main_->StatusPanel(0)->text(), "Saved ID3v2 tags to file.");
  EXPECT_NE(ManagerChannel, 0u);
  EXPECT_NE(ManagerChannel, before);  // the old stream was freed before the save
  EXPECT_EQ(BASS_ChannelIsActive(before), 0u);
  // The channel and the file name are globals that outlive this window, so they are cleared for
  // the tests that follow.
  main_->FreeManagerChannel();
  ManagerWorkFileName.clear();
}

TEST_F(PanelTest, ReadOnlyFileIsRefusedAndLeftByteIdentical) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame");
  // Root may write whatever the permission bits say, so the refusal expected below would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  const fs::path file = dir_ / "locked.mp3";
  MakeTaggedFile(file, kTagged);
  // This replaces the whole mode, leaving read permission alone. The failure then comes from the
  // system itself and not from an injected fault.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::vector<uint8_t> before = test::ReadFile(file);
  main_->Properties()->ShowInformation(file.string());
  const qsizetype mark = boxes_->Texts().size();
  QTest::mouseClick(ui_->ButtonSaveChanges, Qt::LeftButton);
  const QStringList texts = BoxesSince(mark);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0].startsWith("Error while saving ID3v2 tags to file:\n"));
  EXPECT_EQ(test::ReadFile(file), before);
}

TEST_F(PanelTest, TheCheckBoxesEnableTheirFieldsAndABusyProgramSavesNothing) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame");
  const fs::path file = dir_ / "a.mp3";
  MakeTaggedFile(file, kTagged);
  main_->Properties()->ShowInformation(file.string());
  // The file has notes, so the box starts ticked: the first click unticks it and disables the
  // field, the second brings both back.
  QTest::mouseClick(ui_->CheckBoxNotesInfo, Qt::LeftButton);
  EXPECT_FALSE(ui_->MemoNotesInfo->isEnabled());
  QTest::mouseClick(ui_->CheckBoxNotesInfo, Qt::LeftButton);
  EXPECT_TRUE(ui_->MemoNotesInfo->isEnabled());
  QTest::mouseClick(ui_->CheckBoxTitleInfo, Qt::LeftButton);
  EXPECT_FALSE(ui_->EditTitleInfo->isEnabled());

  const std::vector<uint8_t> before = test::ReadFile(file);
  main_->SetBusyTest([] { return true; });
  QTest::mouseClick(ui_->ButtonSaveChanges, Qt::LeftButton);
  EXPECT_EQ(test::ReadFile(file), before);
  // Nothing was edited, so unchanged bytes alone would be thin evidence; a save that ran would
  // have replaced this text with its success message.
  EXPECT_EQ(main_->StatusPanel(0)->text(), "Ready.");
}

}  // namespace
}  // namespace vocamo::app
