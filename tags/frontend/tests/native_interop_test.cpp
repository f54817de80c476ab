// MP4, WAV and WMA files made by the usual tools, merged into a tag set, written back through
// the set's writers and the container libraries, and read again by mutagen, exiftool and
// ffprobe and by the libraries themselves.
#include <gtest/gtest.h>

#include <algorithm>

#include "asf_fixtures.h"
#include "test_support.h"
#include "vocamo/tags.h"
#include "vocamo/text.h"
#include "wav_image.h"

namespace vocamo::tags {
namespace {

namespace fs = std::filesystem;

// Strips the line end that a tool prints after its value, so that results compare equal to plain
// strings. Breaks inside the text stay: "a\nb\r\n" becomes "a\nb", and an empty string is returned
// as it is.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The expression is pasted into the Python source, where it sees the open file as m, while the
// path travels as an argument and needs no quoting. A failing script is reported with its error
// text, but the test goes on with whatever was printed.
std::string MutagenMP4(const fs::path& f, const std::string& expression) {
  auto r = test::Run({test::kPython, "-c",
                      "import mutagen.mp4,sys; m=mutagen.mp4.MP4(sys.argv[1]); print(" + expression + ")", f.string()});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  return Trimmed(r.output);
}

// With -s3 exiftool prints bare values, so an absent tag comes back as an empty string. The check
// after a deletion relies on this; the exit code is not looked at here.
std::string Exiftool(const fs::path& f, const std::string& tag) {
  return Trimmed(test::Run({"exiftool", "-s3", "-" + tag, f.string()}).output);
}

// Flattens the common list to "name=value" in list order, so one comparison of two sets covers
// names, values, order and repeated names. Description and language are not part of it.
std::vector<std::u16string> Common(const TTags& set) {
  std::vector<std::u16string> out;
  for (const auto& t : set.Tags) out.push_back(t->Name + u"=" + t->Value);
  return out;
}

// googletest builds a new fixture object for each test, so the tests have their own directory and
// can't see one another's files.
class NativeFiles : public ::testing::Test {
 protected:
  test::TempDir dir;

  // The title given here is the known starting value that tests later read, or overwrite at the
  // atom level. Since ffmpeg makes the file, a test must require that tool before it calls this.
  fs::path M4a(const std::string& name) {
    fs::path out = dir / name;
    auto r = test::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a",
                        "aac", "-metadata", "title=From ffmpeg", out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return out;
  }
  // Built from 800 equal samples without any outside program, so a WAV test needs tools only for
  // reading the result.
  fs::path Wav(const std::string& name) {
    fs::path out = dir / name;
    test::WriteFile(out, test::WavImage(std::vector<int16_t>(800, 100), 8000, 1));
    return out;
  }
  // The format object's own load, then the set's merge, as the load dispatch does.
  static void LoadMP4(TTags& set, const fs::path& f) {
    // A set is reused for several loads within a test. Clearing it first keeps edits and items of
    // the previous load from mixing with what the file holds.
    set.Clear();
    // A fatal assertion returns from this helper alone: the merge is skipped, but the calling test
    // continues. It also requires the function to return void, so the loaded set is handed back
    // through the reference.
    ASSERT_EQ(set.MP4Tag->LoadFromFile(f), 0);
    set.LoadTags();
  }
  static void LoadWAV(TTags& set, const fs::path& f) {
    set.Clear();
    ASSERT_EQ(set.WAVTag->LoadFromFile(f), 0);
    set.LoadTags();
  }
  static void LoadWMA(TTags& set, const fs::path& f) {
    set.Clear();
    ASSERT_EQ(set.WMATag->LoadFromFile(f), 0);
    set.LoadTags();
  }
};

// Values go in at two levels: two atoms through the MP4 object, the rest through the common list.
// All are then read by mutagen, so a mistake shared by this library's reader and writer can't
// hide.
TEST_F(NativeFiles, MP4WriterAsOtherReadersSeeIt) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg", "exiftool", test::kPython);
  fs::path f = M4a("a.m4a");
  {
    // Identifiers and the HD level as iTunes stores them.
    mp4::TMP4Tag m;
    ASSERT_EQ(m.LoadFromFile(f), 0);
    // The number is above 4294967295 and so does not fit 32 bits; a writer or reader that cut it
    // would be caught.
    m.SetInteger64(mp4::AtomName(u"plID"), 1234567890123ull);
    m.SetInteger8(mp4::AtomName(u"hdvd"), 2);
    ASSERT_EQ(m.SaveToFile(f), 0);
  }
  TTags set;
  LoadMP4(set, f);
  EXPECT_EQ(set.GetTag(u"TITLE"), u"From ffmpeg");
  // One text holds both numbers here, while the atom stores a pair: mutagen has to see (3, 12).
  set.SetTag(u"TRACKNUMBER", u"3/12");
  set.SetTag(u"GAPLESSPLAYBACK", u"0");
  // RATING has no atom of its own for writing, so like the custom name below it must end up as a
  // free-form item, which mutagen lists under "----:com.apple.iTunes:".
  set.SetTag(u"RATING", u"80");
  set.SetTag(u"Custom Name", u"custom");
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'};
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const auto& bytes : {jpeg, png}) {
    TCoverArt* c = set.AddCoverArt(u"c");
    c->Stream.WriteBuffer(bytes.data(), bytes.size());
    // The type is worked out from the leading bytes, so this has to follow the write. It decides
    // the format code in the file: 13 for the JPEG and 14 for the PNG in mutagen's numbering, with
    // lengths 10 and 8.
    c->PictureFormat = PictureStreamType(&c->Stream);
  }
  ASSERT_EQ(set.SaveMP4Tag(f, false, nullptr), 0);

