// The common lists: defaults, look-ups by name, duplicates, list values and pictures.
#include <gtest/gtest.h>

#include <algorithm>

#include "read_cache.h"
#include "test_support.h"
#include "vocamo/tags.h"

namespace vocamo::tags {
using namespace vocamo::id3;
using namespace vocamo::ape;
namespace {

// The set overrides some defaults of the objects it builds: its FlacTag pads with 4096 bytes,
// while a TFlacTag made alone starts at 4092. A fresh set has to report that nothing was found, so
// the counts and Size are 0 and Loaded is false.
TEST(TagsModel, StartsEmptyWithTheFrontEndDefaults) {
  TTags set;
  EXPECT_EQ(set.Count(), 0);
  EXPECT_EQ(set.CoverArtCount(), 0);
  EXPECT_EQ(set.Size(), 0);
  EXPECT_FALSE(set.Loaded);
  EXPECT_TRUE(set.FileName.empty());
  // The whole array is compared, so the order and the closing ttNone both count. A reordering that
  // keeps the same members still fails here.
  TTagPriority expected = {ttFlac, ttOpusVorbis, ttMP4, ttWAV, ttID3v2, ttAPEv2, ttID3v1, ttWMA, ttNone};
  EXPECT_EQ(set.TagLoadPriority, expected);
  EXPECT_EQ(set.FlacTag->PaddingSizeToWrite, 4096u);
  EXPECT_EQ(set.ID3v2Tag->PaddingToWrite, 4096u);
  EXPECT_EQ(set.OggVorbisAndOpusTag->PaddingSizeToWrite, 4096);
  EXPECT_FALSE(set.OggVorbisAndOpusTag->ParsePlayTime);
  EXPECT_TRUE(set.UpperCaseFieldNamesToWrite && set.ParseCoverArts && set.ParseAudioAttributes && set.MP4KeepPadding);
  EXPECT_FALSE(set.ID3v2WriteUTF8Text || set.PreserveFileDateTime || set.ParseWavPackAudioAttributes);
  EXPECT_EQ(set.ID3v2FramesContext, set.ID3v2Tag.get());
  // Objects the caller owns by themselves keep their own unit defaults.
  EXPECT_EQ(flac::TFlacTag().PaddingSizeToWrite, 4092u);
  EXPECT_EQ(TagTypeBit(ttWMA), 0x0200);
}

// Look-ups fold A to Z and leave other letters alone. The tag with accented capitals is found at
// index 3 by its exact spelling, while the same word in small letters gives -1.
TEST(TagsModel, NamesFoldAsciiOnlyAndTheFirstMatchWins) {
  TTags set;
  set.Add(u"TITLE")->Value = u"t";
  set.Add(u"ARTIST")->Value = u"first";
  set.Add(u"artist")->Value = u"second";
  set.Add(u"\u00c9T\u00c9")->Value = u"summer";
  EXPECT_EQ(set.Exists(u"title"), 0);
  EXPECT_EQ(set.Exists(u"\u00e9t\u00e9"), -1);
  EXPECT_EQ(set.Exists(u"\u00c9t\u00c9"), 3);
  EXPECT_EQ(set.Tag(u"none"), nullptr);
  EXPECT_EQ(set.GetTag(u"Artist"), u"first");
  EXPECT_EQ(set.TypeCount(u"ARTIST"), 2);
  // SetTag changes the first match and returns its index. Of the artists at 1 and 2, the one at 1
  // changes and the one at 2 keeps its value.
  EXPECT_EQ(set.SetTag(u"ARTIST", u"changed"), 1);
  EXPECT_EQ(set.Tags[2]->Value, u"second");
  // A name without a match is appended: indexes 0 to 3 are taken, so ALBUM lands at 4. SetList
  // then finds it there under another case instead of adding a second one.
  EXPECT_EQ(set.SetTag(u"ALBUM", u"new"), 4);
  EXPECT_EQ(set.SetList(u"album", {u"a=b"}), 4);
  EXPECT_EQ(set.Tags[0]->Value, u"t");
  // Clear with a name removes both artists and returns how many went, which leaves 5 - 2 = 3 tags.
  // With none left it returns 0, where Delete answers false.
  EXPECT_EQ(set.Clear(u"ARTIST"), 2);
  EXPECT_EQ(set.Count(), 3);
  EXPECT_EQ(set.Clear(u"ARTIST"), 0);
  EXPECT_FALSE(set.Delete(u"ARTIST"));
  EXPECT_TRUE(set.Delete(u"album"));
  EXPECT_EQ(set.Count(), 2);
}

TEST(TagsModel, MultipleValuesAreDistinctByTheNameComparison) {
  TTags set;
  TStrings list = {u"stale"};
  // A look-up without a match still empties the output list, so old entries cannot pass for
  // results.
  EXPECT_FALSE(set.GetMultipleList(u"GENRE", list));
  EXPECT_TRUE(list.empty());
  // ROCK equals Rock once case is folded, so it is dropped and the first spelling stays. The value
  // of TITLE must not leak into the genre list.
  for (auto v : {u"Rock", u"ROCK", u"Pop"}) set.Add(u"GENRE")->Value = v;
  set.Add(u"TITLE")->Value = u"Rock and Roll";
  EXPECT_TRUE(set.GetMultipleList(u"genre", list));
  EXPECT_EQ(list, (TStrings{u"Rock", u"Pop"}));
  EXPECT_TRUE(TTags::ItemAlreadyOnList(list, u"pop"));
  // The comparison covers the whole value: a prefix such as Po does not count as Pop.
  EXPECT_FALSE(TTags::ItemAlreadyOnList(list, u"Po"));
}

TEST(TagsModel, ListValuesPairTheirLines) {
  TTags set;
  TTag* tag = set.Add(u"TIPL");
  // The list form holds name=value entries, but Value stores name and value on separate lines,
  // both closed by CR LF. Two entries therefore become four lines.
  tag->SetAsList({u"Guitar=Ann", u"Drums=Bob"});
  EXPECT_EQ(tag->Value, u"Guitar\r\nAnn\r\nDrums\r\nBob\r\n");
  TStrings back;
  EXPECT_TRUE(tag->GetAsList(back));
  EXPECT_EQ(back, (TStrings{u"Guitar=Ann", u"Drums=Bob"}));
  // An entry without an equals sign turns into two empty lines. The first equals sign does the
  // splitting, so a=b=c gives the name a and the value b=c.
  tag->SetAsList({u"no separator", u"a=b=c"});
  EXPECT_EQ(tag->Value, u"\r\n\r\na\r\nb=c\r\n");
  // Lines are read back in pairs, so the third one, which has no partner, is dropped. An empty
  // Value gives an empty list and still returns true.
  tag->Value = u"one\r\ntwo\r\nthree";
  tag->GetAsList(back);
  EXPECT_EQ(back, (TStrings{u"one=two"}));
  tag->Value.clear();
  EXPECT_TRUE(tag->GetAsList(back));
  EXPECT_TRUE(back.empty());
}

TEST(TagsModel, IndexOperationsRefuseOutsideTheList) {
  TTags set;
  set.Add(u"A")->Value = u"1";
  set.Add(u"B");
  set.Add(u"C")->Value = u"3";
  // Three tags make 0 to 2 the valid range, and -1 and 3 lie just outside it. The picture list is
  // empty, so both values are out of range there too.
  for (int bad : {-1, 3}) {
    EXPECT_FALSE(set.Remove(bad));
    EXPECT_FALSE(set.Delete(bad));
    EXPECT_FALSE(set.DeleteCoverArt(bad));
  }
  EXPECT_EQ(set.Count(), 3);
  EXPECT_EQ(set.Tags[2]->Index(), 2);
  // A tag counts as empty by its value: B has a name and still goes, which moves C from index 2 to
  // 1.
  set.RemoveEmptyTags();
  EXPECT_EQ(set.Count(), 2);
  EXPECT_EQ(set.Tags[1]->Name, u"C");
  EXPECT_TRUE(set.Tags[0]->Remove());
  // Index follows the current position: once A is removed, C answers 0.
  EXPECT_EQ(set.Tags[0]->Index(), 0);
  set.Tags[0]->AlreadyParsed = true;
  set.ReSetAlreadyParsedState();
  EXPECT_FALSE(set.Tags[0]->AlreadyParsed);
}

// Assign copies name, value, language and description but leaves ExtTagType as it was in the
// target. Clear spares that field as well, so code that reuses a tag must set it itself.
TEST(TagsModel, TagAssignLeavesTheUserDefinedKind) {
  TTags set;
  TTag* from = set.Add(u"MOOD");
  from->Value = u"calm";
  from->Language = u"eng";
  from->Description = u"d";
  from->ExtTagType = ettTXXX;
  TTag* to = set.Add(u"X");
  to->ExtTagType = ettWXXX;
  to->Assign(from);
  EXPECT_EQ(to->Name, u"MOOD");
  EXPECT_EQ(to->Value, u"calm");
  EXPECT_EQ(to->Language, u"eng");
  EXPECT_EQ(to->Description, u"d");
  EXPECT_EQ(to->ExtTagType, ettWXXX);
  to->Clear();
  EXPECT_TRUE(to->Name.empty() && to->Value.empty());
  EXPECT_EQ(to->ExtTagType, ettWXXX);
}

TEST(TagsModel, CoverArtsFromFilesAndStreams) {
  test::TempDir dir;
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  test::WriteFile(dir / "front.png", png);
  test::WriteFile(dir / "notes.txt", {'h', 'i'});
  TTags set;
  // A file that cannot be read gives a null pointer and no entry. The index 2 of the third picture
  // further down confirms it.
  EXPECT_EQ(set.AddCoverArt(u"missing", dir / "missing.png"), nullptr);
  TCoverArt* p = set.AddCoverArt(u"Cover art 1", dir / "front.png");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->MIMEType, u"image/png");
  EXPECT_EQ(p->PictureFormat, tpfPNG);
  EXPECT_EQ(p->Description, u"front.png");
  EXPECT_EQ(p->Stream.Bytes(), png);
  // A file of unknown format is still added with its bytes. The empty MIME type and tpfUnknown
  // tell the caller that it was not recognised.
  TCoverArt* t = set.AddCoverArt(u"Cover art 2", dir / "notes.txt");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->MIMEType, u"");
  EXPECT_EQ(t->PictureFormat, tpfUnknown);
  EXPECT_EQ(t->Stream.Size(), 2);

