// Every kind of tag this library writes, read back by mutagen, TagLib and exiftool.
#include <gtest/gtest.h>

#include <functional>

#include "id3_bytes.h"
#include "test_support.h"
#include "vocamo/id3v1.h"
#include "vocamo/id3v2.h"
#include "vocamo/text.h"

namespace vocamo::id3 {
namespace {

using namespace id3test;

const std::string kReader = VOCAMO_SOURCE_DIR "/tags/id3/tests/read_tags.py";

// One short MP3 is encoded for the whole suite and kept in memory; each test writes its own copy
// into its own folder, so no test sees another's tags.
class Interop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returning early leaves both pointers null, which the teardown can delete without harm. SetUp
    // checks for the tools again before each test.
    if (!test::HaveTool("sox") || !test::HaveTool("lame")) return;
    folder = new test::TempDir;
    auto wav = *folder / "s.wav";
    test::Run({"sox", "-n", "-r", "44100", "-c", "1", wav.string(), "synth", "0.3", "sine", "440"});
    test::Run({"lame", "--quiet", wav.string(), (*folder / "s.mp3").string()});
    mp3 = new Bytes(test::ReadFile(*folder / "s.mp3"));
  }
  static void TearDownTestSuite() {
    delete mp3;
    delete folder;
    // Reset so that a repeated run of the suite in the same process does not start with dangling
    // pointers.
    mp3 = nullptr;
    folder = nullptr;
  }
  void SetUp() override {
    VOCAMO_REQUIRE_TOOLS("sox", "lame", "exiftool", test::kPython);
    // The exit codes of sox and lame were not looked at, so this is where a failed encoding shows.
    ASSERT_TRUE(mp3 && mp3->size() > 1000);
  }
  // The lines mutagen and TagLib print for the file.
  static std::string Python(const std::filesystem::path& file) {
    test::RunResult r = test::Run({test::kPython, kReader, file.string()});
    // A failed run is reported but the output is still returned, so the line checks that follow
    // show what was missing.
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return r.output;
  }
  static std::string Exif(const std::filesystem::path& file) {
    // The options ask for short tag names, the group in brackets and duplicates as well, which
    // gives lines such as "[ID3v1] Track: 7".
    return test::Run({"exiftool", "-S", "-G1", "-a", "-ID3:all", "-Lyrics3:all", file.string()}).output;
  }
  static void ExpectLines(const std::string& output, const std::vector<std::string>& lines, const char* what) {
    // The newline belongs to the search, so a value with something added at its end does not pass.
    // Order and further lines do not matter.
    for (const auto& line : lines) EXPECT_NE(output.find(line + "\n"), std::string::npos) << what << ": " << line << "\n" << output;
  }
  test::TempDir dir;
  static inline test::TempDir* folder = nullptr;
  static inline Bytes* mp3 = nullptr;
};

// The fill function gets an empty tag; the two lists hold lines that must appear in the output of
// the Python script and of exiftool.
struct Case {
  const char* name;
  std::function<void(TID3v2Tag&)> fill;
  std::vector<std::string> python;
  std::vector<std::string> exif;
};

// The milliseconds are 0 because the written time text ends at the seconds.
const TDateTime kWhen = *datetime::EncodeDateTime(2024, 11, 20, 14, 30, 5, 0);