  EXPECT_EQ(MutagenMP4(f, "[(c.imageformat, len(c)) for c in m['covr']]"), "[(13, 10), (14, 8)]");
  EXPECT_EQ(MutagenMP4(f, "m['trkn']"), "[(3, 12)]");
  // The text "0" must be stored as a false flag, not as a string; mutagen turns this atom into a
  // Python bool.
  EXPECT_EQ(MutagenMP4(f, "m['pgap']"), "False");
  EXPECT_EQ(MutagenMP4(f, "(m['plID'], m['hdvd'])"), "([1234567890123], [2])");
  EXPECT_EQ(MutagenMP4(f, "[bytes(v).decode() for v in m['----:com.apple.iTunes:Custom Name']]"), "['custom']");
  EXPECT_EQ(MutagenMP4(f, "[bytes(v).decode() for v in m['----:com.apple.iTunes:RATING']]"), "['80']");
  // The identifier keeps its 8 bytes through a second load and save.
  LoadMP4(set, f);
  // In the common list the identifier is decimal text, so the next save has to turn it back into a
  // number of the same width.
  EXPECT_EQ(set.GetTag(u"ITUNESALBUMID"), u"1234567890123");
  ASSERT_EQ(set.SaveMP4Tag(f, false, nullptr), 0);
  // exiftool lists the identifier's bytes: still 8 of them, big-endian 1234567890123.
  EXPECT_EQ(Exiftool(f, "PlayListID"), "0 0 1 31 113 251 4 203");
  EXPECT_EQ(MutagenMP4(f, "(m['plID'], m['hdvd'])"), "([1234567890123], [2])");
}

