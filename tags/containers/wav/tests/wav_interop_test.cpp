// What other readers make of the files our saves write: ffprobe, exiftool, mediainfo and
// libsndfile's metadata tool, the decoded audio, the ID3 library's "id3 " chunk, and the audio
// layer's RIFF tags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "riff_fixture.h"
#include "test_support.h"
#include "vocamo/bass.h"
#include "vocamo/id3v2.h"
#include "vocamo/wav_tag.h"

namespace vocamo::wav {
namespace {

namespace fs = std::filesystem;

// Makes WAV files with ffmpeg and sox, or copies them from a corpus, saves tags into them through
// TWAVTag and checks the result with programs that share no code with it. The usual path is to
// note the decoded audio and duration, load, edit, save, and then ask the tools and a fresh
// TWAVTag what the file holds. The noting has to come before the save, since the save replaces the
// file in place. Tool fails the test on a non-zero exit code but still returns the output, so the
// checks after it run as well.
std::string Tool(const std::vector<std::string>& argv) {
  auto r = vocamo::test::Run(argv);
  EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.errors;
  return r.output;
}

// The output is headerless signed 16-bit little-endian samples on standard output. Two files with
// the same audio therefore give equal strings, wherever their chunks stand.
std::string Pcm(const fs::path& f) { return Tool({"ffmpeg", "-v", "error", "-i", f.string(), "-f", "s16le", "-"}); }
// csv=p=0 drops the section name, which leaves the bare number. Callers compare it as text, so a
// change in the last printed digit counts.
std::string Duration(const fs::path& f) {
  return Tool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", f.string()});
}
std::string FfprobeTags(const fs::path& f) {
  return Tool({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", f.string()});
}
// The first search text includes exiftool's column padding and matches only that exact layout. The
// absence of "Warning" is required separately, and -a keeps repeated warnings from being folded
// into one.
bool ExiftoolValid(const fs::path& f) {
  std::string out = Tool({"exiftool", "-validate", "-warning", "-a", f.string()});
  return out.find("Validate                        : OK") != std::string::npos && out.find("Warning") == std::string::npos;
}

// The top-level chunk identifiers (LIST with its type) and whether the sizes add up.
std::vector<std::string> Layout(const fs::path& f, bool& sizesRight) {
  auto bytes = vocamo::test::ReadFile(f);
  std::vector<std::string> ids;
  const bool rf64 = std::memcmp(bytes.data(), "RF64", 4) == 0;
  // In RF64 the "ds64" body starts at 20, behind the 12-byte form header and its own 8-byte chunk
  // header. The 64-bit form size is at 20 and the data size at 28.
  const uint64_t dataSize = rf64 ? vocamo::bytes::GetLE64(&bytes[28]) : 0;
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    std::string id(bytes.begin() + long(pos), bytes.begin() + long(pos) + 4);
    uint64_t size = vocamo::bytes::GetLE32(&bytes[pos + 4]);
    if (id == "LIST") id += "/" + std::string(bytes.begin() + long(pos) + 8, bytes.begin() + long(pos) + 12);
    // 0xFFFFFFFF in an RF64 data chunk says that the real size is in "ds64". Without the swap the
    // walk would jump about 4 GiB and miss the chunks behind the audio.
    if (rf64 && id == "data" && size == 0xFFFFFFFF) size = dataSize;
    ids.push_back(id);
    // Chunks start at even offsets: a body of 5 bytes moves the walk by 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1);
  }
  // The walk must end exactly at the end of the file, so a last odd chunk without its pad
  // overshoots by one and counts as wrong. The form size leaves out its own 8 bytes.
  sizesRight = pos == bytes.size() && (rf64 ? vocamo::bytes::GetLE64(&bytes[20]) == bytes.size() - 8
                                            : vocamo::bytes::GetLE32(&bytes[4]) == bytes.size() - 8);
  return ids;
}

// Shared ground of these tests: the working files are made in dir_, and no test body runs unless
// all six tools are found.
class WavInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"ffmpeg", "ffprobe", "exiftool", "mediainfo", "sndfile-metadata-get", "sox"})
      if (!vocamo::test::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
  }
  // The extra arguments go behind the common ones and before the file name, because ffmpeg applies
  // output options to the file that follows them. The result is two seconds of stereo at 44100 Hz
  // with a title and an artist.
  fs::path Make(const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100",
                                     "-ac", "2", "-metadata", "title=Old title", "-metadata", "artist=Speaker"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back((dir_ / name).string());
    EXPECT_EQ(vocamo::test::Run(argv).exitCode, 0);
    return dir_ / name;
  }
  vocamo::test::TempDir dir_;
};

