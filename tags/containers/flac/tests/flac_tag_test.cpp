/*
 * Checks how TFlacTag reads native FLAC and Ogg FLAC, and how its fields and pictures behave in
 * memory. The fixture encodes a short WAV once, splits the result into STREAMINFO and audio, and
 * lets tests lay crafted block chains between the two. Those chains probe odd lengths, counts and
 * block types, while files from the encoder are compared with what other tools report. A last test
 * runs over a corpus of files when one is available. Numeric results are the codes LoadFromFile
 * and SaveToFile return.
 */
#include "vocamo/flac_tag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

#include "oggflac_fixtures.h"
#include "test_support.h"
#include "vocamo/bytes.h"
#include "vocamo/text.h"

namespace vocamo::flac {
namespace {

namespace fs = std::filesystem;
using oggtest::Codec;

void Append(std::vector<uint8_t>& out, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(p[i]);
}

struct Block {
  uint8_t type;
  std::vector<uint8_t> data;
};

// STREAMINFO data and the audio frames of a native FLAC file, to lay other chains around.
struct FlacParts {
  std::vector<uint8_t> streamInfo;
  std::vector<uint8_t> audio;
};

// Expects the "fLaC" marker at offset 0 and an intact chain, since the walk ends only at a block
// with the last flag. The 34 bytes of STREAMINFO data lie at 8 to 41, behind the marker and the
// block header.
FlacParts Split(const std::vector<uint8_t>& file) {
  FlacParts parts;
  parts.streamInfo.assign(file.begin() + 8, file.begin() + 42);
  size_t pos = 4;
  for (;;) {
    bool last = file[pos] & 0x80;
    pos += 4 + bytes::GetBE24(file.data() + pos + 1);
    if (last) break;
  }
  parts.audio.assign(file.begin() + int64_t(pos), file.end());
  return parts;
}

// With no blocks given, STREAMINFO itself carries the last flag. Passing false for flagLast leaves
// a chain in which no block is marked as last by this function.
std::vector<uint8_t> Chain(const FlacParts& parts, const std::vector<Block>& blocks, bool flagLast = true) {
  const uint8_t head[8] = {'f', 'L', 'a', 'C', uint8_t(blocks.empty() && flagLast ? 0x80 : 0), 0, 0, 34};
  std::vector<uint8_t> out;
  out.reserve(1 << 16);
  Append(out, head, 8);
  Append(out, parts.streamInfo.data(), parts.streamInfo.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    uint8_t header[4] = {uint8_t(blocks[i].type | (flagLast && i + 1 == blocks.size() ? 0x80 : 0)), 0, 0, 0};
    bytes::PutBE24(header + 1, uint32_t(blocks[i].data.size()));
    Append(out, header, 4);
    out.insert(out.end(), blocks[i].data.begin(), blocks[i].data.end());
  }
  out.insert(out.end(), parts.audio.begin(), parts.audio.end());
  return out;
}

// A negative count means the true number of fields; other values let a test state a count that
// disagrees with the content. The framing option adds the trailing byte that Vorbis streams have
// and FLAC comment blocks do not.
std::vector<uint8_t> Comment(const std::string& vendor, const std::vector<std::string>& fields, int count = -1,
                             bool framing = false) {
  std::vector<uint8_t> out;
  out.reserve(1 << 12);
  uint8_t n[4];
  bytes::PutLE32(n, uint32_t(vendor.size()));
  Append(out, n, 4);
  Append(out, reinterpret_cast<const uint8_t*>(vendor.data()), vendor.size());
  bytes::PutLE32(n, uint32_t(count < 0 ? int(fields.size()) : count));
  Append(out, n, 4);
  for (const std::string& f : fields) {
    bytes::PutLE32(n, uint32_t(f.size()));
    Append(out, n, 4);
    out.insert(out.end(), f.begin(), f.end());
  }
  if (framing) out.push_back(1);
  return out;
}

// The base file has neither seek table nor padding, so blocks that a test finds in a crafted chain
// are those it put there.
class FlacRead : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& tool : oggtest::ToolsFor(Codec::Flac))
      if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    wav_ = oggtest::MakeWav(dir_.Path(), 1.0, 44100);
    plain_ = oggtest::Encode(wav_, Codec::Flac, dir_ / "plain.flac", {}, {"--no-seektable", "--no-padding"});
    parts_ = Split(test::ReadFile(plain_));
  }
  // The same path is overwritten on each call, and the truncation test relies on that name to save
  // to and compare the file just loaded.
  int Load(const std::vector<uint8_t>& bytes, TFlacTag& tag) {
    fs::path file = dir_ / "crafted.flac";
    test::WriteFile(file, bytes);
    return tag.LoadFromFile(file, true);
  }
  test::TempDir dir_;
  fs::path wav_, plain_;
  FlacParts parts_;
};