// A title in bytes that are no UTF-8 is neither a tag nor deleted: the file keeps its bytes.
TEST_F(NativeFiles, MP4UnreadableItemSurvivesAReSave) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg");
  fs::path f = M4a("b.m4a");
  // In UTF-8 the byte 0xE9 opens a three-byte sequence, and here the data ends right after it, so
  // decoding must fail.
  const std::vector<uint8_t> raw = {'C', 'a', 'f', 0xE9};  // Latin-1, not UTF-8
  const mp4::TAtomName nam = mp4::AtomName(u"\u00A9nam");
  {
    mp4::TMP4Tag m;
    ASSERT_EQ(m.LoadFromFile(f), 0);
    // Overwrites the bytes of the title that ffmpeg wrote. The atom and its first data entry must
    // exist, which M4a ensures by passing a title.
    m.FindAtom(nam)->Datas.front()->Data = raw;
    ASSERT_EQ(m.SaveToFile(f), 0);
  }
  TTags set;
  LoadMP4(set, f);
  // Exists gives -1 for a name that is not in the list. The unreadable title must not show up as
  // an empty or garbled tag.
  EXPECT_EQ(set.Exists(u"TITLE"), -1);
  set.SetTag(u"ARTIST", u"Someone");
  ASSERT_EQ(set.SaveMP4Tag(f, false, nullptr), 0);
  // The result is read at the atom level, because the common list leaves the title out and could
  // not tell a kept atom from a lost one.
  mp4::TMP4Tag back;
  ASSERT_EQ(back.LoadFromFile(f), 0);
  // Fatal, since the next check dereferences the pointer.
  ASSERT_NE(back.FindAtom(nam), nullptr);
  EXPECT_EQ(back.FindAtom(nam)->Datas.front()->Data, raw);
  EXPECT_EQ(back.GetText(mp4::AtomName(u"\u00A9ART")), u"Someone");
}

// Attributes that exiftool writes into "Xtra" are read, edited, written back into their entry,
// and deleted, with no free-form copy beside them.
TEST_F(NativeFiles, MP4XtraRoundTrip) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg", "exiftool");
  fs::path f = M4a("x.m4a");
  // Mood will be edited and later deleted, while the rating is left alone throughout, to show that
  // changing one attribute does not disturb its neighbour.
  auto r = test::Run({"exiftool", "-q", "-overwrite_original", "-Microsoft:Mood=a", "-Microsoft:SharedUserRating=75",
                      f.string()});
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  TTags set;
  LoadMP4(set, f);
  EXPECT_EQ(set.GetTag(u"Mood"), u"a");
  // The set reads 193 where exiftool was given 75, and exiftool still prints 75 after the save.
  // The two programs show one value on different scales, so both views are checked.
  EXPECT_EQ(set.GetTag(u"SharedUserRating"), u"193");
  set.SetTag(u"Mood", u"b");
  ASSERT_EQ(set.SaveMP4Tag(f, false, nullptr), 0);
  EXPECT_EQ(Exiftool(f, "Microsoft:Mood"), "b");
  EXPECT_EQ(Exiftool(f, "Microsoft:SharedUserRating"), "75");
  LoadMP4(set, f);
  // A copy of the attribute stored elsewhere in the file would be merged as a second item and make
  // this count 2.
  EXPECT_EQ(set.TypeCount(u"Mood"), 1);
  EXPECT_EQ(set.GetTag(u"Mood"), u"b");
  EXPECT_EQ(set.GetTag(u"SharedUserRating"), u"193");

  ASSERT_TRUE(set.Delete(u"Mood"));
  ASSERT_EQ(set.SaveMP4Tag(f, false, nullptr), 0);
  EXPECT_EQ(Exiftool(f, "Microsoft:Mood"), "");
  LoadMP4(set, f);
  EXPECT_EQ(set.Exists(u"Mood"), -1);
  EXPECT_EQ(set.GetTag(u"SharedUserRating"), u"193");
}

