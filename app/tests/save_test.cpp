// Saving a recording in every output format through the real recording library, audio layer
// and tag classes; each file is read back by ffprobe, mutagen and the program's own classes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <map>
#include <sstream>

#include "LibraryBindings.h"
#include "RecordingTags.h"
#include "SaveRecording.h"
#include "vocamo/bass.h"
#include "test_support.h"
#include "vocamo/flac_tag.h"
#include "vocamo/id3v2.h"
#include "vocamo/opus_tag.h"
#include "vocamo/text.h"
#include "vocamo/wma_tag.h"

namespace {

namespace fs = std::filesystem;
using namespace vocamo::app;
namespace bind = vocamo::app;
using vocamo::test::ReadFile;
using vocamo::test::Run;
using vocamo::test::TempDir;

// The final dash makes flac read the samples from standard input. Input without a WAV header says
// nothing about itself, so byte order, sign, channels, bit depth and rate all stand on the command
// line; the braces mark what the save fills in.
constexpr const char16_t* kFlacCommandLine =
    u"flac -o \"{o}\" -8 --verify --endian=little --channels={c} --bps={b} --sample-rate={s} --sign=signed -";

// A 16-bit WAV of a 440 Hz tone in the recorder's own 44-byte layout.
void WriteRecording(const fs::path& file, int rate, int channels, double seconds) {
  // Two seconds at 44100 Hz in mono give 88200 frames and 176400 data bytes, so the whole file has
  // 176444 bytes.
  const uint32_t frames = uint32_t(rate * seconds), bytes = frames * uint32_t(channels) * 2;
  std::vector<uint8_t> b(44 + bytes);
  // Writes the low n bytes of v in little-endian order, whatever the host's own order: 176436
  // (0x2B134) in four bytes becomes 34 B1 02 00.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  std::memcpy(b.data(), "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data.
  put(4, 36 + bytes, 4);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  // A format block of 16 bytes with format tag 1 is plain PCM without an extension.
  put(16, 16, 4);
  put(20, 1, 2);
  put(22, uint32_t(channels), 2);
  put(24, uint32_t(rate), 4);
  // Bytes per second and then bytes per frame; both must agree with rate, channels and 16 bits:
  // 88200 and 2 for the mono recording.
  put(28, uint32_t(rate * channels * 2), 4);
  put(32, uint32_t(channels * 2), 2);
  put(34, 16, 2);
  std::memcpy(b.data() + 36, "data", 4);
  put(40, bytes, 4);
  // Every channel of a frame gets the same sample. The peak of 9000 stays well inside 16 bits, and
  // a negative sample keeps its two's complement bits through the casts: -9000 is stored as D8 DC.
  for (uint32_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      put(44 + (size_t(f) * size_t(channels) + size_t(c)) * 2,
          uint16_t(int16_t(std::lround(9000 * std::sin(2 * M_PI * 440 * f / rate)))), 2);
  vocamo::test::WriteFile(file, b);
}

// mutagen's view: "KEY=value" lines of every text tag, ID3 frames by their identifier (COMM
// with its description and language), Vorbis comments upper-cased, ASF attributes as named.
std::map<std::string, std::string> Mutagen(const fs::path& file) {
  // A file without tags ends the script with code 0 and no output, which gives an empty map. Keys
  // outside ID3 are upper-cased, so ASF's Title comes back as TITLE. Line breaks in a value are
  // escaped, as the caller reads one tag a line.
  static const char* script = R"(
import sys, mutagen
f = mutagen.File(sys.argv[1])
tags = f.tags if f is not None else None
if tags is None:
    sys.exit(0)
from mutagen.id3 import ID3
for key in tags.keys():
    values = tags[key]
    if isinstance(tags, ID3):
        frame = values
        name = frame.FrameID
        if name == 'COMM':
            name = 'COMM:%s:%s' % (frame.desc, frame.lang)
        text = '|'.join(str(t) for t in frame.text)
    else:
        if not isinstance(values, list):
            values = [values]
        name = key.upper()
        text = '|'.join(str(v) for v in values)
    print('%s=%s' % (name, text.replace('\n', '\\n')))
)";
  const auto r = Run({vocamo::test::kPython, "-c", script, file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  std::map<std::string, std::string> tags;
  std::istringstream in(r.output);
  // Splitting at the first equals sign keeps any later ones in the value. If a name is printed
  // twice, the last line wins.
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) tags[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return tags;
}

// Any result but 0 counts as no tag, so false does not tell why loading ended.
bool HasID3v2(const fs::path& file) {
  vocamo::id3::TID3v2Tag tag;
  return tag.LoadFromFile(file, true) == 0;
}

std::string U8(const std::u16string& s) { return vocamo::text::ToUtf8(s); }

// Each test gets its own folder, recorder and recording, plus a host whose callbacks write into
// the members below. A test builds a request with Request(), saves it with host_, then compares
// the file on disk and what the callbacks collected.
class SaveRecordingTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once per suite, before the first SetUp, so the library is loaded by the
  // time Capturo_Create is called. Suites derived from this fixture run it again for themselves.
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadCapturoDLL({REAL_LIBRARY_FOLDER_CAPTURO}));
    // Device 0 is BASS's "no sound" device, so the tests need no sound card.
    BASS_Init(0, 44100, 0, nullptr, nullptr);
  }
  void SetUp() override {
    recorder_ = bind::Capturo_Create();
    ASSERT_NE(recorder_, nullptr);
    recording_ = dir_ / "Vocamo recording1.wav";
    WriteRecording(recording_, 44100, 1, 2.0);
    // The closing slash matters, as tests append the file name to this string directly. Nothing
    // here creates the folder; a save under a bare name has to do it.
    music_ = (dir_ / "Music" / "Dictations").string() + "/";
    // Each question is recorded before it is answered, so a test can check both that it was asked
    // and its exact text.
    host_.askOverwrite = [this](const std::string& text) {
      questions_.push_back(text);
      return answerYes_;
    };
    host_.showError = [this](const std::string& text, bool) { errors_.push_back(text); };
    host_.setEditText = [this](const std::string& text) { edit_ = text; };
    // Only the latest text is kept, so after a save status_ holds the closing message and not the
    // progress before it.
    host_.progress.status = [this](const std::string& text) { status_ = text; };
  }
  void TearDown() override { bind::Capturo_Free(recorder_); }

