// Merging format objects filled in memory into the common lists: priorities, the replacement
// rule, number splits, the ID3v2 frame kinds and pictures.
#include <gtest/gtest.h>

#include "vocamo/tag_toolkit.h"
#include "vocamo/tags.h"

namespace vocamo::tags {
using namespace vocamo::id3;
using namespace vocamo::ape;
namespace {

// Gives the list as "name=value" in order, so a test checks the content and the position of the
// items together.
std::vector<std::u16string> Names(const TTags& set) {
  std::vector<std::u16string> out;
  for (const auto& t : set.Tags) out.push_back(t->Name + u"=" + t->Value);
  return out;
}

// Stands in for loading from files: the format objects were filled in memory, so their Loaded
// flags are derived from what they contain before the merge runs. ID3v1 is not covered, and its
// test sets the flag itself.
void Merge(TTags& set, std::initializer_list<TTagType> order) {
  // Clears the choice of an earlier call, so formats not named in this one take no part.
  set.TagLoadPriority.fill(ttNone);
  size_t i = 0;
  // The first entry has the highest priority and is merged last.
  for (TTagType t : order) set.TagLoadPriority[i++] = t;
  set.APEv2Tag->Loaded = set.APEv2Tag->Count() > 0;
  // A FLAC object may hold pictures and no text at all, and must count as loaded then too.
  set.FlacTag->Loaded = set.FlacTag->Count() > 0 || set.FlacTag->CoverArtCount() > 0;
  set.ID3v2Tag->Loaded = set.ID3v2Tag->FrameCount() > 0;
  set.OggVorbisAndOpusTag->Loaded = set.OggVorbisAndOpusTag->Count() > 0;
  set.LoadTags();
}

// Takes the bytes by value and moves them into the stream, so callers can pass a plain brace list.
MemoryStream Picture(std::vector<uint8_t> bytes) {
  MemoryStream s(std::move(bytes));
  return s;
}

TEST(TagsMerge, NumberSplits) {
  struct Case {
    const char* what;
    TTagType format;
    std::u16string name, value;
    std::vector<std::u16string> expected;
  };
  // A slash decides the outcome: TRACK "3/12" becomes TRACKNUMBER and TOTALTRACKS, while TRACK "3"
  // keeps its name. "1/" still yields a total, an empty one. The APEv2 disc number is left whole.
  const Case cases[] = {
      {"Ogg TRACKNUMBER", ttOpusVorbis, u"TRACKNUMBER", u"3/12", {u"TRACKNUMBER=3", u"TOTALTRACKS=12"}},
      {"Ogg TRACK", ttOpusVorbis, u"TRACK", u"3/12", {u"TRACKNUMBER=3", u"TOTALTRACKS=12"}},
      {"Ogg TRACK alone", ttOpusVorbis, u"TRACK", u"3", {u"TRACK=3"}},
      {"FLAC track", ttFlac, u"tracknumber", u"1/", {u"TRACKNUMBER=1", u"TOTALTRACKS="}},
      {"APEv2 DISCNUMBER", ttAPEv2, u"DISCNUMBER", u"1/2", {u"DISCNUMBER=1/2"}},
      {"ID3v2 TPOS", ttID3v2, u"TPOS", u"1/2", {u"DISCNUMBER=1", u"TOTALDISCS=2"}},
      {"ID3v2 TRCK", ttID3v2, u"TRCK", u"5/9", {u"TRACKNUMBER=5", u"TOTALTRACKS=9"}},
  };
  for (const auto& c : cases) {
    // A new set for each case, so no list or object carries over from the one before.
    TTags set;
    switch (c.format) {
      case ttOpusVorbis: set.OggVorbisAndOpusTag->AddTextFrame(c.name, c.value); break;
      case ttFlac: set.FlacTag->AddTextTag(c.name, c.value); break;
      case ttAPEv2: set.APEv2Tag->AddTextFrame(c.name, c.value); break;
      default: set.ID3v2Tag->SetUnicodeText(c.name, c.value); break;
    }
    Merge(set, {c.format});
    EXPECT_EQ(Names(set), c.expected) << c.what;
  }
}

// Three formats overlap on the title and two on the track. The items that survive show which
// format supplied them.
TEST(TagsMerge, TheFormatOfHighestPriorityWins) {
  TTags set;
  set.ID3v2Tag->SetUnicodeText(u"TRCK", u"5/9");
  set.ID3v2Tag->SetUnicodeText(u"TIT2", u"id3 title");
  set.ID3v2Tag->SetUnicodeText(u"TALB", u"id3 album");
  set.FlacTag->AddTextTag(u"TRACKNUMBER", u"3/12");
  set.FlacTag->AddTextTag(u"title", u"flac title");
  set.APEv2Tag->AddTextFrame(u"TITLE", u"ape title");
  set.APEv2Tag->AddTextFrame(u"Artist", u"ape artist");
  // APEv2 goes in first, then ID3v2, then FLAC. A later item removes the earlier one of the same
  // name, whatever its letter case, and is appended at the end. That is why Artist leads and the
  // title comes last, in FLAC's spelling.
  Merge(set, {ttFlac, ttID3v2, ttAPEv2});
  EXPECT_EQ(Names(set), (std::vector<std::u16string>{u"Artist=ape artist", u"ALBUM=id3 album", u"TRACKNUMBER=3",
                                                       u"TOTALTRACKS=12", u"title=flac title"}));
}

TEST(TagsMerge, AnAPEv2TrackOnlyReplacesTagsOfItsOwnName) {
  TTags set;
  set.OggVorbisAndOpusTag->AddTextFrame(u"TRACKNUMBER", u"5");
  set.APEv2Tag->AddTextFrame(u"TRACK", u"3/12");
  // Ogg goes in first. The APEv2 item looks for earlier tags under its own name, TRACK, finds
  // none, and is split afterwards, so the old TRACKNUMBER=5 stays beside the new 3.
  Merge(set, {ttAPEv2, ttOpusVorbis});
  EXPECT_EQ(Names(set), (std::vector<std::u16string>{u"TRACKNUMBER=5", u"TRACKNUMBER=3", u"TOTALTRACKS=12"}));
}

// The total is stored before the combined number, so the split removes an item while the merge is
// still under way. TITLE comes last and would be the one skipped if the removal upset the walk.
TEST(TagsMerge, ASplitThatDeletesAnEarlierItemReadsEveryOtherItem) {
  {
    TTags set;
    set.FlacTag->AddTextTag(u"TOTALTRACKS", u"12");
    set.FlacTag->AddTextTag(u"TRACKNUMBER", u"3/12");
    set.FlacTag->AddTextTag(u"TITLE", u"x");
    Merge(set, {ttFlac});
    EXPECT_EQ(set.GetTag(u"TITLE"), u"x");
    EXPECT_EQ(set.TypeCount(u"TOTALTRACKS"), 1);
    EXPECT_EQ(set.GetTag(u"TRACKNUMBER"), u"3");
  }
  {
    TTags set;
    // The same order through the TRACK name, which is renamed as well as split.
    set.OggVorbisAndOpusTag->AddTextFrame(u"TOTALTRACKS", u"12");
    set.OggVorbisAndOpusTag->AddTextFrame(u"TRACK", u"3/12");
    set.OggVorbisAndOpusTag->AddTextFrame(u"TITLE", u"x");
    Merge(set, {ttOpusVorbis});
    EXPECT_EQ(set.GetTag(u"TITLE"), u"x");
    EXPECT_EQ(set.TypeCount(u"TOTALTRACKS"), 1);
  }
  {
    TTags set;
    // ID3v2 has no frame for the total, so here it starts as a described text frame and meets the
    // one split from TRCK.
    set.ID3v2Tag->SetUnicodeTXXXByDescription(u"TOTALTRACKS", u"12");
    set.ID3v2Tag->SetUnicodeText(u"TRCK", u"3/12");
    set.ID3v2Tag->SetUnicodeText(u"TIT2", u"x");
    Merge(set, {ttID3v2});
    EXPECT_EQ(set.GetTag(u"TITLE"), u"x");
    EXPECT_EQ(set.TypeCount(u"TOTALTRACKS"), 1);
    EXPECT_EQ(set.GetTag(u"TOTALTRACKS"), u"12");
  }
}

// One set holds frames of many kinds, some with blank parts. Comparing the whole list proves both
// what each becomes and that the blank ones add nothing.
TEST(TagsMerge, ID3v2FrameKinds) {
  TTags set;
  TID3v2Tag& v2 = *set.ID3v2Tag;
  // The values become separate tags named after the description, and the blank one in the middle
  // is dropped.
  v2.SetUnicodeTXXXByDescriptionMultiple(u"MOOD", {u"calm", u"  ", u"warm"});
  // Without a description there is no name to give the tag, so this text does not appear in the
  // list.
  v2.SetUnicodeUserDefinedTextInformation(v2.AddFrame(u"TXXX"), u"", u"lost");
  // A link without a description is still kept, under the name URL; the next frame has a
  // description but no address and yields no tag.
  v2.SetUnicodeUserDefinedURLLink(u"WXXX", u"https://example.org/", u"");
  v2.SetUnicodeUserDefinedURLLink(v2.AddFrame(u"WXXX"), u"", u"Empty");
  // Unlike the described text above, several values of an ordinary text frame stay one tag, joined
  // by line breaks.
  v2.SetUnicodeTextMultiple(u"TPE1", {u"A", u"B"});
  v2.SetUnicodeListFrame(u"TIPL", {u"Guitar=Ann"});
  v2.SetUnicodeComment(u"COMM", u"notes", StringToLanguageID(u"deu"), u"Notes");
  // A number in parentheses refers to the ID3v1 genre list, where 17 is Rock.
  v2.SetUnicodeText(u"TCON", u"(17)");
  v2.SetURL(u"WOAR", u"https://artist.example/");
  v2.SetPlayCount(u"PCNT", 42);
  // The rating 196 becomes a tag. The 3 behind it does not, so PLAYCOUNT keeps the 42 of its own
  // frame.
  v2.SetPopularimeter(v2.AddFrame(u"POPM"), u"a@b", 196, 3);
  v2.SetSEBR(v2.AddFrame(u"SEBR"), 44100.0);
  Merge(set, {ttID3v2});
  EXPECT_EQ(Names(set), (std::vector<std::u16string>{
                            u"MOOD=calm", u"MOOD=warm", u"URL=https://example.org/", u"ARTIST=A\r\nB",
                            u"TIPL=Guitar=Ann\r\n", u"COMMENT=notes", u"GENRE=Rock",
                            u"ARTISTURL=https://artist.example/", u"PLAYCOUNT=42", u"RATING=196"}));
  // The indexes below follow the list just compared, so a frame added above shifts them.
  EXPECT_EQ(set.Tags[0]->ExtTagType, ettTXXX);
  EXPECT_EQ(set.Tags[0]->Description, u"MOOD");
  EXPECT_EQ(set.Tags[2]->ExtTagType, ettWXXX);
  EXPECT_EQ(set.Tags[2]->Description, u"");
  // A frame that carries no language reports three spaces, not an empty string.
  EXPECT_EQ(set.Tags[3]->Language, u"   ");
  EXPECT_EQ(set.Tags[5]->Language, u"deu");
  EXPECT_EQ(set.Tags[5]->Description, u"Notes");
  // The merge changes the ID3v2 object too: this frame was added above, gives no tag, and is gone
  // afterwards.
  EXPECT_EQ(v2.FrameExists(u"SEBR"), -1);
  EXPECT_TRUE(set.Loaded);
}

TEST(TagsMerge, PicturesAreNumberedPerFormatAndReplacedByTheNextFormat) {
  TTags set;
  TID3v2Tag& v2 = *set.ID3v2Tag;
  // The last byte tells the two pictures apart, so the checks can show that the second is in
  // second place.
  for (uint8_t b : {1, 2}) {
    MemoryStream p = Picture({0xFF, 0xD8, b});
    v2.SetUnicodeCoverPictureFromStream(v2.AddFrame(u"APIC"), u"front", p, u"image/jpeg", 3);
  }
  Merge(set, {ttID3v2});
  ASSERT_EQ(set.CoverArtCount(), 2);
  EXPECT_EQ(set.CoverArts[1]->Name, u"Cover art 2");
  EXPECT_EQ(set.CoverArts[1]->CoverType, 3u);
  EXPECT_EQ(set.CoverArts[1]->PictureFormat, tpfJPEG);
  EXPECT_EQ(set.CoverArts[1]->Stream.Bytes(), (std::vector<uint8_t>{0xFF, 0xD8, 2}));

  MemoryStream png = Picture({0x89, 'P', 'N', 'G'});
  flac::TFlacTagCoverArtInfo info;
  info.PictureType = 4;
  info.MIMEType = u"image/png";
  info.Width = 7;
  // A block is added without data first, and the picture and its details are then put into it.
  set.FlacTag->SetCoverArt(set.FlacTag->AddMetaDataCoverArt(nullptr, 0), png, info);
  // Empties the common lists alone; the format objects keep their frames and pictures, and the
  // next merge reads them again.
  set.DeleteAllTags();
  set.DeleteAllCoverArts();
  Merge(set, {ttFlac, ttID3v2});
  // ID3v2 brings in two pictures and FLAC, merged later, one. A count of 1 shows that pictures are
  // replaced as a group, not matched one by one, and the numbering starts again at 1.
  ASSERT_EQ(set.CoverArtCount(), 1);
  EXPECT_EQ(set.CoverArts[0]->Name, u"Cover art 1");
  EXPECT_EQ(set.CoverArts[0]->CoverType, 4u);
  EXPECT_EQ(set.CoverArts[0]->Width, 7u);
  EXPECT_EQ(set.CoverArts[0]->PictureFormat, tpfPNG);

  // Off: the earlier format's pictures still go, and none come in.
  set.DeleteAllCoverArts();
  set.ParseCoverArts = false;
  // A marker that did not come from any file: it has to disappear although reading pictures is
  // switched off.
  set.AddCoverArt(u"kept?");
  Merge(set, {ttID3v2});
  EXPECT_EQ(set.CoverArtCount(), 0);
  // Called directly, the picture loaders ignore the switch and append. After two from ID3v2 the
  // FLAC picture lands at index 2, yet is named "Cover art 1" because each format counts for
  // itself.
  EXPECT_TRUE(set.LoadID3v2CoverArts(v2));
  EXPECT_EQ(set.CoverArtCount(), 2);
  EXPECT_TRUE(set.LoadFlacCoverArts(*set.FlacTag));
  EXPECT_EQ(set.CoverArts[2]->Name, u"Cover art 1");
}

TEST(TagsMerge, APEv2AndOggPictures) {
  TTags set;
  MemoryStream gif = Picture({'G', 'I', 'F', '8'});
  // No picture type or MIME type is passed. Type 4 has to follow from the item's key and image/gif
  // from the data.
  set.APEv2Tag->AddCoverArtFrame(u"Cover Art (Back)", &gif, u"back side");
  MemoryStream other = Picture({1, 2, 3});
  // Binary data under a key that names no cover becomes neither a tag nor a picture.
  set.APEv2Tag->AddBinaryFrame(u"Blob", other, 3);
  set.APEv2Tag->AddTextFrame(u"TITLE", u"t");
  Merge(set, {ttAPEv2});
  EXPECT_EQ(Names(set), (std::vector<std::u16string>{u"TITLE=t"}));
  ASSERT_EQ(set.CoverArtCount(), 1);
  EXPECT_EQ(set.CoverArts[0]->Name, u"Cover Art (Back)");
  EXPECT_EQ(set.CoverArts[0]->CoverType, 4u);
  EXPECT_EQ(set.CoverArts[0]->MIMEType, u"image/gif");
  EXPECT_EQ(set.CoverArts[0]->Description, u"back side");

  ogg::TOpusVorbisCoverArtInfo info;
  info.PictureType = 3;
  info.MIMEType = u"image/gif";
  info.Height = 9;
  // The stream was already used for the APEv2 item, so it is rewound to hand over the picture from
  // its first byte.
  gif.SetPosition(0);
  set.OggVorbisAndOpusTag->AddCoverArtFrame(&gif, info);
  Merge(set, {ttOpusVorbis, ttAPEv2});
  ASSERT_EQ(set.CoverArtCount(), 1);
  // An Ogg picture is named after the field that holds it, where ID3v2 and FLAC pictures get a
  // number.
  EXPECT_EQ(set.CoverArts[0]->Name, u"METADATA_BLOCK_PICTURE");
  EXPECT_EQ(set.CoverArts[0]->Height, 9u);
  EXPECT_EQ(set.CoverArts[0]->Stream.Bytes(), gif.Bytes());
}

TEST(TagsMerge, ID3v1Fields) {
  TTags set;
  TID3v1Tag& v1 = *set.ID3v1Tag;
  v1.Title = u"t";
  v1.Year = u"1999";
  v1.Track = 7;
  v1.Genre = u"Rock";
  v1.Loaded = true;
  set.OggVorbisAndOpusTag->AddTextFrame(u"TRACK", u"2");
  set.OggVorbisAndOpusTag->Loaded = true;
  // Filled by hand in all nine places, with both Loaded flags set above, because this test does
  // not go through Merge.
  set.TagLoadPriority = {ttID3v1, ttOpusVorbis, ttNone, ttNone, ttNone, ttNone, ttNone, ttNone, ttNone};
  set.LoadTags();
  // Ogg is merged first and supplies TRACK=2. It is gone at the end, so the ID3v1 track number
  // displaces a tag named TRACK even though its own name is TRACKNUMBER.
  EXPECT_EQ(Names(set), (std::vector<std::u16string>{u"TITLE=t", u"YEAR=1999", u"TRACKNUMBER=7", u"GENRE=Rock"}));
}

TEST(TagsMerge, MetadataBlockPictureDecoding) {
  // Base64 is plain ASCII, so each byte can be widened to one UTF-16 character, the form in which
  // the decoder takes it.
  auto encode = [](const std::vector<uint8_t>& block) {
    MemoryStream in(block), out;
    toolkit::EncodeBase64Stream(in, out);
    return std::u16string(out.Bytes().begin(), out.Bytes().end());
  };
  // A picture block with big-endian 32-bit numbers: type 3, length 3 and "a/b", length 1 and "d",
  // width 2, height 3, depth 24, 0 colours, then data length 2 at bytes 32 to 35 and the two data
  // bytes.
  std::vector<uint8_t> block = {0, 0, 0, 3, 0, 0, 0, 3, 'a', '/', 'b', 0, 0, 0, 1, 'd', 0, 0, 0, 2, 0, 0, 0, 3,
                                0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 2, 0xAB, 0xCD};
  MemoryStream picture;
  ogg::TOpusVorbisCoverArtInfo info;
  EXPECT_TRUE(DecodeMetadataBlockPicture(encode(block), picture, info));
  EXPECT_EQ(info.PictureType, 3u);
  EXPECT_EQ(info.MIMEType, u"a/b");
  EXPECT_EQ(info.Description, u"d");
  EXPECT_EQ(info.Height, 3u);
  EXPECT_EQ(picture.Bytes(), (std::vector<uint8_t>{0xAB, 0xCD}));
  // The stream is handed back at its start, so a caller can read it at once.
  EXPECT_EQ(picture.Position(), 0);

  block[35] = 0xFF;  // a data length far past the block
  // The length now reads 0x7F0000FF, or 2130706687, with two bytes present. It is still positive
  // as a signed number, so a test for negative lengths would not catch it.
  block[32] = 0x7F;
  MemoryStream none;
  EXPECT_FALSE(DecodeMetadataBlockPicture(encode(block), none, info));
  EXPECT_EQ(info.MIMEType, u"a/b");
  // The length is refused before anything is written, so the output stays empty.
  EXPECT_EQ(none.Size(), 0);
  // U+0100 would turn into a zero byte if cut to 8 bits. It has to be rejected as a character
  // outside Base64.
  EXPECT_FALSE(DecodeMetadataBlockPicture(u"\u0100AAA", none, info));
}

}  // namespace
}  // namespace vocamo::tags