  MemoryStream jpeg(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0});
  jpeg.SetPosition(3);
  TCoverArt* j = set.AddCoverArt(u"JPEG", jpeg, u"image/JPG");
  EXPECT_EQ(j->Stream.Size(), 4);  // from the first byte, whatever the position
  EXPECT_EQ(j->PictureFormat, tpfJPEG);
  EXPECT_EQ(j->Description, u"No description");
  EXPECT_EQ(set.CoverArt(u"jpeg"), j);
  EXPECT_EQ(j->Index(), 2);

  // A picture built without an owning set can hold a copy, but it has no place in a list, so its
  // Index is -1.
  TCoverArt copy(nullptr);
  copy.Assign(p);
  EXPECT_EQ(copy.Stream.Bytes(), png);
  EXPECT_EQ(copy.MIMEType, u"image/png");
  EXPECT_EQ(copy.Index(), -1);
  EXPECT_TRUE(t->Delete());
  EXPECT_EQ(set.CoverArtCount(), 2);
  set.DeleteAllCoverArts();
  EXPECT_EQ(set.CoverArtCount(), 0);
}

TEST(TagsModel, PictureHelpers) {
  struct Case {
    std::vector<uint8_t> bytes;
    TTagPictureFormat stream, pointer;
  };
  // TIFF needs its four bytes: I, I, 0x2A stays unknown, and the 0 behind them settles it. The
  // empty row covers a stream without data and a null pointer of size 0.
  const Case cases[] = {
      {{}, tpfUnknown, tpfUnknown},
      {{'G', 'I', 'F'}, tpfGIF, tpfGIF},
      {{'B', 'M', 0}, tpfBMP, tpfBMP},
      {{0xFF, 0xD8}, tpfJPEG, tpfUnknown},  // two bytes are too few for the pointer form
      {{'M', 'M', 0, 0x2A}, tpfTIFF, tpfTIFF},
      {{'I', 'I', 0x2A}, tpfUnknown, tpfUnknown},
      {{'I', 'I', 0x2A, 0}, tpfTIFF, tpfTIFF},
      {{'x', 'y', 'z', 'w'}, tpfUnknown, tpfUnknown},
  };
  for (const auto& c : cases) {
    MemoryStream s(c.bytes);
    // Starting at the end shows that the check rewinds the stream itself. It leaves the position
    // at 0 rather than restoring the old one, so callers that care must save it.
    s.Seek(0, SeekOrigin::End);
    EXPECT_EQ(PictureStreamType(&s), c.stream);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(PicturePointerType(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size()), c.pointer);
  }
  EXPECT_EQ(PictureStreamType(nullptr), tpfUnknown);
  EXPECT_EQ(MIMETypeToPictureFormat(u"IMAGE/PNG"), tpfPNG);
  // The MIME look-up knows fewer formats than the byte check: TIFF is recognised from its bytes
  // but not from image/tiff.
  EXPECT_EQ(MIMETypeToPictureFormat(u"image/tiff"), tpfUnknown);
  // Two families of names lead to the same numbers, whatever the case: Cover (Back) and Cover Art
  // (Back) both give 4. An unknown name gives 0.
  EXPECT_EQ(PictureTypeNameToCoverType(u"cOvEr (BaCk)"), 4);
  EXPECT_EQ(PictureTypeNameToCoverType(u"Publisher/Studio logotype"), 20);
  EXPECT_EQ(PictureTypeNameToCoverType(u"Cover Art (Front)"), 3);
  EXPECT_EQ(PictureTypeNameToCoverType(u"cover art (back)"), 4);
  EXPECT_EQ(PictureTypeNameToCoverType(u"Something"), 0);
}