TEST_F(FlacRead, ReadsWhatFlacWrote) {
  VOCAMO_REQUIRE_TOOLS("convert");
  fs::path one = oggtest::MakePng(dir_.Path(), "one.png", 20, 10);
  fs::path two = oggtest::MakePng(dir_.Path(), "two.png", 30, 40);
  for (Codec codec : {Codec::Flac, Codec::OggFlac}) {
    fs::path file = oggtest::Encode(wav_, codec, dir_ / (codec == Codec::Flac ? "a.flac" : "a.oga"),
                                    {{"title", "Hello"}, {"Comment", "Notes\there"}, {"RECORDINGDATE", "2026"}},
                                    {"-P", "4096", "--picture", one.string(), "--picture", "4||second|30x40x24|" + two.string()});
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(file, true), 0);
    EXPECT_TRUE(tag.Loaded);
    EXPECT_TRUE(tag.Valid());
    EXPECT_EQ(tag.StreamType, codec == Codec::Flac ? fstNativeFlac : fstOggFlac);
    EXPECT_EQ(tag.SampleRate(), 44100);
    EXPECT_EQ(tag.Channels(), 2);
    EXPECT_EQ(tag.BitsPerSample(), 16);
    EXPECT_EQ(tag.SampleCount(), 44100);
    EXPECT_EQ(tag.ChannelMode(), u"Stereo");
    EXPECT_NEAR(tag.Playtime(), 1.0, 1e-9);
    EXPECT_EQ(tag.ReadFrameByNameAsText(u"title"), u"Hello");
    // FrameExists matches the exact case of the stored name, which the reader has upper-cased,
    // while ReadFrameByNameAsText ignores case.
    EXPECT_EQ(tag.FrameExists(u"title"), -1);
    EXPECT_EQ(tag.FrameExists(u"TITLE"), 0);
    // The TAB in the stored value is shown as a space when read as text.
    EXPECT_EQ(tag.ReadFrameByNameAsText(u"COMMENT"), u"Notes here");
    EXPECT_EQ(tag.ReadFrameByNameAsText(u"RecordingDate"), u"2026");
    EXPECT_EQ(tag.VendorString.rfind(u"reference libFLAC", 0), 0u);
    EXPECT_EQ(tag.Padding(), 4096);
    ASSERT_EQ(tag.CoverArtCount(), 2);
    MemoryStream picture;
    TFlacTagCoverArtInfo info;
    ASSERT_TRUE(tag.GetCoverArt(1, picture, info));
    EXPECT_EQ(picture.Bytes(), test::ReadFile(two));
    EXPECT_EQ(info.PictureType, 4u);
    EXPECT_EQ(info.MIMEType, u"image/png");
    EXPECT_EQ(info.Description, u"second");
    EXPECT_EQ(info.Width, 30u);
    ASSERT_TRUE(tag.GetCoverArtInfoPointer(0, info));
    auto first = test::ReadFile(one);
    ASSERT_EQ(info.SizeOfPictureData, first.size());
    EXPECT_EQ(std::memcmp(info.PictureData, first.data(), first.size()), 0);
    if (codec == Codec::Flac) {
      // The audio starts behind the blocks metaflac lists.
      test::RunResult list = test::Run({"metaflac", "--list", file.string()});
      std::istringstream in(list.output);
      std::string line;
      // Starts behind the 4-byte marker and adds a 4-byte header plus the listed length per block.
      int64_t offset = 4;
      while (std::getline(in, line))
        if (line.rfind("  length: ", 0) == 0) offset += 4 + std::stoll(line.substr(10));
      EXPECT_EQ(tag.AudioOffset(), offset);
    } else {
      // The audio starts with a FLAC frame on a fresh page.
      auto bytes = test::ReadFile(file);
      ASSERT_GT(int64_t(bytes.size()), tag.AudioOffset() + 30);
      const uint8_t* page = bytes.data() + tag.AudioOffset();
      EXPECT_EQ(std::memcmp(page, "OggS", 4), 0);
      // Byte 26 of an Ogg page counts the lacing values, which begin at byte 27, so this index is
      // the first payload byte. 0xFF opens the FLAC frame sync code.
      EXPECT_EQ(page[27 + page[26]], 0xFF);
    }
  }
}

