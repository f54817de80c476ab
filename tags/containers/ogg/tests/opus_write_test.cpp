/*
 * Edits tags in real Ogg files and checks the saved result from outside as well as through the tag
 * class. A test usually encodes a short WAV with the codec's own tools, loads the file into a
 * TOpusTag, changes fields and saves to the same path. External readers, a validator and a hash of
 * the decoded audio then judge the file, while inode, size and raw bytes show whether it was
 * overwritten in place or replaced. The later tests cover refused saves, writes made to fail one
 * by one, and a corpus of existing files.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "oggflac_fixtures.h"
#include "test_support.h"
#include "vocamo/faults.h"
#include "vocamo/opus_tag.h"
#include "vocamo/text.h"

namespace vocamo::ogg {
namespace {

namespace fs = std::filesystem;
using oggtest::Codec;
using oggtest::Inode;
using oggtest::Leftovers;

// Each test gets its own temporary directory, where the source WAV, the encoded files and any
// leftovers of a save come to lie.
class OggWrite : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from this function only, not from the test that called it. A caller must
  // therefore check IsSkipped() straight afterwards and return, or it would go on without its
  // tools.
  void Require(Codec codec) {
    for (const auto& tool : oggtest::ToolsFor(codec))
      if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " is missing";
  }
  fs::path Make(Codec codec, const std::string& name, const oggtest::Comments& comments,
                const std::vector<std::string>& extra = {}) {
    // The WAV is made once and reused, so its sample rate follows the codec of the first call. A
    // test that changes codec has to clear wav_ first, otherwise Vorbis would be encoded from the
    // 48000 Hz file made for Opus.
    if (wav_.empty()) wav_ = oggtest::MakeWav(dir_.Path(), 1.0, codec == Codec::Vorbis ? 44100 : 48000);
    return oggtest::Encode(wav_, codec, dir_ / name, comments, extra);
  }
  // Loads, lets `edit` change the object, saves; returns the save's result.
  template <typename Edit>
  int LoadEditSave(const fs::path& file, Edit edit) {
    // The load result is not passed on; only the save's result reaches the caller. Tests that
    // depend on a good load check it with a TOpusTag of their own.
    TOpusTag tag;
    tag.LoadFromFile(file);
    edit(tag);
    return tag.SaveToFile(file);
  }
  test::TempDir dir_;
  fs::path wav_;
};

TEST_F(OggWrite, ProgramFieldsRoundTripThroughEveryReader) {
  for (Codec codec : {Codec::Opus, Codec::Vorbis}) {
    Require(codec);
    if (IsSkipped()) return;
    wav_.clear();
    fs::path file = Make(codec, codec == Codec::Opus ? "rec.opus" : "rec.ogg", {{"ARTIST", "Someone"}});
    // The hash is taken before the edit, so comparing it after the save shows that the audio still
    // decodes to the same samples.
    std::string audio = oggtest::DecodedMd5(file);
    ASSERT_EQ(LoadEditSave(file,
                           [](TOpusTag& t) {
                             // The names are given in mixed case on purpose. This field is looked
                             // up as "title" further down, so the lookup must ignore case.
                             t.SetTextFrameText(u"Title", u"Dictation \u00fcber alles");
                             t.SetTextFrameText(u"comment", u"Line one\r\nLine two");
                             t.SetTextFrameText(u"RECORDINGDATE", u"2026-12-21T21:40:00");
                           }),
              0);
    EXPECT_EQ(oggtest::ValidatorProblems(file, codec), "");
    EXPECT_EQ(oggtest::DecodedMd5(file), audio);
    auto tags = oggtest::MutagenTags(file);
    // The literal is split because a hex escape takes in as many hex digits as follow: without the
    // break, "b" and "e" of "ber" would become part of \xbc. The two bytes C3 BC are U+00FC in
    // UTF-8.
    EXPECT_EQ(tags["TITLE"], std::vector<std::string>{"Dictation \xc3\xbc" "ber alles"});
    EXPECT_EQ(tags["COMMENT"], std::vector<std::string>{"Line one\r\nLine two"});
    EXPECT_EQ(tags["RECORDINGDATE"], std::vector<std::string>{"2026-12-21T21:40:00"});
    // This field came from the encoder and was never edited, so it shows that a save carries over
    // what it was not asked to change.
    EXPECT_EQ(tags["ARTIST"], std::vector<std::string>{"Someone"});
    EXPECT_EQ(oggtest::FfprobeTags(file)["TITLE"], "Dictation \xc3\xbc" "ber alles");
    TOpusTag back;
    ASSERT_EQ(back.LoadFromFile(file), 0);
    EXPECT_EQ(back.ReadFrameByNameAsText(u"title"), u"Dictation \u00fcber alles");
    EXPECT_EQ(back.ReadFrameByNameAsText(u"RecordingDate"), u"2026-12-21T21:40:00");
    EXPECT_TRUE(Leftovers(dir_.Path()).empty());
  }
}

TEST_F(OggWrite, OpusSameSizeSaveIsInPlace) {
  Require(Codec::Opus);
  if (IsSkipped()) return;
  fs::path file = Make(Codec::Opus, "a.opus", {{"TITLE", "aaaa"}});
  // This first save only prepares the file. The bytes and the inode are taken after it, so the
  // comparison below is between two saves by the same writer and not between the encoder's layout
  // and ours.
  ASSERT_EQ(LoadEditSave(file, [](TOpusTag& t) { t.SetTextFrameText(u"TITLE", u"bbbb"); }), 0);
  auto before = test::ReadFile(file);
  uint64_t inode = Inode(file);
  ASSERT_EQ(LoadEditSave(file, [](TOpusTag& t) { t.SetTextFrameText(u"TITLE", u"cccc"); }), 0);
  auto after = test::ReadFile(file);
  // An unchanged inode means the existing file was overwritten; a save through a new file that is
  // renamed over the old one would give a different number.
  EXPECT_EQ(Inode(file), inode);
  // The sizes must match before going on, because the std::equal calls below walk `before` over a
  // range measured in `after` and would otherwise run past its end.
  ASSERT_EQ(after.size(), before.size());
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromFile(file), 0);
  EXPECT_EQ(tag.FrameExists(u"PADDING"), -1);
  // Only the comment page changed; every later page is byte for byte the same.
  EXPECT_TRUE(std::equal(after.begin() + tag.Info.TagEndPos, after.end(), before.begin() + tag.Info.TagEndPos));
  // The counterpart of the check above: the region up to TagEndPos has to differ, or a save that
  // wrote nothing would pass as well.
  EXPECT_FALSE(std::equal(after.begin(), after.begin() + tag.Info.TagEndPos, before.begin()));
  EXPECT_EQ(oggtest::ValidatorProblems(file, Codec::Opus), "");
  EXPECT_EQ(oggtest::FfprobeTags(file)["TITLE"], "cccc");
}

// PaddingSizeToWrite counts the whole PADDING field, not just its value. Four length bytes and the
// eight of "PADDING=" make 12, so an allowance of 2048 leaves 2036 '#' characters.
TEST_F(OggWrite, OpusPaddingFieldKeepsLaterSavesInPlace) {
  Require(Codec::Opus);
  if (IsSkipped()) return;
  fs::path file = Make(Codec::Opus, "p.opus", {{"TITLE", "t"}});
  // A file with this name already stands beside the target. The rebuilding save must neither
  // overwrite nor remove it, which is why it is the one leftover expected below.
  test::WriteFile(fs::path(file.string() + "~"), {'k', 'e', 'e', 'p'});
  uint64_t inode = Inode(file);
  auto padded = [](TOpusTag& t) {
    t.WritePadding = true;
    t.PaddingSizeToWrite = 2048;
  };
  ASSERT_EQ(LoadEditSave(file,
                         [&](TOpusTag& t) {
                           padded(t);
                           t.SetTextFrameText(u"NOTES", std::u16string(3000, u'n'));
                         }),
            0);
  // The 3000 new bytes do not fit into the old comment, so this save has to replace the file and
  // the inode changes.
  EXPECT_NE(Inode(file), inode);
  EXPECT_EQ(test::ReadFile(fs::path(file.string() + "~")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(Leftovers(dir_.Path()), std::vector<std::string>{"p.opus~"});
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromFile(file), 0);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"PADDING"), std::u16string(2036, u'#'));
  EXPECT_EQ(oggtest::ValidatorProblems(file, Codec::Opus), "");

  // Taken again because the first save replaced the file. From here on the inode and the size must
  // stay.
  inode = Inode(file);
  size_t size = fs::file_size(file);
  ASSERT_EQ(LoadEditSave(file,
                         [&](TOpusTag& t) {
                           padded(t);
                           // NOTES grows by 10 bytes and the padding gives up the same 10, from
                           // 2036 to 2026, so the comment keeps its total length and the audio
                           // pages need not move.
                           t.SetTextFrameText(u"NOTES", std::u16string(3010, u'n'));
                         }),
            0);
  EXPECT_EQ(Inode(file), inode);
  EXPECT_EQ(fs::file_size(file), size);
  ASSERT_EQ(tag.LoadFromFile(file), 0);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"PADDING"), std::u16string(2026, u'#'));
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"NOTES").size(), 3010u);
  EXPECT_EQ(oggtest::ValidatorProblems(file, Codec::Opus), "");
}

// A PADDING field with a single character takes 4 + 8 + 1 = 13 bytes. The allowance of 5 could not
// hold even the empty field, so it is raised to 13 and leaves one '#'.
TEST_F(OggWrite, SmallPaddingAllowanceActsAsThirteen) {
  Require(Codec::Opus);
  if (IsSkipped()) return;
  fs::path file = Make(Codec::Opus, "s.opus", {});
  ASSERT_EQ(LoadEditSave(file,
                         [](TOpusTag& t) {
                           t.WritePadding = true;
                           t.PaddingSizeToWrite = 5;
                           t.SetTextFrameText(u"NOTES", std::u16string(2000, u'n'));
                         }),
            0);
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromFile(file), 0);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"PADDING"), u"#");
}

// NOTES shrinks from 300 to 200 bytes. For Vorbis the 100 freed bytes become zeros behind the
// framing byte instead of a PADDING field, so the setup header and everything after it keep their
// offsets.
TEST_F(OggWrite, VorbisShorterCommentIsPaddedWithZerosInPlace) {
  Require(Codec::Vorbis);
  if (IsSkipped()) return;
  fs::path file = Make(Codec::Vorbis, "v.ogg", {{"NOTES", std::string(300, 'x')}});
  std::string audio = oggtest::DecodedMd5(file);
  auto before = test::ReadFile(file);
  uint64_t inode = Inode(file);
  ASSERT_EQ(LoadEditSave(file,
                         [](TOpusTag& t) {
                           t.WritePadding = true;
                           t.SetTextFrameText(u"NOTES", std::u16string(200, u'y'));
                         }),
            0);
  EXPECT_EQ(Inode(file), inode);
  auto after = test::ReadFile(file);
  ASSERT_EQ(after.size(), before.size());
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromFile(file), 0);
  EXPECT_EQ(tag.FrameExists(u"PADDING"), -1);
  // The framing byte, then 100 zero bytes, then the setup header.
  std::string expect = std::string(200, 'y') + '\x01' + std::string(100, '\0') + "\x05vorbis";
  // The match has to be contiguous, so it also proves that NOTES is the last field and that the
  // setup header follows directly after the zeros.
  EXPECT_NE(std::search(after.begin(), after.end(), expect.begin(), expect.end()), after.end());
  EXPECT_EQ(oggtest::ValidatorProblems(file, Codec::Vorbis), "");
  EXPECT_EQ(oggtest::DecodedMd5(file), audio);
}

// The same file goes through a growing save and then a shrinking one. The audio hash from before
// both must hold after each of them.
TEST_F(OggWrite, VorbisGrowthRenumbersTheAudioPages) {
  Require(Codec::Vorbis);
  if (IsSkipped()) return;
  fs::path file = Make(Codec::Vorbis, "g.ogg", {{"TITLE", "t"}});
  std::string audio = oggtest::DecodedMd5(file);
  ASSERT_EQ(LoadEditSave(file, [](TOpusTag& t) { t.SetTextFrameText(u"NOTES", std::u16string(9000, u'n')); }), 0);
  EXPECT_EQ(oggtest::ValidatorProblems(file, Codec::Vorbis), "");
  EXPECT_EQ(oggtest::DecodedMd5(file), audio);
  EXPECT_EQ(oggtest::MutagenTags(file)["NOTES"][0].size(), 9000u);
  ASSERT_EQ(LoadEditSave(file, [](TOpusTag& t) { t.SetTextFrameText(u"NOTES", u"short"); }), 0);
  EXPECT_EQ(oggtest::ValidatorProblems(file, Codec::Vorbis), "");
  EXPECT_EQ(oggtest::DecodedMd5(file), audio);
}

// A chained file is two complete Ogg files one after the other, and page numbers start again in
// the second. When the first link grows, renumbering its pages must stop where that link ends.
TEST_F(OggWrite, ChainedVorbisKeepsItsSecondLink) {
  Require(Codec::Vorbis);
  if (IsSkipped()) return;
  fs::path one = Make(Codec::Vorbis, "one.ogg", {{"TITLE", "one"}});
  fs::path two = Make(Codec::Vorbis, "two.ogg", {{"TITLE", "two"}});
  auto bytes = test::ReadFile(one);
  auto second = test::ReadFile(two);
  bytes.insert(bytes.end(), second.begin(), second.end());
  fs::path chained = dir_ / "chained.ogg";
  test::WriteFile(chained, bytes);
  ASSERT_EQ(LoadEditSave(chained, [](TOpusTag& t) { t.SetTextFrameText(u"NOTES", std::u16string(6000, u'n')); }), 0);
  EXPECT_EQ(oggtest::ValidatorProblems(chained, Codec::Vorbis), "");
  auto after = test::ReadFile(chained);
  // The last bytes of the file must equal the second file exactly; one changed page number or
  // checksum in that link would show here.
  EXPECT_TRUE(std::equal(second.begin(), second.end(), after.end() - int64_t(second.size())));
}

// An Ogg page holds at most 255 segments of 255 bytes, 65025 in all. A 63700-byte field leaves no
// more than 1325 for the rest, so the setup header that follows the comment runs on into the next
// page.
TEST_F(OggWrite, VorbisSetupSpanningPagesStillDecodes) {
  Require(Codec::Vorbis);
  if (IsSkipped()) return;
  fs::path file = Make(Codec::Vorbis, "big.ogg", {{"BIG", std::string(63700, 'b')}});
  std::string audio = oggtest::DecodedMd5(file);
  ASSERT_EQ(LoadEditSave(file, [](TOpusTag& t) { t.SetTextFrameText(u"TITLE", u"new"); }), 0);
  EXPECT_EQ(oggtest::ValidatorProblems(file, Codec::Vorbis), "");
  EXPECT_EQ(oggtest::DecodedMd5(file), audio);
  // 70000 bytes exceed the 65025 of one page, so now the comment packet itself must be split, and
  // the setup header begins on a later page.
  ASSERT_EQ(LoadEditSave(file, [](TOpusTag& t) { t.SetTextFrameText(u"BIG", std::u16string(70000, u'c')); }), 0);
  EXPECT_EQ(oggtest::ValidatorProblems(file, Codec::Vorbis), "");
  EXPECT_EQ(oggtest::DecodedMd5(file), audio);
  EXPECT_EQ(oggtest::MutagenTags(file)["BIG"][0].size(), 70000u);
}

// Theora alone (its comment header on the second page) and Theora with Vorbis audio (the audio
// stream's first page in between): the comment is found, and a save rewrites only the video
// stream's comment.
TEST_F(OggWrite, TheoraCommentsAloneAndBesideVorbis) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg", "ffprobe", "ogginfo");
  for (bool withAudio : {false, true}) {
    fs::path file = dir_ / (withAudio ? "v.ogv" : "plain.ogv");
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1"};
    if (withAudio) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libvorbis"});
    // ffmpeg applies options to the next file named on the command line, so the codec choices have
    // to come after the last input and before the output path.
    argv.insert(argv.end(), {"-c:v", "libtheora", file.string()});
    test::RunResult r = test::Run(argv);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // Every decoded stream, video and audio.
    auto decode = [&] { return test::Run({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "md5", "-"}).output; };
    const std::string decoded = decode();
    // Two failed decodes would both give empty output and compare as equal, so an empty first
    // result has to stop the test.
    ASSERT_FALSE(decoded.empty());
    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(file), 0) << withAudio;
    EXPECT_EQ(tag.Format, ofTheora);
    tag.SetTextFrameText(u"TITLE", u"video title");
    ASSERT_EQ(tag.SaveToFile(file), 0) << withAudio;
    EXPECT_EQ(oggtest::ValidatorProblems(file, Codec::Vorbis), "");
    EXPECT_EQ(decode(), decoded);
    TOpusTag back;
    ASSERT_EQ(back.LoadFromFile(file), 0);
    EXPECT_EQ(back.ReadFrameByNameAsText(u"TITLE"), u"video title");
  }
}

TEST_F(OggWrite, PicturesAndLargeFieldSets) {
  Require(Codec::Opus);
  if (IsSkipped()) return;
  VOCAMO_REQUIRE_TOOLS("convert");
  fs::path png = oggtest::MakePng(dir_.Path(), "cover.png", 64, 48);
  fs::path file = Make(Codec::Opus, "pic.opus", {{"TITLE", "t"}}, {"--picture", png.string()});
  auto pictures = oggtest::MutagenPictures(file);
  ASSERT_EQ(pictures.size(), 1u);
  std::string audio = oggtest::DecodedMd5(file);
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromFile(file), 0);
  ASSERT_EQ(tag.CoverArtCount(), 1);
  MemoryStream picture;
  TOpusVorbisCoverArtInfo info;
  ASSERT_TRUE(tag.GetCoverArtFromFrame(tag.GetFrameIndexOfCoverArtIndex(0), picture, info));
  EXPECT_EQ(picture.Bytes(), test::ReadFile(png));
  EXPECT_EQ(info.MIMEType, u"image/png");
  EXPECT_EQ(info.Width, 64u);
  info.PictureType = 4;
  // Reading the cover filled this stream, so it is rewound before the same picture is added a
  // second time.
  picture.SetPosition(0);
  ASSERT_GE(tag.AddCoverArtFrame(&picture, info), 0);
  for (int i = 0; i < 300; ++i) tag.AddTextFrame(u"FIELD" + text::FromInt(i), u"value " + text::FromInt(i));
  ASSERT_EQ(tag.SaveToFile(file), 0);
  EXPECT_EQ(oggtest::ValidatorProblems(file, Codec::Opus), "");
  EXPECT_EQ(oggtest::DecodedMd5(file), audio);
  pictures = oggtest::MutagenPictures(file);
  ASSERT_EQ(pictures.size(), 2u);
  // Both entries are compared from the first blank at or after position 10, which leaves out the
  // leading part where the two may differ. The blank must exist, because substr throws when find
  // returns npos.
  EXPECT_EQ(pictures[0].substr(pictures[0].find(' ', 10)), pictures[1].substr(pictures[1].find(' ', 10)));
  auto tags = oggtest::MutagenTags(file);
  EXPECT_EQ(tags["FIELD299"], std::vector<std::string>{"value 299"});
}

// The refusals are told apart by their codes: 9 for a WAV file or an empty stream, 4 for a file
// that is missing or cannot be written, 7 for loading the broken comment and 65535 for saving over
// it. In each case the target is compared with its earlier state.
TEST_F(OggWrite, RefusalsLeaveTheFileAlone) {
  Require(Codec::Opus);
  if (IsSkipped()) return;
  fs::path wav = oggtest::MakeWav(dir_.Path(), 0.2);
  auto wavBytes = test::ReadFile(wav);
  TOpusTag tag;
  tag.SetTextFrameText(u"TITLE", u"x");
  EXPECT_EQ(tag.SaveToFile(wav), 9);
  EXPECT_EQ(test::ReadFile(wav), wavBytes);
  EXPECT_EQ(tag.SaveToFile(dir_ / "missing.opus"), 4);
  EXPECT_FALSE(fs::exists(dir_ / "missing.opus"));
  MemoryStream empty;
  EXPECT_EQ(tag.SaveToStream(empty), 9);
  EXPECT_EQ(empty.Size(), 0);

  // A broken comment packet: the field count promises more than the packet holds.
  fs::path file = Make(Codec::Opus, "broken.opus", {{"TITLE", "abc"}});
  auto bytes = test::ReadFile(file);
  auto at = std::search(bytes.begin(), bytes.end(), std::begin("OpusTags"), std::end("OpusTags") - 1);
  ASSERT_NE(at, bytes.end());
  // The 8 bytes of "OpusTags" are followed by a 4-byte little-endian vendor length, the vendor
  // text and a 4-byte field count. Only the low length byte is read, which suffices for a vendor
  // text under 256 bytes. The count starts at 12 + vendor and its highest byte lies at 15 +
  // vendor: with a 20-byte vendor text, bytes 32 to 35, of which 35 is set.
  size_t vendor = bytes[size_t(at - bytes.begin()) + 8];
  bytes[size_t(at - bytes.begin()) + 15 + vendor] = 0x7F;  // a field count of over two billion
  // Recompute the comment page's checksum so that only the packet is broken.
  TOggHeader header;
  MemoryStream view(bytes);
  // The first page takes 47 bytes: a 27-byte page header, one segment table entry and the 19-byte
  // OpusHead packet. The comment page starts right behind it.
  view.SetPosition(47);
  ASSERT_TRUE(ReadPageHeaderAt(view, view.Size(), header));
  // The checksum covers the whole page, header included, so the call needs the page's start and
  // its full size.
  SetPageChecksum(bytes.data() + 47, size_t(header.PageSize()));
  test::WriteFile(file, bytes);
  TOpusTag broken;
  EXPECT_EQ(broken.LoadFromFile(file), 7);
  broken.SetTextFrameText(u"TITLE", u"new");
  // Setting a field on an object whose load failed does not make the file writable: the save still
  // refuses, and the bytes below stay as they were.
  EXPECT_EQ(broken.SaveToFile(file), 65535);
  EXPECT_EQ(test::ReadFile(file), bytes);

  {
    fs::path ro = Make(Codec::Opus, "ro.opus", {});
    auto roBytes = test::ReadFile(ro);
    // The guard lives until the end of this block, so the save is tried and the bytes are compared
    // while the file is still unwritable.
    oggtest::Unwritable guard(ro);
    if (!guard.Done()) GTEST_SKIP() << "cannot make a file unwritable here";
    EXPECT_EQ(LoadEditSave(ro, [](TOpusTag& t) { t.SetTextFrameText(u"TITLE", u"x"); }), 4);
    EXPECT_EQ(test::ReadFile(ro), roBytes);
  }
  EXPECT_TRUE(Leftovers(dir_.Path()).empty());
}

TEST_F(OggWrite, KeepsAnID3v2PrefixAndTheModificationTime) {
  Require(Codec::Opus);
  if (IsSkipped()) return;
  fs::path opus = Make(Codec::Opus, "plain.opus", {});
  // The last four bytes are the ID3v2 size with 7 bits in each: 7 * 128 + 94 = 990. The size
  // leaves out the 10-byte header, so the whole tag is 1000 bytes, the length it is filled up to
  // next.
  std::vector<uint8_t> prefix = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x07, 0x5E};
  prefix.resize(1000, 0x11);
  auto bytes = prefix;
  auto body = test::ReadFile(opus);
  bytes.insert(bytes.end(), body.begin(), body.end());
  fs::path file = dir_ / "id3.opus";
  test::WriteFile(file, bytes);
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second sets the
  // modification time. The nanoseconds are not zero, so a save that restored whole seconds only
  // would be noticed.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  std::string audio = oggtest::DecodedMd5(file);
  ASSERT_EQ(LoadEditSave(file,
                         [](TOpusTag& t) {
                           t.PreserveFileDateTime = true;
                           t.SetTextFrameText(u"NOTES", std::u16string(5000, u'n'));
                         }),
            0);
  auto after = test::ReadFile(file);
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), after.begin()));
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(oggtest::ValidatorProblems(file, Codec::Opus, true), "");
  EXPECT_EQ(oggtest::DecodedMd5(file), audio);
}

TEST_F(OggWrite, StreamSaveMatchesFileSave) {
  Require(Codec::Opus);
  if (IsSkipped()) return;
  fs::path file = Make(Codec::Opus, "m.opus", {{"TITLE", "a"}});
  MemoryStream stream(test::ReadFile(file));
  TOpusTag tag;
  ASSERT_EQ(tag.LoadFromStream(stream), 0);
  tag.SetTextFrameText(u"TITLE", u"from a stream");
  ASSERT_EQ(tag.SaveToStream(stream), 0);
  EXPECT_EQ(stream.Position(), 0);
  // The tag was loaded from the stream alone and the file still holds the same starting bytes.
  // Both saves must therefore give identical results.
  ASSERT_EQ(tag.SaveToFile(file), 0);
  EXPECT_EQ(stream.Bytes(), test::ReadFile(file));
}

// A write that fails at any point leaves the file as it was or completely saved.
TEST_F(OggWrite, FailedWritesNeverDamageTheFile) {
  Require(Codec::Opus);
  if (IsSkipped()) return;
  Require(Codec::Vorbis);
  if (IsSkipped()) return;
  struct Scenario {
    Codec codec;
    std::string name;
    std::u16string notes;
  };
  const Scenario scenarios[] = {
      {Codec::Opus, "f.opus", std::u16string(6000, u'n')},  // rebuild
      {Codec::Opus, "f2.opus", u"same"},                    // in place on the second save
      {Codec::Vorbis, "f.ogg", std::u16string(6000, u'n')},
  };
  for (const Scenario& s : scenarios) {
    // The last scenario is Vorbis and needs a 44100 Hz WAV, so none is carried over from the
    // scenario before.
    wav_.clear();
    fs::path file = Make(s.codec, s.name, {{"NOTES", "same"}});
    if (s.notes == u"same") {
      // "emas" is as long as "same". After this preparing save, the save under test only swaps the
      // text back, and so takes the in-place path instead of a rebuild.
      ASSERT_EQ(LoadEditSave(file, [](TOpusTag& t) { t.SetTextFrameText(u"NOTES", u"emas"); }), 0);
    }
    auto original = test::ReadFile(file);
    fs::path expectedFile = dir_ / ("expected-" + s.name);
    test::WriteFile(expectedFile, original);
    faults::Disarm();
    // A trial run on a copy with no fault armed gives both the number of writes to fail in turn
    // and the bytes of a finished save.
    ASSERT_EQ(LoadEditSave(expectedFile, [&](TOpusTag& t) { t.SetTextFrameText(u"NOTES", s.notes); }), 0);
    int64_t writes = faults::FileWritesSeen();
    // Without any counted write the loop below would not run once, and the test would pass with
    // nothing checked.
    ASSERT_GT(writes, 0);
    auto expected = test::ReadFile(expectedFile);
    for (int64_t n = 1; n <= writes; ++n) {
      // Each round starts from the original bytes, since the round before may have left the file
      // completely saved.
      test::WriteFile(file, original);
      faults::FailFileWriteAt(n);
      int result = LoadEditSave(file, [&](TOpusTag& t) { t.SetTextFrameText(u"NOTES", s.notes); });
      faults::Disarm();
      auto now = test::ReadFile(file);
      // The save must report an error for each failed write, even where the file already holds the
      // finished bytes.
      EXPECT_NE(result, 0) << s.name << " write " << n;
      EXPECT_TRUE(now == original || now == expected) << s.name << " write " << n;
      // fs::remove merely returns false when the file does not exist. Clearing this name keeps the
      // trial copy out of the leftovers checked next.
      fs::remove(expectedFile.string() + "~");
      EXPECT_EQ(Leftovers(dir_.Path()), std::vector<std::string>{}) << s.name << " write " << n;
    }
  }
}

}  // namespace
}  // namespace vocamo::ogg

namespace vocamo::ogg {
namespace {

// Real-world files: a save either writes a file that reads back with the new title and the same
// audio, or refuses and leaves the copy byte for byte as it was.
TEST(OggCorpusWrite, SavesOrRefusesCleanly) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg");
  fs::path corpus = vocamo::test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  // The three functions are matched by position: the load result of a file, a save of the source's
  // fields with a new title into the target, and the title read back.
  oggtest::CorpusSaver saver{
      [](const fs::path& f) {
        TOpusTag t;
        return t.LoadFromFile(f);
      },
      [](const fs::path& source, const fs::path& target) {
        TOpusTag t;
        // The result is not checked here, so a source that fails to load still goes on to the
        // save, which then has to refuse it.
        t.LoadFromFile(source);
        t.SetTextFrameText(u"TITLE", u"corpus title");
        return t.SaveToFile(target);
      },
      [](const fs::path& f) {
        TOpusTag t;
        // A failed load gives an empty string, which cannot be mistaken for "corpus title".
        return t.LoadFromFile(f) == 0 ? t.ReadFrameByNameAsText(u"TITLE") : std::u16string();
      }};
  EXPECT_GT(oggtest::CheckCorpusSaves(corpus, saver), 0);
}

}  // namespace
}  // namespace vocamo::ogg