namespace vocamo::tags {
namespace {

TEST(TagsMerge, AssignCopiesTheLoadedObjectsAndMergesThemAgain) {
  TTags source;
  source.ID3v2Tag->SetUnicodeText(u"TIT2", u"id3");
  source.ID3v2Tag->SetUnicodeText(u"TALB", u"album");
  source.FlacTag->AddTextTag(u"TITLE", u"flac");
  source.APEv2Tag->AddTextFrame(u"Mood", u"not loaded");  // stays behind: its object is not loaded
  // The flags are set by hand because nothing was read from a file; they decide which objects the
  // merge and the copy take.
  source.ID3v2Tag->Loaded = source.FlacTag->Loaded = true;
  source.Loaded = true;
  source.FileName = "/music/a.flac";
  source.LoadTags();
  source.SetTag(u"EDITED", u"after loading");  // the copy is made as loaded

  TTags copy;
  // An item already in the target, which must not survive the assignment.
  copy.Add(u"OLD");
  ASSERT_TRUE(copy.Assign(source));
  // Neither OLD, EDITED nor Mood appears: the list is rebuilt from the copied format objects, not
  // taken from the source's list.
  EXPECT_EQ(Names(copy), (std::vector<std::u16string>{u"ALBUM=album", u"TITLE=flac"}));
  EXPECT_EQ(copy.FileName, source.FileName);
  EXPECT_TRUE(copy.Loaded);
  EXPECT_FALSE(copy.APEv2Tag->Loaded);
  EXPECT_EQ(copy.APEv2Tag->Count(), 0);

  // With no object loaded the assignment still succeeds. It carries the file name over and leaves
  // the target empty and not loaded.
  TTags empty, target;
  empty.FileName = "x";
  ASSERT_TRUE(target.Assign(empty));
  EXPECT_EQ(target.Count(), 0);
  EXPECT_EQ(target.FileName, "x");
  EXPECT_FALSE(target.Loaded);
}

}  // namespace
}  // namespace vocamo::tags
