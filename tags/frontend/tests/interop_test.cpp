// Files made by the usual tools, loaded into the common lists, written back through them and read
// again by mutagen and TagLib; the real-world corpus through the front-end; broken files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "test_support.h"
#include "vocamo/tags.h"
#include "vocamo/text.h"

namespace vocamo::tags {
using namespace vocamo::id3;
using namespace vocamo::ape;
namespace {

// Makes small audio files with external encoders and taggers (or, for APEv2, the library's own
// writer), loads them through TTags, saves them and compares the result with what a Python reader
// script prints. The fixture builds one shared WAV and cover image per suite, and each encoder
// test works on its own copy in a per-test folder. A format's path is: encode, load and check
// fields, save once to settle the layout, then RoundTrip and a final read. The corpus tests
// compare loaded fields, stream attributes and detected formats with outside expectations, and
// report listed differences without failing. The last test feeds truncated files to the load and
// save calls and checks only their result codes.
const std::string kReader = VOCAMO_SOURCE_DIR "/tags/frontend/tests/read_common.py";
const std::string kCorpusReader = VOCAMO_SOURCE_DIR "/tags/frontend/tests/corpus_fields.py";
// U+2603 lies outside Latin-1, so the title survives only where the tag is written in a Unicode
// encoding. The ID3v1 check in the MP3 test counts on this character becoming a question mark.
const std::u16string kTitle = u"Neu \u2603 Titel";

std::string U8(std::u16string_view s) { return text::ToUtf8(s); }

class Interop : public ::testing::Test {
 protected:
  // Runs once for the whole suite. Without sox or ffmpeg it leaves folder null, so whatever uses
  // the shared inputs depends on SetUp having passed first.
  static void SetUpTestSuite() {
    if (!test::HaveTool("sox") || !test::HaveTool("ffmpeg")) return;
    folder = new test::TempDir;
    test::Run({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", (*folder / "s.wav").string(), "synth", "0.3", "sine",
               "440"});
    // A 4x4 red picture; the FLAC test expects its width back as 4. It is made last, and SetUp
    // takes its presence as the sign that the preparation ran.
    test::Run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=4x4", "-frames:v", "1",
               (*folder / "cover.png").string()});
  }
  static void TearDownTestSuite() {
    delete folder;
    // Reset so that no dangling pointer stays behind if the suite is set up again in the same
    // process, for instance with repeated runs.
    folder = nullptr;
  }
  void SetUp() override {
    // The tool requirement comes before the assertion because a missing sox or ffmpeg leaves
    // folder null, which would otherwise show as a failure. It applies to the corpus tests too,
    // although they never use the WAV.
    VOCAMO_REQUIRE_TOOLS("sox", "ffmpeg", test::kPython);
    ASSERT_TRUE(folder && std::filesystem::exists(*folder / "cover.png"));
  }
  std::filesystem::path Wav() const { return *folder / "s.wav"; }
  std::filesystem::path Cover() const { return *folder / "cover.png"; }