TEST_F(FlacRead, BlockEdgeTable) {
  TFlacTag tag;
  // STREAMINFO alone.
  EXPECT_EQ(Load(Chain(parts_, {}), tag), 1);
  EXPECT_FALSE(tag.Loaded);
  // 4 bytes of marker, 4 of header and 34 of STREAMINFO put the audio at 42.
  EXPECT_EQ(tag.AudioOffset(), 42);
  EXPECT_EQ(tag.SampleRate(), 44100);

  // An empty PADDING block is not the padding.
  EXPECT_EQ(Load(Chain(parts_, {{4, Comment("v", {"A=1"})}, {1, {}}}), tag), 0);
  EXPECT_EQ(tag.Padding(), 0);
  // Just the 4-byte header of the empty PADDING block is counted; the comment block and STREAMINFO
  // are not part of this size.
  EXPECT_EQ(tag.MetaBlocksSize(), 4);

  // An unknown block type ends the read; the fields read so far stay.
  EXPECT_EQ(Load(Chain(parts_, {{4, Comment("v", {"A=1"})}, {9, {1, 2, 3}}, {1, std::vector<uint8_t>(10)}}), tag), 0);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"A"), u"1");
  // The result is still 0 here, so Loaded is what tells a caller that the chain was not read to
  // its end.
  EXPECT_FALSE(tag.Loaded);
  EXPECT_FALSE(tag.Valid());

  // Extra bytes in the comment block or a low field count do not throw the chain off.
  auto padded = Chain(parts_, {{4, Comment("v", {"A=1", "B=2"}, 1, true)}, {3, std::vector<uint8_t>(18, 7)},
                               {1, std::vector<uint8_t>(100)}});
  EXPECT_EQ(Load(padded, tag), 0);
  EXPECT_TRUE(tag.Loaded);
  // The stated count is 1, so B=2 and the framing byte are passed over, and the next block is
  // found through the block length.
  EXPECT_EQ(tag.Count(), 1);
  EXPECT_EQ(tag.Padding(), 100);
  EXPECT_EQ(tag.AudioOffset(), int64_t(padded.size() - parts_.audio.size()));
  ASSERT_EQ(tag.aMetaBlockOther.size(), 1u);
  EXPECT_EQ(tag.aMetaBlockOther[0]->BlockType, 3);

  // Lengths inside the comment block stop at its end; the chain goes on.
  auto badVendor = Comment("vendor", {"A=1"});
  bytes::PutLE32(badVendor.data(), 0x7FFFFFFF);
  auto badField = Comment("v", {"A=1", "B=2"}, 0x7FFFFFFF);
  // The sum skips the vendor length, "v", the field count, the first field length and "A=1",
  // landing at offset 16 on the length of B=2. That length now points far past the block.
  bytes::PutLE32(badField.data() + 4 + 1 + 4 + 4 + 3, 5000);
  for (const auto& comment : {badVendor, badField}) {
    auto file = Chain(parts_, {{4, comment}, {1, std::vector<uint8_t>(50)}});
    EXPECT_EQ(Load(file, tag), 0);
    EXPECT_TRUE(tag.Loaded);
    EXPECT_EQ(tag.Padding(), 50);
    EXPECT_EQ(tag.AudioOffset(), int64_t(file.size() - parts_.audio.size()));
  }
  // The tag still holds the last file of the loop: A=1 came before the bad length and was kept,
  // B=2 was not.
  EXPECT_EQ(tag.Count(), 1);

  // A block running past the end of the file.
  auto cut = Chain(parts_, {{4, Comment("v", {"A=1"})}, {6, std::vector<uint8_t>(100)}}, true);
  // Keeps STREAMINFO, the whole 16-byte comment block with its header, and the next header with 50
  // of its 100 stated bytes.
  cut.resize(42 + 4 + 16 + 4 + 50);
  EXPECT_EQ(Load(cut, tag), 65535);
  EXPECT_FALSE(tag.Loaded);

  // Names, empty values, TAB shown as a space.
  EXPECT_EQ(Load(Chain(parts_, {{4, Comment("v", {"title=x", "=v", "E=", "noequals", "T=a\tb\r\nc"})}}), tag), 0);
  // Five entries give four fields: "noequals" is dropped, while an empty name and an empty value
  // are both kept.
  ASSERT_EQ(tag.Count(), 4);
  EXPECT_EQ(tag.Tags[0]->Name, u"TITLE");
  EXPECT_EQ(tag.Tags[1]->Name, u"");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"E"), u"");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"t"), u"a b\r\nc");
}

