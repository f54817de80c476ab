/*
 * Checks saving by writing real and crafted files, then reading them back with TFlacTag and with
 * independent tools. An unchanged inode shows that a file was overwritten in place, a new one that
 * it was rebuilt and replaced. Decoded audio is compared by MD5, so the sum has to be taken before
 * the edit. Further tests cover refusals, stream saves, writes made to fail one after another, and
 * a corpus of files. Most edits go through LoadEditSave, which loads, changes and saves one path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>

#include "oggflac_fixtures.h"
#include "test_support.h"
#include "vocamo/bytes.h"
#include "vocamo/faults.h"
#include "vocamo/flac_tag.h"
#include "vocamo/text.h"

namespace vocamo::flac {
namespace {

namespace fs = std::filesystem;
using oggtest::Codec;
using oggtest::Inode;
using oggtest::Leftovers;

// The block types metaflac lists, in order, with their lengths.
std::vector<std::pair<int, int64_t>> MetaflacBlocks(const fs::path& file) {
  // Each block header line opens an entry of -1, -1, and the first type and length lines after it
  // fill the entry. Later lines with the same prefix must not overwrite it: a PICTURE block, for
  // instance, also lists the type of its picture.
  test::RunResult r = test::Run({"metaflac", "--list", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  std::vector<std::pair<int, int64_t>> blocks;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("METADATA block #", 0) == 0)
      blocks.emplace_back(-1, -1);
    else if (!blocks.empty() && blocks.back().first < 0 && line.rfind("  type: ", 0) == 0)
      blocks.back().first = std::stoi(line.substr(8));
    else if (!blocks.empty() && blocks.back().second < 0 && line.rfind("  length: ", 0) == 0)
      blocks.back().second = std::stoll(line.substr(10));
  }
  return blocks;
}

// The start of the audio comes from the reader under test, so comparisons before and after a save
// also check that the reported offset is right.
std::vector<uint8_t> AudioBytes(const fs::path& file) {
  TFlacTag tag;
  EXPECT_EQ(tag.LoadFromFile(file, true), 0);
  auto bytes = test::ReadFile(file);
  return std::vector<uint8_t>(bytes.begin() + tag.AudioOffset(), bytes.end());
}

class FlacWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Codec codec : {Codec::Flac, Codec::OggFlac})
      for (const auto& tool : oggtest::ToolsFor(codec))
        if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
    wav_ = oggtest::MakeWav(dir_.Path(), 1.0, 44100);
  }
  fs::path Make(Codec codec, const std::string& name, const oggtest::Comments& comments,
                const std::vector<std::string>& extra = {}) {
    return oggtest::Encode(wav_, codec, dir_ / name, comments, extra);
  }
  template <typename Edit>
  int LoadEditSave(const fs::path& file, Edit edit) {
    // The load result is not checked. A failed load still goes on to the edit and the save, and
    // the caller sees just the code of the save.
    TFlacTag tag;
    tag.LoadFromFile(file, true);
    edit(tag);
    return tag.SaveToFile(file, true);
  }
  // Everything an independent reader can check after a save.
  void ExpectSound(const fs::path& file, Codec codec, const std::string& md5) {
    // The MD5 is over the decoded samples, so it holds even where Ogg pages were renumbered and
    // the file bytes differ. The last check finds temporary files that a save left in the test
    // directory.
    EXPECT_EQ(oggtest::ValidatorProblems(file, codec), "") << file;
    EXPECT_EQ(oggtest::DecodedMd5(file), md5) << file;
    EXPECT_TRUE(Leftovers(dir_.Path()).empty());
  }
  test::TempDir dir_;
  fs::path wav_;
};

TEST_F(FlacWrite, ProgramFieldsRoundTripThroughEveryReader) {
  for (Codec codec : {Codec::Flac, Codec::OggFlac}) {
    fs::path file = Make(codec, codec == Codec::Flac ? "r.flac" : "r.oga", {{"ARTIST", "Someone"}, {"Title", "old"}});
    std::string md5 = oggtest::DecodedMd5(file);
    ASSERT_EQ(LoadEditSave(file,
                           [](TFlacTag& t) {
                             // One existing field is replaced and two are added under names that
                             // are not upper case. The readers below are expected to see them in
                             // upper case, and ARTIST, which is not touched, must survive.
                             t.SetTextFrameText(u"TITLE", u"Dictation \u00fcber alles");
                             t.SetTextFrameText(u"comment", u"Line one\r\nLine two");
                             t.SetTextFrameText(u"RecordingDate", u"2026-12-21");
                           }),
              0);
    ExpectSound(file, codec, md5);
    auto tags = oggtest::MutagenTags(file);
    // The literal is split because "be" would otherwise be read as further digits of the hex
    // escape.
    EXPECT_EQ(tags["TITLE"], std::vector<std::string>{"Dictation \xc3\xbc" "ber alles"});
    EXPECT_EQ(tags["COMMENT"], std::vector<std::string>{"Line one\r\nLine two"});
    EXPECT_EQ(tags["RECORDINGDATE"], std::vector<std::string>{"2026-12-21"});
    EXPECT_EQ(tags["ARTIST"], std::vector<std::string>{"Someone"});
    EXPECT_EQ(oggtest::FfprobeTags(file)["TITLE"], "Dictation \xc3\xbc" "ber alles");
    TFlacTag back;
    ASSERT_EQ(back.LoadFromFile(file, true), 0);
    EXPECT_EQ(back.ReadFrameByNameAsText(u"recordingdate"), u"2026-12-21");
  }
}

TEST_F(FlacWrite, NativeInPlaceWhenThePaddingTakesTheGrowth) {
  fs::path file = Make(Codec::Flac, "p.flac", {{"TITLE", "t"}}, {"--no-seektable", "-P", "4096"});
  std::string md5 = oggtest::DecodedMd5(file);
  auto before = test::ReadFile(file);
  // The probe keeps the offsets from before the save, which the byte comparisons below need.
  TFlacTag probe;
  ASSERT_EQ(probe.LoadFromFile(file, true), 0);
  int64_t audio = probe.AudioOffset();
  uint64_t inode = Inode(file);
  ASSERT_EQ(LoadEditSave(file, [](TFlacTag& t) { t.AddTextTag(u"X", std::u16string(98, u'x')); }), 0);
  EXPECT_EQ(Inode(file), inode);
  auto after = test::ReadFile(file);
  ASSERT_EQ(after.size(), before.size());
  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromFile(file, true), 0);
  // The new field takes 4 bytes of length, 2 for "X=" and 98 for the value, and 4096 - 104 = 3992.
  EXPECT_EQ(tag.Padding(), 3992);
  EXPECT_EQ(tag.AudioOffset(), audio);
  // VCOffset points at the comment data, so 4 is subtracted to stop before its block header, whose
  // length field does change.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + probe.VCOffset() - 4, after.begin()));
  EXPECT_TRUE(std::equal(before.begin() + audio, before.end(), after.begin() + audio));
  ExpectSound(file, Codec::Flac, md5);

  // A growth of exactly the padding rebuilds with the padding to write.
  ASSERT_EQ(LoadEditSave(file, [](TFlacTag& t) { t.AddTextTag(u"Y", std::u16string(3992 - 6, u'y')); }), 0);
  // The field adds 4 + 2 + 3986 = 3992 bytes, all of the padding left. In-place writing needs
  // growth below the padding, so the file is replaced, and 4092 is the padding size a tag writes
  // when the test sets none.
  EXPECT_NE(Inode(file), inode);
  ASSERT_EQ(tag.LoadFromFile(file, true), 0);
  EXPECT_EQ(tag.Padding(), 4092);
  EXPECT_EQ(AudioBytes(file), std::vector<uint8_t>(before.begin() + audio, before.end()));
  ExpectSound(file, Codec::Flac, md5);
}

// A picture stands between comment and padding here, so the two cannot be rewritten as a pair. All
// blocks behind STREAMINFO are laid out again in the same space instead.
TEST_F(FlacWrite, NativeReLaidInPlace) {
  VOCAMO_REQUIRE_TOOLS("convert");
  fs::path png = oggtest::MakePng(dir_.Path(), "c.png", 16, 16);
  fs::path file = Make(Codec::Flac, "s.flac", {{"TITLE", "t"}}, {"-P", "4096", "--picture", png.string()});
  std::string md5 = oggtest::DecodedMd5(file);
  auto blocks = MetaflacBlocks(file);
  ASSERT_EQ(blocks.size(), 5u);  // STREAMINFO, SEEKTABLE, VORBIS_COMMENT, PICTURE, PADDING
  auto audio = AudioBytes(file);
  uint64_t inode = Inode(file);
  size_t size = fs::file_size(file);
  ASSERT_EQ(LoadEditSave(file, [](TFlacTag& t) { t.SetTextFrameText(u"TITLE", u"t plus ten"); }), 0);
  EXPECT_EQ(Inode(file), inode);
  EXPECT_EQ(fs::file_size(file), size);
  auto now = MetaflacBlocks(file);
  ASSERT_EQ(now.size(), 5u);
  // The order changes on purpose of the layout: pictures come first, then the kept blocks such as
  // the seek table, then the comment, with padding last.
  EXPECT_EQ(now[1].first, 6);
  EXPECT_EQ(now[2].first, 3);
  EXPECT_EQ(now[3].first, 4);
  EXPECT_EQ(now[4].first, 1);
  // "t plus ten" is 9 bytes longer than "t", and the padding pays for that.
  EXPECT_EQ(now[4].second, blocks[4].second - 9);
  EXPECT_EQ(AudioBytes(file), audio);
  EXPECT_EQ(oggtest::MutagenPictures(file).size(), 1u);
  ExpectSound(file, Codec::Flac, md5);
}

TEST_F(FlacWrite, CraftedChains) {
  fs::path base = Make(Codec::Flac, "b.flac", {{"TITLE", "t"}}, {"--no-seektable", "--no-padding"});
  auto original = test::ReadFile(base);
  std::string md5 = oggtest::DecodedMd5(base);
  auto audio = AudioBytes(base);
  std::vector<uint8_t> head(original.begin(), original.begin() + 42);
  // Clears the last flag of STREAMINFO, since the chains built below always add blocks behind it.
  head[4] = 0;
  // Puts a 4-byte header in front of the data. The length is taken after the insertion, hence the
  // 4 subtracted again.
  auto block = [](uint8_t type, std::vector<uint8_t> data) {
    data.insert(data.begin(), 4, 0);
    data[0] = type;
    bytes::PutBE24(data.data() + 1, uint32_t(data.size() - 4));
    return data;
  };
  // A comment block as the writer lays it out, taken from a save into a memory stream.
  auto commentOf = [&](const char16_t* name, const char16_t* value) {
    TFlacTag maker;
    maker.VendorString = u"crafted";
    maker.AddTextTag(name, value);
    MemoryStream stream(original);
    EXPECT_EQ(maker.SaveToStream(stream, false), 0);
    TFlacTag reader;
    EXPECT_EQ(reader.LoadFromStream(stream, false), 0);
    // VCOffset is the start of the comment data. The three bytes before it are the block length,
    // which is how the end of the copy is found.
    const uint8_t* data = stream.Bytes().data() + reader.VCOffset();
    return std::vector<uint8_t>(data, data + bytes::GetBE24(data - 3));
  };
  const std::vector<uint8_t> comment = commentOf(u"TITLE", u"t");
  VOCAMO_REQUIRE_TOOLS("convert");
  std::vector<uint8_t> png = test::ReadFile(oggtest::MakePng(dir_.Path(), "c.png", 8, 8));
  std::vector<uint8_t> picture;
  {
    MemoryStream data(png);
    TFlacTag t;
    t.AddMetaDataCoverArt(nullptr, 0);
    TFlacTagCoverArtInfo info;
    info.MIMEType = u"image/png";
    info.Description = u"aaaa";
    ASSERT_TRUE(t.SetCoverArt(0, data, info));
    // The raw block data is kept so that a chain can include this picture. Its four-letter
    // description allows a later edit that leaves the size the same.
    picture = t.MetaBlocksCoverArts[0]->Data.Bytes();
  }
  auto make = [&](std::vector<std::vector<uint8_t>> blocks) {
    std::vector<uint8_t> out = head;
    // Marks the final block as last. The list is taken by value, so the caller's blocks are not
    // altered; it must not be empty.
    blocks.back()[0] |= 0x80;
    for (auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), audio.begin(), audio.end());
    return out;
  };
  fs::path file = dir_ / "c.flac";

  // Two PADDING blocks: one is written, holding the second one's bytes too.
  test::WriteFile(file, make({block(4, comment), block(1, std::vector<uint8_t>(100)), block(3, std::vector<uint8_t>(18, 1)),
                              block(1, std::vector<uint8_t>(50))}));
  uint64_t inode = Inode(file);
  ASSERT_EQ(LoadEditSave(file, [](TFlacTag& t) { t.SetTextFrameText(u"TITLE", u"t0123456789"); }), 0);
  EXPECT_EQ(Inode(file), inode);
  auto blocks = MetaflacBlocks(file);
  ASSERT_EQ(blocks.size(), 4u);
  // The title grew by 10 bytes. The 4 is the header of the second PADDING block, which is no
  // longer needed once both are merged, leaving 144.
  EXPECT_EQ(blocks[3], (std::pair<int, int64_t>{1, 100 + 50 + 4 - 10}));
  EXPECT_EQ(AudioBytes(file), audio);
  ExpectSound(file, Codec::Flac, md5);

  // Simple form with a picture block of the same size but other bytes: the new one is written.
  test::WriteFile(file, make({block(4, comment), block(1, std::vector<uint8_t>(100)), block(6, picture)}));
  {
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(file, true), 0);
    MemoryStream same(png);
    TFlacTagCoverArtInfo info;
    info.MIMEType = u"image/png";
    info.Description = u"bbbb";
    // Replacing "aaaa" with "bbbb" leaves all block sizes equal, so just the byte comparison in
    // WriteNative can notice the change. Without it, the old description would stay in the file.
    ASSERT_TRUE(tag.SetCoverArt(0, same, info));
    ASSERT_EQ(tag.SaveToFile(file, true), 0);
    TFlacTag back;
    ASSERT_EQ(back.LoadFromFile(file, true), 0);
    std::vector<uint8_t> data;
    ASSERT_TRUE(back.GetCoverArtInfo(0, info, &data));
    EXPECT_EQ(data, png);
    EXPECT_EQ(info.Description, u"bbbb");
    EXPECT_EQ(AudioBytes(file), audio);
    ExpectSound(file, Codec::Flac, md5);
  }

  // Two VORBIS_COMMENT blocks (other taggers leave such files): the reader takes the fields of
  // both, and a save, in place or rebuilt, leaves one block holding them all.
  for (bool padded : {true, false}) {
    // The second comment block has a field of its own, so losing either block would show up in the
    // count of fields below.
    std::vector<std::vector<uint8_t>> chain = {block(4, comment), block(4, commentOf(u"ARTIST", u"a"))};
    if (padded) chain.push_back(block(1, std::vector<uint8_t>(100)));
    test::WriteFile(file, make(chain));
    inode = Inode(file);
    ASSERT_EQ(LoadEditSave(file, [](TFlacTag& t) { t.SetTextFrameText(u"TITLE", u"n"); }), 0);
    // With padding the single block fits into the old space and the inode stays. Without it there
    // is no PADDING block to work with, and the file is replaced.
    EXPECT_EQ(Inode(file) == inode, padded);
    int comments = 0;
    for (const auto& b : MetaflacBlocks(file)) comments += b.first == 4;
    EXPECT_EQ(comments, 1) << padded;
    TFlacTag back;
    ASSERT_EQ(back.LoadFromFile(file, true), 0);
    EXPECT_EQ(back.Count(), 2) << padded;
    EXPECT_EQ(back.ReadFrameByNameAsText(u"TITLE"), u"n");
    EXPECT_EQ(back.ReadFrameByNameAsText(u"ARTIST"), u"a");
    EXPECT_EQ(AudioBytes(file), audio);
    ExpectSound(file, Codec::Flac, md5);
  }

  // No PADDING, or no comment: rebuilt.
  for (auto chain : {make({block(4, comment)}), make({block(1, std::vector<uint8_t>(500))})}) {
    test::WriteFile(file, chain);
    inode = Inode(file);
    ASSERT_EQ(LoadEditSave(file, [](TFlacTag& t) { t.SetTextFrameText(u"TITLE", u"x"); }), 0);
    // In-place writing needs both a comment block and a PADDING block to start from, and each of
    // these chains has just one of them.
    EXPECT_NE(Inode(file), inode);
    EXPECT_EQ(AudioBytes(file), audio);
    ExpectSound(file, Codec::Flac, md5);
  }
}

TEST_F(FlacWrite, OggFlacInPlaceAndRebuilt) {
  VOCAMO_REQUIRE_TOOLS("convert");
  fs::path file = Make(Codec::OggFlac, "o.oga", {{"TITLE", "t"}}, {"-P", "1000"});
  std::string md5 = oggtest::DecodedMd5(file);
  uint64_t inode = Inode(file);
  size_t size = fs::file_size(file);
  // The title grows by 9 bytes, and the padding packet is chosen so that the metadata pages still
  // fill the old space exactly. The audio pages then keep their place and numbers.
  ASSERT_EQ(LoadEditSave(file, [](TFlacTag& t) { t.SetTextFrameText(u"TITLE", u"t plus ten"); }), 0);
  EXPECT_EQ(Inode(file), inode);
  EXPECT_EQ(fs::file_size(file), size);
  ExpectSound(file, Codec::OggFlac, md5);

  fs::path png = oggtest::MakePng(dir_.Path(), "big.png", 200, 200);
  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromFile(file, true), 0);
  // Adds an empty entry for the picture. Writing it moves the audio, so the file is replaced and
  // the audio pages are copied with new numbers.
  tag.AddMetaDataCoverArt(nullptr, 0);
  MemoryStream picture(test::ReadFile(png));
  TFlacTagCoverArtInfo info;
  info.PictureType = 3;
  info.MIMEType = u"image/png";
  ASSERT_TRUE(tag.SetCoverArt(0, picture, info));
  ASSERT_EQ(tag.SaveToFile(file, true), 0);
  EXPECT_NE(Inode(file), inode);
  ExpectSound(file, Codec::OggFlac, md5);
  TFlacTag back;
  ASSERT_EQ(back.LoadFromFile(file, true), 0);
  EXPECT_EQ(back.CoverArtCount(), 1);
  EXPECT_EQ(back.ReadFrameByNameAsText(u"TITLE"), u"t plus ten");
  // The mapping packet counts the packets written: comment, seek table, picture, padding.
  auto bytes = test::ReadFile(file);
  // The mapping packet starts behind the 28-byte page header, and its packet count is the
  // big-endian pair at offset 7.
  EXPECT_EQ(bytes::GetBE16(bytes.data() + 28 + 7), 4);
}

TEST_F(FlacWrite, RefusalsLeaveTheFileAlone) {
  fs::path base = Make(Codec::Flac, "b.flac", {}, {"--no-seektable", "--no-padding"});
  auto original = test::ReadFile(base);
  // Builds a file of STREAMINFO and audio alone, with the last flag set on STREAMINFO. Loading it
  // gives 1, and the save passes that code on instead of adding a comment block.
  std::vector<uint8_t> only(original.begin(), original.begin() + 42);
  only[4] |= 0x80;
  TFlacTag probe;
  ASSERT_EQ(probe.LoadFromFile(base, true), 0);
  only.insert(only.end(), original.begin() + probe.AudioOffset(), original.end());
  fs::path file = dir_ / "only.flac";
  test::WriteFile(file, only);
  TFlacTag tag;
  tag.SetTextFrameText(u"TITLE", u"x");
  EXPECT_EQ(tag.SaveToFile(file, true), 1);
  EXPECT_EQ(test::ReadFile(file), only);

  // A chain that stops at an unknown block type.
  std::vector<uint8_t> stopped(original.begin(), original.begin() + probe.AudioOffset());
  // Offset 42 is the header of the comment block, the last one in this file. Clearing its flag
  // makes the reader go on to the unknown block.
  stopped[42] &= 0x7F;
  // 0x89 is type 9 with the last flag, followed by a length of 2 and two data bytes.
  const uint8_t unknown[] = {0x89, 0, 0, 2, 1, 2};
  stopped.insert(stopped.end(), unknown, unknown + 6);
  stopped.insert(stopped.end(), original.begin() + probe.AudioOffset(), original.end());
  test::WriteFile(file, stopped);
  // The read itself succeeds but does not reach the last block, and SaveToFile turns that into
  // 65535 before writing.
  EXPECT_EQ(tag.SaveToFile(file, true), 65535);
  EXPECT_EQ(test::ReadFile(file), stopped);

  fs::path wav = wav_;
  auto wavBytes = test::ReadFile(wav);
  EXPECT_EQ(tag.SaveToFile(wav, true), 8);
  EXPECT_EQ(test::ReadFile(wav), wavBytes);
  // Saving needs an existing file to take the audio from, so a missing path is refused and not
  // created.
  EXPECT_EQ(tag.SaveToFile(dir_ / "missing.flac", true), 4);
  EXPECT_FALSE(fs::exists(dir_ / "missing.flac"));

  {
    oggtest::Unwritable guard(base);
    if (!guard.Done()) GTEST_SKIP() << "cannot make a file unwritable here";
    EXPECT_EQ(tag.SaveToFile(base, true), 4);
    EXPECT_EQ(test::ReadFile(base), original);
  }
  EXPECT_TRUE(Leftovers(dir_.Path()).empty());
}

TEST_F(FlacWrite, WritesStoredBytesAndOptions) {
  fs::path file = Make(Codec::Flac, "d.flac", {{"NOTES", "a\tb"}}, {"-P", "4096"});
  ASSERT_EQ(LoadEditSave(file,
                         [](TFlacTag& t) {
                           // With the vendor cleared, the save must put in its default text, which
                           // the last check looks for.
                           t.VendorString.clear();
                           t.UpperCaseFieldNamesToWrite = false;
                           t.AddTextTag(u"MixedCase", u"v");
                           // A field added without a value has no bytes to write, so it is skipped
                           // and not counted.
                           t.AddTag(u"UNKNOWN");
                         }),
            0);
  auto tags = oggtest::MutagenTags(file);
  // The TAB is still there: the save writes the stored bytes, not the text form in which a TAB
  // reads as a space.
  EXPECT_EQ(tags["NOTES"], std::vector<std::string>{"a\tb"});
  EXPECT_EQ(tags["MIXEDCASE"], std::vector<std::string>{"v"});
  EXPECT_EQ(tags.count("UNKNOWN"), 0u);
  test::RunResult list = test::Run({"metaflac", "--list", "--block-type=VORBIS_COMMENT", file.string()});
  // The names from MutagenTags are looked up in upper case, so metaflac is asked for the spelling
  // in the file. Index 1 is the second field, after NOTES.
  EXPECT_NE(list.output.find("comment[1]: MixedCase=v"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("vendor string: reference libFLAC"), std::string::npos);
}

// The same edited tag is saved to a stream and to a file that start with equal bytes, and the
// results must match byte for byte.
TEST_F(FlacWrite, StreamSaveMatchesFileSave) {
  fs::path file = Make(Codec::Flac, "m.flac", {{"TITLE", "a"}}, {"--no-padding"});
  MemoryStream stream(test::ReadFile(file));
  TFlacTag tag;
  ASSERT_EQ(tag.LoadFromStream(stream, true), 0);
  tag.SetTextFrameText(u"TITLE", u"from a stream");
  ASSERT_EQ(tag.SaveToStream(stream, true), 0);
  // A successful stream save leaves the stream at its start, ready to be read again.
  EXPECT_EQ(stream.Position(), 0);
  ASSERT_EQ(tag.SaveToFile(file, true), 0);
  EXPECT_EQ(stream.Bytes(), test::ReadFile(file));
  MemoryStream empty;
  EXPECT_EQ(tag.SaveToStream(empty, true), 65535);
}

// First a save on a copy shows how many file writes it takes and what the result looks like. Then
// the save is repeated on the original with write 1, 2 and so on failing. Whichever write fails,
// the file must equal the old or the finished version, never a mixture.
TEST_F(FlacWrite, FailedWritesNeverDamageTheFile) {
  struct Scenario {
    Codec codec;
    std::string name;
    std::vector<std::string> extra;
    // The length of the new NOTES value, set against the 8 characters in the file. 50 fits into
    // 4096 bytes of padding, while 8 keeps the Ogg metadata at its old size.
    size_t notes;
  };
  const Scenario scenarios[] = {
      {Codec::Flac, "in.flac", {"-P", "4096"}, 50},
      {Codec::Flac, "re.flac", {"--no-padding"}, 50},
      {Codec::OggFlac, "in.oga", {"-P", "1000"}, 8},
      {Codec::OggFlac, "re.oga", {}, 9000},
  };
  for (const Scenario& s : scenarios) {
    fs::path file = Make(s.codec, s.name, {{"NOTES", "abcdefgh"}}, s.extra);
    auto original = test::ReadFile(file);
    fs::path expectedFile = dir_ / ("expected-" + s.name);
    test::WriteFile(expectedFile, original);
    auto edit = [&](TFlacTag& t) { t.SetTextFrameText(u"NOTES", std::u16string(s.notes, u'n')); };
    faults::Disarm();
    ASSERT_EQ(LoadEditSave(expectedFile, edit), 0);
    int64_t writes = faults::FileWritesSeen();
    ASSERT_GT(writes, 0);
    auto expected = test::ReadFile(expectedFile);
    fs::remove(expectedFile);
    for (int64_t n = 1; n <= writes; ++n) {
      // Restores the starting content, as the previous round may have left the finished version in
      // place.
      test::WriteFile(file, original);
      faults::FailFileWriteAt(n);
      int result = LoadEditSave(file, edit);
      // Disarmed before the file is read and before the next round writes it, so that the failure
      // hits nothing but the save.
      faults::Disarm();
      auto now = test::ReadFile(file);
      // The failure must be reported even if the file already holds the finished content.
      EXPECT_NE(result, 0) << s.name << " write " << n;
      EXPECT_TRUE(now == original || now == expected) << s.name << " write " << n;
      EXPECT_TRUE(Leftovers(dir_.Path()).empty()) << s.name << " write " << n;
    }
  }
}

}  // namespace
}  // namespace vocamo::flac

namespace vocamo::flac {
namespace {

// Real-world files: a save either writes a file that reads back with the new title and the same
// audio, or refuses and leaves the copy byte for byte as it was.
TEST(FlacCorpusWrite, SavesOrRefusesCleanly) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg");
  fs::path corpus = vocamo::test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  // The three callbacks give the load code of a file, save a new title from a source to a target,
  // and read the title back.
  oggtest::CorpusSaver saver{
      [](const fs::path& f) {
        TFlacTag t;
        return t.LoadFromFile(f, true);
      },
      [](const fs::path& source, const fs::path& target) {
        TFlacTag t;
        // The fields come from the source, but SaveToFile reads the layout again from the target,
        // so the two paths may differ.
        t.LoadFromFile(source, true);
        t.SetTextFrameText(u"TITLE", u"corpus title");
        return t.SaveToFile(target, true);
      },
      [](const fs::path& f) {
        TFlacTag t;
        // A file that does not load gives an empty title, which cannot be taken for the one
        // written.
        return t.LoadFromFile(f, true) == 0 ? t.ReadFrameByNameAsText(u"TITLE") : std::u16string();
      }};
  EXPECT_GT(oggtest::CheckCorpusSaves(corpus, saver), 0);
}

}  // namespace
}  // namespace vocamo::flac