  // The lines sorted: a save may write the items in another order.
  static std::vector<std::string> Sorted(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  // Runs the reader script on the file, with kind telling it which tag format to look at. A
  // non-zero exit is a non-fatal failure, since a function returning a value cannot use ASSERT;
  // the caller then gets whatever output there was.
  static std::string Read(const std::filesystem::path& file, const char* kind) {
    test::RunResult r = test::Run({test::kPython, kReader, file.string(), kind});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return r.output;
  }
  // Looks for each text followed by a line end, so "mutagen:tracknumber=3" does not match a line
  // ending in "3/12". Further lines in the output are allowed, which means this proves presence
  // and not that nothing else was written.
  static void ExpectLines(const std::string& output, const std::vector<std::string>& lines) {
    for (const auto& line : lines) EXPECT_NE(output.find(line + "\n"), std::string::npos) << line << "\n" << output;
  }
  // Loads the file, checks that a save of the unchanged list keeps what mutagen and TagLib read,
  // then sets the fields a user edits and saves again.
  void RoundTrip(const std::filesystem::path& file, const char* kind, const std::function<int(TTags&)>& save) {
    // Taken before any save, so the file must already be in the form our writer produces. That is
    // why callers save once beforehand: a "3/12" split into two fields by the first save would
    // otherwise count as a change here. An ASSERT failing in this function ends only this
    // function, and the calling test goes on.
    std::string before = Read(file, kind);
    {
      // The inner scope ends this object before the edit, so the second pass loads what the first
      // save really wrote and not the list still in memory.
      TTags set;
      ASSERT_EQ(set.LoadFromFile(file), 0);
      ASSERT_TRUE(set.Loaded);
      // The callback has to write to the same path as file; it captures the path itself, and the
      // read on the next line would otherwise see the old contents.
      ASSERT_EQ(save(set), 0);
      EXPECT_EQ(Sorted(Read(file, kind)), Sorted(before));
    }
    TTags set;
    ASSERT_EQ(set.LoadFromFile(file), 0);
    set.SetTag(u"TITLE", kTitle);
    set.SetTag(u"LYRICS", u"la la");
    // Existing covers go first, so the file ends up with the new picture alone, whatever type the
    // encoder's own had.
    set.DeleteAllCoverArts();
    TCoverArt* cover = set.AddCoverArt(u"Cover art 1", Cover());
    ASSERT_NE(cover, nullptr);
    // Type 3 and the description "front" reappear in the reader's line, as in
    // "mutagen:picture=image/png/3/front/" followed by the byte count of the cover file.
    cover->CoverType = 3;
    cover->Description = u"front";
    ASSERT_EQ(save(set), 0);
  }
  // Owned by the suite's set-up and tear-down and shared by its tests, which should only read from
  // it; a test that changed s.wav or cover.png would affect the ones after it.
  static inline test::TempDir* folder = nullptr;
  // GoogleTest builds a new fixture object for each test, so each gets its own folder and names
  // such as t.mp3 cannot clash.
  test::TempDir dir;
};

// Flattens the merged list to "NAME=value" lines in list order. It serves failure messages, and
// the corpus test also compares two of these texts, where a different order counts as a
// difference.
std::u16string Common(const TTags& set) {
  std::u16string out;
  for (const auto& t : set.Tags) out += t->Name + u"=" + t->Value + u"\n";
  return out;
}

// Covers ID3v2 with an ID3v1 tag beside it, in four stages on one file: load the foreign tags,
// round trip, write ID3v1, and re-save with cover parsing off. Each stage needs the file as the
// one before left it.
TEST_F(Interop, MP3FromLameAndId3v2) {
  VOCAMO_REQUIRE_TOOLS("lame", "id3v2");
  auto mp3 = dir / "t.mp3";
  test::Run({"lame", "--quiet", Wav().string(), mp3.string()});
  // The inputs are chosen to need conversion: "3/12" has to arrive as TRACKNUMBER 3 and
  // TOTALTRACKS 12, and genre number 17 as the text Rock.
  ASSERT_EQ(test::Run({"id3v2", "-t", "Title", "-a", "Artist", "-A", "Album", "-y", "2024", "-T", "3/12", "-g", "17",
                       "-c", "A comment", mp3.string()})
                .exitCode,
            0);
  TTags set;
  ASSERT_EQ(set.LoadFromFile(mp3), 0);
  EXPECT_EQ(set.GetTag(u"TITLE"), u"Title");
  EXPECT_EQ(set.GetTag(u"ARTIST"), u"Artist");
  EXPECT_EQ(set.GetTag(u"YEAR"), u"2024");
  EXPECT_EQ(set.GetTag(u"TRACKNUMBER"), u"3");
  EXPECT_EQ(set.GetTag(u"TOTALTRACKS"), u"12");
  EXPECT_EQ(set.GetTag(u"GENRE"), u"Rock");
  // An ID3v1 tag is loaded from the same file, as checked below, yet the merged list must hold one
  // comment and one track number, not one per tag.
  EXPECT_EQ(set.TypeCount(u"COMMENT"), 1) << U8(Common(set));
  EXPECT_EQ(set.TypeCount(u"TRACKNUMBER"), 1) << U8(Common(set));
  EXPECT_TRUE(set.ID3v1Tag->Loaded);

  // The first save gives the comment a language and writes the total as a user-defined frame
  // beside TRCK; after that a save keeps what the readers see.
  ASSERT_EQ(set.SaveID3v2Tag(mp3, true, nullptr), 0);
  RoundTrip(mp3, "mp3", [&](TTags& s) { return s.SaveID3v2Tag(mp3, true, nullptr); });
  std::string after = Read(mp3, "mp3");
  // Track and total are read back as "3/12" here, whereas the Vorbis comment and APEv2 tests
  // expect two separate fields.
  ExpectLines(after, {"mutagen:title=" + U8(kTitle), "mutagen:artist=Artist", "mutagen:album=Album",
                      "mutagen:date=2024", "mutagen:tracknumber=3/12", "mutagen:genre=Rock",
                      "mutagen:comment:eng:=A comment", "mutagen:comment:eng:ID3v1 Comment=A comment",
                      "mutagen:lyrics:eng=la la", "mutagen:picture=image/png/3/front/" +
                                                      std::to_string(std::filesystem::file_size(Cover())),
                      "taglib:TITLE=" + U8(kTitle), "taglib:TRACKNUMBER=3/12", "taglib:LYRICS=la la"});
  // ID3v1 takes the fields it can hold.
  TTags again;
  // A fresh load is needed because RoundTrip edited objects of its own: set still holds the title
  // "Title", and saving it would not put the new one into ID3v1.
  ASSERT_EQ(again.LoadFromFile(mp3), 0);
  ASSERT_EQ(again.SaveID3v1Tag(mp3, nullptr), 0);
  TID3v1Tag v1;
  ASSERT_EQ(v1.LoadFromFile(mp3), 0);
  // The first four characters, "Neu ", are kept and the snowman becomes one question mark, giving
  // "Neu ? Titel".
  EXPECT_EQ(v1.Title, kTitle.substr(0, 4) + u"? Titel");
  EXPECT_EQ(v1.Track, 3);
  EXPECT_EQ(v1.Genre, u"Rock");

  // With cover parsing off a re-save keeps the picture frame as it was.
  TID3v2Tag original;
  ASSERT_EQ(original.LoadFromFile(mp3), 0);
  // Copies the frame's body before the next save. The index is used without a check, relying on
  // RoundTrip having just added a picture.
  std::vector<uint8_t> apic = original.Frames[size_t(original.FrameExists(u"APIC"))]->Body();
  TTags off;
  // Has to be set before LoadFromFile, since it decides what the load puts into the list. The save
  // must then keep a picture the list knows nothing about.
  off.ParseCoverArts = false;
  ASSERT_EQ(off.LoadFromFile(mp3), 0);
  // A real change, checked at the end through TALB, shows that the save rewrote the tag. Without
  // it, an untouched file would also pass the picture comparison.
  off.SetTag(u"ALBUM", u"other");
  ASSERT_EQ(off.SaveID3v2Tag(mp3, true, nullptr), 0);
  TID3v2Tag saved;
  ASSERT_EQ(saved.LoadFromFile(mp3), 0);
  ASSERT_EQ(saved.FrameTypeCount(u"APIC"), 1);
  EXPECT_EQ(saved.Frames[size_t(saved.FrameExists(u"APIC"))]->Body(), apic);
  EXPECT_EQ(saved.GetUnicodeText(u"TALB"), u"other");
}

// Covers native FLAC: Vorbis comments with a repeated field, a picture block, and the audio still
// decoding after several saves.
TEST_F(Interop, FlacFromFlacAndMetaflac) {
  VOCAMO_REQUIRE_TOOLS("flac", "metaflac");
  auto file = dir / "t.flac";
  ASSERT_EQ(test::Run({"flac", "-s", Wav().string(), "-o", file.string(), "-T", "TITLE=Title", "-T", "ARTIST=Artist",
                       "-T", "ALBUM=Album", "-T", "DATE=2024", "-T", "TRACKNUMBER=3/12", "-T", "GENRE=Rock", "-T",
                       "COMMENT=one", "-T", "COMMENT=two"})
                .exitCode,
            0);
  // The leading 4 is the picture type. The MIME type and dimensions are left empty, so metaflac
  // takes them from the image.
  ASSERT_EQ(test::Run({"metaflac", "--import-picture-from=4||back||" + Cover().string(), file.string()}).exitCode, 0);
  TTags set;
  ASSERT_EQ(set.LoadFromFile(file), 0);
  EXPECT_EQ(set.GetTag(u"TRACKNUMBER"), u"3");
  EXPECT_EQ(set.GetTag(u"TOTALTRACKS"), u"12");
  EXPECT_EQ(set.TypeCount(u"COMMENT"), 2);
  ASSERT_EQ(set.CoverArtCount(), 1);
  // The two fours below have different sources: the type comes from the metaflac argument, the
  // width from the 4x4 image.
  EXPECT_EQ(set.CoverArts[0]->CoverType, 4u);
  EXPECT_EQ(set.CoverArts[0]->Width, 4u);
  EXPECT_EQ(set.CoverArts[0]->PictureFormat, tpfPNG);

  // The first save turns 3/12 into two fields; after that a save keeps what the readers see.
  ASSERT_EQ(set.SaveFlacTag(file, true, nullptr), 0);
  RoundTrip(file, "flac", [&](TTags& s) { return s.SaveFlacTag(file, true, nullptr); });
  std::string after = Read(file, "flac");
  ExpectLines(after, {"mutagen:title=" + U8(kTitle), "mutagen:artist=Artist", "mutagen:date=2024",
                      "mutagen:tracknumber=3", "mutagen:totaltracks=12", "mutagen:genre=Rock", "mutagen:comment=one",
                      "mutagen:comment=two", "mutagen:lyrics=la la",
                      "mutagen:picture=image/png/3/front/" + std::to_string(std::filesystem::file_size(Cover())),
                      "taglib:TITLE=" + U8(kTitle), "taglib:COMMENT=one|two"});
  // Decodes the whole stream without writing output, so it fails if rewriting the metadata damaged
  // or misplaced the audio frames.
  EXPECT_EQ(test::Run({"flac", "-t", "-s", file.string()}).exitCode, 0);

  // With cover parsing off a re-save keeps the file's picture byte for byte.
  auto exported = [&](const char* name) {
    // The caller names the output, so the picture exported before the save and the one exported
    // after it do not overwrite each other.
    auto out = dir / name;
    EXPECT_EQ(test::Run({"metaflac", "--export-picture-to=" + out.string(), file.string()}).exitCode, 0);
    return test::ReadFile(out);
  };
  std::vector<uint8_t> picture = exported("before.png");
  TTags off;
  off.ParseCoverArts = false;
  ASSERT_EQ(off.LoadFromFile(file), 0);
  // The cover is absent from the list, so the unchanged export below can only come from the save
  // carrying over the block in the file.
  EXPECT_EQ(off.CoverArtCount(), 0);
  off.SetTag(u"TITLE", u"other");
  ASSERT_EQ(off.SaveFlacTag(file, true, nullptr), 0);
  EXPECT_EQ(exported("after.png"), picture);
  // Confirms the save took effect; the equal pictures alone would also hold for a file that was
  // never written.
  EXPECT_NE(Read(file, "flac").find("mutagen:title=other\n"), std::string::npos);
}

// Covers Ogg Vorbis. The encoder adds no picture, so the one in the final read comes from
// RoundTrip, and ogginfo must still accept the rewritten stream.
TEST_F(Interop, OggVorbisFromOggenc) {
  VOCAMO_REQUIRE_TOOLS("oggenc", "ogginfo");
  auto file = dir / "t.ogg";
  ASSERT_EQ(test::Run({"oggenc", "-Q", Wav().string(), "-o", file.string(), "-t", "Title", "-a", "Artist", "-l",
                       "Album", "-d", "2024", "-G", "Rock", "-c", "TRACKNUMBER=3/12", "-c", "COMMENT=c"})
                .exitCode,
            0);
  TTags set;
  ASSERT_EQ(set.LoadFromFile(file), 0);
  EXPECT_EQ(set.GetTag(u"TITLE"), u"Title");
  EXPECT_EQ(set.GetTag(u"TOTALTRACKS"), u"12");
  // Splits "3/12" into TRACKNUMBER 3 and TOTALTRACKS 12 in the file, so that RoundTrip starts from
  // a form an unchanged save can reproduce.
  ASSERT_EQ(set.SaveOggVorbisAndOpusTag(file, nullptr), 0);
  RoundTrip(file, "ogg", [&](TTags& s) { return s.SaveOggVorbisAndOpusTag(file, nullptr); });
  ExpectLines(Read(file, "ogg"),
              {"mutagen:title=" + U8(kTitle), "mutagen:artist=Artist", "mutagen:album=Album", "mutagen:date=2024",
               "mutagen:tracknumber=3", "mutagen:totaltracks=12", "mutagen:genre=Rock", "mutagen:comment=c",
               "mutagen:lyrics=la la",
               "mutagen:picture=image/png/3/front/" + std::to_string(std::filesystem::file_size(Cover())),
               "taglib:TITLE=" + U8(kTitle), "taglib:TRACKNUMBER=3"});
  EXPECT_EQ(test::Run({"ogginfo", file.string()}).exitCode, 0);
}

// Covers Opus, which goes through the same save call and the same "ogg" reader kind as Vorbis, but
// starts with a picture already written by the encoder.
TEST_F(Interop, OpusFromOpusenc) {
  VOCAMO_REQUIRE_TOOLS("opusenc");
  auto file = dir / "t.opus";
  ASSERT_EQ(test::Run({"opusenc", "--quiet", "--title", "Title", "--artist", "Artist", "--album", "Album", "--date",
                       "2024", "--genre", "Rock", "--comment", "TRACKNUMBER=3/12", "--picture",
                       "3||front||" + Cover().string(), Wav().string(), file.string()})
                .exitCode,
            0);
  TTags set;
  ASSERT_EQ(set.LoadFromFile(file), 0);
  EXPECT_EQ(set.GetTag(u"ARTIST"), u"Artist");
  ASSERT_EQ(set.CoverArtCount(), 1);
  EXPECT_EQ(set.CoverArts[0]->Name, u"METADATA_BLOCK_PICTURE");
  EXPECT_EQ(set.CoverArts[0]->MIMEType, u"image/png");
  // Equal to the PNG's size on disk, so Stream must hold the bare image without the header fields
  // a picture block puts in front of it.
  EXPECT_EQ(set.CoverArts[0]->Stream.Size(), int64_t(std::filesystem::file_size(Cover())));
  ASSERT_EQ(set.SaveOggVorbisAndOpusTag(file, nullptr), 0);
  RoundTrip(file, "ogg", [&](TTags& s) { return s.SaveOggVorbisAndOpusTag(file, nullptr); });
  ExpectLines(Read(file, "ogg"), {"mutagen:title=" + U8(kTitle), "mutagen:album=Album", "mutagen:tracknumber=3",
                                  "mutagen:totaltracks=12", "mutagen:lyrics=la la", "taglib:TITLE=" + U8(kTitle)});
  // A plain prefix search, since ExpectLines would need the whole line. It checks the type and
  // description of the new cover and leaves the byte count open.
  EXPECT_NE(Read(file, "ogg").find("mutagen:picture=image/png/3/front/"), std::string::npos);
}

// Covers APEv2 on an MP3, with TAPEv2Tag as the first writer. The later checks by mutagen and
// TagLib keep this from being the library agreeing only with itself.
TEST_F(Interop, APEv2FromTheProjectsWriter) {
  VOCAMO_REQUIRE_TOOLS("lame");
  auto file = dir / "t.mp3";
  test::Run({"lame", "--quiet", Wav().string(), file.string()});
  {
    // The inner scope destroys the tag object and closes the cover stream before the file is
    // loaded through TTags.
    TAPEv2Tag ape;
    ape.AddTextFrame(u"Title", u"Title");
    ape.AddTextFrame(u"Artist", u"Artist");
    ape.AddTextFrame(u"Track", u"3/12");
    ape.AddTextFrame(u"Genre", u"Rock");
    ape.AddTextFrame(u"Comment", u"c");
    auto cover = FileStream::Open(Cover(), FileStream::Mode::Read);
    ape.AddCoverArtFrame(u"Cover Art (Front)", cover.get(), u"front");
    ASSERT_EQ(ape.SaveToFile(file), 0);
  }
  TTags set;
  ASSERT_EQ(set.LoadFromFile(file), 0);
  EXPECT_EQ(set.GetTag(u"TRACKNUMBER"), u"3");
  EXPECT_EQ(set.GetTag(u"TOTALTRACKS"), u"12");
  ASSERT_EQ(set.CoverArtCount(), 1);
  // Neither the number 3 nor the MIME type is passed to AddCoverArtFrame, so the load has to
  // derive both from the stored item.
  EXPECT_EQ(set.CoverArts[0]->CoverType, 3u);
  EXPECT_EQ(set.CoverArts[0]->MIMEType, u"image/png");
  ASSERT_EQ(set.SaveAPEv2Tag(file, nullptr), 0);
  RoundTrip(file, "ape", [&](TTags& s) { return s.SaveAPEv2Tag(file, nullptr); });
  std::string after = Read(file, "ape");
  // The picture line shows the item key where the other formats show MIME type and number, so
  // "COVER ART (FRONT)" is the evidence that type 3 was stored.
  ExpectLines(after, {"mutagen:title=" + U8(kTitle), "mutagen:artist=Artist", "mutagen:tracknumber=3",
                      "mutagen:totaltracks=12", "mutagen:genre=Rock", "mutagen:comment=c", "mutagen:lyrics=la la",
                      "mutagen:picture=COVER ART (FRONT)/front/" + std::to_string(std::filesystem::file_size(Cover())),
                      "taglib:TITLE=" + U8(kTitle)});
}

// Checks merging when two formats hold the same field: the ID3v2 title wins and appears once,
// while a field found only in APEv2 is still added.
TEST_F(Interop, AnMP3WithID3v2AndAPEv2TitlesGivesTheID3v2One) {
  VOCAMO_REQUIRE_TOOLS("lame", "id3v2");
  auto file = dir / "both.mp3";
  test::Run({"lame", "--quiet", Wav().string(), file.string()});
  // Without ID3v1, only the two competing tags can supply a title.
  ASSERT_EQ(test::Run({"id3v2", "--id3v2-only", "-t", "from ID3v2", file.string()}).exitCode, 0);
  TAPEv2Tag ape;
  ape.AddTextFrame(u"TITLE", u"from APEv2");
  ape.AddTextFrame(u"MOOD", u"calm");
  ASSERT_EQ(ape.SaveToFile(file), 0);
  TTags set;
  ASSERT_EQ(set.LoadFromFile(file), 0);
  EXPECT_EQ(set.GetTag(u"TITLE"), u"from ID3v2");
  EXPECT_EQ(set.TypeCount(u"TITLE"), 1);
  EXPECT_EQ(set.GetTag(u"MOOD"), u"calm");
  EXPECT_EQ(set.FileName, file);
  EXPECT_GT(set.Size(), 0);
  // A priority table naming no format merges nothing, though the objects are loaded.
  set.TagLoadPriority.fill(ttNone);
  // The same object is loaded again, so the zero count also shows that a load drops the fields of
  // the previous one.
  ASSERT_EQ(set.LoadFromFile(file), 0);
  EXPECT_TRUE(set.Loaded);
  EXPECT_EQ(set.Count(), 0);
  // The same file from memory and from a stream.
  std::vector<uint8_t> bytes = test::ReadFile(file);
  TTags memory;
  ASSERT_EQ(memory.LoadFromMemory(bytes.data(), int64_t(bytes.size())), 0);
  EXPECT_EQ(memory.GetTag(u"TITLE"), u"from ID3v2");
  // There is no path to remember when loading from memory, unlike the file load above, which keeps
  // it in FileName.
  EXPECT_TRUE(memory.FileName.empty());
}

// Gets the expected fields for the whole corpus from one run of the Python script, then loads each
// file from disk and from memory, compares the fields, and saves into a memory copy. It is skipped
// where there is no corpus.
TEST_F(Interop, CorpusFilesLoadAndAgreeWithMutagen) {
  std::filesystem::path corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus on this machine";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
    if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path().string());
  // Directory iteration has no defined order; sorting keeps the output comparable between runs.
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 200u);
  std::vector<std::string> argv = {test::kPython, kCorpusReader};
  argv.insert(argv.end(), files.begin(), files.end());
  std::istringstream lines(test::Run(argv).output);
  std::map<std::string, std::map<std::string, std::string>> expected;
  for (std::string line; std::getline(lines, line);) {
    // Each line is path, tab, field, tab, value, split at the first two tabs so that a value may
    // contain more. For "x.mp3, tab, TITLE, tab, Hi", a is 5 and b is 11: the field is the 5
    // characters from 6, the value starts at 12. The path must come back exactly as passed,
    // because it is the lookup key below.
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    expected[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
  }
  // Where we read otherwise, and why (each listed in the output when it shows).
  const std::map<std::string, std::string> differ = {
      {"multiple-vc.flac", "ours: a second comment block adds its fields; mutagen keeps the first block only"},
      {"52-too-short-block-size.flac", "ours: a read stops at the block's stated end"},
      {"silence-2s-PCM-16000-08-ID3v23.wav", "ours: the RIFF INFO list, which the load priority puts above ID3v2, "
                                             "holds IART \"piman, jzig\"; mutagen reads the ID3v2 chunk only"},
      {"silence-2s-PCM-44100-16-ID3v23.wav", "ours: the same RIFF INFO list"},
      {"infloop.m4a", "ours: the MP4 reader stops at the item whose atom size is broken (after trkn, disk and "
                      "tmpo); mutagen reads on past it"},
  };
  int compared = 0;
  for (const auto& file : files) {
    const std::string name = std::filesystem::path(file).filename().string();
    TTags set;
    set.ParseWavPackAudioAttributes = set.ParseMusePackAudioAttributes = set.ParseMonkeyAudioAttributes = true;
    ASSERT_EQ(set.LoadFromFile(file), 0) << file;
    std::vector<uint8_t> bytes = test::ReadFile(file);
    TTags memory;
    memory.ParseWavPackAudioAttributes = memory.ParseMusePackAudioAttributes = true;
    memory.ParseMonkeyAudioAttributes = true;
    // An empty file gives an empty vector, whose data pointer may be null, so the memory load is
    // left out for it.
    if (!bytes.empty()) {
      EXPECT_EQ(memory.LoadFromMemory(bytes.data(), int64_t(bytes.size())), 0) << file;
      // The Windows Media reader takes files only.
      if (!set.WMATag->Loaded) {
        EXPECT_EQ(Common(memory), Common(set)) << file;
      }
    }
    // For a file the script said nothing about, the lookup creates an empty entry and the loop
    // does nothing; such files are still loaded and saved.
    for (const auto& [field, value] : expected[file]) {
      std::u16string ours = set.GetTag(text::FromUtf8(field));
      // Compares only the part before the first CR LF. When there is none, find returns npos and
      // substr keeps the whole text.
      ours = ours.substr(0, ours.find(u"\r\n"));
      // ID3v1 texts are trimmed on reading; mutagen keeps their blanks.
      std::string theirs = U8(text::TrimRight(text::FromUtf8(value)));
      std::string got = U8(ours);
      // The expected values arrive one per line, so line breaks in ours are turned into a
      // backslash and a letter before comparing. The replacement contains no line break itself, so
      // the loop ends.
      for (size_t p; (p = got.find('\n')) != std::string::npos;) got.replace(p, 1, "\\n");
      for (size_t p; (p = got.find('\r')) != std::string::npos;) got.replace(p, 1, "\\r");
      got = U8(text::TrimRight(text::FromUtf8(got)));
      ++compared;
      if (got == theirs) continue;
      // The lookup is by file name alone, so a listed file may differ in any field and still only
      // print a note.
      auto known = differ.find(name);
      if (known != differ.end())
        std::cout << "differs (known): " << name << " " << field << ": ours \"" << got << "\", mutagen \"" << theirs
                  << "\" -- " << known->second << "\n";
      else
        ADD_FAILURE() << file << " " << field << ": ours \"" << got << "\", mutagen \"" << theirs << "\"\n"
                      << U8(Common(set));
    }
    // A save of everything loaded into a copy in memory, as the dispatch chooses, gives a code.
    MemoryStream copy(bytes);
    // Writes to the copy in memory, leaving the corpus file untouched. The code may report a
    // refusal; it only has to lie between 0 and 65535.
    int code = set.SaveToStream(copy, true, ttAutomatic);
    EXPECT_TRUE(code >= 0 && code <= 65535) << file;
  }
  // Guards against an empty comparison: if the script failed or printed nothing, the loops above
  // would pass without checking anything.
  EXPECT_GT(compared, 100);
}