std::vector<Case> Cases() {
  return {
      {"recorder default v2.3",
       [](TID3v2Tag& t) {
         // The euro sign is outside Latin-1, so the title only survives in a Unicode encoding.
         t.SetUnicodeText(u"TIT2", u"T\u00eftle \u20ac");
         t.SetUnicodeComment(u"COMM", u"Some notes", StringToLanguageID(u"eng"), u"Notes");
         t.SetTime(u"TDRC", kWhen);
       },
       {"mutagen:version=2.3", "mutagen:TIT2=T\u00eftle \u20ac", "mutagen:COMM:Notes:eng=Some notes",
        "mutagen:TDRC=2024-11-20 14:30:05", "taglib:TITLE=T\u00eftle \u20ac", "taglib:COMMENT:NOTES=Some notes",
        "taglib:DATE=2024-11-20 14:30:05"},
       {"[ID3v2_3] Title: T\u00eftle \u20ac", "[ID3v2_3] Comment: (Notes) Some notes"}},
      {"v2.3 unsynchronised, every text kind",
       [](TID3v2Tag& t) {
         // In UTF-16 this title is full of FF 00 pairs, and the byte order mark is FF FE.
         // Unsynchronisation has to put a zero after each of these FF bytes, and the readers have
         // to take it out again.
         t.SetUnicodeText(u"TIT2", u"\u00ff\u00ffy");
         t.SetUnicodeTextMultiple(u"TPE1", {u"One", u"Two"});
         t.SetText(u"TALB", u"Alb\u00e9");
         t.SetUnicodeUserDefinedURLLinkByDescription(u"Home", u"http://h.example/");
         t.SetURL(u"WOAR", u"http://a.example/");
         t.SetPlayCount(u"PCNT", 300);
         t.SetTLEN(u"TLEN", 300);
         t.SetUnicodeLyrics(u"USLT", u"la la", StringToLanguageID(u"eng"), u"");
         // Written as raw bytes: the owner "o", its zero, then FF FF as data, which the script
         // prints as o/ffff.
         t.AddFrameEx(u"PRIV")->Body() = B({'o', 0, 0xFF, 0xFF});
         // Here the whole tag is marked, while the version 2.4 case below treats its frames one by
         // one.
         t.Unsynchronised = true;
       },
       {"mutagen:version=2.3", "mutagen:TIT2=\u00ff\u00ffy", "mutagen:TPE1=One|Two", "mutagen:TALB=Alb\u00e9",
        "mutagen:WXXX:Home=http://h.example/", "mutagen:WOAR:http://a.example/=http://a.example/", "mutagen:PCNT=300",
        "mutagen:TLEN=300", "mutagen:USLT::eng=la la", "mutagen:PRIV:o:\u00ff\u00ff=o/ffff", "taglib:TITLE=\u00ff\u00ffy", "taglib:ARTIST=One|Two",
        "taglib:URL:HOME=http://h.example/", "taglib:LYRICS=la la"},
       {"[ID3v2_3] Title: \u00ff\u00ffy", "[ID3v2_3] Album: Alb\u00e9", "[ID3v2_3] PlayCounter: 300"}},
      {"v2.4 UTF-8, per-frame unsynchronisation and compression",
       [](TID3v2Tag& t) {
         // Set first, because the UTF-8 setters choose UTF-8 or UTF-16 by the version they find.
         t.MajorVersion = 4;
         t.SetUTF8Text(u"TIT2", u"\u00ff\u00ff\u65e5\u672c");
         t.SetUTF8Content(u"COMM", u"c\u00e9", StringToLanguageID(u"eng"), u"Notes");
         t.SetUTF8Text(u"TIT3", std::u16string(200, u'z'));
         // Must follow the setter, which clears the Compressed flag when it writes a new body.
         t.Frame(t.FrameExists(u"TIT3"))->Compress();
         t.SetTime(u"TDRC", kWhen);
         // Comes last so that all frames exist by then, and so that the compressed body is what
         // gets unsynchronised: the standard's order is compression first.
         t.ApplyUnsynchronisationOnAllFrames();
       },
       {"mutagen:version=2.4", "mutagen:TIT2=\u00ff\u00ff\u65e5\u672c", "mutagen:COMM:Notes:eng=c\u00e9",
        "mutagen:TIT3=" + std::string(200, 'z'), "taglib:TITLE=\u00ff\u00ff\u65e5\u672c", "taglib:SUBTITLE=" + std::string(200, 'z')},
       {"[ID3v2_4] Title: \u00ff\u00ff\u65e5\u672c", "[ID3v2_4] Comment: (Notes) c\u00e9",
        "[ID3v2_4] Subtitle: " + std::string(200, 'z')}},
      {"v2.3 compressed frame",
       [](TID3v2Tag& t) {
         // An uncompressed frame next to the compressed one shows that the readers find their way
         // past or around the latter.
         t.SetUnicodeText(u"TIT2", u"Plain");
         t.SetUnicodeText(u"TIT3", std::u16string(300, u'q'));
         t.Frame(t.FrameExists(u"TIT3"))->Compress();
       },
       {"mutagen:TIT2=Plain", "mutagen:TIT3=" + std::string(300, 'q'), "taglib:TITLE=Plain",
        "taglib:SUBTITLE=" + std::string(300, 'q')},
       // exiftool takes the v2.3 decompressed size as synchsafe and drops the frame: the standard's
       // plain 32-bit number is what mutagen and TagLib read.
       {"[ID3v2_3] Title: Plain"}},
      {"chapters",
       [](TID3v2Tag& t) {
         t.SetUnicodeText(u"TIT2", u"Book");
         auto* toc = dynamic_cast<TID3v2FrameCTOC*>(t.Frame(t.AddFrame(u"CTOC")));
         toc->ElementID = u"toc";
         // Both flags set are the 3 in the expected line "CTOC:toc=3".
         toc->SetFlagBits(true, true);
         // Entries are only IDs; they refer to the ElementID of the CHAP frames added below, which
         // stand beside the CTOC in the tag and not inside it.
         toc->AddChapter(u"c1");
         toc->AddChapter(u"c2");
         toc->SubFrames.SetUnicodeText(u"TIT2", u"Contents");
         for (int i = 1; i <= 2; ++i) {
           auto* chap = dynamic_cast<TID3v2FrameCHAP*>(t.Frame(t.AddFrame(u"CHAP")));
           chap->ElementID = i == 1 ? u"c1" : u"c2";
           // Milliseconds: chapter 1 runs from 0 to 1000, chapter 2 from 1000 to 2000.
           chap->StartTime = uint32_t(i - 1) * 1000;
           chap->EndTime = uint32_t(i) * 1000;
           // All bits set tells readers to ignore the byte offsets and go by the times.
           chap->StartOffset = chap->EndOffset = 0xFFFFFFFF;
           chap->SubFrames.SetUnicodeText(u"TIT2", i == 1 ? u"First" : u"Second");
         }
         // Turns the fields and subframes into frame bodies, so it has to follow the last change
         // to them.
         t.SetAllFrameDataStreams();
       },
       {"mutagen:CTOC:toc=3/c1,c2/Contents", "mutagen:CHAP:c1=0-1000/First", "mutagen:CHAP:c2=1000-2000/Second",
        "taglib:TITLE=Book"},
       {"[ID3v2_3] Title: Book"}},
      {"v2.2 saved as v2.3 with its picture",
       [](TID3v2Tag& t) {
         // A version 2.2 picture names its format with three letters. After saving, mutagen must
         // see an APIC frame with the type image/png, the picture type 3, the description and the
         // same 50 bytes.
         Bytes pic = B({0}) + Str("PNG") + B({3}) + Str("cover") + B({0}) + Bytes(50, 0x42);
         MemoryStream s(Tag(2, 0, Frame2("TT2", B({0}) + Str("Old") + B({0})) + Frame2("PIC", pic)));
         t.LoadFromStream(s, false);
       },
       {"mutagen:version=2.3", "mutagen:TIT2=Old", "mutagen:APIC:cover=image/png/3/cover/50", "taglib:TITLE=Old"},
       {"[ID3v2_3] Title: Old", "[ID3v2_3] PictureMIMEType: image/png"}},
  };
}

