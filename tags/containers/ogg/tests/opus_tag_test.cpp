/*
 * Tests how TOpusTag reads Opus and Vorbis comment headers, edits fields in memory and refuses
 * what it cannot rewrite. The fixture encodes one second of sound, and most tests then swap its
 * comment packet for a handmade one, so that a single detail is wrong or unusual while the pages
 * around it stay valid. Expected values come from the Ogg page layout, from mutagen or from the
 * input itself. The result codes asserted are 0 for success, 4 for a missing file, 7 for a damaged
 * comment packet and 65535 for input that is unsuitable or broken at page level. The model tests
 * need no file or tool.
 */
#include "vocamo/opus_tag.h"

#include <gtest/gtest.h>

#include <cstring>

#include "oggflac_fixtures.h"
#include "test_support.h"
#include "vocamo/bytes.h"
#include "vocamo/text.h"

namespace vocamo::ogg {
namespace {

namespace fs = std::filesystem;
using oggtest::Codec;

// Lowest byte first, as Ogg page headers and comment packets store their numbers: 1 becomes 1, 0,
// 0, 0.
std::vector<uint8_t> Le32(uint32_t v) {
  std::vector<uint8_t> b;
  bytes::AppendLE32(b, v);
  return b;
}

// An Opus file of the encoder's first page with `packet` as its comment packet and the audio
// pages behind it.
std::vector<uint8_t> WithCommentPacket(const std::vector<uint8_t>& file, const std::vector<uint8_t>& packet) {
  // This load only finds the borders: SPagePos, where the comment pages begin, and TagEndPos,
  // where they end. The input must therefore be a file that TOpusTag can already read.
  TOpusTag tag;
  MemoryStream source(file);
  EXPECT_EQ(tag.LoadFromStream(source), 0);
  TOggHeader first;
  source.SetPosition(0);
  EXPECT_TRUE(ReadPageHeaderAt(source, source.Size(), first));
  MemoryStream out;
  source.SetPosition(0);
  out.CopyFrom(source, tag.Info.SPagePos);
  auto input = MemoryStream::View(packet.data(), packet.size());
  // The encoder's first page keeps sequence number 0, so the new comment pages count from 1 and
  // the audio goes on at 1 + pages. With three comment pages the first audio page gets number 4.
  int pages = WritePlannedPages(PlanSinglePacket(int64_t(packet.size())), first, 1, *input, out);
  // The stream must stand behind the old comment pages before the rest is copied, or they would
  // follow the new ones.
  source.SetPosition(tag.Info.TagEndPos);
  EXPECT_TRUE(RenumberStreamPages(source, first.Serial(), 1 + pages, out));
  return out.Bytes();
}

// The default ~0u means "use the true number"; any other value is written as it is, so that a test
// can make the packet lie about its contents. Packet({"A=1"}) has 8 + 4 + 11 + 4 + 4 + 3 = 34
// bytes: the magic, the vendor length and text, the field count, then one length and its field.
std::vector<uint8_t> Packet(std::initializer_list<std::string> fields, uint32_t count = ~0u, uint32_t vendorLength = ~0u) {
  std::vector<uint8_t> p = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  std::string vendor = "test vendor";
  auto v = Le32(vendorLength == ~0u ? uint32_t(vendor.size()) : vendorLength);
  p.insert(p.end(), v.begin(), v.end());
  p.insert(p.end(), vendor.begin(), vendor.end());
  auto c = Le32(count == ~0u ? uint32_t(fields.size()) : count);
  p.insert(p.end(), c.begin(), c.end());
  for (const std::string& f : fields) {
    auto l = Le32(uint32_t(f.size()));
    p.insert(p.end(), l.begin(), l.end());
    p.insert(p.end(), f.begin(), f.end());
  }
  return p;
}

// A skip in SetUp also keeps the test body from running, so the tests may rely on both files. The
// field names are given in mixed case on purpose: the reader has to turn them into capitals and
// still find them by any spelling.
class OpusTagRead : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& tool : oggtest::ToolsFor(Codec::Opus))
      if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    wav_ = oggtest::MakeWav(dir_.Path(), 1.0);
    opus_ = oggtest::Encode(wav_, Codec::Opus, dir_ / "a.opus", {{"title", "Morning"}, {"Artist", "Me"}, {"COMMENT", "x"}});
  }
  test::TempDir dir_;
  fs::path wav_, opus_;
};