// Compares sample rate, channel count and play time for WavPack, Musepack and Monkey's Audio files
// with the figures a second script prints. Files the script prints no line for are not checked,
// which the minimum count at the end limits.
TEST_F(Interop, CorpusHeaderReadersAgreeWithMutagen) {
  std::filesystem::path corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus on this machine";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
    for (const char* e : {".wv", ".mpc", ".ape"})
      if (entry.path().extension() == e) files.push_back(entry.path().string());
  std::vector<std::string> argv = {test::kPython, VOCAMO_SOURCE_DIR "/tags/frontend/tests/corpus_audio.py"};
  argv.insert(argv.end(), files.begin(), files.end());
  std::istringstream lines(test::Run(argv).output);
  // Where the readers read otherwise, and why.
  const std::map<std::string, std::string> differ = {
      {"dsd.wv", "ours: a DSD block is read as PCM at its stored rate index (the header readers know no DSD)"},
      {"dsd_stereo.wv", "ours: the same DSD block"},
      {"sv4_header.mpc", "mutagen's length is 1728 samples (1.5 frames) short of the whole frames"},
      {"sv5_header.mpc", "mutagen's length is 1728 samples (1.5 frames) short of the whole frames"},
      {"no_length.wv", "ours: an unknown total length stays unknown (0 s); mutagen counts the blocks"},
      {"click.mpc", "ours: a stream version 7 length is whole frames of 1152 samples; mutagen takes the last "
                    "frame's stored length"},
      {"zerodiv.ape", "mutagen reads a broken header's fields; ours finds it not valid"},
  };
  int compared = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string file;
    uint32_t rate = 0, channels = 0;
    double length = 0;
    // Read up to the tab, since a path may contain spaces; the numbers after it are separated by
    // whitespace and can use the stream operators.
    std::getline(fields, file, '\t');
    fields >> rate >> channels >> length;
    TTags set;
    // Switched on before the load, because the attributes compared below are gathered while the
    // file is read.
    set.ParseWavPackAudioAttributes = set.ParseMusePackAudioAttributes = set.ParseMonkeyAudioAttributes = true;
    ASSERT_EQ(set.LoadFromFile(file), 0);
    const TSourceAudioAttributes& a = *set.SourceAudioAttributes;
    const std::string name = std::filesystem::path(file).filename().string();
    // Rate and channels must match exactly, the length within one millisecond. The listed
    // shortfall of 1728 samples is about 39 ms at 44100 Hz, well beyond that, hence its entry
    // above.
    bool same = a.SamplesPerSec() == rate && a.Channels() == channels && std::abs(a.PlayTime() - length) < 0.001;
    ++compared;
    if (same) continue;
    std::ostringstream what;
    what << name << ": ours " << a.SamplesPerSec() << " Hz, " << a.Channels() << " ch, " << a.PlayTime()
         << " s; mutagen " << rate << " Hz, " << channels << " ch, " << length << " s";
    auto known = differ.find(name);
    if (known != differ.end())
      std::cout << "differs (known): " << what.str() << " -- " << known->second << "\n";
    else
      ADD_FAILURE() << what.str();
  }
  EXPECT_GT(compared, 15);
}