TEST_F(WavInterop, SavedWavReadsEverywhere) {
  fs::path f = Make("take.wav", {"-write_bext", "1", "-metadata", "description=Old description"});
  // An ID3v2 tag in its "id3 " chunk, written by our own ID3 library, must survive.
  {
    id3::TID3v2Tag id3Tag;
    id3Tag.SetUnicodeText(u"TIT2", u"ID3 title");
    ASSERT_EQ(id3Tag.SaveToFile(f), 0);
  }
  // Taken after the ID3 tag went in and before the WAV save, so a later difference can come only
  // from the WAV save.
  const std::string pcm = Pcm(f), duration = Duration(f);
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(f), kWAVOk);
  EXPECT_EQ(tag.BEXT.Description(), u"Old description");
  // INAM replaces the title ffmpeg wrote and ICMT is new. The artist is not touched and must still
  // read "Speaker" afterwards.
  tag.SetTextFrameText(u"INAM", u"New title");
  tag.SetTextFrameText(u"ICMT", u"Notes of the meeting");
  tag.BEXT.SetDescription(u"New description");
  tag.BEXT.SetOriginator(u"Vocamo");
  tag.BEXT.SetCodingHistory(u"A=PCM,F=44100,W=16,M=stereo\r\n");
  ASSERT_EQ(tag.SaveToFile(f), kWAVOk);

  bool sizesRight = false;
  auto layout = Layout(f, sizesRight);
  EXPECT_TRUE(sizesRight);
  ASSERT_GE(layout.size(), 4u);
  // The tag chunks stand in front of "fmt ". The size check above keeps begin() + 3 within the
  // vector.
  EXPECT_EQ(std::vector<std::string>(layout.begin(), layout.begin() + 3), (std::vector<std::string>{"LIST/INFO", "bext", "fmt "}));
  EXPECT_EQ(std::count(layout.begin(), layout.end(), "LIST/INFO"), 1);
  EXPECT_EQ(std::count(layout.begin(), layout.end(), "bext"), 1);
  EXPECT_EQ(std::count(layout.begin(), layout.end(), "id3 "), 1);

  EXPECT_TRUE(ExiftoolValid(f));
  // -s3 prints bare values, one a line, in the order asked for. The CR and LF that end the coding
  // history come out as two dots.
  EXPECT_EQ(Tool({"exiftool", "-s3", "-RIFF:Description", "-RIFF:Originator", "-RIFF:CodingHistory", f.string()}),
            "New description\nVocamo\nA=PCM,F=44100,W=16,M=stereo..\n");
  std::string tags = FfprobeTags(f);
  EXPECT_NE(tags.find("\"title\": \"New title\""), std::string::npos) << tags;
  EXPECT_NE(tags.find("\"artist\": \"Speaker\""), std::string::npos) << tags;
  // The file has both an ICMT item and a bext description. ffprobe is expected to give the
  // description as the comment, while mediainfo below gives ICMT.
  EXPECT_NE(tags.find("\"comment\": \"New description\""), std::string::npos) << tags;
  EXPECT_EQ(Tool({"mediainfo", "--Inform=General;%Title%|%Comment%", f.string()}), "New title|Notes of the meeting\n");
  std::string sndfile = Tool({"sndfile-metadata-get", "--str-title", "--bext-description", "--bext-originator", "--bext-coding-hist", f.string()});
  EXPECT_NE(sndfile.find("Name                   : New title"), std::string::npos) << sndfile;
  EXPECT_NE(sndfile.find("Description            : New description"), std::string::npos) << sndfile;
  EXPECT_NE(sndfile.find("Originator             : Vocamo"), std::string::npos) << sndfile;
  EXPECT_NE(sndfile.find("A=PCM,F=44100,W=16,M=stereo"), std::string::npos) << sndfile;
  EXPECT_EQ(Pcm(f), pcm);
  EXPECT_EQ(Duration(f), duration);

  id3::TID3v2Tag id3Tag;
  ASSERT_EQ(id3Tag.LoadFromFile(f), 0);
  EXPECT_EQ(id3Tag.GetUnicodeText(u"TIT2"), u"ID3 title");

  // The second save of the same tags changes nothing.
  auto once = vocamo::test::ReadFile(f);
  // A plain load and save must reproduce the file bit for bit, so padding cannot grow and chunks
  // cannot move or double from save to save.
  TWAVTag again;
  ASSERT_EQ(again.LoadFromFile(f), kWAVOk);
  ASSERT_EQ(again.SaveToFile(f), kWAVOk);
  EXPECT_EQ(vocamo::test::ReadFile(f), once);
}

