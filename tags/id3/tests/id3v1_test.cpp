// ID3v1/1.1 blocks, Lyrics3 v2 and genres.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "test_support.h"
#include "vocamo/id3v1.h"

namespace vocamo::id3 {
namespace {

using Bytes = std::vector<uint8_t>;

// Text goes in at offset 3, the comment at 97 and the genre at 127; all other bytes stay zero.
// Each copy stops at 30 bytes, so a long field cannot run into the next one. Zero at comment index
// 28 and a number at index 29 land on bytes 125 and 126 and make a v1.1 block.
Bytes Block(const std::string& title, const Bytes& comment30, int genre) {
  Bytes b(128, 0);
  std::memcpy(b.data(), "TAG", 3);
  std::copy_n(title.begin(), std::min<size_t>(30, title.size()), b.begin() + 3);
  std::copy_n(comment30.begin(), std::min<size_t>(30, comment30.size()), b.begin() + 97);
  b[127] = uint8_t(genre);
  return b;
}

TEST(ID3v1, BlockLayout) {
  // The 28 letters fill bytes 97 to 124, the zero falls on 125 and the 7 on 126, where v1.1 keeps
  // the track.
  Bytes comment(28, 'c');
  comment.push_back(0);
  comment.push_back(7);
  TID3v1Tag tag;
  MemoryStream s(Block("Title", comment, 17));
  ASSERT_EQ(tag.LoadFromStream(s), 0);
  EXPECT_TRUE(tag.Loaded);
  EXPECT_TRUE(tag.Revision1);
  EXPECT_EQ(tag.Track, 7);
  EXPECT_EQ(tag.TrackString, u"7");
  EXPECT_EQ(tag.Title, u"Title");
  EXPECT_EQ(tag.Comment, std::u16string(28, u'c'));
  EXPECT_EQ(tag.Genre, u"Rock");

  // A one-letter comment leaves bytes 125 and 126 both zero. That still counts as v1.1, with a
  // track of "0" and not an empty one.
  MemoryStream zeros(Block("T", {'x'}, 0));
  ASSERT_EQ(tag.LoadFromStream(zeros), 0);
  EXPECT_TRUE(tag.Revision1);
  EXPECT_EQ(tag.TrackString, u"0");

  // With 30 letters byte 125 is not zero, so the block is v1.0. The tag object is reused, so the
  // track text of the load before must be cleared.
  Bytes full(30, 'f');
  MemoryStream v10(Block("T", full, 0));
  ASSERT_EQ(tag.LoadFromStream(v10), 0);
  EXPECT_FALSE(tag.Revision1);
  EXPECT_EQ(tag.TrackString, u"");

  // A stream with no "TAG" gives 65535 and also takes back the Loaded state that the earlier loads
  // had set. A null block gets the same code.
  MemoryStream none(Bytes(300, 0));
  EXPECT_EQ(tag.LoadFromStream(none), 65535);
  EXPECT_FALSE(tag.Loaded);
  EXPECT_EQ(tag.LoadFromMemory(nullptr), 65535);
  Bytes block = Block("Mem", {}, 1);
  EXPECT_EQ(tag.LoadFromMemory(block.data()), 0);
  EXPECT_EQ(tag.Title, u"Mem");
}

TEST(ID3v1, SaveWritesTrackOnlyWithRoom) {
  TID3v1Tag tag;
  // Thirty characters take up bytes 97 to 126, so the comment wins and track 9 is dropped.
  tag.Comment = std::u16string(30, u'x');
  tag.Track = 9;
  MemoryStream s;
  ASSERT_EQ(tag.SaveToStream(s), 0);
  EXPECT_EQ(s.Bytes()[125], 'x');
  EXPECT_EQ(s.Bytes()[126], 'x');
  // Two characters fewer free byte 125 for the zero and 126 for the track. The second save
  // replaces the block in the stream, so the size stays at 128.
  tag.Comment = std::u16string(28, u'x');
  ASSERT_EQ(tag.SaveToStream(s), 0);
  EXPECT_EQ(s.Size(), 128);
  EXPECT_EQ(s.Bytes()[125], 0);
  EXPECT_EQ(s.Bytes()[126], 9);
}

TEST(ID3v1, SaveInPlaceOrAppend) {
  TID3v1Tag tag;
  tag.Title = u"New";
  // The first save finds no block and appends one, 1000 + 128 = 1128. The second finds it and
  // overwrites it, so the size does not grow.
  MemoryStream audio(Bytes(1000, 0x55));
  ASSERT_EQ(tag.SaveToStream(audio), 0);
  EXPECT_EQ(audio.Size(), 1128);
  tag.Title = u"Newer";
  ASSERT_EQ(tag.SaveToStream(audio), 0);
  EXPECT_EQ(audio.Size(), 1128);
  TID3v1Tag back;
  ASSERT_EQ(back.LoadFromStream(audio), 0);
  EXPECT_EQ(back.Title, u"Newer");
  // A 128-byte stream is read at 0 and not searched for Lyrics3.
  MemoryStream only(Block("Only", {}, 255));
  ASSERT_EQ(back.LoadFromStream(only), 0);
  EXPECT_EQ(back.Genre, u"");
  EXPECT_EQ(back.LyricsSize(), 0u);
}

TEST(ID3v1, Genres) {
  // Byte 255 means no genre and 200 lies past the named ones. They load as empty text and as the
  // number, or both as "Other" when the option is on. 191 is still a named genre, and 192 below is
  // not.
  struct Load { int byte; bool other; const char16_t* name; } loads[] = {
      {255, false, u""}, {255, true, u"Other"}, {200, false, u"200"}, {200, true, u"Other"}, {191, false, u"Psybient"}};
  for (const auto& r : loads) {
    TID3v1Tag tag;
    tag.TreatUnknownGenresAsOther = r.other;
    MemoryStream s(Block("t", {}, r.byte));
    ASSERT_EQ(tag.LoadFromStream(s), 0);
    EXPECT_EQ(tag.Genre, r.name);
  }
  // A name made of digits is taken as the index itself if it fits, so "17" gives 17, while "300"
  // and the 20-digit number fall back to 12. Both spellings of genre 67 are accepted, but the
  // lower-case one is not matched and gives 12. Only the empty name gives 255.
  struct Index { const char16_t* name; int index; } indexes[] = {
      {u"17", 17}, {u"Psychedelic", 67}, {u"Psychadelic", 67}, {u"psychedelic", 12}, {u"", 255}, {u"300", 12},
      {u"Blues", 0}, {u"Unknown Thing", 12}, {u"99999999999999999999", 12}};
  // The failure text shows the length of the name because std::ostream has no inserter for
  // std::u16string.
  for (const auto& r : indexes) EXPECT_EQ(ID3v1GenreIndex(r.name), r.index) << std::u16string(r.name).size();
  EXPECT_EQ(ID3v1GenreName(0), u"Blues");
  EXPECT_EQ(ID3v1GenreName(189), u"Dubstep");
  EXPECT_EQ(ID3v1GenreName(192), u"192");
  EXPECT_EQ(ID3v1GenreNameOrOther(192), u"Other");
  // No genre saves as 255.
  TID3v1Tag tag;
  MemoryStream s;
  tag.SaveToStream(s);
  EXPECT_EQ(s.Bytes()[127], 255);
}

TEST(ID3v1, TextIsLatin1) {
  TID3v1Tag tag;
  tag.Title = u"Caf\u00e9 \u20ac";
  MemoryStream s;
  ASSERT_EQ(tag.SaveToStream(s), 0);
  // The title starts at byte 3, so the fourth letter is at 6 and the euro sign at 8. The euro sign
  // is not in ISO-8859-1 and is written as a question mark, which is also what loads back.
  EXPECT_EQ(s.Bytes()[6], 0xE9);
  EXPECT_EQ(s.Bytes()[8], '?');
  TID3v1Tag back;
  ASSERT_EQ(back.LoadFromStream(s), 0);
  EXPECT_EQ(back.Title, u"Caf\u00e9 ?");
}

TEST(ID3v1, LyricsFramesAndCopies) {
  TID3v1Tag tag;
  tag.AddLyricsFrame(u"LYR")->Data = u"first";
  tag.AddLyricsFrame(u"EAL")->Data = u"album";
  tag.AddLyricsFrame(u"LYR")->Data = u"last";
  EXPECT_EQ(tag.Lyrics(), u"last");
  // With two LYR frames the setter changes the first one while Lyrics() reads the last one.
  // Setting empty text deletes that first frame, so "last" can still be read afterwards.
  tag.SetLyrics(u"changed");
  EXPECT_EQ(tag.LyricsFrames[0]->Data, u"changed");
  tag.SetLyrics(u"");
  EXPECT_EQ(tag.LyricsFrames.size(), 2u);
  EXPECT_EQ(tag.Lyrics(), u"last");
  // Two frames are left, so index 2 is one past the end.
  EXPECT_FALSE(tag.DeleteLyricsFrame(2));
  EXPECT_FALSE(tag.DeleteLyricsFrame(-1));
  EXPECT_EQ(tag.FindLyricsFrame(u"EAL")->Data, u"album");
  EXPECT_EQ(tag.FindLyricsFrame(u"ETT"), nullptr);
  tag.Title = u"t";
  tag.Track = 3;
  tag.LyricsHasTimeStamp = true;
  TID3v1Tag copy;
  // TrimText is a setting of the object and not part of the tag data: it is turned off before
  // Assign and must still be off after it.
  copy.TrimText = false;
  EXPECT_TRUE(copy.Assign(tag));
  EXPECT_EQ(copy.Title, u"t");
  EXPECT_EQ(copy.Track, 3);
  EXPECT_TRUE(copy.LyricsHasTimeStamp);
  EXPECT_FALSE(copy.TrimText);
  ASSERT_EQ(copy.LyricsFrames.size(), 2u);
  // The frames are copied as new objects, so a later change to one tag does not show in the other.
  EXPECT_NE(copy.LyricsFrames[0].get(), tag.LyricsFrames[0].get());
}

TEST(ID3v1, LowBytesWithoutANSIText) {
  TID3v1Tag tag;
  tag.SetANSIText = false;
  tag.Title = u"\u0141\u00e9";
  MemoryStream s;
  ASSERT_EQ(tag.SaveToStream(s), 0);
  // Without the ANSI conversion each character is cut to its low byte: U+0141 becomes 0x41, with
  // no question mark in its place.
  EXPECT_EQ(s.Bytes()[3], 0x41);
  EXPECT_EQ(s.Bytes()[4], 0xE9);
}

TEST(ID3v1, OversizedLyricsAreCut) {
  TID3v1Tag tag;
  // A field size has five digits, so 99999 is the longest text a field can hold.
  tag.SetLyrics(std::u16string(100000, u'l'));
  MemoryStream s;
  // The Lyrics3 block has to be written first, because it stands directly in front of the ID3v1
  // block at the end.
  ASSERT_EQ(tag.LyricsTagSaveToStream(s), 0);
  ASSERT_EQ(tag.SaveToStream(s), 0);
  TID3v1Tag back;
  ASSERT_EQ(back.LoadFromStream(s), 0);
  EXPECT_EQ(back.Lyrics().size(), 99999u);
  // Fields that would pass the 6-digit block size are left out.
  for (int i = 0; i < 11; ++i) tag.AddLyricsFrame(u"INF")->Data = std::u16string(99999, u'i');
  MemoryStream big;
  ASSERT_EQ(tag.LyricsTagSaveToStream(big), 0);
  ASSERT_EQ(tag.SaveToStream(big), 0);
  ASSERT_EQ(back.LoadFromStream(big), 0);
  // LyricsSize counts the six size digits and the nine bytes of "LYRICS200" as well, which the
  // stored size leaves out: 6 + 9 = 15.
  EXPECT_LE(back.LyricsSize(), 999999u + 15);
  // These are the IND field that the writer adds, LYR and eight INF fields. A full field takes 8 +
  // 99999 bytes, so nine of them make 900063 and a tenth would pass 999999.
  EXPECT_EQ(back.LyricsFrames.size(), 1 + 1 + 8u);
}

class ID3v1Files : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Each call writes the same a.mp3, so a second call in one test replaces the file of the first.
  // The filler 0x55 is the letter U, which occurs in neither "TAG" nor "LYRICSBEGIN".
  std::filesystem::path Audio(size_t size = 1000) {
    auto p = dir / "a.mp3";
    test::WriteFile(p, Bytes(size, 0x55));
    return p;
  }
};

TEST_F(ID3v1Files, LyricsRoundTrip) {
  auto path = Audio();
  TID3v1Tag tag;
  tag.Title = u"Song";
  tag.SetLyrics(u"Caf\u00e9 line");
  tag.AddLyricsFrame(u"ETT")->Data = u"x";
  tag.LyricsHasTimeStamp = true;
  tag.InhibitTracksForRandomSelection = false;
  ASSERT_EQ(tag.SaveToFile(path, true), 0);
  ASSERT_EQ(tag.SaveToFile(path, true), 0);

  TID3v1Tag back;
  ASSERT_EQ(back.LoadFromFile(path), 0);
  EXPECT_EQ(back.Title, u"Song");
  EXPECT_EQ(back.Lyrics(), u"Caf\u00e9 line");
  EXPECT_TRUE(back.LyricsHasTimeStamp);
  EXPECT_FALSE(back.InhibitTracksForRandomSelection);
  ASSERT_NE(back.FindLyricsFrame(u"IND"), nullptr);
  // The digits say that lyrics are present, that they have time stamps, and that random selection
  // is not inhibited.
  EXPECT_EQ(back.FindLyricsFrame(u"IND")->Data, u"110");
  // Exactly one Lyrics3 block and one ID3v1 block after two saves.
  Bytes bytes = test::ReadFile(path);
  size_t block = back.LyricsSize();
  ASSERT_EQ(bytes.size(), 1000 + block + 128);
  std::string all(bytes.begin(), bytes.end());
  EXPECT_EQ(all.find("LYRICSBEGIN"), 1000u);
  EXPECT_EQ(all.rfind("LYRICSBEGIN"), 1000u);
  EXPECT_EQ(all.find("TAG"), 1000 + block);
  // The size field counts the ISO-8859-1 bytes: "Café line" is 9 bytes.
  EXPECT_NE(all.find("LYR00009Caf\xe9 line"), std::string::npos);
  // The last 15 bytes of the block are the six size digits and "LYRICS200", so the digits start at
  // 1000 + block - 15.
  EXPECT_EQ(std::stoul(all.substr(1000 + block - 15, 6)) + 15, block);

  EXPECT_EQ(RemoveID3v1TagFromFile(path, false), 0);
  EXPECT_EQ(test::ReadFile(path), Bytes(1000, 0x55));
}

TEST_F(ID3v1Files, DamagedLyricsKeepTheID3v1Fields) {
  auto path = Audio();
  TID3v1Tag tag;
  tag.Title = u"Kept";
  tag.SetLyrics(u"words");
  ASSERT_EQ(tag.SaveToFile(path, true), 0);
  Bytes bytes = test::ReadFile(path);
  std::string all(bytes.begin(), bytes.end());
  size_t field = all.find("LYR0000");
  // Offset 6 is the fourth of the five size digits in "LYR00005". With a letter there the size
  // cannot be read, and the whole Lyrics3 block is then reported as absent.
  bytes[field + 6] = 'x';
  test::WriteFile(path, bytes);
  TID3v1Tag back;
  ASSERT_EQ(back.LoadFromFile(path), 0);
  EXPECT_EQ(back.Title, u"Kept");
  EXPECT_EQ(back.LyricsSize(), 0u);
  EXPECT_TRUE(back.LyricsFrames.empty());
}

TEST_F(ID3v1Files, MisplacedLyricsBeginRemovesTheID3v1BlockOnly) {
  auto path = dir / "m.mp3";
  // The size 000021 leads back to X bytes where "LYRICSBEGIN" would have to stand. The footer
  // alone must not cause a cut, so removing and saving touch only the last 128 bytes.
  std::string junk = "audio...XXXXXXXXXXXIND00003100000021LYRICS200";
  Bytes bytes(junk.begin(), junk.end());
  Bytes block = Block("Old", {}, 1);
  bytes.insert(bytes.end(), block.begin(), block.end());
  test::WriteFile(path, bytes);
  EXPECT_EQ(RemoveID3v1TagFromFile(path, false), 0);
  EXPECT_EQ(test::ReadFile(path), Bytes(junk.begin(), junk.end()));
  test::WriteFile(path, bytes);
  TID3v1Tag tag;
  tag.Title = u"New";
  ASSERT_EQ(tag.SaveToFile(path, true), 0);
  Bytes after = test::ReadFile(path);
  std::string all(after.begin(), after.end());
  EXPECT_EQ(all.find("TAG"), all.rfind("TAG"));
  EXPECT_EQ(all.substr(0, junk.size()), junk);
}

TEST_F(ID3v1Files, ResultCodes) {
  TID3v1Tag tag;
  EXPECT_EQ(tag.LoadFromFile(dir / "missing.mp3"), 3);
  EXPECT_EQ(tag.LoadFromFile(dir.Path()), 3);
  auto locked = Audio();
  // Root can read the file whatever its mode, so the case is skipped there. The mode is put back
  // because Audio(500) writes to the same path again.
  if (::geteuid() != 0) {
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(tag.LoadFromFile(locked), 3);
    ::chmod(locked.c_str(), 0644);
  }
  auto shortFile = dir / "short.mp3";
  test::WriteFile(shortFile, Bytes(100, 1));
  // A file shorter than 128 bytes cannot hold a block, so the result is "no tag" and the file
  // stays as it was.
  EXPECT_EQ(RemoveID3v1TagFromFile(shortFile, false), 65535);
  EXPECT_EQ(test::ReadFile(shortFile), Bytes(100, 1));
  auto noTag = Audio(500);
  EXPECT_EQ(RemoveID3v1TagFromFile(noTag, false), 65535);
  EXPECT_EQ(test::ReadFile(noTag), Bytes(500, 0x55));
  // Removing from a missing file gives 65535, where loading it gives 3.
  EXPECT_EQ(RemoveID3v1TagFromFile(dir / "missing.mp3", false), 65535);
  EXPECT_EQ(tag.SaveToFile(dir.Path(), false), 3);
  // A missing file is created.
  tag.Title = u"x";
  EXPECT_EQ(tag.SaveToFile(dir / "new.mp3", false), 0);
  EXPECT_EQ(test::ReadFile(dir / "new.mp3").size(), 128u);
}

TEST_F(ID3v1Files, KeepsTheModificationTime) {
  auto path = Audio();
  // UTIME_OMIT leaves the access time alone. The nanoseconds are not zero, so a restore to whole
  // seconds would be noticed.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1500000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  TID3v1Tag tag;
  tag.PreserveFileDateTime = true;
  tag.Title = u"t";
  ASSERT_EQ(tag.SaveToFile(path, true), 0);
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

}  // namespace
}  // namespace vocamo::id3