// Checks GetSourceAudioFormat, which gets just the path, against the format expected for the
// extension.
TEST_F(Interop, CorpusFilesAreSniffedAsTheirExtensionSays) {
  std::filesystem::path corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus on this machine";
  const std::map<std::string, TSourceAudioFormat> byExtension = {
      {".flac", safFlac}, {".oggflac", safOggFlac}, {".m4a", safMP4},     {".m4b", safMP4},
      {".opus", safOpus}, {".oggtheora", safTheora}, {".wav", safWAVE},   {".aif", safAIFF},
      {".dff", safDFF},   {".dsf", safDSF},          {".ofr", safOptimFROG}, {".ape", safMonkey},
      {".wv", safWavPack}, {".mpc", safMusepack}, {".mp3", safMPEG}, {".ogg", safVorbis},
  };
  // Files whose content is not what their name says, and why.
  const std::map<std::string, std::string> differ = {
      {"almostempty.mpc", "\"ID3 \" and a few bytes: no ID3v2 header, no Musepack header"},
      {"rf64.wav", "an RF64 file under a .wav name"},
      {"multiplex.ogg", "an Ogg file whose first stream is Theora video"},
      {"emptyfile.mp3", "an empty file"},
      {"duplicate_id3v2.mp3", "a second ID3v2 tag after the first; the sniffer skips only one"},
      {"compressed_id3_frame_invalid.mp3", "an ID3v2 tag with no MPEG audio after it"},
      {"extended-header.mp3", "an ID3v2 tag with no MPEG audio after it"},
      {"compressed_id3_frame.mp3", "an ID3v2 tag with no MPEG audio after it"},
      {"excessive_alloc.mp3", "an ID3v2 tag with no MPEG audio after it"},
      {"w000.mp3", "an ID3v2 tag with no MPEG audio after it"},
      {"excessive_alloc.aif", "the form type is damaged, so it is no AIFF; the old Musepack test (stream version "
                              "bits in byte 1) takes \"FORM\" for a version 5 header"},
  };
  int sniffed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    auto known = byExtension.find(entry.path().extension().string());
    // Extensions are compared exactly, including case; files with others are passed over and not
    // counted.
    if (known == byExtension.end()) continue;
    const std::string name = entry.path().filename().string();
    TSourceAudioFormat got = GetSourceAudioFormat(entry.path());
    ++sniffed;
    if (got == known->second) continue;
    auto reason = differ.find(name);
    if (reason != differ.end())
      std::cout << "sniffed otherwise (known): " << name << " gives " << int(got) << " -- " << reason->second << "\n";
    else
      ADD_FAILURE() << entry.path() << " gives " << int(got) << ", its name says " << int(known->second);
  }
  // Makes sure a corpus with few matching files does not pass for a successful check.
  EXPECT_GT(sniffed, 40);
}