// The same raw number means different things by format: raw 7 becomes 8 for ID3v2, 9 for FLAC and
// 13 for MP4. A code without a mapping becomes 65535, so callers must pass the right tag type.
TEST(TagsModel, ResultTranslation) {
  struct Case {
    TTagType type;
    int raw, common;
  };
  const Case cases[] = {
      {ttID3v2, 0, 0},    {ttID3v2, 2, 3},   {ttID3v2, 6, 7},    {ttID3v2, 7, 8},    {ttID3v2, 10, 13},
      {ttID3v2, 11, 14},  {ttID3v2, 12, 65535}, {ttID3v2, 13, 65535}, {ttAPEv2, 9, 10}, {ttAPEv2, 10, 65535},
      {ttFlac, 7, 9},     {ttFlac, 8, 10},   {ttFlac, 9, 14},    {ttOpusVorbis, 10, 14}, {ttOpusVorbis, 11, 65535},
      {ttID3v1, 1, 65535}, {ttID3v1, 3, 5},  {ttID3v1, 5, 7},    {ttID3v1, 6, 65535}, {ttWMA, 1, 2},
      {ttWMA, 5, 18},     {ttMP4, 7, 13},    {ttMP4, 12, 20},    {ttWAV, 11, 14},    {ttNone, 0, 65535},
      {ttAPEv2, 65535, 65535}, {ttFlac, -1, 65535},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateResult(c.type, c.raw), c.common) << c.type << " " << c.raw;

  // Every cell: raw codes 0 to 13 by column; -1 stands for a code the format never gives.
  const TTagType columns[] = {ttID3v2, ttWAV, ttMP4, ttAPEv2, ttOpusVorbis, ttFlac, ttID3v1, ttWMA};
  // Rows are raw codes and cells follow the order of the columns array. Row 2, for example, gives
  // 3 for the first six formats, nothing for ID3v1 and 15 for WMA.
  const int grid[14][8] = {
      {0, 0, 0, 0, 0, 0, 0, 0},       {1, 1, 1, 1, 1, 1, -1, 2},      {3, 3, 3, 3, 3, 3, -1, 15},
      {4, 4, 4, 4, 4, 4, 5, 16},      {5, 5, 5, 5, 5, 5, 6, 17},      {6, 6, 6, 6, 6, 6, 7, 18},
      {7, 7, 7, 7, 7, 7, -1, -1},     {8, 8, 13, 8, 8, 9, -1, -1},    {9, 9, 9, 9, 9, 10, -1, -1},
      {10, 10, 10, 10, 10, 14, -1, -1}, {13, 13, 14, -1, 14, -1, -1, -1}, {14, 14, 19, -1, -1, -1, -1, -1},
      {-1, -1, 20, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1},
  };
  for (int raw = 0; raw < 14; ++raw)
    for (int c = 0; c < 8; ++c) {
      int expected = grid[raw][c] < 0 ? 65535 : grid[raw][c];
      EXPECT_EQ(TranslateResult(columns[c], raw), expected) << columns[c] << " " << raw;
    }
  for (TTagType t : {ttAutomatic, ttMP4Xtra}) EXPECT_EQ(TranslateResult(t, 0), 65535);
}