TEST_F(FlacRead, TruncatedOggFlacGivesResultCodes) {
  auto oga = test::ReadFile(oggtest::Encode(wav_, Codec::OggFlac, dir_ / "t.oga", {{"TITLE", "t"}}));
  TFlacTag whole;
  ASSERT_EQ(Load(oga, whole), 0);
  // The cuts fall inside the first page header, inside the first packet, exactly at the end of the
  // 79-byte first page, inside the second page header, and one byte before the audio. None may
  // load fully, and a save must refuse without changing the file.
  for (int64_t cut : {int64_t(20), int64_t(60), int64_t(79), int64_t(90), whole.AudioOffset() - 1}) {
    TFlacTag tag;
    std::vector<uint8_t> bytes(oga.begin(), oga.begin() + cut);
    int result = Load(bytes, tag);
    EXPECT_TRUE(result == 0 || result == 7 || result == 65535) << cut;
    EXPECT_FALSE(tag.Loaded) << cut;
    EXPECT_NE(tag.SaveToFile(dir_ / "crafted.flac", true), 0) << cut;
    EXPECT_EQ(test::ReadFile(dir_ / "crafted.flac"), bytes) << cut;
  }
}

TEST_F(FlacRead, SampleCountAndBitRate) {
  FlacParts parts = parts_;
  // 2^32 + 1 samples at 44100 Hz.
  parts.streamInfo[13] = uint8_t((parts.streamInfo[13] & 0xF0) | 1);
  bytes::PutBE32(parts.streamInfo.data() + 14, 1);
  TFlacTag tag;
  ASSERT_EQ(Load(Chain(parts, {{1, std::vector<uint8_t>(10)}}), tag), 0);
  EXPECT_EQ(tag.SampleCount(), 4294967297);

  // 2 s and 32125 audio bytes: 128.5 kbit/s, reported as 128.
  parts = parts_;
  parts.streamInfo[13] &= 0xF0;
  bytes::PutBE32(parts.streamInfo.data() + 14, 88200);
  parts.audio.assign(32125, 0);
  ASSERT_EQ(Load(Chain(parts, {{1, std::vector<uint8_t>(10)}}), tag), 0);
  EXPECT_EQ(tag.Bitrate(), 128);
  EXPECT_EQ(tag.AudioSize(), 32125);
}

TEST_F(FlacRead, KindsOfFiles) {
  TFlacTag tag;
  // An ID3v2 header of 10 bytes that states 90 more, so the FLAC marker follows at offset 100 and
  // the audio at 142.
  std::vector<uint8_t> id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 90};
  id3.resize(100, 0);
  auto flac = Chain(parts_, {});
  auto withTag = id3;
  withTag.insert(withTag.end(), flac.begin(), flac.end());
  EXPECT_EQ(Load(withTag, tag), 1);
  EXPECT_EQ(tag.AudioOffset(), 142);
  auto tooLong = withTag;
  // ID3v2 sizes use seven bits per byte, so this top byte raises the stated size to over 266
  // million, far past the end of the file, and no FLAC marker is found.
  tooLong[6] = 0x7F;
  EXPECT_EQ(Load(tooLong, tag), 8);
  EXPECT_EQ(tag.LoadFromFile(wav_, true), 8);
  EXPECT_EQ(tag.LoadFromFile(dir_ / "missing.flac", true), 4);
  // An empty file gives the same code as a missing one.
  EXPECT_EQ(Load({}, tag), 4);
  if (test::HaveTool("oggenc")) {
    auto ogg = oggtest::Encode(wav_, Codec::Vorbis, dir_ / "a.ogg", {});
    EXPECT_EQ(tag.LoadFromFile(ogg, false), 7);
  }
}

