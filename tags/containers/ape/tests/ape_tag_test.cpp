/*
 * Builds APEv1 and APEv2 tags byte by byte and checks how TAPEv2Tag loads, edits and saves them.
 * Le32 feeds Item and Record, Tag joins those into a whole tag, and Concat puts it between kAudio
 * and an optional ID3v1 block, so expected files can be compared byte for byte. The first tests
 * work on streams in memory; the ApeFileTest ones save to a temporary folder and let ffmpeg,
 * mutagen and taglib judge the result. The write-fault tests share the global state behind
 * vocamo::faults, which has to be armed just before a save and disarmed right after it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "test_support.h"
#include "vocamo/ape_tag.h"
#include "vocamo/bytes.h"
#include "vocamo/faults.h"
#include "vocamo/text.h"

using namespace vocamo;
using namespace vocamo::ape;
using vocamo::test::ReadFile;
using vocamo::test::TempDir;
using vocamo::test::WriteFile;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies by the view's length, so a zero byte inside survives only if the caller passes a string
// with an explicit size; a plain literal ends at its first zero.
Bytes Str(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes Le32(uint32_t v) {
  Bytes b(4);
  bytes::PutLE32(b.data(), v);
  return b;
}

// Lays out one item as value size, flags, key, a zero byte, value. The size field counts the value
// alone, so Item("Title", "Hello") stores 5 but takes 4 + 4 + 5 + 1 + 5 = 19 bytes.
Bytes Item(std::string_view key, std::string_view value, uint32_t flags = 0) {
  return Concat({Le32(uint32_t(value.size())), Le32(flags), Str(key), Bytes{0}, Str(value)});
}

// Header and footer share this 32-byte layout: 8 bytes of preamble, four 32-bit fields and 8 zero
// bytes. Counted back from the end of a footer, the size field is at -20 and the item count at
// -16, the offsets the tests below patch.
Bytes Record(uint32_t version, uint32_t size, uint32_t count, uint32_t flags) {
  return Concat({Str("APETAGEX"), Le32(version), Le32(size), Le32(count), Le32(flags), Bytes(8, 0)});
}

// A tag built by hand: optional header, the items, the footer.
Bytes Tag(const std::vector<Bytes>& items, uint32_t version = 2000, bool header = true) {
  Bytes body;
  for (const Bytes& i : items) body.insert(body.end(), i.begin(), i.end());
  // The size covers the items and the footer but not the header. One 19-byte item gives 51, while
  // the tag with its header takes 83 bytes.
  uint32_t size = uint32_t(body.size() + 32), count = uint32_t(items.size());
  // The top bit says that the tag has a header and stands in both records; 0x20000000 is added to
  // the header alone and tells it from the footer.
  uint32_t flags = header ? 0x80000000u : 0;
  return Concat({header ? Record(version, size, count, flags | 0x20000000u) : Bytes{}, body, Record(version, size, count, flags)});
}

// Zero-filled to the fixed 128 bytes, with the title at offset 3 cut to 30 bytes so that it can't
// run into the next field.
Bytes ID3v1(std::string_view title) {
  Bytes t(128, 0);
  std::memcpy(t.data(), "TAG", 3);
  std::memcpy(t.data() + 3, title.data(), std::min<size_t>(title.size(), 30));
  return t;
}

// Neighbouring bytes differ by 7 modulo 256 (1, 8, 15, ...), so neither "TAG" nor "APETAGEX" can
// turn up in the audio by chance, and a small shift of the data shows in a byte comparison.
const Bytes kAudio = [] {
  Bytes a(3000);
  for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 7 + 1);
  return a;
}();

// Holds a zero byte of its own after "JFIF", so a cover value is split correctly only at its first
// zero, the one that ends the description.
const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 'J', 'F', 'I', 'F', 0, 1, 2, 3};

int LoadBytes(TAPEv2Tag& tag, const Bytes& data) {
  MemoryStream stream(data);
  return tag.LoadFromStream(stream);
}

// A stream that claims more bytes than it holds, so that reads come up short.
class ShortStream : public Stream {
 public:
  // The extra bytes are only claimed: Size() adds them, while Read() still stops at the real end
  // of data_.
  ShortStream(std::vector<uint8_t> data, int64_t extra) : data_(std::move(data)), extra_(extra) {}
  size_t Read(void* buffer, size_t count) override { return data_.Read(buffer, count); }
  size_t Write(const void* buffer, size_t count) override { return data_.Write(buffer, count); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    // Only seeks from the end are moved, to match the claimed size. With 18 real bytes and 14
    // extra, a seek to -32 from the end lands on -18, the first real byte, and a read of 32 bytes
    // then returns 18.
    return origin == SeekOrigin::End ? data_.Seek(offset + extra_, origin) : data_.Seek(offset, origin);
  }
  int64_t Size() override { return data_.Size() + extra_; }
  bool SetSize(int64_t size) override { return data_.SetSize(size); }

 private:
  MemoryStream data_;
  int64_t extra_;
};

// googletest creates a new fixture object for each test, so files left in dir by one test are not
// seen by the next. The numeric locale is process-wide and is therefore set again before each
// test.
class ApeFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::setlocale(LC_NUMERIC, "C"); }
  TempDir dir;
};

// Makes a real MP3 with lame; with an ID3v1 tag when a title is given.
std::filesystem::path MakeMp3(const TempDir& dir, const std::string& name, const std::string& id3v1Title = "") {
  // The .wav is added to the full name, so "f0.mp3" is encoded from "f0.mp3.wav" in the same
  // folder. If ffmpeg or lame fails, the result is an empty path, which callers check before they
  // go on.
  std::filesystem::path wav = dir / (name + ".wav"), mp3 = dir / name;
  if (vocamo::test::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "1",
                         wav.string()})
          .exitCode != 0)
    return {};
  std::vector<std::string> argv = {"lame", "--quiet", "--noreplaygain"};
  if (!id3v1Title.empty()) argv.insert(argv.end(), {"--id3v1-only", "--tt", id3v1Title});
  argv.insert(argv.end(), {wav.string(), mp3.string()});
  return vocamo::test::Run(argv).exitCode == 0 ? mp3 : std::filesystem::path();
}

// Prints one line per item as key|kind|value, in mutagen's order. Kind 0 is text, 1 binary and 2
// an external locator. The value is a Python repr, so binary data shows as b'...' with escapes.
std::string MutagenApe(const std::filesystem::path& file) {
  return vocamo::test::Run({vocamo::test::kPython, "-c",
                            "import sys, mutagen.apev2 as a\n"
                            "t = a.APEv2(sys.argv[1])\n"
                            "for k in t.keys(): print('%s|%d|%r' % (k, t[k].kind, t[k].value))\n",
                            file.string()})
      .output;
}

}  // namespace

// The item type sits in bits 1 and 2 of the flags: 0 is text, 2 binary, 4 a locator and 6 the
// reserved type. Link and Odd are dropped on load, which puts the cover at index 1 and Artist at
// index 2.
TEST(APEv2Tag, ReadsItemsOfEveryKind) {
  Bytes file = Concat({kAudio, Tag({Item("Title", "Hello"), Item("Link", "http://x", 4), Item("Cover Art (Front)",
                                    std::string("d\0", 2) + std::string(kJpeg.begin(), kJpeg.end()), 2),
                                    Item("Odd", "x", 6), Item("Artist", "Me  \r\n")}),
                       ID3v1("v1")});
  TAPEv2Tag tag;
  EXPECT_EQ(LoadBytes(tag, file), TAPEv2Tag::kResultOK);
  EXPECT_TRUE(tag.Loaded);
  EXPECT_EQ(tag.Version, 2000u);
  // These are the footer's flags; the header's would also have 0x20000000 set.
  EXPECT_EQ(tag.Flags, 0x80000000u);
  EXPECT_EQ(tag.FileSize(), int64_t(file.size()));
  // The locator and the reserved-type item make no items; the items behind them still load.
  ASSERT_EQ(tag.Count(), 3);
  EXPECT_EQ(tag.Frames[0]->Name, u"Title");
  EXPECT_EQ(tag.Frames[0]->Format, ffText);
  // Lookup by name ignores case here, and the trailing spaces and line end of "Me  \r\n" are cut.
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"artist"), u"Me");
  EXPECT_EQ(tag.Frames[1]->Format, ffBinary);
  EXPECT_TRUE(tag.Frames[1]->IsCoverArt());
  EXPECT_EQ(tag.CoverArtCount(), 1);
  MemoryStream picture;
  TAPEv2PictureFormat format;
  std::u16string description;
  ASSERT_TRUE(tag.GetCoverArtFromFrame(1, picture, format, description));
  EXPECT_EQ(format, pfJPEG);
  EXPECT_EQ(description, u"d");
  EXPECT_EQ(picture.Bytes(), kJpeg);
  // Size is the value from the record, so the 32-byte header has to be taken off along with the
  // audio and the ID3v1 block.
  EXPECT_EQ(tag.Size, uint32_t(file.size() - kAudio.size() - 128 - 32));
}

// Items read before the damage are kept, and Loaded follows the item count rather than the result
// code: a damaged tag with one good item is loaded, while a valid tag with no items returns
// kResultOK and is not.
TEST(APEv2Tag, DamagedTagsGiveResultCodes) {
  struct Case {
    const char* what;
    Bytes data;
    int load;
    int count;  // items kept
  };
  Bytes good = Tag({Item("Title", "Hello"), Item("Artist", "Me")});
  Bytes bigSize = good;
  bytes::PutLE32(bigSize.data() + bigSize.size() - 20, 1000000);
  Bytes smallSize = good;
  // 31 is one less than the footer alone, the smallest size a tag can have.
  bytes::PutLE32(smallSize.data() + smallSize.size() - 20, 31);
  // Artist claims 40 bytes of value but only 2 stand before the footer, so Title alone is kept.
  Bytes valuePastFooter = Tag({Item("Title", "Hello"), Concat({Le32(40), Le32(0), Str("Artist"), Bytes{0}, Str("Me")})});
  Bytes keyWithoutNul = Tag({Item("Title", "Hello"), Concat({Le32(0), Le32(0), Str("ArtistArtist")})});
  // The value of this item would start at offset 29 of the items (19 for Title, then 8 + 1 + 1).
  // In 32 bits 29 + 0xFFFFFFF0 wraps to 13, which looks like a place inside the tag, so the bounds
  // check must not wrap.
  Bytes hugeValue = Tag({Item("Title", "Hello"), Concat({Le32(0xFFFFFFF0u), Le32(0), Str("A"), Bytes{0}})});
  Bytes moreItems = good;
  bytes::PutLE32(moreItems.data() + moreItems.size() - 16, 50000);
  Bytes version = Tag({Item("Title", "Hello")}, 3000);
  // Breaks the header's preamble while the footer still promises a header. Loading accepts that
  // and returns both items; saving over such a tag is refused, as SaveRefusesTagsItCannotPlace
  // shows.
  Bytes noHeaderPreamble = good;
  noHeaderPreamble[0] = 'X';
  const Case cases[] = {
      {"no tag", kAudio, TAPEv2Tag::kResultNoTag, 0},
      {"shorter than a footer", Bytes(20, 'A'), TAPEv2Tag::kResultNoTag, 0},
      {"tag size larger than the file", Concat({kAudio, bigSize}), TAPEv2Tag::kResultDamaged, 0},
      {"tag size below 32", Concat({kAudio, smallSize}), TAPEv2Tag::kResultDamaged, 0},
      {"item value past the footer", Concat({kAudio, valuePastFooter}), TAPEv2Tag::kResultDamaged, 1},
      {"key without its 0 byte", Concat({kAudio, keyWithoutNul}), TAPEv2Tag::kResultDamaged, 1},
      {"value size above the tag size", Concat({kAudio, hugeValue}), TAPEv2Tag::kResultDamaged, 1},
      {"more items than the tag holds", Concat({kAudio, moreItems}), TAPEv2Tag::kResultDamaged, 2},
      {"version 3000", Concat({kAudio, version}), TAPEv2Tag::kResultVersion, 0},
      {"header flag without a header", Concat({kAudio, noHeaderPreamble}), TAPEv2Tag::kResultOK, 2},
      {"no items", Concat({kAudio, Tag({})}), TAPEv2Tag::kResultOK, 0},
  };
  for (const Case& c : cases) {
    TAPEv2Tag tag;
    EXPECT_EQ(LoadBytes(tag, c.data), c.load) << c.what;
    EXPECT_EQ(tag.Count(), c.count) << c.what;
    EXPECT_EQ(tag.Loaded, c.count > 0) << c.what;
  }
  TAPEv2Tag tag;
  EXPECT_EQ(LoadBytes(tag, Concat({kAudio, version})), TAPEv2Tag::kResultVersion);
  EXPECT_EQ(tag.Version, 3000u) << "version, flags and size keep the values read";

  // 18 real bytes plus 14 claimed ones make exactly 32, so the stream looks long enough for a
  // footer and the failure comes from the short read, not from the size.
  Bytes shortFooter = Concat({Str("APETAGEX"), Bytes(10, 0)});
  ShortStream stream(shortFooter, 14);
  EXPECT_EQ(tag.LoadFromStream(stream), TAPEv2Tag::kResultShortFooter);
  ShortStream again(shortFooter, 14);
  // Gives the save something to write; a tag without items can end in kResultNothingToWrite
  // instead.
  tag.AddTextFrame(u"Title", u"x");
  EXPECT_EQ(tag.SaveToStream(again), TAPEv2Tag::kResultShortFooter);
}

// APEv1 text is read as Latin-1 and held as UTF-8, so the byte E9 becomes C3 A9. The save writes
// version 2000 with a header even though the tag was loaded as version 1000 without one.
TEST(APEv2Tag, ReadsApev1AndRewritesItAsApev2) {
  Bytes file = Concat({kAudio, Tag({Item("Title", "Caf\xe9"), Item("Artist", "Ren\xe9  ")}, 1000, false)});
  TAPEv2Tag tag;
  ASSERT_EQ(LoadBytes(tag, file), TAPEv2Tag::kResultOK);
  EXPECT_EQ(tag.Version, 1000u);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"Title"), u"Caf\u00e9");
  EXPECT_EQ(tag.Frames[1]->Bytes(), Str("Ren\xc3\xa9")) << "stored as UTF-8 text in memory";

  MemoryStream out(file);
  ASSERT_EQ(tag.SaveToStream(out), TAPEv2Tag::kResultOK);
  // The headerless old tag is overwritten from its first item; the audio in front stays.
  EXPECT_TRUE(std::equal(kAudio.begin(), kAudio.end(), out.Bytes().begin()));
  Bytes expected = Concat({kAudio, Tag({Item("Title", "Caf\xc3\xa9"), Item("Artist", "Ren\xc3\xa9")})});
  EXPECT_EQ(out.Bytes(), expected);
}

// A value that is not valid UTF-8, such as FF FE, is read as Latin-1, one character per byte.
// GetAsTextANSI skips the UTF-8 attempt, so C3 A9 gives two characters instead of one. Trailing
// control characters are cut like spaces, which leaves "x" of the third value.
TEST(APEv2Tag, TextRuleFallsBackToLatin1) {
  Bytes file = Concat({kAudio, Tag({Item("A1", "\xff\xfe"), Item("A2", "\xc3\xa9t\xc3\xa9"), Item("A3", "x\x01\x02 ")})});
  TAPEv2Tag tag;
  ASSERT_EQ(LoadBytes(tag, file), TAPEv2Tag::kResultOK);
  EXPECT_EQ(tag.Frames[0]->GetAsText(), u"\u00ff\u00fe");
  EXPECT_EQ(tag.Frames[1]->GetAsText(), u"\u00e9t\u00e9");
  EXPECT_EQ(tag.Frames[1]->GetAsTextANSI(), u"\u00c3\u00a9t\u00c3\u00a9");
  EXPECT_EQ(tag.Frames[2]->GetAsText(), u"x");
  EXPECT_TRUE(tag.Frames[2]->AlreadyParsed);
  tag.ReSetAlreadyParsedState();
  EXPECT_FALSE(tag.Frames[2]->AlreadyParsed);
}

// Name matching is not uniform: FrameExists compares case exactly, while FrameTypeCount,
// SetTextFrameText and the ReadFrameByName methods ignore case. Code that looks up an index with
// FrameExists can thus miss an item that the other calls find.
TEST(APEv2Tag, NamesListsAndBinaryText) {
  // The expected "1.50" further down needs a point as its decimal sign, whatever locale an earlier
  // test has left.
  std::setlocale(LC_NUMERIC, "C");
  TAPEv2Tag tag;
  tag.AddTextFrame(u"Artist", u"A");
  EXPECT_EQ(tag.FrameExists(u"artist"), -1);
  EXPECT_EQ(tag.FrameExists(u"Artist"), 0);
  EXPECT_EQ(tag.FrameTypeCount(u"artist"), 1);
  tag.SetTextFrameText(u"ARTIST", u"B");
  EXPECT_EQ(tag.Count(), 1);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"artist"), u"B");

  // An entry is split at its first '=' only, so "Guitar=Bo=b" is stored as Guitar and Bo=b. An
  // entry without '=' gets an empty value and comes back as "Lone=".
  tag.SetListFrameText(u"Involved", {u"Mix=Anna", u"Guitar=Bo=b", u"Lone"});
  std::vector<std::u16string> list;
  ASSERT_TRUE(tag.ReadFrameByNameAsList(u"involved", list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"Mix=Anna", u"Guitar=Bo=b", u"Lone="}));
  EXPECT_EQ(tag.Frames[1]->Bytes(), Str("Mix\r\nAnna\r\nGuitar\r\nBo=b\r\nLone\r\n\r\n"));

  MemoryStream data(Bytes(1536, 1));
  // A count of 0 takes the whole stream. The text form is only a size label, 1536 / 1024 = 1.50
  // KB, and reading the item by name gives an empty string instead.
  int index = tag.AddBinaryFrame(u"Blob", data, 0);
  EXPECT_EQ(tag.Frames[index]->GetAsText(), u"BINARY 1.50 KB");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"Blob"), u"");
  // Per item: name length, value length and 9 bytes for the two 32-bit fields and the zero after
  // the key. The 33 is the length of the list value checked above.
  EXPECT_EQ(tag.CalculateTotalFramesSize(), (6 + 1 + 9) + (8 + 33 + 9) + (4 + 1536 + 9));
  // Like the size field in the file, this counts the footer but not the header.
  EXPECT_EQ(tag.CalculateTagSize(), tag.CalculateTotalFramesSize() + 32);

  // A part of a stream from its position, which is put back.
  data.SetPosition(1000);
  index = tag.AddBinaryFrame(u"Part", data, 10);
  EXPECT_EQ(tag.Frames[index]->Bytes().size(), 10u);
  EXPECT_EQ(data.Position(), 1000);
}

TEST(APEv2Tag, CoverArtSplitAndBuild) {
  TAPEv2Tag tag;
  MemoryStream jpeg(kJpeg);
  int index = tag.AddCoverArtFrame(u"Cover Art (Back)", &jpeg, u"Bäck");
  // The literal is split because "c" is a hex digit: written as one string, \xa4c would be read as
  // a single escape.
  EXPECT_EQ(tag.Frames[index]->Bytes(), Concat({Str("B\xc3\xa4" "ck"), Bytes{0}, kJpeg}));
  EXPECT_EQ(jpeg.Position(), 0);
  TAPEv2PictureFormat format;
  std::u16string description;
  ASSERT_TRUE(tag.GetCoverArtInfo(index, format, description));
  EXPECT_EQ(description, u"Bäck");

  // An empty description: the value starts with 0 and the whole JPEG follows.
  MemoryStream empty(Concat({Bytes{0}, kJpeg}));
  index = tag.AddBinaryFrame(u"Cover Art (Front)", empty, 0);
  MemoryStream out;
  ASSERT_TRUE(tag.GetCoverArtFromFrame(index, out, format, description));
  EXPECT_EQ(description, u"");
  EXPECT_EQ(out.Bytes(), kJpeg);
  const uint8_t *descriptionPointer, *data;
  int64_t dataSize;
  ASSERT_TRUE(tag.GetCoverArtInfoPointer(index, format, descriptionPointer, data, dataSize));
  EXPECT_EQ(dataSize, int64_t(kJpeg.size()));
  // The pointer goes straight into the item's own bytes, just behind the zero that ends the
  // description. It is borrowed, so it must not be used after the item is changed or deleted.
  EXPECT_EQ(data, tag.Frames[index]->Bytes().data() + 1);

  // The name alone makes a cover art, but there is no picture to hand out.
  MemoryStream noPicture(Str(std::string("text\0plain", 10)));
  index = tag.AddBinaryFrame(u"cover art (front)", noPicture, 0);
  EXPECT_TRUE(tag.Frames[index]->IsCoverArt());
  MemoryStream none;
  EXPECT_FALSE(tag.GetCoverArtFromFrame(index, none, format, description));
  EXPECT_EQ(format, pfUnknown);
  EXPECT_FALSE(tag.GetCoverArtInfoPointer(index, format, descriptionPointer, data, dataSize));
  EXPECT_EQ(dataSize, 0);
  EXPECT_EQ(tag.CoverArtCount(), 3);
  EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(2), index);
  tag.DeleteAllCoverArts();
  EXPECT_EQ(tag.Count(), 0);
}

// Text items whose names differ only in case become one item in the copy: it keeps the name and
// place of the first and takes the text of the last. The item from AddFrame has no content and is
// not copied, which leaves Artist, Title and Pic.
TEST(APEv2Tag, AssignMergesTextItemsOfOneName) {
  Bytes file = Concat({kAudio, Tag({Item("Artist", "One"), Item("Title", "T"), Item("ARTIST", "Two "),
                                    Item("Pic", std::string("\0", 1) + std::string(kJpeg.begin(), kJpeg.end()), 2)})});
  TAPEv2Tag source, copy;
  ASSERT_EQ(LoadBytes(source, file), TAPEv2Tag::kResultOK);
  source.AddFrame(u"Unknown");
  ASSERT_TRUE(copy.Assign(&source));
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.Frames[0]->Name, u"Artist");
  EXPECT_EQ(copy.ReadFrameByNameAsText(u"Artist"), u"Two");
  EXPECT_EQ(copy.Frames[2]->Format, ffBinary);
  EXPECT_EQ(copy.Version, 2000u);
}

// A refused save must leave the stream byte for byte as it was. The refusals come from an old tag
// larger than the file, a promised header that isn't there, and an unknown version; writing over
// these could destroy audio or leave remains of the old tag.
TEST(APEv2Tag, SaveRefusesTagsItCannotPlace) {
  Bytes good = Tag({Item("Title", "Hello")});
  Bytes bigSize = good;
  bytes::PutLE32(bigSize.data() + bigSize.size() - 20, 100000);
  Bytes noHeader = good;
  noHeader[0] = 'X';
  Bytes version = Tag({Item("Title", "Hello")}, 3000);
  const std::pair<Bytes, int> cases[] = {
      {Concat({kAudio, bigSize}), TAPEv2Tag::kResultShortFooter},
      {Concat({kAudio, noHeader, ID3v1("x")}), TAPEv2Tag::kResultShortFooter},
      {Concat({kAudio, version}), TAPEv2Tag::kResultVersion},
  };
  for (const auto& [data, code] : cases) {
    TAPEv2Tag tag;
    tag.AddTextFrame(u"Title", u"New");
    MemoryStream stream(data);
    EXPECT_EQ(tag.SaveToStream(stream), code);
    EXPECT_EQ(stream.Bytes(), data);
  }
  TAPEv2Tag empty;
  // An item without content doesn't count as something to write. The save removes it from the tag
  // in memory and then finds nothing left.
  empty.AddFrame(u"Nothing");
  MemoryStream stream(kAudio);
  EXPECT_EQ(empty.SaveToStream(stream), TAPEv2Tag::kResultNothingToWrite);
  EXPECT_EQ(empty.Count(), 0) << "empty items are removed";
  EXPECT_EQ(stream.Bytes(), kAudio);
}

// Only Title may be written. The others are too short, hold characters outside printable ASCII, or
// are reserved names, which are matched without regard to case ("oggs", "Mp+"). They are skipped
// in the file but stay in memory, and the upper-casing also touches only the written key.
TEST(APEv2Tag, IllegalKeysStayOutOfTheFile) {
  TAPEv2Tag tag;
  for (const char16_t* key : {u"Title", u"Ä", u"T", u"TAG", u"oggs", u"Mp+", u"ID3", u"Line\nBreak"})
    tag.AddTextFrame(key, u"v");
  tag.UpperCaseFieldNamesToWrite = true;
  MemoryStream stream(kAudio);
  ASSERT_EQ(tag.SaveToStream(stream), TAPEv2Tag::kResultOK);
  EXPECT_EQ(Bytes(stream.Bytes().begin() + kAudio.size(), stream.Bytes().end()), Tag({Item("TITLE", "v")}));
  EXPECT_EQ(tag.Frames[0]->Name, u"Title");
  EXPECT_EQ(tag.Count(), 8);
}

// Whatever the file held before, the result must be the audio, one new tag, then the untouched
// ID3v1 block. The old tags of over 5000 bytes make sure that the file is cut when the new one is
// shorter.
TEST_F(ApeFileTest, SavePlacementOnMp3) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg", "lame", vocamo::test::kPython);
  struct Case {
    const char* what;
    std::string id3v1;
    std::function<void(const std::filesystem::path&)> before;  // what the file holds already
  };
  const Case cases[] = {
      {"no tag", "", nullptr},
      {"ID3v1 only", "Old title", nullptr},
      {"a bigger tag", "",
       [](const std::filesystem::path& f) {
         Bytes data = ReadFile(f);
         Bytes big = Tag({Item("Comment", std::string(5000, 'c')), Item("Title", "x")});
         data.insert(data.end(), big.begin(), big.end());
         WriteFile(f, data);
       }},
      {"a bigger tag and ID3v1", "Old title",
       [](const std::filesystem::path& f) {
         Bytes data = ReadFile(f);
         Bytes big = Tag({Item("Comment", std::string(5000, 'c'))});
         // Goes in before the last 128 bytes, because an APE tag stands in front of the ID3v1
         // block.
         data.insert(data.end() - 128, big.begin(), big.end());
         WriteFile(f, data);
       }},
      {"an APEv1 tag", "",
       [](const std::filesystem::path& f) {
         Bytes data = ReadFile(f);
         Bytes v1 = Tag({Item("Title", "Old")}, 1000, false);
         data.insert(data.end(), v1.begin(), v1.end());
         WriteFile(f, data);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::filesystem::path mp3 = MakeMp3(dir, "f" + std::to_string(n++) + ".mp3", c.id3v1);
    ASSERT_FALSE(mp3.empty());
    // Read before the case adds its old tag, so after the ID3v1 block is cut off this is the pure
    // encoder output that has to survive the save.
    Bytes audioOnly = ReadFile(mp3);
    if (!c.id3v1.empty()) audioOnly.resize(audioOnly.size() - 128);
    // Decoded samples from before the save; the same command afterwards must give identical
    // output, which shows that players don't take tag bytes for audio.
    std::string pcm = vocamo::test::Run({"ffmpeg", "-v", "error", "-i", mp3.string(), "-f", "s16le", "-"}).output;
    if (c.before) c.before(mp3);
    Bytes withTags = ReadFile(mp3);
    Bytes id3v1 = c.id3v1.empty() ? Bytes{} : Bytes(withTags.end() - 128, withTags.end());

    TAPEv2Tag tag;
    tag.AddTextFrame(u"Title", u"Grüße");
    tag.AddTextFrame(u"Artist", u"Me");
    MemoryStream jpeg(kJpeg);
    tag.AddCoverArtFrame(u"Cover Art (Front)", &jpeg, u"front");
    ASSERT_EQ(tag.SaveToFile(mp3), TAPEv2Tag::kResultOK) << c.what;

    Bytes now = ReadFile(mp3);
    // The "e" is a separate literal since it would otherwise extend the hex escape before it.
    Bytes expectedTag = Tag({Item("Title", "Gr\xc3\xbc\xc3\x9f" "e"), Item("Artist", "Me"),
                             Item("Cover Art (Front)", std::string("front\0", 6) + std::string(kJpeg.begin(), kJpeg.end()), 2)});
    EXPECT_EQ(now, Concat({audioOnly, expectedTag, id3v1})) << c.what;
    EXPECT_EQ(MutagenApe(mp3), "Title|0|'Grüße'\nArtist|0|'Me'\nCover Art (Front)|1|b'front\\x00" +
                                   std::string("\\xff\\xd8\\xff\\xe0JFIF\\x00\\x01\\x02\\x03'\n"))
        << c.what;
    std::string taglib = vocamo::test::Run({vocamo::test::kPython, "-c",
                                            "import sys, taglib\nt = taglib.File(sys.argv[1]).tags\n"
                                            "print(t.get('TITLE'), t.get('ARTIST'))\n",
                                            mp3.string()})
                             .output;
    EXPECT_EQ(taglib, "['Grüße'] ['Me']\n") << c.what;
    EXPECT_EQ(vocamo::test::Run({"ffmpeg", "-v", "error", "-i", mp3.string(), "-f", "s16le", "-"}).output, pcm) << c.what;

    TAPEv2Tag back;
    ASSERT_EQ(back.LoadFromFile(mp3), TAPEv2Tag::kResultOK);
    EXPECT_EQ(back.FileName, mp3);
    EXPECT_EQ(back.ReadFrameByNameAsText(u"TITLE"), u"Grüße");
    EXPECT_EQ(back.CoverArtCount(), 1);
  }
}

// Setting text on an existing name keeps that item's spelling, so "Title" changes ffmpeg's "title"
// without adding a second item. Setting Artist to an empty text makes the save drop it. The
// decoded audio has to be the same before and after.
TEST_F(ApeFileTest, WavPackTagsAsFfprobeReadsThem) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg", "ffprobe", vocamo::test::kPython);
  // ffmpeg writes its own APEv2 tag into WavPack files and reads it back.
  for (bool tagged : {true, false}) {
    std::filesystem::path wv = dir / (tagged ? "tagged.wv" : "bare.wv");
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                     "-ac", "1", "-c:a", "wavpack"};
    if (tagged)
      argv.insert(argv.end(), {"-metadata", "title=FF", "-metadata", "artist=Old"});
    else
      argv.insert(argv.end(), {"-map_metadata", "-1", "-fflags", "+bitexact"});
    argv.push_back(wv.string());
    ASSERT_EQ(vocamo::test::Run(argv).exitCode, 0);
    std::string pcm = vocamo::test::Run({"ffmpeg", "-v", "error", "-i", wv.string(), "-f", "s16le", "-"}).output;
    ASSERT_FALSE(pcm.empty());

    TAPEv2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(wv), tagged ? TAPEv2Tag::kResultOK : TAPEv2Tag::kResultNoTag);
    if (tagged) {
      EXPECT_EQ(tag.ReadFrameByNameAsText(u"Title"), u"FF");
      EXPECT_EQ(tag.ReadFrameByNameAsText(u"ARTIST"), u"Old");
    }
    tag.SetTextFrameText(u"Title", u"Neu é");
    tag.SetTextFrameText(u"Artist", u"");
    ASSERT_EQ(tag.SaveToFile(wv), TAPEv2Tag::kResultOK);
    vocamo::test::RunResult probe =
        vocamo::test::Run({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", wv.string()});
    ASSERT_EQ(probe.exitCode, 0);
    // The item keeps the name it had: ffmpeg's "title", or the "Title" added here.
    EXPECT_NE(probe.output.find(tagged ? "TAG:title=Neu é\n" : "TAG:Title=Neu é\n"), std::string::npos) << probe.output;
    EXPECT_EQ(probe.output.find("artist"), std::string::npos) << "the emptied item is gone: " << probe.output;
    EXPECT_EQ(vocamo::test::Run({"ffmpeg", "-v", "error", "-i", wv.string(), "-f", "s16le", "-"}).output, pcm);
    // Leaves out the key because its case differs between the two runs.
    EXPECT_NE(MutagenApe(wv).find("|0|'Neu é'"), std::string::npos);
  }
}

// mutagen stores a list as one text value with zero bytes between the entries, and Bytes() returns
// it unsplit: "Rock\0Pop" is 4 + 1 + 3 = 8 bytes. The cover is looked up by cover index, so the
// test doesn't depend on the order in which mutagen writes the items.
TEST_F(ApeFileTest, ReadsMutagenTags) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg", "lame", vocamo::test::kPython);
  std::filesystem::path mp3 = MakeMp3(dir, "m.mp3");
  ASSERT_FALSE(mp3.empty());
  ASSERT_EQ(vocamo::test::Run({vocamo::test::kPython, "-c",
                               "import sys, mutagen.apev2 as a\nt = a.APEv2()\nt['Title'] = 'Hällo'\n"
                               "t['Genre'] = ['Rock', 'Pop']\nt['Link'] = a.APEValue('http://x', a.EXTERNAL)\n"
                               "t['Cover Art (Front)'] = a.APEValue(b'c\\x00\\x89PNG\\r\\n', a.BINARY)\nt.save(sys.argv[1])\n",
                               mp3.string()})
                .exitCode,
            0);
  // mutagen writes no ID3v1; put one behind, as taggers do.
  Bytes data = ReadFile(mp3);
  Bytes id3v1 = ID3v1("v1");
  data.insert(data.end(), id3v1.begin(), id3v1.end());
  WriteFile(mp3, data);
  TAPEv2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(mp3), TAPEv2Tag::kResultOK);
  EXPECT_EQ(tag.Count(), 3) << "the external locator makes no item";
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"title"), u"Hällo");
  EXPECT_EQ(tag.Frames[tag.FrameExists(u"Genre")]->Bytes(), Str(std::string("Rock\0Pop", 8)));
  int cover = tag.GetFrameIndexOfCoverArtIndex(0);
  ASSERT_GE(cover, 0);
  MemoryStream png;
  TAPEv2PictureFormat format;
  std::u16string description;
  ASSERT_TRUE(tag.GetCoverArtFromFrame(cover, png, format, description));
  EXPECT_EQ(format, pfPNG);
  EXPECT_EQ(description, u"c");
}

// Lets the first write fail, then the second, and so on, until a save needs fewer than n writes
// and succeeds. After each failure the file must still be the original, so the next round can
// start from it without writing it again.
TEST_F(ApeFileTest, FailedWriteAtAnyPointLeavesFileIntact) {
  const std::string longText(4000, 'x');
  struct Case {
    const char* what;
    Bytes original;
    std::u16string newComment;
    Bytes saved;
  };
  const Case cases[] = {
      {"shorter tag", Concat({kAudio, Tag({Item("Title", "Old"), Item("Comment", longText)}), ID3v1("v1")}), u"",
       Concat({kAudio, Tag({Item("Title", "New")}), ID3v1("v1")})},
      {"longer tag", Concat({kAudio, Tag({Item("Title", "Old")}), ID3v1("v1")}), text::FromUtf8(longText),
       Concat({kAudio, Tag({Item("Title", "New"), Item("Comment", longText)}), ID3v1("v1")})},
      {"first tag", kAudio, u"c", Concat({kAudio, Tag({Item("Title", "New"), Item("Comment", "c")})})},
  };
  for (const Case& c : cases) {
    std::filesystem::path file = dir / "f.mp3";
    WriteFile(file, c.original);
    for (int64_t n = 1;; ++n) {
      TAPEv2Tag tag;
      tag.AddTextFrame(u"Title", u"New");
      // An empty comment is left out of the saved file, which is how the first case ends up with a
      // shorter tag.
      tag.AddTextFrame(u"Comment", c.newComment);
      faults::FailFileWriteAt(n);
      int result = tag.SaveToFile(file);
      // Has to come before the file access below and before the next case writes its file, or the
      // fault could hit the test itself.
      faults::Disarm();
      // One entry in the folder means that a save, failed or not, leaves no temporary file beside
      // the target. The cases reuse one file name to keep this count valid.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << c.what;
      if (result == TAPEv2Tag::kResultOK) {
        EXPECT_EQ(ReadFile(file), c.saved) << c.what;
        break;
      }
      EXPECT_EQ(result, TAPEv2Tag::kResultFailure) << c.what;
      ASSERT_EQ(ReadFile(file), c.original) << c.what << ", write " << n;
      // Ends the test if saves keep failing, since the loop has no other limit.
      ASSERT_LT(n, 100);
    }
  }
}

// A tag that grows at the end of a file on a disk with room for 252 more bytes: the save fails
// and the old tag is still there, whole.
TEST_F(ApeFileTest, GrowingOnAFullDiskKeepsTheOldTag) {
  const std::string longText(1000, 'x');
  for (bool v1 : {false, true}) {
    std::filesystem::path file = dir / "f.mp3";
    const Bytes original = v1 ? Concat({kAudio, Tag({Item("Title", "Old")}), ID3v1("v1")})
                              : Concat({kAudio, Tag({Item("Title", "Old")})});
    WriteFile(file, original);
    TAPEv2Tag tag;
    tag.AddTextFrame(u"Title", text::FromUtf8(longText));
    // The old tag takes 81 bytes and the new one 1014 + 64 = 1078, so the file has to grow by 997
    // bytes and 252 are not enough.
    faults::FillDiskAt(int64_t(original.size()) + 252);
    int result = tag.SaveToFile(file);
    faults::Disarm();
    EXPECT_EQ(result, TAPEv2Tag::kResultFailure);
    EXPECT_EQ(ReadFile(file), original) << v1;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    // With room the same save goes through in place.
    ASSERT_EQ(tag.SaveToFile(file), TAPEv2Tag::kResultOK);
    TAPEv2Tag back;
    ASSERT_EQ(back.LoadFromFile(file), TAPEv2Tag::kResultOK);
    EXPECT_EQ(back.ReadFrameByNameAsText(u"Title"), text::FromUtf8(longText));
  }
}

// A file shorter than a 32-byte footer has no tag but can still be given one, appended to its
// content. Loading a missing file fails while saving to it creates it, and failed loads leave
// FileName empty.
TEST_F(ApeFileTest, SmallAndMissingFiles) {
  std::filesystem::path tiny = dir / "tiny", missing = dir / "missing";
  WriteFile(tiny, Str("0123456789"));
  TAPEv2Tag tag;
  EXPECT_EQ(tag.LoadFromFile(missing), TAPEv2Tag::kResultCannotOpen);
  EXPECT_EQ(tag.LoadFromFile(tiny), TAPEv2Tag::kResultNoTag);
  EXPECT_EQ(tag.FileName, "");
  tag.AddTextFrame(u"Title", u"x");
  ASSERT_EQ(tag.SaveToFile(tiny), TAPEv2Tag::kResultOK);
  EXPECT_EQ(ReadFile(tiny), Concat({Str("0123456789"), Tag({Item("Title", "x")})}));
  ASSERT_EQ(tag.SaveToFile(missing), TAPEv2Tag::kResultOK) << "a missing file is created holding the tag";
  EXPECT_EQ(ReadFile(missing), Tag({Item("Title", "x")}));
  EXPECT_EQ(tag.SaveToFile(dir.Path()), TAPEv2Tag::kResultFailure) << "a folder is no file";
}

TEST_F(ApeFileTest, KeepsModificationTimeWhenAsked) {
  std::filesystem::path file = dir / "f.mp3";
  WriteFile(file, kAudio);
  // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
  // time. Its 500 ns are less than a microsecond, so restoring the time with a coarser unit would
  // lose them.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  TAPEv2Tag tag;
  tag.PreserveFileDateTime = true;
  tag.AddTextFrame(u"Title", u"x");
  ASSERT_EQ(tag.SaveToFile(file), TAPEv2Tag::kResultOK);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500);
}

// Compares item names and their order with mutagen's for the corpus files that both sides can
// read. Files on which either one fails, or in which mutagen finds no items to list, are skipped.
TEST(APEv2Tag, CorpusFilesLoadAsMutagenReadsThem) {
  const std::filesystem::path corpus = vocamo::test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  VOCAMO_REQUIRE_TOOLS(vocamo::test::kPython);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // One mutagen run for every file: a line with the file's number, then the keys of the items it
  // reads (locators left out, as the tag leaves them out).
  std::vector<std::string> argv = {vocamo::test::kPython, "-c",
                                   "import sys, mutagen.apev2 as a\n"
                                   "for i, p in enumerate(sys.argv[1:]):\n"
                                   "    try:\n        t = a.APEv2(p)\n    except Exception:\n        continue\n"
                                   "    print('#%d' % i)\n"
                                   "    for k, v in t.items():\n        print(k) if v.kind != 2 else None\n"};
  // Files follow the script in argv, so the number mutagen prints for a file is its index in
  // files.
  for (const auto& f : files) argv.push_back(f.string());
  std::map<size_t, std::string> theirs;
  {
    std::istringstream out(vocamo::test::Run(argv).output);
    size_t current = 0;
    for (std::string line; std::getline(out, line);) {
      // Naming theirs[current] alone creates an empty entry, which keeps a tag without listed
      // items apart from a file that mutagen could not read.
      if (line.rfind("#", 0) == 0)
        current = std::stoul(line.substr(1)), theirs[current];
      else
        theirs[current] += line + "\n";
    }
  }
  int compared = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    TAPEv2Tag tag;
    int result = tag.LoadFromFile(files[i]);
    auto found = theirs.find(i);
    if (found == theirs.end() || found->second.empty() || result != TAPEv2Tag::kResultOK) continue;
    std::string ours;
    for (const auto& frame : tag.Frames) ours += text::ToUtf8(frame->Name) + "\n";
    EXPECT_EQ(ours, found->second) << files[i];
    ++compared;
  }
  // Without this the test would pass even if the skips above had left nothing to compare.
  EXPECT_GT(compared, 3);
}
