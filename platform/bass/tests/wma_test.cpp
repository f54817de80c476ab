// The WMA encoder: files checked with FFmpeg, mutagen and our own ASF header reader.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "vocamo/bass.h"
#include "test_support.h"
#include "vocamo/asf.h"
#include "vocamo/stream.h"

using namespace vocamo::test;
namespace fs = std::filesystem;

namespace {

// The recording library's fifteen attributes, in its order.
const std::vector<std::pair<std::u16string, std::u16string>> kTags = {
    {u"WM/EncodedBy", u"Vocamo"},       {u"WM/Genre", u"Speech"},          {u"Author", u"Ann Ö. Example"},
    {u"Title", u"Minutes – 3 May"},     {u"WM/AlbumTitle", u"Board"},      {u"WM/Composer", u"Nobody"},
    {u"WM/URL", u"https://example.org"}, {u"WM/TrackNumber", u"7"},       {u"WM/Year", u"2026"},
    {u"Copyright", u"(c) Orvanta"},     {u"Description", u"First take"},  {u"WM/Lyrics", u"la la"},
    {u"Rating", u"5"},                  {u"WM/PromotionURL", u"https://example.org/p"},
    {u"WM/AlbumCoverURL", u"https://example.org/c.jpg"}};

// Interleaved samples: i / chans is an integer division, so the channels of a frame get the same
// value. 44100 Hz, 2 channels and 2.0 seconds give 88200 frames, 176400 samples.
std::vector<int16_t> Tone(DWORD rate, DWORD chans, double seconds) {
  std::vector<int16_t> out(size_t(rate * seconds) * chans);
  for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(9000 * std::sin(2 * M_PI * 440 * double(i / chans) / rate));
  return out;
}

// Points TMPDIR into the test's folder for the encoder's own temporary file, and back after.
class TempFolderInside {
 public:
  // The old value is copied into a string before setenv, since the pointer from getenv need not
  // survive the change.
  explicit TempFolderInside(const fs::path& dir) {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TempFolderInside() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  // Tells an unset TMPDIR from an empty one, so that the destructor removes the variable instead
  // of setting it to an empty string.
  bool had_ = false;
  std::string old_;
};

// The nw=1 option drops the section wrappers, which leaves plain key=value lines that the tests
// can search for.
std::string Probe(const fs::path& file, const std::string& entries) {
  return vocamo::test::Run({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", file.string()}).output;
}

}  // namespace

TEST(BassWmaEncoder, TagsComeBackExactlyOnce) {
  TempDir dir;
  // Declared after dir, so it is destroyed first and TMPDIR no longer names the folder when dir
  // goes away.
  const TempFolderInside privateFolder(dir.Path());
  const fs::path file = dir / "take.wma";
  const std::u16string name = file.u16string();
  DWORD enc = BASS_WMA_EncodeOpenFile(44100, 2, BASS_UNICODE, 90, name.c_str());
  ASSERT_NE(enc, 0u) << BASS_ErrorGetCode();
  for (const auto& [tag, value] : kTags) ASSERT_TRUE(BASS_WMA_EncodeSetTag(enc, tag.c_str(), value.c_str(), BASS_WMA_TAG_UNICODE));
  // The same call without BASS_WMA_TAG_UNICODE is refused, and the title set above must survive it
  // unchanged.
  EXPECT_FALSE(BASS_WMA_EncodeSetTag(enc, u"Title", u"x", 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  const auto samples = Tone(44100, 2, 2.0);
  // The odd step of 8821 samples (17642 bytes) ends in the middle of a stereo frame, so the
  // encoder has to carry half a frame over to the next write. The 176400 samples take 20 writes,
  // the last one of 8801 samples.
  for (size_t at = 0; at < samples.size(); at += 4410 * 2 + 1)
    ASSERT_TRUE(BASS_WMA_EncodeWrite(enc, samples.data() + at, DWORD(std::min<size_t>(4410 * 2 + 1, samples.size() - at) * 2)));
  // Once samples have been written, tags are no longer accepted; all of them have to be set
  // between opening and the first write.
  EXPECT_FALSE(BASS_WMA_EncodeSetTag(enc, u"WM/Mood", u"late", BASS_WMA_TAG_UNICODE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
  ASSERT_TRUE(BASS_WMA_EncodeClose(enc));
  // The first close ends the handle, so a second one reports a bad handle.
  EXPECT_FALSE(BASS_WMA_EncodeClose(enc));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  // No temporary file is left beside the target or in the private folder.
  size_t entries = 0;
  // Adds one for each regular file at any depth; take.wma alone makes the expected 1.
  for (const auto& e : fs::recursive_directory_iterator(dir.Path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);

  // Our own reader: the five strings in the Content Description, the rest once each.
  auto stream = vocamo::FileStream::Open(file, vocamo::FileStream::Mode::Read);
  ASSERT_TRUE(stream);
  int32_t result = 0;
  auto header = vocamo::asf::AsfHeader::Read(*stream, result);
  ASSERT_TRUE(header) << result;
  ASSERT_TRUE(header->contentDescription);
  EXPECT_EQ(header->contentDescription->title, u"Minutes – 3 May");
  EXPECT_EQ(header->contentDescription->author, u"Ann Ö. Example");
  EXPECT_EQ(header->contentDescription->copyright, u"(c) Orvanta");
  EXPECT_EQ(header->contentDescription->description, u"First take");
  EXPECT_EQ(header->contentDescription->rating, u"5");
  ASSERT_TRUE(header->extendedContent);
  // Counts each name in the extended list, where a tag written twice would show as 2.
  std::map<std::u16string, int> seen;
  for (const auto& d : *header->extendedContent) ++seen[d.name];
  for (const auto& [tag, value] : kTags) {
    // These five were checked in the Content Description above and must not appear here as well.
    if (tag == u"Title" || tag == u"Author" || tag == u"Copyright" || tag == u"Description" || tag == u"Rating") continue;
    EXPECT_EQ(seen[tag], 1) << std::string(tag.begin(), tag.end());
  }
  // 15 tags less the 5 leave 10 names. The lookup seen[tag] above adds a missing name with count
  // 0, so this check is the one that catches names nobody set.
  EXPECT_EQ(seen.size(), kTags.size() - 5);

  // Independent readers.
  if (HaveTool("ffprobe")) {
    const std::string info = Probe(file, "stream=codec_name,sample_rate,channels:format=duration");
    EXPECT_NE(info.find("codec_name=wmav2"), std::string::npos) << info;
    EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
    const auto at = info.find("duration=");
    ASSERT_NE(at, std::string::npos);
    // Skips the 9 characters of "duration="; stod then stops at the end of the line. The tolerance
    // leaves room for a length that is not exactly that of the input.
    EXPECT_NEAR(std::stod(info.substr(at + 9)), 2.0, 0.1) << info;
  }
  if (vocamo::test::Run({kPython, "-c", "import mutagen"}).exitCode == 0) {
    // Prints a line per key with its name, its number of values and the first value, such as
    // "WM/Year 1 2026".
    const auto r = vocamo::test::Run({kPython, "-c",
                                      "import sys, mutagen.asf\n"
                                      "t = mutagen.asf.ASF(sys.argv[1]).tags\n"
                                      "for k in sorted(t.keys()): print(k, len(t[k]), t[k][0])",
                                      file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    for (const auto& [tag, value] : kTags) {
      std::string line;
      // The tag names are plain ASCII, so narrowing each character loses nothing.
      for (char16_t c : tag) line += char(c);
      // The 1 between spaces is the value count, so a tag stored twice fails here.
      EXPECT_NE(r.output.find(line + " 1 "), std::string::npos) << line << "\n" << r.output;
    }
    // One line per key, so a count of 15 rules out extra attributes; this holds because no value
    // contains a line break.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), long(kTags.size())) << r.output;
  }
}

TEST(BassWmaEncoder, RatesQualitiesAndRefusals) {
  VOCAMO_REQUIRE_TOOLS("ffprobe");
  TempDir dir;
  const TempFolderInside privateFolder(dir.Path());
  // The bit rate asked for need not be one on offer: 130000 comes out as 128000. The value 100 is
  // not taken as bits per second but as a quality, and gives 320000.
  struct Case {
    DWORD flags, bitrate;
    const char* expected;  // ffprobe's stream bit rate
  } cases[] = {{0, 128000, "bit_rate=128000"}, {BASS_WMA_ENCODE_PRO, 128000, "bit_rate=128000"},
               {BASS_SAMPLE_FLOAT, 130000, "bit_rate=128000"}, {0, 100, "bit_rate=320000"}};
  for (const Case& c : cases) {
    // Each case writes over the same file, so the encoder has to be closed before the file is
    // probed.
    const fs::path file = dir / "rate.wma";
    const std::u16string name = file.u16string();
    DWORD enc = BASS_WMA_EncodeOpenFile(44100, 2, BASS_UNICODE | c.flags, c.bitrate, name.c_str());
    ASSERT_NE(enc, 0u);
    const auto samples = Tone(44100, 2, 0.5);
    if (c.flags & BASS_SAMPLE_FLOAT) {
      std::vector<float> f(samples.size());
      // Scales to the float range of -1 to 1; the peak of 9000 becomes about 0.27. The length
      // passed below is in bytes, 4 per sample here and 2 in the other branch.
      for (size_t i = 0; i < f.size(); ++i) f[i] = float(samples[i]) / 32768.0f;
      ASSERT_TRUE(BASS_WMA_EncodeWrite(enc, f.data(), DWORD(f.size() * 4)));
    } else {
      ASSERT_TRUE(BASS_WMA_EncodeWrite(enc, samples.data(), DWORD(samples.size() * 2)));
    }
    ASSERT_TRUE(BASS_WMA_EncodeClose(enc));
    const std::string info = Probe(file, "stream=codec_name,bit_rate");
    EXPECT_NE(info.find("codec_name=wmav2"), std::string::npos) << info;
    EXPECT_NE(info.find(c.expected), std::string::npos) << info;
  }

  const std::u16string name = (dir / "refused.wma").u16string();
  // One pair has too high a rate, the other too many channels. Opening and both rate queries have
  // to agree in refusing them.
  for (auto [freq, chans] : {std::pair<DWORD, DWORD>{96000, 2}, {44100, 3}}) {
    EXPECT_EQ(BASS_WMA_EncodeOpenFile(freq, chans, BASS_UNICODE, 128000, name.c_str()), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
    EXPECT_EQ(BASS_WMA_EncodeGetRates(freq, chans, 0), nullptr);
    EXPECT_EQ(BASS_WMA_EncodeGetRates(freq, chans, BASS_WMA_VBR), nullptr);
  }
  EXPECT_FALSE(BASS_WMA_EncodeWrite(0, "ab", 2));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(BASS_WMA_EncodeOpenFile(44100, 2, BASS_UNICODE, 128000, u"/nonexistent-folder/x.wma"), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);

  // The list ends with a zero, which the loops below rely on; an unsupported format gives a null
  // pointer instead, as checked above.
  const DWORD* cbr = BASS_WMA_EncodeGetRates(44100, 2, 0);
  ASSERT_NE(cbr, nullptr);
  std::vector<DWORD> rates;
  for (const DWORD* r = cbr; *r; ++r) rates.push_back(*r);
  ASSERT_FALSE(rates.empty());
  // Sorted when read backwards means that the list runs from the highest rate to the lowest.
  EXPECT_TRUE(std::is_sorted(rates.rbegin(), rates.rend()));
  EXPECT_NE(std::find(rates.begin(), rates.end(), 128000u), rates.end());
  for (DWORD r : rates) EXPECT_GE(r, 24000u);
  // Never above the PCM bit rate: 8000 Hz mono is 128000 bit/s.
  const DWORD* low = BASS_WMA_EncodeGetRates(8000, 1, 0);
  // A null list is accepted here: the format may have no rates, but any it has must keep to the
  // limit.
  if (low) {
    for (const DWORD* r = low; *r; ++r) EXPECT_LE(*r, 128000u);
  }
  const DWORD* vbr = BASS_WMA_EncodeGetRates(44100, 2, BASS_WMA_VBR);
  ASSERT_NE(vbr, nullptr);
  std::vector<DWORD> qualities;
  for (const DWORD* r = vbr; *r; ++r) qualities.push_back(*r);
  // Both the values and their order are fixed, best quality first.
  EXPECT_EQ(qualities, (std::vector<DWORD>{100, 90, 75, 50, 25, 10}));
}