TEST(TagsModel, MemoryAndMissingFileLoads) {
  TTags set;
  set.Add(u"TITLE");
  uint8_t byte = 0;
  // A null block or a size of 0 is refused before the set is touched. A file that cannot be
  // opened, by contrast, clears the list first.
  EXPECT_EQ(set.LoadFromMemory(nullptr, 10), result::kNoMemoryBlock);
  EXPECT_EQ(set.LoadFromMemory(&byte, 0), result::kNoMemoryBlock);
  EXPECT_EQ(set.Count(), 1);  // untouched
  EXPECT_EQ(set.LoadFromFile("/nonexistent/file.mp3"), result::kCannotOpen);
  EXPECT_EQ(set.Count(), 0);
  EXPECT_FALSE(set.Loaded);
  EXPECT_TRUE(set.FileName.empty());
  MemoryStream empty;
  EXPECT_EQ(set.LoadFromStream(empty, true), result::kCannotOpen);
  // One byte that holds no tag loads with kOK, yet Loaded stays false. Success therefore means the
  // data could be read, and Loaded tells whether tags were found.
  EXPECT_EQ(set.LoadFromMemory(&byte, 1), result::kOK);
  EXPECT_FALSE(set.Loaded);
}

}  // namespace
}  // namespace vocamo::tags