TEST_F(OpusTagRead, ReadsTheEncodersFields) {
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromFile(opus_), 0);
  EXPECT_TRUE(tag.Loaded);
  EXPECT_TRUE(tag.Rewritable());
  EXPECT_EQ(tag.Format, ofOpus);
  EXPECT_EQ(tag.FileName, opus_);
  // The first page is 27 bytes of fixed header, one lacing value and the 19 bytes of OpusHead: 27
  // + 1 + 19 = 47.
  EXPECT_EQ(tag.Info.SPagePos, 47);
  EXPECT_EQ(tag.Info.OpusParameters.ChannelCount, 2);
  EXPECT_EQ(tag.Info.OpusParameters.SampleRate, 48000u);
  auto mutagen = oggtest::MutagenTags(opus_);
  // The map counts distinct names, so this comparison holds only while no field name is repeated
  // in the encoded file.
  EXPECT_EQ(tag.Info.Tag.Fields, int(mutagen.size()));
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"TITLE"), u"Morning");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"artist"), u"Me");
  for (const auto& frame : tag.Frames) {
    EXPECT_EQ(frame->Format, otffText);
    EXPECT_EQ(frame->Name, text::AsciiUpper(frame->Name));
  }
  test::RunResult vendor = test::Run({test::kPython, "-c", "import sys,mutagen;print(mutagen.File(sys.argv[1]).tags.vendor)", opus_.string()});
  // Python's print ends the vendor text with a line break, which is added to our side to match.
  EXPECT_EQ(text::ToUtf8(tag.VendorString) + "\n", vendor.output);
}

// ID3v2 sizes use seven bits of each byte: 0x07 * 128 + 0x5E = 896 + 94 = 990, and the 10 byte
// header makes it 1000. Positions are counted from the start of the stream and not of the Ogg
// data, so the comment page moves from 47 to 1047.
TEST_F(OpusTagRead, SkipsAnID3v2TagInFront) {
  std::vector<uint8_t> file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x07, 0x5E};  // 990 bytes of tag body
  file.resize(1000, 0);
  auto opus = test::ReadFile(opus_);
  file.insert(file.end(), opus.begin(), opus.end());
  MemoryStream stream(file);
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromStream(stream), 0);
  EXPECT_EQ(tag.Info.ID3v2Size, 1000);
  EXPECT_EQ(tag.Info.SPagePos, 1047);
  EXPECT_EQ(std::memcmp(tag.Info.OpusParameters.ID, "OpusHead", 8), 0);
  EXPECT_EQ(tag.Info.OpusParameters.ChannelCount, 2);
}