  // Gives a complete request with title and notes ticked; tests then change single settings. A
  // bare name is saved below music_, a name with a folder goes where it says. The tdrc tick and
  // the encoder's extension keep their defaults, and the FLAC cases count on the latter being
  // .flac.
  SaveRequest Request(OutputFormat format, const std::string& name) {
    SaveRequest r;
    r.recorder = recorder_;
    r.recordingFileName = recording_.string();
    // 2026-01-05 09:00:00 UTC.
    r.recordingStartTime = std::chrono::system_clock::from_time_t(1767603600);
    r.editText = name;
    r.recordingsFolder = music_;
    r.settings.format = format;
    r.settings.encoderCommandLine = kFlacCommandLine;
    r.settings.wmaListText = "128";
    r.settings.titleTicked = true;
    // U+00C4 is outside ASCII, so a wrong text encoding in any tag format changes the title that
    // is read back.
    r.settings.title = u"Dictation \u00c4 1";
    r.settings.notesTicked = true;
    r.settings.notes = u"Call back tomorrow";
    return r;
  }
  // No folder of the private kind left next to the target.
  void ExpectNoStagingFolder(const fs::path& folder) {
    std::error_code ec;
    // With the error code, a folder that cannot be listed gives an empty loop instead of an
    // exception, and the check passes. Comparing rfind at position 0 with npos demands that the
    // name does not start with the prefix.
    for (const auto& e : fs::directory_iterator(folder, ec))
      EXPECT_EQ(e.path().filename().string().rfind(".VocamoTMP-", 0), std::string::npos) << e.path();
  }