namespace vocamo::tags {
namespace {

TEST(TagsModel, TheLoadCacheReadsWhatTheFileHolds) {
  test::TempDir dir;
  std::vector<uint8_t> bytes(50000);
  // The i / 251 term keeps the pattern from repeating every 256 bytes. Offset 0 holds 0 and offset
  // 4096 holds 16, so bytes served from the wrong block show up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  test::WriteFile(dir / "f.bin", bytes);
  auto file = FileStream::Open(dir / "f.bin", FileStream::Mode::Read);
  ASSERT_TRUE(file);
  ReadCache cache(*file);
  EXPECT_EQ(cache.Size(), 50000);
  // Small and large reads, across block edges, at the end and past it, back and forth.
  const std::pair<int64_t, size_t> reads[] = {{0, 10},     {4090, 20},    {49990, 20},  {100, 9000},
                                              {12000, 5},  {45000, 8192}, {3, 40000},   {50000, 4},
                                              {60000, 4},  {4095, 1},     {8191, 4098}, {0, 50000}};
  for (const auto& [at, count] : reads) {
    std::vector<uint8_t> got(count, 0xEE);
    ASSERT_EQ(cache.Seek(at, SeekOrigin::Begin), at);
    size_t n = cache.Read(got.data(), count);
    // A read is cut at the end of the file: 20 bytes at 49990 give 10, and a start at 60000 gives
    // 0. Seeking past the end is itself allowed.
    size_t expect = at >= 50000 ? 0 : std::min<size_t>(count, size_t(50000 - at));
    ASSERT_EQ(n, expect) << at;
    // The start is capped at 50000 because an iterator beyond the end of the vector would be
    // undefined, even for comparing zero bytes.
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::ptrdiff_t(n), bytes.begin() + std::min<int64_t>(at, 50000)))
        << at << " " << count;
    EXPECT_EQ(cache.Position(), at + int64_t(n));
  }
  EXPECT_EQ(cache.Seek(-10, SeekOrigin::End), 49990);
  // A target before the start is refused with -1, and a write takes no bytes, so the cache serves
  // reading alone.
  EXPECT_EQ(cache.Seek(-1, SeekOrigin::Begin), -1);
  EXPECT_EQ(cache.Write("x", 1), 0u);
}

}  // namespace
}  // namespace vocamo::tags