TEST_F(Interop, TagsReadTheSameEverywhere) {
  for (const Case& c : Cases()) {
    auto path = dir / "t.mp3";
    // Each case starts from the untagged MP3, otherwise the tag of the case before would still be
    // in the file.
    test::WriteFile(path, *mp3);
    TID3v2Tag tag;
    c.fill(tag);
    ASSERT_EQ(tag.SaveToFile(path), 0) << c.name;
    ExpectLines(Python(path), c.python, c.name);
    ExpectLines(Exif(path), c.exif, c.name);
    // Saving again in place keeps what the readers see.
    TID3v2Tag again;
    ASSERT_EQ(again.LoadFromFile(path), 0) << c.name;
    // Rebuilds the bodies from what was parsed, so anything the loader lost, such as a chapter's
    // subframe, would be missing from the second reading.
    again.SetAllFrameDataStreams();
    ASSERT_EQ(again.SaveToFile(path), 0) << c.name;
    ExpectLines(Python(path), c.python, c.name);
  }
}

TEST_F(Interop, ID3v1AndLyrics3) {
  auto path = dir / "v1.mp3";
  test::WriteFile(path, *mp3);
  TID3v1Tag tag;
  tag.Title = u"Caf\u00e9";
  tag.Artist = u"Artist";
  tag.Comment = u"short";
  tag.Track = 7;
  tag.Genre = u"Rock";
  tag.SetLyrics(u"Caf\u00e9 lyrics");
  ASSERT_EQ(tag.SaveToFile(path, true), 0);
  // mutagen reports the old fixed fields under ID3v2 names, hence TIT2 and TCON for a file without
  // such frames.
  ExpectLines(Python(path), {"mutagen:TIT2=Caf\u00e9", "mutagen:TPE1=Artist", "mutagen:TRCK=7", "mutagen:TCON=Rock",
                             "taglib:TITLE=Caf\u00e9", "taglib:TRACKNUMBER=7", "taglib:GENRE=Rock"},
              "ID3v1");
  ExpectLines(Exif(path), {"[ID3v1] Title: Caf\u00e9", "[ID3v1] Track: 7", "[ID3v1] Genre: Rock",
                           "[Lyrics3] Lyrics: Caf\u00e9 lyrics"},
              "ID3v1");
  // No genre stays no genre.
  TID3v1Tag plain;
  plain.Title = u"x";
  // Replaces the tag saved above in the same file; if the old one were still read, its genre would
  // turn up in the search below.
  ASSERT_EQ(plain.SaveToFile(path, false), 0);
  std::string out = Python(path);
  // Genre number 0 is Blues, so an empty genre must not be stored as 0.
  EXPECT_EQ(out.find("TCON"), std::string::npos) << out;
}