TEST_F(OpusTagRead, FieldTable) {
  auto base = test::ReadFile(opus_);
  struct Case {
    std::vector<uint8_t> packet;
    int result;
    std::vector<std::pair<std::u16string, std::string>> fields;
  };
  std::vector<uint8_t> broken = Packet({"A=1"});
  auto big = Le32(0x7FFFFFFF);
  // The packet ends with a four byte length and the three bytes of "A=1", so end - 7 is where that
  // length starts. It now claims far more bytes than are left.
  std::copy(big.begin(), big.end(), broken.end() - 7);
  // A field is split at its first equals sign, so "A=b=c" gives A and "b=c". One without an equals
  // sign is dropped, while an empty name or an empty value is kept. When the packet ends too early
  // the result is 7, and the fields read up to that point stay in the list although Loaded is
  // false. A wrong vendor length leaves none, because the fields lie behind it.
  const Case cases[] = {
      {Packet({"title=x", "A=b=c", "noequals", "=v", "E="}), 0, {{u"TITLE", "x"}, {u"A", "b=c"}, {u"", "v"}, {u"E", ""}}},
      {broken, 7, {}},
      {Packet({"A=1"}, 2), 7, {{u"A", "1"}}},
      {Packet({"A=1"}, 0x7FFFFFFF), 7, {{u"A", "1"}}},
      {Packet({"A=1"}, ~0u, 0x7FFFFFFF), 7, {}},
      {Packet({}, 0), 0, {}},
  };
  for (const Case& c : cases) {
    MemoryStream stream(WithCommentPacket(base, c.packet));
    TOpusTag tag;
    EXPECT_EQ(tag.LoadFromStream(stream), c.result);
    EXPECT_EQ(tag.Loaded, c.result == 0);
    EXPECT_EQ(tag.Rewritable(), c.result == 0);
    // Must stop the test on a mismatch, since the loop below indexes Frames by the expected count.
    ASSERT_EQ(tag.Count(), int(c.fields.size()));
    for (size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(tag.Frames[i]->Name, c.fields[i].first);
      EXPECT_EQ(std::string(tag.Frames[i]->Stream.Bytes().begin(), tag.Frames[i]->Stream.Bytes().end()), c.fields[i].second);
    }
  }
}

// The packet has 8 + 4 + 11 + 4 + 4 + 4 + 9000 = 9035 bytes. The expected page count of 4 includes
// the identification page in front of the three comment pages, and walking those four pages has to
// end exactly at TagEndPos.
TEST_F(OpusTagRead, PacketOverThreePages) {
  std::string value(9000, 'v');
  auto file = WithCommentPacket(test::ReadFile(opus_), Packet({"BIG=" + value}));
  MemoryStream stream(file);
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromStream(stream), 0);
  EXPECT_EQ(tag.Info.HeaderOggPageCount, 4);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"BIG").size(), 9000u);
  TOggHeader header;
  int64_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    stream.SetPosition(pos);
    ASSERT_TRUE(ReadPageHeaderAt(stream, stream.Size(), header));
    pos += header.PageSize();
  }
  EXPECT_EQ(tag.Info.TagEndPos, pos);
}

TEST_F(OpusTagRead, AudioOnTheCommentPageMakesTheLayoutNotRewritable) {
  auto packet = Packet({"A=1"});
  auto file = test::ReadFile(opus_);
  TOpusTag probe;
  MemoryStream s(file);
  ASSERT_EQ(probe.LoadFromStream(s), 0);
  // Rebuild the comment page with a second packet behind the comment.
  TOggHeader first;
  s.SetPosition(0);
  ReadPageHeaderAt(s, s.Size(), first);
  std::vector<uint8_t> out(file.begin(), file.begin() + probe.Info.SPagePos);
  // Fourteen bytes: the capture pattern, version, flags and an eight byte granule position.
  // Serial, sequence number and checksum follow.
  std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto serial = Le32(first.Serial());
  page.insert(page.end(), serial.begin(), serial.end());
  auto one = Le32(1);
  page.insert(page.end(), one.begin(), one.end());
  // Four zero bytes hold the place of the checksum, which Ogg computes with that field at zero.
  // Then come the segment count 2 and the lacing values 34 and 3. A lacing value below 255 ends a
  // packet, so the page holds two whole packets.
  page.insert(page.end(), {0, 0, 0, 0, 2, uint8_t(packet.size()), 3});
  page.insert(page.end(), packet.begin(), packet.end());
  page.insert(page.end(), {1, 2, 3});
  SetPageChecksum(page.data(), page.size());
  out.insert(out.end(), page.begin(), page.end());
  out.insert(out.end(), file.begin() + probe.Info.TagEndPos, file.end());
  MemoryStream stream(out);
  TOpusTag tag;
  EXPECT_EQ(tag.LoadFromStream(stream), 0);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"A"), u"1");
  // Reading is not affected, but the page cannot be replaced as a whole without losing the second
  // packet, so the tag must report that it is not rewritable.
  EXPECT_FALSE(tag.Rewritable());
}