TEST_F(WavInterop, SavedRF64AndSoxFiles) {
  fs::path rf64 = Make("take.rf64.wav", {"-rf64", "always", "-write_bext", "1"});
  fs::path sox = dir_ / "sox.wav";
  // In 8-bit mono a sample is one byte, so the audio can have an odd size and need a pad. The
  // 16-bit stereo file has 4 bytes a frame and is always even.
  ASSERT_EQ(vocamo::test::Run({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "8", sox.string(), "synth", "0.3331", "sine", "300"}).exitCode, 0);
  for (const fs::path& f : {rf64, sox}) {
    SCOPED_TRACE(f.filename().string());
    const std::string pcm = Pcm(f), duration = Duration(f);
    TWAVTag tag;
    ASSERT_EQ(tag.LoadFromFile(f), kWAVOk);
    tag.SetTextFrameText(u"INAM", u"Saved title");
    // No cart version is set here. The "0101" read back below is filled in by the save.
    tag.CART.SetTitle(u"Cart title");
    ASSERT_EQ(tag.SaveToFile(f), kWAVOk);
    bool sizesRight = false;
    auto layout = Layout(f, sizesRight);
    EXPECT_TRUE(sizesRight);
    EXPECT_EQ(std::count(layout.begin(), layout.end(), "LIST/INFO"), 1);
    EXPECT_EQ(std::count(layout.begin(), layout.end(), "cart"), 1);
    // exiftool warns about every RF64 size field, so only RIFF is judged by it.
    if (f == sox) {
      EXPECT_TRUE(ExiftoolValid(f));
    }
    EXPECT_NE(FfprobeTags(f).find("\"title\": \"Saved title\""), std::string::npos);
    EXPECT_EQ(Pcm(f), pcm);
    EXPECT_EQ(Duration(f), duration);
    TWAVTag back;
    ASSERT_EQ(back.LoadFromFile(f), kWAVOk);
    EXPECT_EQ(back.CART.Title(), u"Cart title");
    EXPECT_EQ(back.CART.Version(), u"0101");
  }
}

TEST_F(WavInterop, Latin1AndUtf8Texts) {
  fs::path f = Make("texts.wav", {});
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(f), kWAVOk);
  tag.SetTextFrameText(u"INAM", u"Café crème");  // fits ISO-8859-1: single bytes
  tag.SetTextFrameText(u"IART", u"Ωmega €");     // does not: UTF-8
  ASSERT_EQ(tag.SaveToFile(f), kWAVOk);
  auto bytes = vocamo::test::ReadFile(f);
  // The closing zero is part of the search, so the terminator is checked too. As UTF-8 the é would
  // be C3 A9 and this search would fail.
  const std::vector<uint8_t> latin1 = {'C', 'a', 'f', 0xE9, ' ', 'c', 'r', 0xE8, 'm', 'e', 0};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), latin1.begin(), latin1.end()), bytes.end());
  // exiftool takes RIFF text as Latin-1 unless told otherwise.
  EXPECT_EQ(Tool({"exiftool", "-s3", "-charset", "RIFF=UTF8", "-RIFF:Artist", f.string()}), "Ωmega €\n");
  EXPECT_EQ(Tool({"exiftool", "-s3", "-RIFF:Title", f.string()}), "Café crème\n");
  TWAVTag back;
  ASSERT_EQ(back.LoadFromFile(f), kWAVOk);
  // Nothing in the file names the encoding. E9 followed by a blank is not valid UTF-8, so the
  // title is read as Latin-1, while the artist's bytes are valid UTF-8.
  EXPECT_EQ(back.ReadFrameByNameAsText(u"INAM"), u"Café crème");
  EXPECT_EQ(back.ReadFrameByNameAsText(u"IART"), u"Ωmega €");
}