  TempDir dir_;
  CapturoHandle recorder_ = nullptr;
  fs::path recording_;
  std::string music_;
  SaveHost host_;
  // Overwriting is allowed unless a test sets this to false before saving.
  bool answerYes_ = true;
  std::vector<std::string> questions_, errors_;
  std::string edit_, status_;
};

// One output format with what ffprobe has to report for it. The request starts from the same 44100
// Hz mono recording each time, so differences between the rows come from the format alone.
struct FormatCase {
  const char* name;
  OutputFormat format;
  const char* extension;
  // Looked for as a part of ffprobe's format name, which can be a list of several names.
  const char* ffFormat;
  // The rate of the saved file, not of the recording: Opus is decoded at 48000 Hz whatever went
  // in.
  int rate;
  double tolerance;  // one frame of the codec, in seconds
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of its raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class SaveEachFormat : public SaveRecordingTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SaveEachFormat, FileHasTheRecordingsFormatAndItsTags) {
  VOCAMO_REQUIRE_TOOLS("ffprobe", "ffmpeg", "flac");
  const FormatCase& c = GetParam();
  // The typed extension is .mp3 for every format, so the save must replace it and report the new
  // name through setEditText; for Opus, Meeting.mp3 becomes Meeting.opus.
  SaveRequest r = Request(c.format, "Meeting.mp3");
  r.settings.tdrc = true;
  ASSERT_EQ(SaveRecordingToFile(r, host_), SaveResult::Saved) << (errors_.empty() ? "" : errors_[0]);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(status_, "Recording successfully saved.");
  EXPECT_EQ(edit_, std::string("Meeting") + c.extension);
  const fs::path out = music_ + "Meeting" + c.extension;
  ASSERT_TRUE(fs::is_regular_file(out));
  ExpectNoStagingFolder(out.parent_path());

  const auto p = vocamo::test::ProbeAudio(out);
  EXPECT_NE(p.format.find(c.ffFormat), std::string::npos) << p.format;
  EXPECT_EQ(p.rate, c.rate);
  EXPECT_EQ(p.channels, 1);
  EXPECT_NEAR(p.duration, 2.0, c.tolerance);

  // Reading a missing tag with at() throws, and GoogleTest reports that as a failure of this case.
  const auto tags = Mutagen(out);
  const std::string title = U8(r.settings.title), notes = U8(r.settings.notes);
  switch (c.format) {
    case OutputFormat::WAV:
    case OutputFormat::MP3: {
      EXPECT_EQ(tags.at("TIT2"), title);
      EXPECT_EQ(tags.at("COMM:Notes:eng"), notes);
      // The date is ticked for both formats, yet only the MP3 is expected to carry it; the WAV
      // must have no TDRC frame.
      EXPECT_EQ(tags.count("TDRC"), c.format == OutputFormat::MP3 ? 1u : 0u);
      if (c.format == OutputFormat::MP3) {
        // mutagen prints an ID3 timestamp with a space between date and time, whereas the Vorbis
        // comment below keeps its T.
        EXPECT_EQ(tags.at("TDRC"), "2026-01-05 09:00:00");
      }
      vocamo::id3::TID3v2Tag id3;
      ASSERT_EQ(id3.LoadFromFile(out, true), 0);
      EXPECT_EQ(id3.GetUnicodeText(u"TIT2"), r.settings.title);
      // Language and description are filled in by GetUnicodeComment, so they may only be checked
      // after that call.
      vocamo::id3::TLanguageID language{};
      std::u16string description;
      EXPECT_EQ(id3.GetUnicodeComment(u"COMM", language, description), r.settings.notes);
      EXPECT_EQ(description, u"Notes");
      EXPECT_EQ(vocamo::id3::LanguageIDToString(language), u"eng");
      break;
    }
    case OutputFormat::Opus:
    // Encoder stands for FLAC here, through kFlacCommandLine. Both formats hold Vorbis comments,
    // so mutagen's view is checked in common and only the program's own reader differs.
    case OutputFormat::Encoder: {
      EXPECT_EQ(tags.at("TITLE"), title);
      EXPECT_EQ(tags.at("COMMENT"), notes);
      EXPECT_EQ(tags.at("RECORDINGDATE"), "2026-01-05T09:00:00");
      std::u16string ownTitle, ownNotes;
      if (c.format == OutputFormat::Opus) {
        vocamo::ogg::TOpusTag own;
        ASSERT_EQ(own.LoadFromFile(out), 0);
        // Vorbis field names ignore case, so the lower-case name must find the field that mutagen
        // shows as TITLE.
        ownTitle = own.ReadFrameByNameAsText(u"title");
        ownNotes = own.ReadFrameByNameAsText(u"COMMENT");
      } else {
        vocamo::flac::TFlacTag own;
        ASSERT_EQ(own.LoadFromFile(out, true), 0);
        ownTitle = own.ReadFrameByNameAsText(u"title");
        ownNotes = own.ReadFrameByNameAsText(u"COMMENT");
        // The comments live in the FLAC metadata, no ID3v2 tag in front.
        EXPECT_FALSE(HasID3v2(out));
      }
      EXPECT_EQ(ownTitle, r.settings.title);
      EXPECT_EQ(ownNotes, r.settings.notes);
      break;
    }
    // WMA keeps the notes under Description instead of a comment field, and this case makes no
    // check on the date.
    case OutputFormat::WMA: {
      EXPECT_EQ(tags.at("TITLE"), title);
      EXPECT_EQ(tags.at("DESCRIPTION"), notes);
      vocamo::wma::TWMATag own;
      ASSERT_EQ(own.LoadFromFile(out), 0);
      EXPECT_EQ(own.ReadFrameByNameAsText(u"Title"), r.settings.title);
      EXPECT_EQ(own.ReadFrameByNameAsText(u"Description"), r.settings.notes);
      break;
    }
  }
}