// Truncates each seed at several points, loads it from file and from memory, and tries four save
// formats on the remains. The contents read are not checked; a crash or a code out of range is
// what would fail.
TEST_F(Interop, BrokenFilesGiveAResultCode) {
  // Every fuzz seed and test file of the format libraries, cut at many places.
  std::vector<std::filesystem::path> seeds;
  for (const char* d : {"tags/id3/fuzz/seeds", "tags/containers/ape/fuzz/seeds", "tags/containers/flac/fuzz/seeds",
                        "tags/containers/ogg/fuzz/seeds"})
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(VOCAMO_SOURCE_DIR) / d))
      seeds.push_back(e.path());
  ASSERT_GT(seeds.size(), 10u);
  int loaded = 0;
  for (const auto& seed : seeds) {
    std::vector<uint8_t> bytes = test::ReadFile(seed);
    // Fixed cuts fall in the first bytes and headers, the relative ones deeper in. A 100-byte seed
    // is cut at 1, 10, 40, 33, 50 and 99.
    for (size_t cut : {size_t(1), size_t(10), size_t(40), bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
      // Drops cuts that do not fit: for a 2-byte seed, 10 and 40 are too long and 2 / 3 is 0. For
      // an empty seed, size minus 1 wraps to the largest size_t and is dropped as well.
      if (cut == 0 || cut > bytes.size()) continue;
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
      auto path = dir / "cut.bin";
      test::WriteFile(path, part);
      TTags set;
      // Loading must give 0 even for a fragment with no usable tag; whether anything was found is
      // told by Loaded.
      EXPECT_EQ(set.LoadFromFile(path), 0) << seed;
      EXPECT_EQ(set.LoadFromMemory(part.data(), int64_t(part.size())), 0) << seed;
      loaded += set.Loaded;
      // A braced list is evaluated from left to right, so each save meets the file as the one
      // before left it, with tags of other formats possibly already added.
      int saves[] = {set.SaveAPEv2Tag(path, nullptr), set.SaveFlacTag(path, true, nullptr),
                     set.SaveOggVorbisAndOpusTag(path, nullptr), set.SaveID3v2Tag(path, true, nullptr)};
      for (int code : saves) EXPECT_TRUE(code >= 0 && code <= 65535);
    }
    TTags whole;
    EXPECT_EQ(whole.LoadFromMemory(bytes.data(), int64_t(bytes.size())), 0);
    loaded += whole.Loaded;
  }
  // At least one load must recognise something; otherwise the seeds would exercise only the path
  // for unknown data.
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace vocamo::tags
