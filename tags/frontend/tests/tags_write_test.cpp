// What the writers put into the format objects, and deleting a common tag with its native items.
#include <gtest/gtest.h>

#include "vocamo/tags.h"

namespace vocamo::tags {
using namespace vocamo::id3;
using namespace vocamo::ape;
namespace {

// Returns the new tag so that a test can still set its Language, Description or ExtTagType.
// Putting a name twice adds a second tag and does not replace the first, which the multi-value and
// comment tests rely on.
TTag* Put(TTags& set, std::u16string_view name, std::u16string_view value) {
  TTag* tag = set.Add(name);
  tag->Value = std::u16string(value);
  return tag;
}

std::vector<std::u16string> Items(ogg::TOpusTag& o) {
  std::vector<std::u16string> out;
  for (auto& f : o.Frames) out.push_back(f->Name + u"=" + f->GetAsText());
  return out;
}
std::vector<std::u16string> Items(flac::TFlacTag& f) {
  std::vector<std::u16string> out;
  for (auto& c : f.Tags) out.push_back(c->Name + u"=" + c->GetAsText());
  return out;
}
// Only text items are listed, so an index into the result counts text items and can differ from
// the index in Frames once binary items are present.
std::vector<std::u16string> Items(TAPEv2Tag& a) {
  std::vector<std::u16string> out;
  for (auto& i : a.Frames)
    if (i->Format == ffText) out.push_back(i->Name + u"=" + i->GetAsText());
  return out;
}

// Runs the five writers on the same common list. Each fills its own format object in memory, so
// the tests inspect those objects without saving a file.
void PrepareAll(TTags& set) {
  set.PrepareAPEv2Tag();
  set.PrepareFlacTag();
  set.PrepareID3v1Tag();
  set.PrepareID3v2Tag();
  set.PrepareOggVorbisAndOpusTag();
}

TEST(TagsWrite, TrackNumbers) {
  struct Case {
    std::vector<std::pair<std::u16string, std::u16string>> tags;
    std::u16string trck;
    // The ID3v1 track is a single byte, and 0 means that no usable number was found.
    uint8_t v1;
  };
  // ID3v2 joins number and total: "3" with "12" gives "3/12", while a number that already carries
  // its total is not extended to "3/12/12". ID3v1 takes plain numbers only, so "3/12" gives 0, and
  // 300 gives 0 instead of wrapping to 44. The text "x" is passed over in favour of TRACK, and 255
  // is the largest value that fits.
  const Case cases[] = {
      {{{u"TRACKNUMBER", u"3"}, {u"TOTALTRACKS", u"12"}}, u"3/12", 3},
      {{{u"TRACKNUMBER", u"3"}, {u"TRACKTOTAL", u"9"}}, u"3/9", 3},
      {{{u"TRACKNUMBER", u"3/12"}}, u"3/12", 0},
      {{{u"TRACKNUMBER", u"3/12"}, {u"TOTALTRACKS", u"12"}}, u"3/12", 0},
      {{{u"TRACKNUMBER", u"300"}}, u"300", 0},
      {{{u"TRACKNUMBER", u"x"}, {u"TRACK", u"5"}}, u"5", 5},
      {{{u"TRACKNUMBER", u"255"}}, u"255", 255},
  };
  for (const auto& c : cases) {
    TTags set;
    for (const auto& [n, v] : c.tags) Put(set, n, v);
    PrepareAll(set);
    EXPECT_EQ(set.ID3v2Tag->GetUnicodeText(u"TRCK"), c.trck);
    EXPECT_EQ(set.ID3v1Tag->Track, c.v1) << std::string(c.trck.begin(), c.trck.end());
    // Holds for the rows with track 0 as well, so the revision flag does not depend on a usable
    // number.
    EXPECT_TRUE(set.ID3v1Tag->Revision1);
    // The other formats keep one item per common tag, with number and total apart. The first pair
    // of each row is TRACKNUMBER, and its text arrives unchanged, even "x".
    EXPECT_EQ(set.FlacTag->Count(), int(c.tags.size()));
    EXPECT_EQ(set.OggVorbisAndOpusTag->ReadFrameByNameAsText(u"TRACKNUMBER"), c.tags[0].second);
    EXPECT_EQ(set.APEv2Tag->ReadFrameByNameAsText(u"TRACKNUMBER"), c.tags[0].second);
  }
  TTags set;
  Put(set, u"DISCNUMBER", u"1");
  Put(set, u"DISCTOTAL", u"2");
  set.PrepareID3v2Tag();
  EXPECT_EQ(set.ID3v2Tag->GetUnicodeText(u"TPOS"), u"1/2");
}

TEST(TagsWrite, ID3v1YearFallsBackToTheDates) {
  TTags set;
  Put(set, u"RELEASEDATE", u"2024-11-20");
  Put(set, u"RECORDINGDATE", u"2023");
  Put(set, u"TITLE", u"t");
  Put(set, u"GENRE", u"Rock");
  set.PrepareID3v1Tag();
  // Of the two dates the RELEASEDATE text is expected, at its full ten characters: preparing the
  // tag does not cut it to the four bytes an ID3v1 year has on disk.
  EXPECT_EQ(set.ID3v1Tag->Year, u"2024-11-20");
  EXPECT_EQ(set.ID3v1Tag->Title, u"t");
  EXPECT_EQ(set.ID3v1Tag->Genre, u"Rock");
}

TEST(TagsWrite, CommentsKeepOneFramePerLanguageAndDescription) {
  TTags set;
  TTag* notes = Put(set, u"COMMENT", u"my notes");
  notes->Description = u"Notes";
  notes->Language = u"eng";
  // "en" and "eng" end up as the same language, and neither tag has a description, so both claim
  // one frame and the later text, "plain again", wins.
  Put(set, u"COMMENT", u"plain")->Language = u"en";
  Put(set, u"COMMENT", u"plain again")->Language = u"eng";
  // A native frame with no counterpart in the common list. The count of 2 below holds only if the
  // writer removes it.
  set.ID3v2Tag->SetUnicodeComment(u"COMM", u"old", StringToLanguageID(u"fra"), u"");
  // The second round shows that preparing again replaces the frames and does not add to them.
  for (int round = 0; round < 2; ++round) {
    set.PrepareID3v2Tag();
    ASSERT_EQ(set.ID3v2Tag->FrameTypeCount(u"COMM"), 2) << round;
    TLanguageID l;
    std::u16string d;
    int first = set.ID3v2Tag->FrameExists(u"COMM");
    EXPECT_EQ(set.ID3v2Tag->GetUnicodeContent(first, l, d), u"my notes");
    EXPECT_EQ(d, u"Notes");
    EXPECT_EQ(set.ID3v2Tag->GetUnicodeContent(first + 1, l, d), u"plain again");
    EXPECT_EQ(LanguageIDToString(l), u"eng");  // a two-letter language becomes "eng"
  }
}

TEST(TagsWrite, MultipleValuesAndUnknownNames) {
  TTags set;
  // "A" and "a" differ only in case: the ID3v2 frame keeps just the first, while FLAC and Ogg keep
  // all three items.
  for (auto v : {u"A", u"B", u"a"}) Put(set, u"ARTIST", v);
  Put(set, u"MyField", u"mine");
  // Each line is one name=value pair. The line break at the end must not produce an empty third
  // pair.
  Put(set, u"TIPL", u"Guitar=Ann\r\nDrums=Bob\r\n");
  Put(set, u"ARTISTURL", u"https://a.example/");
  Put(set, u"PLAYCOUNT", u"17");
  TTag* link = Put(set, u"Shop", u"https://shop.example/");
  // This type sends the tag to a WXXX frame, which is then found by its description and not by the
  // tag's name.
  link->ExtTagType = ettWXXX;
  link->Description = u"Shop";
  PrepareAll(set);
  TID3v2Tag& v2 = *set.ID3v2Tag;
  TStrings artists;
  v2.GetUnicodeTextMultiple(u"TPE1", artists);
  EXPECT_EQ(artists, (TStrings{u"A", u"B"}));
  EXPECT_EQ(v2.FrameTypeCount(u"TPE1"), 1);
  TStrings mine;
  EXPECT_GE(v2.FindTXXXByDescriptionMultiple(u"MyField", mine), 0);
  EXPECT_EQ(mine, (TStrings{u"mine"}));
  TStrings pairs;
  v2.GetUnicodeListFrame(u"TIPL", pairs);
  EXPECT_EQ(pairs, (TStrings{u"Guitar=Ann", u"Drums=Bob"}));
  EXPECT_EQ(v2.GetURL(u"WOAR"), u"https://a.example/");
  EXPECT_EQ(v2.GetPlayCount(u"PCNT"), 17u);
  std::u16string url;
  EXPECT_GE(v2.FindUnicodeUserDefinedURLLinkByDescription(u"Shop", url), 0);
  EXPECT_EQ(url, u"https://shop.example/");
  // Eight tags were put, so eight items are expected. The three ARTIST items come first, which
  // places MyField at index 3.
  EXPECT_EQ(Items(*set.OggVorbisAndOpusTag).size(), 8u);
  EXPECT_EQ(Items(*set.OggVorbisAndOpusTag)[3], u"MyField=mine");
  EXPECT_EQ(Items(*set.FlacTag)[2], u"ARTIST=a");
  EXPECT_EQ(Items(*set.APEv2Tag)[3], u"MyField=mine");
  std::vector<std::u16string> list;
  set.OggVorbisAndOpusTag->ReadFrameByNameAsList(u"TIPL", list);
  EXPECT_EQ(list, (TStrings{u"Guitar=Ann", u"Drums=Bob"}));
}

TEST(TagsWrite, UTF8SettersWhenAsked) {
  TTags set;
  // The option alone is not enough: below version 4 the bodies would be UTF-16 and the encoding
  // byte checked below would not be 3.
  set.ID3v2Tag->MajorVersion = 4;
  set.ID3v2WriteUTF8Text = true;
  Put(set, u"TITLE", u"\u00e9t\u00e9");
  Put(set, u"COMMENT", u"c");
  // No ID3v2 frame is mapped to this name, so it lands in TXXX and covers the user-defined setter.
  Put(set, u"MOOD2", u"m");
  set.PrepareID3v2Tag();
  for (auto id : {u"TIT2", u"COMM", u"TXXX"}) {
    int i = set.ID3v2Tag->FrameExists(id);
    ASSERT_GE(i, 0);
    EXPECT_EQ(set.ID3v2Tag->Frames[size_t(i)]->Body()[0], 3) << "UTF-8 encoding byte";
  }
  EXPECT_EQ(set.ID3v2Tag->GetUnicodeText(u"TIT2"), u"\u00e9t\u00e9");
}

TEST(TagsWrite, AUserDefinedFrameOfAMappedNameGivesWayToTheFrame) {
  TTags set;
  set.ID3v2Tag->SetUnicodeTXXXByDescription(u"MOOD", u"a");
  // Set by hand because the frame was built in memory and not loaded from a file.
  set.ID3v2Tag->Loaded = true;
  set.TagLoadPriority = {ttID3v2, ttNone, ttNone, ttNone, ttNone, ttNone, ttNone, ttNone, ttNone};
  set.LoadTags();
  ASSERT_EQ(set.GetTag(u"MOOD"), u"a");
  set.Tags[0]->Value = u"b";
  set.PrepareID3v2Tag();
  std::u16string old;
  // The value moved to TMOO. A TXXX frame left behind would still carry the old "a" beside the new
  // "b".
  EXPECT_EQ(set.ID3v2Tag->FindTXXXByDescription(u"MOOD", old), -1);
  EXPECT_EQ(set.ID3v2Tag->GetUnicodeText(u"TMOO"), u"b");
}

TEST(TagsWrite, APEv2BinaryItemsAndATitleThatStartsWithBinary) {
  TTags set;
  TAPEv2Tag& ape = *set.APEv2Tag;
  MemoryStream blob(std::vector<uint8_t>{1, 2, 3});
  ape.AddBinaryFrame(u"Blob", blob, 3);
  ape.AddTextFrame(u"TITLE", u"old");
  // This is the text that stands for a binary item in the common list. Writing it back must leave
  // the three native bytes alone and not turn the item into text.
  Put(set, u"Blob", u"BINARY 3 Byte");
  Put(set, u"TITLE", u"BINARY SOLO");
  set.PrepareAPEv2Tag();
  int b = ape.FrameExists(u"Blob");
  ASSERT_GE(b, 0);
  EXPECT_EQ(ape.Frames[size_t(b)]->Format, ffBinary);
  EXPECT_EQ(ape.Frames[size_t(b)]->Bytes(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ape.FrameTypeCount(u"Blob"), 1);
  EXPECT_EQ(ape.ReadFrameByNameAsText(u"TITLE"), u"BINARY SOLO");
  EXPECT_EQ(ape.FrameTypeCount(u"TITLE"), 1);
}

TEST(TagsWrite, PicturesGoToEveryFormatAndStayWhenCoverParsingIsOff) {
  TTags set;
  MemoryStream jpeg(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 9});
  TCoverArt* front = set.AddCoverArt(u"Cover art 1", jpeg, u"image/jpeg");
  front->CoverType = 3;
  front->Description = u"front";
  // The same stream is added again without a rewind; the byte comparison below checks that the
  // second picture is still complete.
  TCoverArt* back = set.AddCoverArt(u"Cover art 2", jpeg, u"image/jpeg");
  back->CoverType = 4;
  back->Width = 5;
  PrepareAll(set);
  EXPECT_EQ(set.ID3v2Tag->FrameTypeCount(u"APIC"), 2);
  EXPECT_EQ(set.FlacTag->CoverArtCount(), 2);
  flac::TFlacTagCoverArtInfo fi;
  MemoryStream got;
  // Cover indexes start at 0, so 1 is the back cover.
  ASSERT_TRUE(set.FlacTag->GetCoverArt(1, got, fi));
  EXPECT_EQ(fi.PictureType, 4u);
  EXPECT_EQ(fi.Width, 5u);
  EXPECT_EQ(got.Bytes(), jpeg.Bytes());
  EXPECT_EQ(set.OggVorbisAndOpusTag->CoverArtCount(), 2);
  EXPECT_GE(set.APEv2Tag->FrameExists(u"Cover Art (Front)"), 0);
  EXPECT_GE(set.APEv2Tag->FrameExists(u"Cover Art (Back)"), 0);

  // Off: the lists hold no pictures, and the native ones are written back untouched.
  set.DeleteAllCoverArts();
  // The counts stay at 2 although the common list is now empty: with this option off, an empty
  // list does not mean that the pictures were deleted.
  set.ParseCoverArts = false;
  PrepareAll(set);
  EXPECT_EQ(set.ID3v2Tag->FrameTypeCount(u"APIC"), 2);
  EXPECT_EQ(set.FlacTag->CoverArtCount(), 2);
  EXPECT_EQ(set.OggVorbisAndOpusTag->CoverArtCount(), 2);
  EXPECT_EQ(set.APEv2Tag->CoverArtCount(), 2);
}

TEST(TagsWrite, DeleteRemovesOnlyTheTagsOwnNativeItems) {
  TTags set;
  // Title and album share a value, so a delete that matched by value would remove the wrong item.
  Put(set, u"TITLE", u"same");
  Put(set, u"ALBUM", u"same");
  TTag* c1 = Put(set, u"COMMENT", u"first");
  c1->Language = u"eng";
  TTag* c2 = Put(set, u"COMMENT", u"second");
  c2->Language = u"eng";
  c2->Description = u"Notes";
  Put(set, u"TOTALTRACKS", u"12");
  PrepareAll(set);
  EXPECT_FALSE(set.Delete(-1));
  EXPECT_FALSE(set.Delete(set.Count()));

  ASSERT_TRUE(set.Delete(1));  // ALBUM
  EXPECT_EQ(Items(*set.APEv2Tag), (std::vector<std::u16string>{u"TITLE=same", u"COMMENT=first", u"COMMENT=second",
                                                                 u"TOTALTRACKS=12"}));
  EXPECT_EQ(set.FlacTag->FrameExists(u"ALBUM"), -1);
  EXPECT_EQ(set.OggVorbisAndOpusTag->FrameExists(u"ALBUM"), -1);
  EXPECT_EQ(set.ID3v2Tag->FrameExists(u"TALB"), -1);
  EXPECT_TRUE(set.ID3v1Tag->Album.empty());
  EXPECT_EQ(set.ID3v1Tag->Title, u"same");

  // Indexes move up after each delete: with ALBUM gone, the comments are at 1 and 2. They share a
  // language, so only the description tells their COMM frames apart.
  ASSERT_TRUE(set.Delete(2));  // the second COMMENT
  ASSERT_EQ(set.ID3v2Tag->FrameTypeCount(u"COMM"), 1);
  TLanguageID l;
  std::u16string d;
  EXPECT_EQ(set.ID3v2Tag->GetUnicodeContent(u"COMM", l, d), u"first");
  EXPECT_EQ(Items(*set.FlacTag), (std::vector<std::u16string>{u"TITLE=same", u"COMMENT=first", u"TOTALTRACKS=12"}));

  // A name without an ID3v2 frame deletes no frame at all.
  size_t frames = set.ID3v2Tag->Frames.size();
  // TOTALTRACKS has moved to index 2, which leaves TITLE and the first COMMENT.
  ASSERT_TRUE(set.Delete(2));
  EXPECT_EQ(set.ID3v2Tag->Frames.size(), frames);
  EXPECT_EQ(set.Count(), 2);
}

TEST(TagsWrite, DeleteUserDefinedFrames) {
  TTags set;
  set.ID3v2Tag->SetUnicodeTXXXByDescription(u"MOOD", u"calm");
  set.ID3v2Tag->SetUnicodeUserDefinedURLLink(u"WXXX", u"https://x.example/", u"");
  set.ID3v2Tag->Loaded = true;
  set.TagLoadPriority = {ttID3v2, ttNone, ttNone, ttNone, ttNone, ttNone, ttNone, ttNone, ttNone};
  set.LoadTags();
  ASSERT_EQ(set.Count(), 2);
  // The WXXX frame with an empty description was loaded under the name URL.
  EXPECT_TRUE(set.Delete(u"URL"));
  EXPECT_EQ(set.ID3v2Tag->FrameExists(u"WXXX"), -1);
  // Names match without regard to case here, and the delete reaches the TXXX frame the tag came
  // from.
  EXPECT_TRUE(set.Delete(u"mood"));
  EXPECT_EQ(set.ID3v2Tag->FrameExists(u"TXXX"), -1);
}

}  // namespace
}  // namespace vocamo::tags