// The tolerances allow one codec block: 1152 samples or about 26 ms for MP3, 2048 or about 46 ms
// for WMA, a single sample for the lossless formats. The last argument names each test after its
// case; such names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, SaveEachFormat,
                         ::testing::Values(FormatCase{"WAV", OutputFormat::WAV, ".wav", "wav", 44100, 1.0 / 44100},
                                           FormatCase{"MP3", OutputFormat::MP3, ".mp3", "mp3", 44100, 1152.0 / 44100},
                                           FormatCase{"Opus", OutputFormat::Opus, ".opus", "ogg", 48000, 0.02},
                                           FormatCase{"WMA", OutputFormat::WMA, ".wma", "asf", 44100, 2048.0 / 44100},
                                           FormatCase{"FLAC", OutputFormat::Encoder, ".flac", "flac", 44100, 1.0 / 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

// The ticks of one save and the tag names, spelled as Mutagen() returns them, that must or must
// not be in the file. A name in neither list is not checked.
struct TickCase {
  const char* name;
  OutputFormat format;
  bool title, notes, tdrc;
  std::vector<std::string> present, absent;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class SaveTicks : public SaveRecordingTest, public ::testing::WithParamInterface<TickCase> {};

// The date does not simply follow its tick. MP3TitleOnly expects TDRC and OpusNoTitle expects
// RECORDINGDATE with tdrc off, while MP3Nothing expects no TDRC with it on. FLAC with no other
// tick follows tdrc, and a WAV gets no TDRC even when it is ticked.
TEST_P(SaveTicks, OnlyTheTickedTagsAreWritten) {
  const TickCase& c = GetParam();
  SaveRequest r = Request(c.format, "Ticks");
  r.settings.titleTicked = c.title;
  r.settings.notesTicked = c.notes;
  r.settings.tdrc = c.tdrc;
  ASSERT_EQ(SaveRecordingToFile(r, host_), SaveResult::Saved) << (errors_.empty() ? "" : errors_[0]);
  // The host was told the name with its final extension, so edit_ leads to the file for any
  // format, such as Ticks.mp3.
  const fs::path out = music_ + edit_;
  const auto tags = Mutagen(out);
  for (const auto& key : c.present) EXPECT_EQ(tags.count(key), 1u) << key;
  for (const auto& key : c.absent) EXPECT_EQ(tags.count(key), 0u) << key;
  // Without title and notes the MP3 must have no ID3v2 tag at all, not just an empty one, even
  // though the date is ticked.
  if (c.format == OutputFormat::MP3 && !c.title && !c.notes) {
    EXPECT_FALSE(HasID3v2(out));
  }
  if (c.format == OutputFormat::Encoder) {
    EXPECT_FALSE(HasID3v2(out));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, SaveTicks,
    ::testing::Values(TickCase{"MP3TitleOnly", OutputFormat::MP3, true, false, false, {"TIT2", "TDRC"}, {"COMM:Notes:eng"}},
                      TickCase{"MP3Nothing", OutputFormat::MP3, false, false, true, {}, {"TIT2", "TDRC"}},
                      TickCase{"FlacDateOnly", OutputFormat::Encoder, false, false, true, {"RECORDINGDATE"}, {"TITLE", "COMMENT"}},
                      TickCase{"FlacNothing", OutputFormat::Encoder, false, false, false, {}, {"TITLE", "COMMENT", "RECORDINGDATE"}},
                      TickCase{"OpusNoTitle", OutputFormat::Opus, false, true, false, {"COMMENT", "RECORDINGDATE"}, {"TITLE"}},
                      TickCase{"WAVNotesOnly", OutputFormat::WAV, false, true, true, {"COMM:Notes:eng"}, {"TIT2", "TDRC"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A dot in a folder name is not taken for an extension, and the recordings folder is put in front
// only if the name has no folder of its own. With true WMARate returns the number itself, with
// false 1000 times it; text without a number falls back to 90 or 256000, and so does 0 to 256000.
TEST(SaveNames, ExtensionFolderAndWMARate) {
  SaveSettings s;
  s.format = OutputFormat::Opus;
  EXPECT_EQ(ReplaceExtension("Meeting.mp3", OutputExtension(s)), "Meeting.opus");
  s.format = OutputFormat::Encoder;
  s.encoderExtension = ".oga";
  EXPECT_EQ(ReplaceExtension("a/b.c/Meeting", OutputExtension(s)), "a/b.c/Meeting.oga");
  EXPECT_EQ(OutputFileName("Meeting.opus", "/m/Dictations/"), "/m/Dictations/Meeting.opus");
  EXPECT_EQ(OutputFileName("sub/Meeting.opus", "/m/Dictations/"), "sub/Meeting.opus");
  EXPECT_EQ(WMARate(true, "90"), 90u);
  EXPECT_EQ(WMARate(false, "128"), 128000u);
  EXPECT_EQ(WMARate(true, "Select..."), 90u);
  EXPECT_EQ(WMARate(false, "Error"), 256000u);
  EXPECT_EQ(WMARate(false, "0"), 256000u);
}

// Berlin is one hour ahead of UTC in January, so 10:00 there must be written as 09:00. A result in
// local time would show 10:00 and fail.
TEST(SaveNames, RecordingDateIsTheInstantInUTC) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  std::tm local{};
  // tm counts years from 1900 and months from 0, so this is January 2026. The -1 below leaves it
  // to mktime to find out whether summer time applies.
  local.tm_year = 126;
  local.tm_mon = 0;
  local.tm_mday = 5;
  local.tm_hour = 10;
  local.tm_isdst = -1;
  const auto instant = std::chrono::system_clock::from_time_t(std::mktime(&local));
  EXPECT_EQ(RecordingDateText(instant), u"2026-01-05T09:00:00");
  unsetenv("TZ");
  tzset();
}

TEST_F(SaveRecordingTest, MissingFolderIsCreatedAndAnExistingFileIsAskedFor) {
  SaveRequest r = Request(OutputFormat::WAV, (dir_ / "new" / "deeper" / "Take.wav").string());
  // Without tags the saved WAV is as long as the recording, which the size comparison after the
  // overwrite depends on.
  r.settings.titleTicked = r.settings.notesTicked = false;
  ASSERT_EQ(SaveRecordingToFile(r, host_), SaveResult::Saved);
  const fs::path out = dir_ / "new" / "deeper" / "Take.wav";
  ASSERT_TRUE(fs::is_regular_file(out));
  EXPECT_TRUE(questions_.empty());

  // Cancel leaves the old file byte for byte.
  vocamo::test::WriteFile(out, std::vector<uint8_t>(1000, 0x5A));
  // A new file under the common umask of 022 would get 0640 only if the old bits were carried
  // over; otherwise it would be 0644.
  fs::permissions(out, fs::perms(0640));
  answerYes_ = false;
  EXPECT_EQ(SaveRecordingToFile(r, host_), SaveResult::Cancelled);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "Recording already exists:\r\n" + out.string() + "\r\nOverwrite?");
  EXPECT_EQ(ReadFile(out), std::vector<uint8_t>(1000, 0x5A));

  // Yes replaces it with the new file, which keeps the old one's permission bits and, where the
  // test may give the old file away, its owner.
  const bool mayChown = geteuid() == 0;
  if (mayChown) {
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
  }
  answerYes_ = true;
  EXPECT_EQ(SaveRecordingToFile(r, host_), SaveResult::Saved);
  // The old content was 1000 bytes and the recording has 176444, so the size shows that the new
  // file is in place.
  EXPECT_EQ(ReadFile(out).size(), fs::file_size(recording_));
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms(0640));
  struct stat st{};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  if (mayChown) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  ExpectNoStagingFolder(out.parent_path());
}

TEST_F(SaveRecordingTest, OggEncoderOutputGetsVorbisComments) {
  VOCAMO_REQUIRE_TOOLS("oggenc");
  SaveRequest r = Request(OutputFormat::Encoder, "Vorbis");
  r.settings.encoderExtension = ".ogg";
  // With -r oggenc takes raw samples, so it needs depth, channels and rate too, filled in from the
  // same placeholders as for flac.
  r.settings.encoderCommandLine = u"oggenc -Q -r -B {b} -C {c} -R {s} -o \"{o}\" -";
  r.settings.tdrc = true;
  ASSERT_EQ(SaveRecordingToFile(r, host_), SaveResult::Saved) << (errors_.empty() ? "" : errors_[0]);
  const fs::path out = music_ + "Vorbis.ogg";
  const auto tags = Mutagen(out);
  EXPECT_EQ(tags.at("TITLE"), U8(r.settings.title));
  EXPECT_EQ(tags.at("COMMENT"), U8(r.settings.notes));
  EXPECT_EQ(tags.at("RECORDINGDATE"), "2026-01-05T09:00:00");
  EXPECT_FALSE(HasID3v2(out));
  // The class that reads Opus tags must also read those of an Ogg Vorbis file.
  vocamo::ogg::TOpusTag own;
  ASSERT_EQ(own.LoadFromFile(out), 0);
  EXPECT_EQ(own.ReadFrameByNameAsText(u"TITLE"), r.settings.title);
}

TEST_F(SaveRecordingTest, EncodeWMAAndDecodeToWAVRoutines) {
  // Counts the progress window's calls: one show and one matching hide are expected per successful
  // routine, so two of each after encoding and decoding. The failing calls at the end come after
  // this check.
  int shown = 0, hidden = 0;
  host_.progress.show = [&](const std::string&) { ++shown; };
  host_.progress.hide = [&] { ++hidden; };
  const fs::path wma = dir_ / "routine.wma";
  ASSERT_TRUE(EncodeWMA(recording_, wma, 1, u"Notes here", u"Title here", 44100, false, "Select...", host_.progress));
  EXPECT_EQ(status_.rfind("Encoding WMA... ", 0), 0u) << status_;
  vocamo::wma::TWMATag tag;
  ASSERT_EQ(tag.LoadFromFile(wma), 0);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"Title"), u"Title here");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"Description"), u"Notes here");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"WM/EncodedBy"), u"Orvanta's Vocamo");
  // No date is passed to EncodeWMA, so the test only asks that some year was written.
  EXPECT_FALSE(tag.ReadFrameByNameAsText(u"WM/Year").empty());
  const auto p = vocamo::test::ProbeAudio(wma);
  EXPECT_EQ(p.codec, "wmav2");
  EXPECT_EQ(p.rate, 44100);

  // The WMA decoded back to a 16-bit PCM WAV.
  const fs::path wav = dir_ / "decoded.wav";
  ASSERT_TRUE(DecodeToWAV(wma, wav, host_.progress));
  const auto d = vocamo::test::ProbeAudio(wav);
  EXPECT_EQ(d.codec, "pcm_s16le");
  EXPECT_EQ(d.channels, 1);
  // Encoding and decoding may each shift the length by one WMA block of 2048 samples, together
  // about 93 ms.
  EXPECT_NEAR(d.duration, 2.0, 2 * 2048.0 / 44100);
  EXPECT_EQ(shown, hidden);
  EXPECT_EQ(shown, 2);

  // A source that cannot be opened gives false and no output.
  EXPECT_FALSE(DecodeToWAV(dir_ / "missing.wav", dir_ / "none.wav", host_.progress));
  EXPECT_FALSE(EncodeMP3(dir_ / "missing.wav", dir_ / "none.mp3", 128, false, host_.progress));
  EXPECT_FALSE(fs::exists(dir_ / "none.wav"));
  EXPECT_FALSE(fs::exists(dir_ / "none.mp3"));
}