TEST_F(OpusTagRead, BrokenPagesGiveResultCodes) {
  auto file = WithCommentPacket(test::ReadFile(opus_), Packet({"BIG=" + std::string(9000, 'v')}));
  TOpusTag probe;
  MemoryStream whole(file);
  ASSERT_EQ(probe.LoadFromStream(whole), 0);
  // Cut inside the first page, the comment pages and their headers.
  for (int64_t cut : {int64_t(10), int64_t(30), int64_t(46), int64_t(60), int64_t(47 + 27 + 5), int64_t(3000),
                      probe.Info.TagEndPos - 1}) {
    std::vector<uint8_t> bytes(file.begin(), file.begin() + cut);
    MemoryStream stream(bytes);
    TOpusTag tag;
    int result = tag.LoadFromStream(stream);
    EXPECT_TRUE(result == 7 || result == 65535) << cut;
    EXPECT_FALSE(tag.Loaded);
    EXPECT_FALSE(tag.Rewritable());
  }
  // Lacing values that promise more payload than the file holds.
  std::vector<uint8_t> bad = file;
  // Offset 26 of a page header is the segment count and the lacing values start at 27. With a
  // count of 255 the table runs on into the packet, where each 'v' is read as a lacing value of
  // 118.
  bad[47 + 27] = 255;
  bad[47 + 26] = 255;
  MemoryStream stream(bad);
  TOpusTag tag;
  EXPECT_EQ(tag.LoadFromStream(stream), 65535);
}

TEST_F(OpusTagRead, AnotherStreamAmongTheCommentPages) {
  auto file = WithCommentPacket(test::ReadFile(opus_), Packet({"BIG=" + std::string(9000, 'v')}));
  MemoryStream stream(file);
  TOggHeader header;
  stream.SetPosition(47);
  ASSERT_TRUE(ReadPageHeaderAt(stream, stream.Size(), header));
  // The first comment page starts at 47, so this is where it ends and where the foreign page can
  // go in without splitting another one.
  int64_t second = 47 + header.PageSize();
  // A page of another serial between the first and the second comment page.
  std::vector<uint8_t> foreign = {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 1, 5,
                                  'x', 'x', 'x', 'x', 'x'};
  SetPageChecksum(foreign.data(), foreign.size());
  // The packet now continues behind a page of another stream. The reader has to gather it by
  // serial number, or five x bytes would turn up in the value.
  file.insert(file.begin() + second, foreign.begin(), foreign.end());
  MemoryStream mixed(file);
  TOpusTag tag;
  EXPECT_EQ(tag.LoadFromStream(mixed), 0);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"BIG"), std::u16string(9000, u'v'));
  EXPECT_FALSE(tag.Rewritable());
  tag.SetTextFrameText(u"TITLE", u"x");
  // Saving must refuse and leave the stream byte for byte as it was, even though the tag was read
  // in full and has a changed field waiting.
  EXPECT_EQ(tag.SaveToStream(mixed), 65535);
  EXPECT_EQ(mixed.Bytes(), file);
}

TEST_F(OpusTagRead, PlayTime) {
  TOpusTag tag;
  // Has to be set before loading, because the play time is worked out as part of the load. The
  // tolerance of 0.001 seconds is 48 samples at 48 kHz.
  tag.ParsePlayTime = true;
  ASSERT_EQ(tag.LoadFromFile(opus_), 0);
  EXPECT_NEAR(tag.Info.PlayTime, 1.0, 0.001);
  EXPECT_GT(tag.Info.BitRate, 0);
}