// Files nobody here made: where mutagen finds a title in the tag at the start, so do we.
TEST(InteropCorpus, TitlesMatchMutagen) {
  VOCAMO_REQUIRE_TOOLS(test::kPython);
  std::filesystem::path corpus = vocamo::test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  std::vector<std::string> argv{test::kPython, kReader, "--titles"};
  // All paths go into one call, so the Python interpreter starts only once for the whole corpus.
  for (const auto& e : std::filesystem::recursive_directory_iterator(corpus))
    if (e.is_regular_file()) argv.push_back(e.path().string());
  test::RunResult r = test::Run(argv);
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  int compared = 0;
  size_t start = 0;
  while (start < r.output.size()) {
    size_t end = r.output.find('\n', start);
    std::string line = r.output.substr(start, end - start);
    start = end + 1;
    // The script prints the path, a tab and the title.
    size_t tab = line.find('\t');
    std::filesystem::path path = line.substr(0, tab);
    // v2.4 tags whose frame sizes are plain 32-bit numbers instead of synchsafe ones: mutagen
    // guesses the other form, this library reads sizes as the standard has them.
    if (path.filename() == "005411.id3" || path.filename() == "broken-tenc.id3") continue;
    TID3v2Tag tag;
    // Titles are compared with their outer spaces, as they are stored.
    tag.TrimText = false;
    if (tag.LoadFromFile(path) != 0) continue;  // a tag further into the file or behind the audio
    std::u16string title = tag.GetUnicodeText(u"TIT2");
    // This library joins several values with CR LF, the script with a bar. Each pass removes one
    // pair, so the loop ends.
    for (size_t at; (at = title.find(u"\r\n")) != std::u16string::npos;) title.replace(at, 2, u"|");
    EXPECT_EQ(text::ToUtf8(title), line.substr(tab + 1)) << path;
    ++compared;
  }
  // Files that do not load are skipped, so without a minimum the test could pass having compared
  // nothing.
  EXPECT_GT(compared, 10);
}

}  // namespace
}  // namespace vocamo::id3