// The recording's own path is the target and already ends in .wav, so source and output are one
// file. The refusal must come before anything is written, which the byte comparison proves.
TEST_F(SaveRecordingTest, SavingOverTheRecordingItselfIsRefused) {
  SaveRequest r = Request(OutputFormat::WAV, recording_.string());
  const auto before = ReadFile(recording_);
  EXPECT_EQ(SaveRecordingToFile(r, host_), SaveResult::Failed);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Error: it's not possible to save a file over itself." + recording_.string());
  EXPECT_EQ(ReadFile(recording_), before);
}

// Each failure: a clear message, the old file at the name untouched, nothing left behind and
// the recording still there.
class SaveFailures : public SaveRecordingTest {
 protected:
  // Puts an old file at the target where it can, runs the save and checks what is left. It expects
  // exactly one error, so a test that calls it twice must clear errors_ in between. The message is
  // compared only as a prefix.
  void ExpectFailedSave(SaveRequest r, const fs::path& out, const std::string& message) {
    const std::vector<uint8_t> old(4000, 0x33);
    std::error_code ec;
    // /proc/self is a directory but takes no new files, so it is excluded by name. The error code
    // keeps a path below a regular file from throwing.
    const bool canWriteOld = fs::is_directory(out.parent_path(), ec) && out.string().rfind("/proc/", 0) != 0;
    if (canWriteOld) vocamo::test::WriteFile(out, old);
    const auto recording = ReadFile(recording_);
    EXPECT_EQ(SaveRecordingToFile(r, host_), SaveResult::Failed);
    // A failed ASSERT leaves only this helper, so callers still reach the lines that restore PATH
    // or the file size limit.
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].rfind(message, 0), 0u) << errors_[0];
    EXPECT_EQ(status_, "Ready.");
    if (canWriteOld) {
      EXPECT_EQ(ReadFile(out), old);
      ExpectNoStagingFolder(out.parent_path());
    }
    EXPECT_EQ(ReadFile(recording_), recording);
  }
};

