// A tag set filled from the channel tags of the real audio layer, which this program links and
// so has loaded: decode channels on the "No sound" device.
#include <gtest/gtest.h>

#include "test_support.h"
#include "vocamo/bass.h"
#include "vocamo/tags.h"
#include "wav_image.h"

namespace vocamo::tags {
namespace {

namespace fs = std::filesystem;

// Runs tag loads through live BASS decode channels and checks the names and values that the set
// gives back. SetUp opens the device and TearDown frees it around each test; in between, Load
// turns a file into a channel, hands it to LoadFromBASS and frees it. The tests write files with
// known tags first and look at the set only after its channel is gone.
class ChannelTagsOfTheLayer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode(); }
  void TearDown() override { BASS_Free(); }

  // Loads the set from a decode channel of the file and frees the channel again.
  static int Load(TTags& set, const fs::path& file) {
    HSTREAM channel = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_STREAM_DECODE);
    // ASSERT_NE cannot be used in a function that returns int, so a failed open is recorded and
    // the load still runs with handle 0.
    EXPECT_NE(channel, 0u) << BASS_ErrorGetCode();
    int result = set.LoadFromBASS(channel);
    BASS_StreamFree(channel);
    return result;
  }
  test::TempDir dir;
};

TEST_F(ChannelTagsOfTheLayer, WAVInfoAndBroadcastRecords) {
  fs::path f = dir / "bw.wav";
  test::WriteFile(f, test::WavImage(std::vector<int16_t>(4410, 100), 44100, 1));
  {
    wav::TWAVTag w;
    ASSERT_EQ(w.LoadFromFile(f), 0);
    w.AddTextFrame(u"IART", u"Ann");
    w.AddTextFrame(u"INAM", u"Take one");
    w.AddTextFrame(u"ICMT", u"Notes \u00e9");
    w.BEXT.SetDescription(u"Broadcast take");
    w.BEXT.SetOriginator(u"Vocamo");
    // 2^33 + 5 is 8589934597 and needs more than 32 bits; if the upper half were lost on the way,
    // the set would show 5.
    w.BEXT.SetTimeReference((uint64_t(1) << 33) + 5);
    w.BEXT.SetCodingHistory(u"A=PCM,F=44100");
    ASSERT_EQ(w.SaveToFile(f), 0);
  }
  TTags set;
  ASSERT_EQ(Load(set, f), 0);
  EXPECT_EQ(set.GetTag(u"ARTIST"), u"Ann");
  EXPECT_EQ(set.GetTag(u"TITLE"), u"Take one");
  EXPECT_EQ(set.GetTag(u"COMMENT"), u"Notes \u00e9");
  EXPECT_EQ(set.GetTag(u"BEXT Description"), u"Broadcast take");
  EXPECT_EQ(set.GetTag(u"BEXT Originator"), u"Vocamo");
  EXPECT_EQ(set.GetTag(u"BEXT TimeReference"), u"8589934597");
  EXPECT_EQ(set.GetTag(u"BEXT CodingHistory"), u"A=PCM,F=44100");
  EXPECT_EQ(set.Exists(u"CART Title"), -1);
  EXPECT_TRUE(set.Loaded);
  EXPECT_TRUE(set.FileName.empty());
}

TEST_F(ChannelTagsOfTheLayer, OggCommentsAndID3v2) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg");
  fs::path opus = dir / "a.opus", mp3 = dir / "a.mp3";
  for (const auto& [file, codec] : {std::pair{opus, "libopus"}, std::pair{mp3, "libmp3lame"}}) {
    auto r = test::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a",
                        codec, "-metadata", "title=a", "-metadata", "artist=Someone", file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
  }
  TTags set;
  ASSERT_EQ(Load(set, opus), 0);
  EXPECT_EQ(set.GetTag(u"TITLE"), u"a");
  EXPECT_EQ(set.GetTag(u"ARTIST"), u"Someone");
  // The same set is loaded again. Both files hold equal texts, so the ID3v2 object's Loaded flag
  // is what shows that the MP3 was read.
  ASSERT_EQ(Load(set, mp3), 0);
  EXPECT_TRUE(set.ID3v2Tag->Loaded);
  EXPECT_EQ(set.GetTag(u"TITLE"), u"a");
  EXPECT_EQ(set.GetTag(u"ARTIST"), u"Someone");
  // A channel without tags gives an empty, successful load.
  fs::path plain = dir / "plain.wav";
  test::WriteFile(plain, test::WavImage(std::vector<int16_t>(100, 0), 8000, 1));
  // The set still holds the MP3's title and artist here, so a count of 0 also proves that a load
  // drops the earlier tags.
  ASSERT_EQ(Load(set, plain), 0);
  EXPECT_EQ(set.Count(), 0);
}

}  // namespace
}  // namespace vocamo::tags