TEST(FlacModel, FieldsAndPictures) {
  TFlacTag tag;
  EXPECT_EQ(tag.AddTextTag(u"Title", u""), -1);
  EXPECT_EQ(tag.Count(), 0);
  tag.AddTextTag(u"TITLE", u"one");
  tag.AddTextTag(u"TITLE", u"two");
  // Empty text removes the first TITLE, found without regard to case, so the second one is what
  // the next read returns.
  tag.SetTextFrameText(u"title", u"");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"TITLE"), u"two");
  tag.SetMultipleValues(u"artist", {u"a", u"", u"b"});
  std::vector<std::u16string> values;
  ASSERT_TRUE(tag.GetMultipleValues(u"ARTIST", values));
  EXPECT_EQ(values, (std::vector<std::u16string>{u"a", u"b"}));

  std::vector<uint8_t> png(5000, 0x42);
  MemoryStream picture(png);
  // Adds an empty picture entry, because SetCoverArt fills an existing index.
  tag.AddMetaDataCoverArt(nullptr, 0);
  TFlacTagCoverArtInfo info;
  info.PictureType = 3;
  info.MIMEType = u"image/png";
  info.Description = u"D\u00e9";
  ASSERT_TRUE(tag.SetCoverArt(0, picture, info));
  EXPECT_EQ(tag.MetaBlocksCoverArts[0]->MetaDataBlockHeader[0], 6);
  EXPECT_EQ(bytes::GetBE24(tag.MetaBlocksCoverArts[0]->MetaDataBlockHeader + 1), tag.MetaBlocksCoverArts[0]->Data.Size());
  TFlacTagCoverArtInfo back;
  std::vector<uint8_t> data;
  ASSERT_TRUE(tag.GetCoverArtInfo(0, back, &data));
  EXPECT_EQ(data, png);
  EXPECT_EQ(back.Description, u"D\u00e9");
  EXPECT_FALSE(tag.GetCoverArtInfo(1, back, &data));

  TFlacTag copy;
  copy.Assign(tag);
  EXPECT_EQ(copy.Count(), tag.Count());
  ASSERT_EQ(copy.CoverArtCount(), 1);
  // The parsed details are still blank in the copy, yet GetCoverArt below returns the picture from
  // the copied block data.
  EXPECT_EQ(copy.MetaBlocksCoverArts[0]->CoverArtInfo.SizeOfPictureData, 0u);
  MemoryStream out;
  ASSERT_TRUE(copy.GetCoverArt(0, out, back));
  EXPECT_EQ(out.Bytes(), png);

  // A picture that a 24-bit length cannot describe is refused.
  MemoryStream huge(std::vector<uint8_t>(17 << 20, 1));
  // 17 MiB is 17825792 bytes, above the 16777215 that 24 bits can hold.
  EXPECT_FALSE(tag.SetCoverArt(0, huge, info));
  // The earlier picture survives the refusal: 5000 image bytes, eight 4-byte fields, 9 bytes for
  // "image/png" and 3 for the description, whose accented letter takes two bytes in UTF-8.
  EXPECT_EQ(tag.MetaBlocksCoverArts[0]->Data.Size(), int64_t(png.size() + 8 * 4 + 9 + 3));
}

// What mutagen reads from a file we read too: the same fields in the same order.
template <typename Items>
void Compare(const fs::path& file, const Items& items) {
  // Where we read otherwise on purpose: a second comment block adds its fields (mutagen keeps
  // the first block only), and a read stops at a block's stated end (mutagen reads on).
  static const std::set<std::string> kDiffer = {"multiple-vc.flac", "52-too-short-block-size.flac"};
  if (!kDiffer.count(file.filename().string())) oggtest::ExpectFieldsAsMutagenReads(file, items);
}

TEST(FlacCorpus, EveryFileLoadsWithoutHarm) {
  fs::path corpus = vocamo::test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  int loaded = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    TFlacTag tag;
    int result = tag.LoadFromFile(entry.path(), true);
    EXPECT_TRUE(result == 0 || result == 1 || result == 4 || result == 7 || result == 8 || result == 65535)
        << entry.path();
    // A partial read is left out of the comparison, since another reader may go on where ours
    // stopped.
    if (result == 0 && tag.Loaded) {
      ++loaded;
      Compare(entry.path(), tag.Tags);
    }
  }
  // Guards against a run in which each file was rejected and nothing was compared.
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace vocamo::flac