TEST_F(SaveFailures, EncoderThatFails) {
  SaveRequest r = Request(OutputFormat::Encoder, (dir_ / "out.flac").string());
  // The false command does nothing but exit with code 1.
  r.settings.encoderCommandLine = u"false";
  ExpectFailedSave(r, dir_ / "out.flac", "Error while saving audio to file:\r\n" + (dir_ / "out.flac").string());
}

TEST_F(SaveFailures, MissingFlacProgram) {
  SaveRequest r = Request(OutputFormat::Encoder, (dir_ / "out.flac").string());
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string path = getenv("PATH");
  // The test's folder holds no programs, so flac cannot be found through PATH during the save.
  setenv("PATH", dir_.Path().c_str(), 1);
  ExpectFailedSave(r, dir_ / "out.flac", "Error while saving audio to file:\r\n");
  setenv("PATH", path.c_str(), 1);
}

TEST_F(SaveFailures, FolderThatCannotBeWritten) {
  // A folder below a regular file cannot be made, whoever runs the test.
  vocamo::test::WriteFile(dir_ / "plain", {1});
  SaveRequest r = Request(OutputFormat::MP3, (dir_ / "plain" / "sub" / "x.mp3").string());
  ExpectFailedSave(r, dir_ / "plain" / "sub" / "x.mp3", "Error while saving audio to file:\r\n");
  // A read-only file system (proc) refuses the private folder next to the target.
  SaveRequest p = Request(OutputFormat::WAV, "/proc/self/vocamo-test.wav");
  errors_.clear();
  ExpectFailedSave(p, "/proc/self/vocamo-test.wav", "Error while saving audio to file:\r\n");
}