TEST(OpusTagKinds, NonOggInputs) {
  VOCAMO_REQUIRE_TOOLS("sox", "flac");
  test::TempDir dir;
  auto wav = oggtest::MakeWav(dir.Path(), 0.2);
  auto oga = oggtest::Encode(wav, Codec::OggFlac, dir / "a.oga", {{"TITLE", "x"}});
  TOpusTag tag;
  EXPECT_EQ(tag.LoadFromFile(wav), 65535);
  EXPECT_EQ(tag.LoadFromFile(dir / "missing.opus"), 4);
  // Ogg FLAC is a proper Ogg stream but carries neither Opus nor Vorbis, so being an Ogg container
  // is not enough. The same tag object goes through all three failures and must end up without a
  // file name.
  EXPECT_EQ(tag.LoadFromFile(oga), 65535);
  EXPECT_FALSE(tag.Loaded);
  EXPECT_TRUE(tag.FileName.empty());
}

TEST(OpusTagKinds, VorbisSetupStraddlingTwoPages) {
  VOCAMO_REQUIRE_TOOLS("sox", "oggenc");
  test::TempDir dir;
  auto wav = oggtest::MakeWav(dir.Path(), 0.5, 44100);
  // An Ogg page holds at most 255 * 255 = 65025 payload bytes. This comment fills nearly all of
  // it, so the setup packet behind it starts on the same page and has to run over to the next.
  auto ogg = oggtest::Encode(wav, Codec::Vorbis, dir / "a.ogg", {{"BIG", std::string(63700, 'b')}});
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromFile(ogg), 0);
  EXPECT_EQ(tag.Format, ofVorbis);
  EXPECT_TRUE(tag.Rewritable());
  ASSERT_GT(tag.VorbisData.Size(), 7);
  EXPECT_EQ(std::memcmp(tag.VorbisData.Data(), "\x05vorbis", 7), 0);
  auto file = test::ReadFile(ogg);
  MemoryStream stream(file);
  TOggHeader header;
  stream.SetPosition(tag.Info.SPagePos);
  ASSERT_TRUE(ReadPageHeaderAt(stream, stream.Size(), header));
  int64_t secondEnd = tag.Info.SPagePos + header.PageSize();
  // Confirms that the encoder really produced the layout under test; without it the test could
  // pass on a file whose setup packet is not split.
  EXPECT_FALSE(header.EndsOnPacketBoundary());
  stream.SetPosition(secondEnd);
  ASSERT_TRUE(ReadPageHeaderAt(stream, stream.Size(), header));
  EXPECT_EQ(tag.Info.TagEndPos, secondEnd + header.PageSize());
  int64_t payload = 0;
  // The step uses the header read in the loop body, so it is the size of the page just counted.
  for (int64_t pos = tag.Info.SPagePos; pos < tag.Info.TagEndPos; pos += header.PageSize()) {
    stream.SetPosition(pos);
    ASSERT_TRUE(ReadPageHeaderAt(stream, stream.Size(), header));
    payload += header.PayloadSize();
  }
  // The pages hold just the comment and setup packets, so what remains after the comment packet
  // must be the setup data, joined over the page border without headers or gaps.
  EXPECT_EQ(tag.VorbisData.Size(), payload - tag.CalculateTagSize(true));
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"BIG").size(), 63700u);
}