// Real-world files of peer libraries' tests: a save keeps the decoded audio, or refuses and
// leaves the file as it was.
TEST_F(WavInterop, CorpusFilesSurviveASave) {
  fs::path corpus = vocamo::test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus on this machine";
  int saved = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".wav" && ext != ".WAV")) continue;
    SCOPED_TRACE(entry.path().string());
    fs::path f = dir_ / "corpus.wav";
    // Work is done on a copy, so the corpus stays as it is. One name serves all files, hence the
    // overwriting.
    fs::copy_file(entry.path(), f, fs::copy_options::overwrite_existing);
    const auto before = vocamo::test::ReadFile(f);
    // Run instead of Tool, because ffmpeg may reject some of these files and that alone is no
    // failure. What it manages to decode must still be the same after the save.
    const std::string pcm = vocamo::test::Run({"ffmpeg", "-v", "error", "-i", f.string(), "-f", "s16le", "-"}).output;
    TWAVTag tag;
    // The load result is not checked: a file that fails to load still goes to the save, which has
    // to accept or refuse it.
    tag.LoadFromFile(f);
    tag.SetTextFrameText(u"INAM", u"Corpus title");
    const int result = tag.SaveToFile(f);
    if (result != kWAVOk) {
      EXPECT_EQ(vocamo::test::ReadFile(f), before);
      continue;
    }
    ++saved;
    EXPECT_EQ(vocamo::test::Run({"ffmpeg", "-v", "error", "-i", f.string(), "-f", "s16le", "-"}).output, pcm);
    TWAVTag back;
    back.LoadFromFile(f);
    EXPECT_EQ(back.ReadFrameByNameAsText(u"INAM"), u"Corpus title");
  }
  // If every save were refused, the loop would pass without comparing any audio.
  EXPECT_GT(saved, 0);
}

// The audio layer's RIFF tags (BASS_TAG_RIFF_BEXT, BASS_TAG_RIFF_CART) give the records as
// this class writes them.
TEST_F(WavInterop, AudioLayerReadsTheRecords) {
  fs::path f = Make("cart.wav", {});
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(f), kWAVOk);
  tag.CART.SetTitle(u"Spot one");
  tag.CART.SetArtist(u"Announcer");
  tag.CART.SetCutID(u"CUT-0042");
  tag.CART.SetStartDate(u"2026-12-27");
  tag.CART.SetStartTime(u"06:00:00");
  tag.CART.SetProducerAppID(u"Vocamo");
  tag.CART.SetURL(u"https://example.org/spot");
  tag.CART.SetLevelReference(32768);
  // Slots 0 and 7 are the first and last of the eight, so a shift at either end of the table would
  // show.
  tag.CART.SetPostTimer(0, TCART_TIMER{u"SEGs", 44100});
  tag.CART.SetPostTimer(7, TCART_TIMER{u"EOD ", 88200});
  tag.CART.SetTagText(u"Free cart text");
  tag.BEXT.SetDescription(u"Broadcast take");
  // 2^33 + 5 does not fit 32 bits; a reader or writer that lost the upper half would give 5.
  tag.BEXT.SetTimeReference((uint64_t(1) << 33) + 5);
  ASSERT_EQ(tag.SaveToFile(f), kWAVOk);

  // Device 0 is BASS's "no sound" device, so the test needs no audio hardware. The decode flag
  // below likewise opens the stream without playing it.
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  HSTREAM h = BASS_StreamCreateFile(FALSE, f.c_str(), 0, 0, BASS_STREAM_DECODE);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  const char* cart = BASS_ChannelGetTags(h, BASS_TAG_RIFF_CART);
  ASSERT_NE(cart, nullptr);
  // The comparison is with the object after its save, which by then includes the version the save
  // filled in.
  EXPECT_EQ(std::memcmp(cart, tag.CART.CARTChunk.data(), kCARTRecordSize), 0);
  // The free text follows the fixed record directly, and the string ends at its zero byte.
  EXPECT_EQ(std::string(cart + kCARTRecordSize), "Free cart text");
  const char* bext = BASS_ChannelGetTags(h, BASS_TAG_RIFF_BEXT);
  ASSERT_NE(bext, nullptr);
  EXPECT_EQ(std::memcmp(bext, tag.BEXT.BEXTChunk.data(), kBEXTRecordSize), 0);
  BASS_StreamFree(h);
  BASS_Free();
}

}  // namespace
}  // namespace vocamo::wav