TEST_F(SaveFailures, FullDiskInTheLibraryConversion) {
  SaveRequest r = Request(OutputFormat::WAV, (dir_ / "big.wav").string());
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the file size limit raises SIGXFSZ, which ends the process by default. When it is
  // ignored, the write fails with an error the save can report.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // The limit lies between the old file's 4000 bytes, which must still be written, and the
  // recording's 176444, which must not fit. Only the soft limit is lowered, so it can be raised
  // again without privileges.
  small.rlim_cur = 50000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ExpectFailedSave(r, dir_ / "big.wav", "Error while saving audio to file:\r\n");
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
}

TEST_F(SaveFailures, FullDiskInAnEncoder) {
  for (OutputFormat format : {OutputFormat::MP3, OutputFormat::Opus}) {
    errors_.clear();
    SaveRequest r = Request(format, (dir_ / "enc").string());
    BASSX_Test_FailNextFileWrite();
    // The request's name has no extension, so the file to watch is the one the format adds:
    // enc.mp3 or enc.opus.
    const std::string ext = format == OutputFormat::MP3 ? ".mp3" : ".opus";
    ExpectFailedSave(r, dir_ / ("enc" + ext), "Error while saving audio to file:\r\n");
  }
}

TEST_F(SaveFailures, TagsRefusedByTheEncodersContainer) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg");
    SaveRequest r = Request(OutputFormat::Encoder, (dir_ / "out.m4a").string());
  r.settings.encoderExtension = ".m4a";
  // The encoder itself has to succeed, since the expected message is about the tags and not the
  // audio. The -f mp4 sets the container whatever the output file is called.
  r.settings.encoderCommandLine = u"ffmpeg -v error -f s16le -ar {s} -ac {c} -i - -c:a aac -f mp4 \"{o}\"";
  ExpectFailedSave(r, dir_ / "out.m4a", "Error while saving ID3v2 tags to file:\r\n" + (dir_ / "out.m4a").string() +
                                            "\r\nError code: 7");
}

}  // namespace