TEST(OpusTagModel, NameMatchingAndEdits) {
  TOpusTag tag;
  tag.AddTextFrame(u"TITLE", u"a");
  tag.AddTextFrame(u"TITLE", u"b");
  // Setting text by name changes the first match and adds nothing: a, b becomes x, b. An empty
  // text removes the first match, so b is read next, and for a name that does not exist it creates
  // no frame.
  tag.SetTextFrameText(u"Title", u"x");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"title"), u"x");
  EXPECT_EQ(tag.FrameTypeCount(u"title"), 2);
  tag.SetTextFrameText(u"TITLE", u"");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"TITLE"), u"b");
  tag.SetTextFrameText(u"RECORDINGDATE", u"");
  EXPECT_EQ(tag.FrameExists(u"RECORDINGDATE"), -1);
  tag.SetTextFrameText(u"RECORDINGDATE", u"2026-12-21");
  EXPECT_EQ(tag.FrameExists(u"recordingdate"), 1);
  // The removal left b at index 0, so the new date is at 1, and the frame's own index has to agree
  // with its place in the list.
  EXPECT_EQ(tag.Frames[1]->Index(), 1);

  tag.SetListFrameText(u"PERFORMERS", {u"role=name"});
  std::vector<std::u16string> list;
  ASSERT_TRUE(tag.ReadFrameByNameAsList(u"performers", list));
  EXPECT_EQ(list, std::vector<std::u16string>{u"role=name"});
  // A "role=name" entry is stored as two lines, each ended by CR LF, and is joined with an equals
  // sign again when read as a list.
  EXPECT_EQ(std::string(tag.Frames.back()->Stream.Bytes().begin(), tag.Frames.back()->Stream.Bytes().end()),
            "role\r\nname\r\n");

  TOpusTag copy;
  ASSERT_TRUE(copy.Assign(tag));
  ASSERT_EQ(copy.Count(), tag.Count());
  for (int i = 0; i < tag.Count(); ++i) {
    EXPECT_EQ(copy.Frames[size_t(i)]->Name, tag.Frames[size_t(i)]->Name);
    EXPECT_EQ(copy.Frames[size_t(i)]->Stream.Bytes(), tag.Frames[size_t(i)]->Stream.Bytes());
  }
}

TEST(OpusTagModel, CoverArtRoundTrip) {
  TOpusTag tag;
  std::vector<uint8_t> picture(3000);
  // Since 7 is odd, each run of 256 bytes contains every byte value once, zero and line breaks
  // included, so a picture treated as text would not survive.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7);
  MemoryStream input(picture);
  TOpusVorbisCoverArtInfo info;
  info.PictureType = 3;
  info.MIMEType = u"Image/PNG";
  info.Description = u"Front \u00e9";
  info.Width = 40;
  info.Height = 30;
  info.ColorDepth = 24;
  int index = tag.AddCoverArtFrame(&input, info);
  ASSERT_EQ(index, 0);
  EXPECT_EQ(tag.CoverArtCount(), 1);
  // Read as text, a picture frame gives a description with this prefix and not its base64 data.
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"METADATA_BLOCK_PICTURE").rfind(u"COVER ART BINARY ", 0), 0u);
  MemoryStream out;
  TOpusVorbisCoverArtInfo back;
  // The picture is read by frame index, so the cover art index has to be translated first. The
  // MIME type comes back in lower case, and the data size, which was not set on the way in, is
  // that of the stream.
  ASSERT_TRUE(tag.GetCoverArtFromFrame(tag.GetFrameIndexOfCoverArtIndex(0), out, back));
  EXPECT_EQ(out.Bytes(), picture);
  EXPECT_EQ(back.PictureType, 3u);
  EXPECT_EQ(back.MIMEType, u"image/png");
  EXPECT_EQ(back.Description, u"Front \u00e9");
  EXPECT_EQ(back.Width, 40u);
  EXPECT_EQ(back.Height, 30u);
  EXPECT_EQ(back.SizeOfPictureData, 3000u);
  EXPECT_FALSE(tag.GetCoverArtInfo(5, back));
}

TEST(OpusTagCorpus, EveryFileLoadsWithoutHarm) {
  fs::path corpus = vocamo::test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  int loaded = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    TOpusTag tag;
    tag.ParsePlayTime = true;
    int result = tag.LoadFromFile(entry.path());
    // Any file may be turned down, but only with these codes. Playing time is parsed too, so that
    // this code also meets the odd files. Only a complete load is compared with mutagen, as result
    // 7 can leave a partial list.
    EXPECT_TRUE(result == 0 || result == 7 || result == 65535) << entry.path();
    if (result == 0) ++loaded;
    if (result == 0) oggtest::ExpectFieldsAsMutagenReads(entry.path(), tag.Frames);
  }
  // Keeps the test from passing when the corpus holds no usable file or the reader rejects
  // everything.
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace vocamo::ogg