// Load, save, load, save: the file does not grow and the list item stays one.
TEST_F(NativeFiles, WAVReSaveIsStable) {
  VOCAMO_REQUIRE_TOOLS("ffprobe");
  fs::path f = Wav("w.wav");
  {
    wav::TWAVTag w;
    ASSERT_EQ(w.LoadFromFile(f), 0);
    // The list is set on the WAV object itself; in the common list it becomes one text with a line
    // break after each entry.
    w.AddFrame(u"TIPL")->SetAsList({u"Guitar=Ann", u"Drums=Bob"});
    w.AddTextFrame(u"INAM", u"Take");
    ASSERT_EQ(w.SaveToFile(f), 0);
  }
  TTags set;
  LoadWAV(set, f);
  set.SetTag(u"ARTIST", u"A");
  // SetTag leaves one ARTIST item and Add appends a second of the same name. ffprobe later shows
  // the two as "A, B".
  set.Add(u"ARTIST")->Value = u"B";
  // Records the file did not have, and a time reference beyond 32 bits.
  set.SetTag(u"BEXT TimeReference", u"1099511627776");
  set.SetTag(u"BEXT Description", u"Take one");
  set.SetTag(u"CART PostTimer2", u"SEG1 1000");
  ASSERT_EQ(set.SaveWAVTag(f, nullptr), 0);
  // Measured after the first save, which still adds new records. From here on nothing changes, so
  // later saves must give exactly this size.
  const auto size = fs::file_size(f);
  for (int round = 0; round < 2; ++round) {
    // Reloading in each round feeds the writer its own output; an item doubled by a load and save
    // would show up as growth.
    LoadWAV(set, f);
    ASSERT_EQ(set.SaveWAVTag(f, nullptr), 0);
    EXPECT_EQ(fs::file_size(f), size);
  }
  // The set now holds what the last round loaded, so this and the value checks below describe a
  // file already saved more than once.
  EXPECT_EQ(set.WAVTag->FrameTypeCount(u"TIPL"), 1);
  EXPECT_EQ(set.GetTag(u"TIPL"), u"Guitar=Ann\r\nDrums=Bob\r\n");
  auto probe = test::Run({"ffprobe", "-v", "error", "-show_entries", "format_tags=artist,title", "-of",
                          "default=nw=1", f.string()});
  EXPECT_NE(probe.output.find("TAG:artist=A, B"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("TAG:title=Take"), std::string::npos) << probe.output;
  if (test::HaveTool("exiftool")) {
    EXPECT_EQ(Exiftool(f, "TimeReference"), "1099511627776");
    EXPECT_EQ(Exiftool(f, "Description"), "Take one");
  }
  EXPECT_EQ(set.GetTag(u"CART PostTimer2"), u"SEG1 1000");
}

// A copy of a set holds what the source holds: the broadcast tags and both items of one name.
TEST_F(NativeFiles, AssignCopiesTheWholeWAVObject) {
  fs::path f = Wav("bw.wav");
  {
    wav::TWAVTag w;
    ASSERT_EQ(w.LoadFromFile(f), 0);
    // Adding the same identifier twice must keep both frames; they become the two ARTIST items
    // counted below.
    w.AddTextFrame(u"IART", u"Ann");
    w.AddTextFrame(u"IART", u"Bob");
    w.BEXT.SetDescription(u"Broadcast take");
    // 2^40 is 1099511627776, the text expected from the copy. The cast comes before the shift
    // because shifting a 32-bit int by 40 is undefined.
    w.BEXT.SetTimeReference(uint64_t(1) << 40);
    w.CART.SetTitle(u"Spot");
    // Index 1 is read back as "CART PostTimer1", its text being the timer's name, a space and its
    // value.
    w.CART.SetPostTimer(1, wav::TCART_TIMER{u"SEG1", 1000});
    ASSERT_EQ(w.SaveToFile(f), 0);
  }
  TTags source;
  LoadWAV(source, f);
  // Both records must really have been loaded, or the comparison of copy and source could pass
  // with neither holding them.
  ASSERT_TRUE(source.WAVTag->BEXT.Loaded);
  ASSERT_TRUE(source.WAVTag->CART.Loaded);
  EXPECT_EQ(source.TypeCount(u"ARTIST"), 2);
  TTags copy;
  ASSERT_TRUE(copy.Assign(source));
  EXPECT_EQ(Common(copy), Common(source));
  EXPECT_EQ(copy.GetTag(u"BEXT TimeReference"), u"1099511627776");
  EXPECT_EQ(copy.GetTag(u"CART PostTimer1"), u"SEG1 1000");
  EXPECT_EQ(copy.Size(), source.Size());
}

TEST_F(NativeFiles, WMANumbersAndCustomAttributes) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg", test::kPython);
  fs::path f = dir / "a.wma";
  ASSERT_TRUE(test::MakeWma(f, "wmav2", {{"title", "Title"}}));
  // mutagen adds a name that has no common equivalent and a "1/2" text. The first must keep its
  // name, the second must split into disc number and total.
  auto r = test::Mutagen("f = m.ASF(path)\nf['MyField'] = ['mine']\nf['WM/PartOfSet'] = ['1/2']\nf.save()\n", f);
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  TTags set;
  LoadWMA(set, f);
  EXPECT_EQ(set.GetTag(u"TITLE"), u"Title");
  EXPECT_EQ(set.GetTag(u"MyField"), u"mine");
  EXPECT_EQ(set.GetTag(u"DISCNUMBER"), u"1");
  EXPECT_EQ(set.GetTag(u"TOTALDISCS"), u"2");
  // Number and total are separate tags here but are written together as '3/12' in WM/TrackNumber.
  // WM/Track is written beside it counting from zero, hence '2'.
  set.SetTag(u"TRACKNUMBER", u"3");
  set.SetTag(u"TOTALTRACKS", u"12");
  TCoverArt* cover = set.AddCoverArt(u"c");
  const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  cover->Stream.WriteBuffer(png, sizeof png);
  cover->MIMEType = u"image/png";
  cover->CoverType = 4;
  cover->Description = u"back";
  ASSERT_EQ(set.SaveWMATag(f), 0);
  // Unpacks the picture by hand: one type byte, a four-byte little-endian length, two
  // zero-terminated UTF-16 strings, then the image. Decoding runs on into the image bytes, so it
  // uses 'replace', and the image is taken as the last n bytes.
  auto picture = test::Mutagen(
      "import struct\nv = m.ASF(path)['WM/Picture'][0].value\nt, n = struct.unpack('<bi', v[:5])\n"
      "u = v[5:].decode('utf-16-le', 'replace')\nmime, desc = u.split('\\0')[:2]\n"
      "print(t, n, mime, desc, v[-n:] == bytes.fromhex('89504e470d0a1a0a'))\n",
      f);
  EXPECT_EQ(Trimmed(picture.output), "4 8 image/png back True") << picture.errors;
  std::string dump = test::MutagenAsfDump(f);
  for (const char* line : {"WM/Track|ASFUnicodeAttribute|'2'", "WM/TrackNumber|ASFUnicodeAttribute|'3/12'",
                           "MyField|ASFUnicodeAttribute|'mine'", "WM/PartOfSet|ASFUnicodeAttribute|'1/2'",
                           "Title|ASFUnicodeAttribute|'Title'"})
    EXPECT_NE(dump.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << dump;
  // First and last position are equal when a name occurs once; the loop above has already shown
  // that it occurs. The bar in the name keeps WM/Track from matching WM/TrackNumber.
  for (const char* name : {"WM/Track|", "WM/TrackNumber|", "MyField|", "WM/PartOfSet|"})
    EXPECT_EQ(dump.find(name), dump.rfind(name)) << name << "\n" << dump;
  LoadWMA(set, f);
  // Fatal, because the next lines index the first picture.
  ASSERT_EQ(set.CoverArtCount(), 1);
  EXPECT_EQ(set.CoverArts[0]->Description, u"back");
  EXPECT_EQ(set.CoverArts[0]->Stream.Bytes(), std::vector<uint8_t>(png, png + sizeof png));

  // A second save keeps every attribute (the writer may order them otherwise).
  auto sorted = [](std::string text) {
    std::vector<std::string> lines;
    // Each line ends at a newline, and text after the last one is dropped: "a\nb\n" gives "a" and
    // "b".
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  LoadWMA(set, f);
  ASSERT_EQ(set.SaveWMATag(f), 0);
  // The dump was taken before this save. Comparing whole sorted lists catches a lost, changed or
  // doubled attribute alike.
  EXPECT_EQ(sorted(test::MutagenAsfDump(f)), sorted(dump));
}

}  // namespace
}  // namespace vocamo::tags
