// The MP4, WAV and WMA mergers and writers on objects filled in memory, the channel-tag reader
// on data laid out as the audio layer gives them, and deleting a tag in those three objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "bass_tags.h"
#include "vocamo/bytes.h"
#include "vocamo/tags.h"
#include "vocamo/text.h"

namespace vocamo::tags {
namespace {

const mp4::TAtomName kNam = mp4::AtomName(u"\u00A9nam");

// Appends without looking for the name, so calling it twice with ARTIST gives two tags. SetTag
// would change the first one instead.
TTag* Put(TTags& set, std::u16string_view name, std::u16string_view value) {
  TTag* tag = set.Add(name);
  tag->Value = std::u16string(value);
  return tag;
}

// Flattens the list to name=value strings in list order, so a single comparison checks names,
// values, order and count together.
std::vector<std::u16string> Common(const TTags& set) {
  std::vector<std::u16string> out;
  for (const auto& t : set.Tags) out.push_back(t->Name + u"=" + t->Value);
  return out;
}

// Adds a new item even when one of that name exists. The tests need this to place a free-form item
// beside a mapped atom.
mp4::TMP4Atom* FreeForm(mp4::TMP4Tag& m, std::u16string_view name, std::u16string_view value) {
  mp4::TMP4Atom* atom = m.AddAtom(u"----");
  atom->SetAsCommonText(name, u"com.apple.iTunes", value);
  return atom;
}

// --- MP4 reading ------------------------------------------------------------------------------

TEST(NativeMP4, MergerReadsItemsNumbersFreeFormAndXtra) {
  TTags set;
  // These two are in the set before the merge to show both outcomes: a free-form item is added
  // beside its namesake, while a mapped atom takes its place.
  Put(set, u"MOOD", u"earlier");
  Put(set, u"TITLE", u"earlier title");
  mp4::TMP4Tag& m = *set.MP4Tag;
  m.SetText(kNam, u"Title");
  FreeForm(m, u"MOOD", u"calm");
  m.SetTrack(0, 12);
  // The Xtra rating runs to 99 and the tag to 255: 75 * 255 / 99 is 193.18, which is stored as
  // 193.
  m.SetIntegerXtra(u"WM/SharedUserRating", 75);
  m.SetTextXtra(u"WM/Category", u"a;b", true);
  m.SetTextXtra(u"WM/Writer", u"Wendy", false);
  set.LoadMP4Tags();
  // The free-form MOOD stands beside the earlier one; the mapped title replaces the earlier one;
  // a track of 0 gives only the total; the rating is scaled to 0..255.
  EXPECT_EQ(Common(set), (std::vector<std::u16string>{u"MOOD=earlier", u"TITLE=Title", u"MOOD=calm",
                                                      u"TOTALTRACKS=12", u"SharedUserRating=193", u"Category=a;b",
                                                      u"Writer=Wendy"}));
  EXPECT_TRUE(set.Loaded);

  // A rating beyond the integer range reads as 0 (found by the fuzzer: the scaling overflowed).
  TTags huge;
  huge.MP4Tag->SetIntegerXtra(u"WM/SharedUserRating", INT64_MAX / 2);
  huge.LoadMP4Tags();
  EXPECT_EQ(huge.GetTag(u"SharedUserRating"), u"0");
}

TEST(NativeMP4, PicturesOfOneCovrAtom) {
  TTags set;
  // LoadMP4Tags drops earlier pictures before it adds its own, so the count below is 2 and not 3.
  set.AddCoverArt(u"from before");
  mp4::TMP4Atom* covr = set.MP4Tag->AddAtom(u"covr");
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2}, tiff = {'M', 'M', 0, 0x2A, 9};
  for (const auto& bytes : {jpeg, tiff}) {
    mp4::TMP4AtomData* data = covr->AddData();
    // Both pictures are declared as type 13, which stands for JPEG, but the second holds TIFF
    // bytes. The merger goes by the bytes: it reports tpfTIFF and leaves the MIME type empty.
    data->DataType = 13;
    data->Data = bytes;
  }
  set.LoadMP4Tags();
  ASSERT_EQ(set.CoverArtCount(), 2);
  const TCoverArt& first = *set.CoverArts[0];
  const TCoverArt& second = *set.CoverArts[1];
  EXPECT_EQ(first.Name, u"Cover art 1");
  EXPECT_EQ(second.Name, u"Cover art 2");
  EXPECT_EQ(first.CoverType, 3u);
  EXPECT_EQ(second.CoverType, 3u);
  EXPECT_EQ(first.MIMEType, u"image/jpeg");
  EXPECT_EQ(second.MIMEType, u"");
  EXPECT_EQ(second.PictureFormat, tpfTIFF);
  EXPECT_EQ(first.Stream.Bytes(), jpeg);
  EXPECT_EQ(first.Description, u"No description");

  // Without ParseCoverArts the earlier pictures still go, and none come.
  TTags off;
  off.ParseCoverArts = false;
  off.AddCoverArt(u"from before");
  off.MP4Tag->AddAtom(u"covr")->AddData()->Data = jpeg;
  off.LoadMP4Tags();
  EXPECT_EQ(off.CoverArtCount(), 0);
  // With the option off the direct call refuses too, although the source object does hold
  // pictures.
  EXPECT_FALSE(off.LoadMP4CoverArts(*set.MP4Tag));
  // The direct call appends without clearing, so the two pictures already there become four.
  // Dropping the old ones is a step of LoadMP4Tags.
  EXPECT_TRUE(set.LoadMP4CoverArts(*set.MP4Tag));
  EXPECT_EQ(set.CoverArtCount(), 4);
}

// A title stored in bytes that are no UTF-8 gives no tag, and a save writes the bytes back.
TEST(NativeMP4, UnreadableTextSurvivesAReSave) {
  TTags set;
  mp4::TMP4AtomData* data = set.MP4Tag->AddAtom(kNam)->AddData();
  data->DataType = 1;
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one, so the text as a whole is
  // invalid. The bytes 0xFF 0xFE in the item below cannot occur in UTF-8 at all.
  data->Data = {'T', 0xC3, 0x28, 'x'};
  FreeForm(*set.MP4Tag, u"NOTE", u"x")->Datas.front()->Data = {0xFF, 0xFE};
  set.LoadMP4Tags();
  EXPECT_EQ(set.Count(), 0);
  // The set holds no tag for either atom at this point. The writer must not take that for a
  // deletion, or a plain load and save would lose both.
  set.PrepareMP4Tag();
  mp4::TMP4Atom* atom = set.MP4Tag->FindAtom(kNam);
  ASSERT_NE(atom, nullptr);
  EXPECT_EQ(atom->Datas.front()->Data, (std::vector<uint8_t>{'T', 0xC3, 0x28, 'x'}));
  EXPECT_EQ(set.MP4Tag->Count(), 2);
}

// --- MP4 writing ------------------------------------------------------------------------------

TEST(NativeMP4, NumbersFlagsAndFreeForm) {
  struct Case {
    std::vector<std::pair<std::u16string, std::u16string>> tags;
    uint16_t track, total;
  };
  // A total can come from the slash form, from TOTALTRACKS or from TRACKTOTAL. Row two takes 12
  // from TRACKTOTAL, row three keeps the 9 of TOTALTRACKS against it, and without a total the
  // field is 0.
  const Case cases[] = {
      {{{u"TRACKNUMBER", u"3/12"}}, 3, 12},
      {{{u"TRACKNUMBER", u"3"}, {u"TRACKTOTAL", u"12"}}, 3, 12},
      {{{u"TRACKNUMBER", u"3"}, {u"TOTALTRACKS", u"9"}, {u"TRACKTOTAL", u"12"}}, 3, 9},
      {{{u"TRACK", u"3"}}, 3, 0},
  };
  for (const auto& c : cases) {
    TTags set;
    for (const auto& [n, v] : c.tags) Put(set, n, v);
    set.PrepareMP4Tag();
    EXPECT_EQ(set.MP4Tag->GetTrack(), c.track);
    EXPECT_EQ(set.MP4Tag->GetTotalTracks(), c.total);
    // Only TOTALTRACKS and TOTALDISCS are read by the number steps; TRACKTOTAL is an item too.
    EXPECT_EQ(set.MP4Tag->FindAtomCommon(u"----", u"TRACKTOTAL", u"com.apple.iTunes") != nullptr,
              set.Exists(u"TRACKTOTAL") >= 0);
    EXPECT_EQ(set.MP4Tag->FindAtomCommon(u"----", u"TOTALTRACKS", u"com.apple.iTunes"), nullptr);
  }

  TTags set;
  // The old rating atom must go once the set has a RATING, which is stored as a free-form item.
  // Otherwise the file would carry two ratings.
  set.MP4Tag->AddAtom(u"SErg")->SetAsText(u"old rating");
  // The text 0 switches a flag off, while the empty value of the next tag counts as on: pgap ends
  // false and cpil true.
  Put(set, u"GAPLESSPLAYBACK", u"0");
  Put(set, u"PARTOFCOMPILATION", u"");
  Put(set, u"RATING", u"80");
  Put(set, u"DISCNUMBER", u"1");
  Put(set, u"DISCTOTAL", u"2");
  // Two tags that share a mapped name, whatever its case, become two atoms in list order.
  // Free-form names behave differently, as the two My Field tags show.
  Put(set, u"ARTIST", u"A");
  Put(set, u"artist", u"B");
  Put(set, u"My Field", u"one");
  Put(set, u"MY FIELD", u"two");
  set.PrepareMP4Tag();
  mp4::TMP4Tag& m = *set.MP4Tag;
  EXPECT_FALSE(m.GetBool(u"pgap"));
  EXPECT_TRUE(m.GetBool(u"cpil"));
  EXPECT_EQ(m.FindAtom(u"SErg"), nullptr);
  EXPECT_EQ(m.GetCommon(u"RATING", u"com.apple.iTunes"), u"80");
  EXPECT_EQ(m.GetDisc(), 1);
  EXPECT_EQ(m.GetTotalDiscs(), 2);
  std::vector<std::u16string> artists;
  m.GetMultipleValuesMultipleAtoms(mp4::AtomName(u"\u00A9ART"), artists);
  EXPECT_EQ(artists, (std::vector<std::u16string>{u"A", u"B"}));
  // Several tags of one free-form name leave the last value in one item.
  mp4::TMP4Atom* field = m.FindAtomCommon(u"----", u"My Field", u"com.apple.iTunes");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetAsText(), u"two");
}

// Integer atoms keep their width: the iTunes identifiers and the HD video level are numbers.
TEST(NativeMP4, IntegerAtomsKeepTheirType) {
  const mp4::TAtomName plID = mp4::AtomName(u"plID"), geID = mp4::AtomName(u"geID"), hdvd = mp4::AtomName(u"hdvd");
  TTags set;
  mp4::TMP4Tag& m = *set.MP4Tag;
  // 1 << 40 is 1099511627776, which does not fit in 32 bits. A writer that stored the identifier
  // in four bytes would lose it.
  m.SetInteger64(plID, uint64_t(1) << 40);
  m.SetInteger32(geID, 7);
  m.SetInteger8(hdvd, 2);
  m.SetInteger32(mp4::AtomName(u"atID"), 5);
  set.LoadMP4Tags();
  EXPECT_EQ(set.GetTag(u"ITUNESALBUMID"), u"1099511627776");
  EXPECT_EQ(set.GetTag(u"HDVIDEO"), u"2");
  // 4294967295 is the largest value four unsigned bytes can hold, so a signed conversion would
  // fail here. The next tag is no number, and its atom keeps the old 5.
  set.SetTag(u"ITUNESGENREID", u"4294967295");
  set.SetTag(u"ITUNESARTISTID", u"not a number");
  set.PrepareMP4Tag();
  uint32_t low = 0, high = 0;
  uint64_t value = 0;
  ASSERT_TRUE(m.GetInteger64(plID, low, high, value));
  EXPECT_EQ(value, uint64_t(1) << 40);
  // The stored length is checked besides the value, because a small number written in the wrong
  // width would still read back correctly.
  EXPECT_EQ(m.FindAtom(plID)->Datas.front()->Data.size(), 8u);
  EXPECT_EQ(m.GetInteger32(geID), 4294967295u);
  EXPECT_EQ(m.FindAtom(geID)->Datas.front()->Data.size(), 4u);
  EXPECT_EQ(m.GetInteger32(mp4::AtomName(u"atID")), 5u);
  EXPECT_EQ(m.GetInteger8(hdvd), 2);
}

TEST(NativeMP4, PicturesGetTheTypeOfTheirFormat) {
  TTags set;
  // The set's pictures replace what the atom held: the result has 5 entries, not 6, and these
  // three bytes are gone.
  set.MP4Tag->AddAtom(u"covr")->AddData()->Data = {1, 2, 3};
  struct Picture {
    std::vector<uint8_t> bytes;
    TTagPictureFormat format;
    uint32_t type;
  };
  // The type number follows the picture's format: 13 for JPEG, 14 for PNG, 27 for BMP and 12 for
  // GIF. TIFF has no number of its own here and is written as 13.
  const Picture pictures[] = {{{0xFF, 0xD8, 0xFF}, tpfJPEG, 13}, {{0x89, 'P', 'N', 'G'}, tpfPNG, 14},
                              {{'B', 'M', 0}, tpfBMP, 27},      {{'G', 'I', 'F'}, tpfGIF, 12},
                              {{'I', 'I', 0x2A, 0}, tpfTIFF, 13}};
  for (const auto& p : pictures) {
    TCoverArt* c = set.AddCoverArt(u"c");
    c->Stream.WriteBuffer(p.bytes.data(), p.bytes.size());
    c->PictureFormat = p.format;
  }
  set.PrepareMP4Tag();
  ASSERT_EQ(set.MP4Tag->CoverArtCount(), 5);
  // The five pictures share one covr atom, with one data entry for each in the order of the set.
  mp4::TMP4Atom* covr = set.MP4Tag->FindAtom(u"covr");
  ASSERT_EQ(covr->Datas.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(covr->Datas[i]->DataType, pictures[i].type);
    EXPECT_EQ(covr->Datas[i]->Data, pictures[i].bytes);
  }

  // With ParseCoverArts off the writer leaves the file's pictures alone.
  TTags off;
  off.ParseCoverArts = false;
  off.MP4Tag->AddAtom(u"covr")->AddData()->Data = {1, 2, 3};
  off.PrepareMP4Tag();
  ASSERT_NE(off.MP4Tag->FindAtom(u"covr"), nullptr);
  EXPECT_EQ(off.MP4Tag->FindAtom(u"covr")->Datas.front()->Data, (std::vector<uint8_t>{1, 2, 3}));
}

// A tag read from an Xtra entry is written back into it: one Mood after the save, the edited
// one, and a deleted one stays deleted.
TEST(NativeMP4, XtraEntriesAreUpdatedAndDeleted) {
  TTags set;
  mp4::TMP4Tag& m = *set.MP4Tag;
  m.SetTextXtra(u"WM/Mood", u"a", false);
  // 50 of 99 loads as 50 * 255 / 99 = 128.79, cut to 128. On the way back 128 * 99 / 255 is 49.69,
  // so the writer has to round or the rating would sink with repeated saves.
  m.SetIntegerXtra(u"WM/SharedUserRating", 50);
  m.SetTextXtra(u"WM/Category", u"x;y", true);
  mp4::TGUID guid;
  ASSERT_TRUE(mp4::TextToGUID(u"{D1607DBC-E323-4BE2-86A1-48A42A28441E}", guid));
  m.SetGUIDXtra(u"WM/MediaClassPrimaryID", guid);
  set.LoadMP4Tags();
  EXPECT_EQ(set.GetTag(u"SharedUserRating"), u"128");
  // The name is matched without regard to case, so MOOD changes the tag that came from WM/Mood,
  // and the writer finds its way back to that entry.
  set.SetTag(u"MOOD", u"b");
  set.SetTag(u"Category", u"x;y;z");
  // Text that is no GUID cannot be stored in the entry, so the writer leaves the old GUID in place
  // instead of clearing it.
  set.SetTag(u"MediaClassPrimaryID", u"not a guid");
  set.PrepareMP4Tag();
  EXPECT_EQ(m.GetTextXtra(u"WM/Mood", false), u"b");
  EXPECT_EQ(m.GetTextXtra(u"WM/Category", true), u"x;y;z");
  // 128 of 255 goes back to 50 of 99, not 49.
  int64_t rating = 0;
  ASSERT_TRUE(m.GetIntegerXtra(u"WM/SharedUserRating", rating));
  EXPECT_EQ(rating, 50);
  mp4::TGUID kept;
  ASSERT_TRUE(m.GetGUIDXtra(u"WM/MediaClassPrimaryID", kept));
  EXPECT_EQ(kept, guid);
  for (std::u16string_view name : {u"Mood", u"SharedUserRating", u"Category", u"MediaClassPrimaryID"})
    EXPECT_EQ(m.FindAtomCommon(u"----", name, u"com.apple.iTunes"), nullptr) << text::ToUtf8(name);

  // Delete removes the entry from the MP4 object at once, without waiting for a prepare. The
  // prepare that follows must not bring it back.
  ASSERT_TRUE(set.Delete(u"Mood"));
  EXPECT_EQ(m.FindAtomXtra(u"WM/Mood"), nullptr);
  set.PrepareMP4Tag();
  EXPECT_EQ(m.GetTextXtra(u"WM/Mood", false), u"");

  // Without an entry in the file the name is an ordinary free-form item.
  TTags plain;
  Put(plain, u"Mood", u"c");
  plain.PrepareMP4Tag();
  EXPECT_EQ(plain.MP4Tag->Xtras.size(), 0u);
  EXPECT_NE(plain.MP4Tag->FindAtomCommon(u"----", u"Mood", u"com.apple.iTunes"), nullptr);
}

TEST(NativeMP4, DeleteRemovesTheAtomAndTheFreeFormItem) {
  TTags set;
  mp4::TMP4Tag& m = *set.MP4Tag;
  m.SetText(kNam, u"Title");
  FreeForm(m, u"TITLE", u"Title");
  FreeForm(m, u"OTHER", u"o");
  // The tag is put in by hand and not loaded, so Delete has to find what belongs to it by name.
  // One call removes the mapped atom and the free-form TITLE, and of three atoms OTHER is left.
  Put(set, u"title", u"Title");
  ASSERT_TRUE(set.Delete(0));
  EXPECT_EQ(m.FindAtom(kNam), nullptr);
  EXPECT_EQ(m.Count(), 1);
  // A name without an atom deletes only its free-form item.
  Put(set, u"OTHER", u"o");
  ASSERT_TRUE(set.Delete(0));
  EXPECT_EQ(m.Count(), 0);
}

// --- WAV --------------------------------------------------------------------------------------

TEST(NativeWAV, MergerReadsInfoAndRecords) {
  TTags set;
  wav::TWAVTag& w = *set.WAVTag;
  w.AddTextFrame(u"IART", u"Ann");
  // A frame identifier without a mapping gives no tag, which is why IXYZ is missing from the
  // expected list.
  w.AddTextFrame(u"IXYZ", u"unmapped");
  w.AddTextFrame(u"ITRK", u"4/10");
  w.AddTextFrame(u"INAM", u"Title");
  w.AddFrame(u"TIPL")->SetAsList({u"Guitar=Ann", u"Drums=Bob"});
  // The records are filled by hand, so their Loaded flags must be set by hand too. The merger
  // takes the flag as the sign that a record is there.
  w.BEXT.Loaded = true;
  w.BEXT.SetDescription(u"Take");
  w.BEXT.SetTimeReference(uint64_t(1) << 40);
  w.BEXT.SetVersion(2);
  w.BEXT.SetCodingHistory(u"A=PCM");
  w.CART.Loaded = true;
  w.CART.SetTitle(u"Spot");
  // 4000000000 is above the signed 32-bit limit of 2147483647, so this fails if the level is
  // turned into text as a signed number.
  w.CART.SetLevelReference(4000000000u);
  w.CART.SetPostTimer(2, wav::TCART_TIMER{u"SEG1", 1000});
  set.LoadWAVTags();
  std::vector<std::u16string> tags = Common(set);
  const std::vector<std::u16string> info = {u"ARTIST=Ann", u"TRACKNUMBER=4", u"TOTALTRACKS=10", u"TITLE=Title",
                                            u"TIPL=Guitar=Ann\r\nDrums=Bob\r\n"};
  // A loaded record gives a tag for its empty fields as well: 5 from the INFO items, 14 from BEXT
  // and 27 from CART make 46. The offsets below count from there, so the first CART tag is at 5 +
  // 14 = 19.
  ASSERT_EQ(tags.size(), info.size() + 14 + 27);
  EXPECT_EQ(std::vector<std::u16string>(tags.begin(), tags.begin() + 5), info);
  const std::vector<std::u16string> bext = {
      u"BEXT Description=Take", u"BEXT Originator=", u"BEXT OriginatorReference=", u"BEXT OriginationDate=",
      u"BEXT OriginationTime=", u"BEXT TimeReference=1099511627776", u"BEXT Version=2"};
  EXPECT_EQ(std::vector<std::u16string>(tags.begin() + 5, tags.begin() + 12), bext);
  EXPECT_EQ(tags[5 + 13], u"BEXT CodingHistory=A=PCM");
  EXPECT_EQ(tags[5 + 14], u"CART Version=");
  EXPECT_EQ(tags[5 + 15], u"CART Title=Spot");
  EXPECT_EQ(tags[5 + 14 + 15], u"CART LevelReference=4000000000");
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(set.Tags[size_t(5 + 14 + 16 + i)]->Name, u"CART PostTimer" + text::FromInt(i));
  // A timer is written as usage, space, value. An unused one has an empty usage and the value 0,
  // which leaves a space in front of the 0.
  EXPECT_EQ(set.GetTag(u"CART PostTimer0"), u" 0");
  EXPECT_EQ(set.GetTag(u"CART PostTimer2"), u"SEG1 1000");
  EXPECT_EQ(tags.back(), u"CART TagText=");
}

TEST(NativeWAV, WriterFillsInfoAndRecords) {
  TTags set;
  wav::TWAVTag& w = *set.WAVTag;
  // No tag of the set stands for this comment, and the writer must leave it alone.
  w.AddTextFrame(u"ICMT", u"kept");
  Put(set, u"ARTIST", u"A");
  Put(set, u"ARTIST", u"B");
  // Several values of one name are joined with a comma into a single frame. The small a equals A
  // once case is folded and is left out, which gives A, B.
  Put(set, u"ARTIST", u"a");
  Put(set, u"UNKNOWN NAME", u"x");
  Put(set, u"CART PostTimer2", u"SEG1 1000");
  // The record field is matched without regard to case. A timer text that is just a number has no
  // usage, so 77 becomes the value and the usage stays empty.
  Put(set, u"cart posttimer3", u"77");
  Put(set, u"BEXT TimeReference", u"1099511627776");
  // The version field is 16 bits wide: 65538 is 65536 + 2, and the low half, 2, is what remains.
  Put(set, u"BEXT Version", u"65538");
  Put(set, u"CART Title", u"Spot");
  Put(set, u"TIPL", u"Guitar=Ann\r\n");
  set.PrepareWAVTag();
  EXPECT_EQ(w.ReadFrameByNameAsText(u"IART"), u"A, B");
  EXPECT_EQ(w.ReadFrameByNameAsText(u"ICMT"), u"kept");
  EXPECT_EQ(w.FrameExists(u"UNKNOWN NAME"), -1);
  // The three frames are IART, the kept ICMT and TIPL. The BEXT and CART tags went into their
  // records and not into frames.
  EXPECT_EQ(w.Count(), 3);
  wav::TCART_TIMER timer;
  ASSERT_TRUE(w.CART.GetPostTimer(2, timer));
  EXPECT_EQ(timer.Usage, u"SEG1");
  EXPECT_EQ(timer.Value, 1000u);
  ASSERT_TRUE(w.CART.GetPostTimer(3, timer));
  EXPECT_EQ(timer.Usage, u"");
  EXPECT_EQ(timer.Value, 77u);
  EXPECT_EQ(w.BEXT.TimeReference(), uint64_t(1) << 40);
  EXPECT_EQ(w.BEXT.Version(), 2);
  EXPECT_EQ(w.CART.Title(), u"Spot");
  // The list goes into the item that is there: a second prepare adds no second one.
  set.PrepareWAVTag();
  EXPECT_EQ(w.FrameTypeCount(u"TIPL"), 1);
  std::vector<std::u16string> list;
  w.ReadFrameByNameAsList(u"TIPL", list);
  EXPECT_EQ(list, (std::vector<std::u16string>{u"Guitar=Ann"}));

  // Nothing to write: the records and items stay exactly as they are.
  TTags empty;
  empty.WAVTag->BEXT.SetDescription(u"keep");
  empty.WAVTag->CART.SetTitle(u"keep");
  // The raw chunks are compared, so the test also catches a writer that rewrites unused fields
  // with defaults.
  const auto bextBefore = empty.WAVTag->BEXT.BEXTChunk;
  const auto cartBefore = empty.WAVTag->CART.CARTChunk;
  empty.PrepareWAVTag();
  EXPECT_EQ(empty.WAVTag->BEXT.BEXTChunk, bextBefore);
  EXPECT_EQ(empty.WAVTag->CART.CARTChunk, cartBefore);
}

TEST(NativeWAV, DeleteClearsFieldsAndItems) {
  TTags set;
  wav::TWAVTag& w = *set.WAVTag;
  w.AddTextFrame(u"IART", u"A");
  w.AddTextFrame(u"IART", u"B");
  w.AddTextFrame(u"KEYWORDS", u"k");
  w.BEXT.SetDescription(u"d");
  w.BEXT.SetLoudnessValue(5);
  w.CART.SetPostTimer(4, wav::TCART_TIMER{u"SEG2", 9});
  // The values are left empty because deletion goes by name. Keywords2 has neither a frame nor a
  // field, and deleting it must still succeed.
  for (auto name : {u"ARTIST", u"BEXT Description", u"BEXT LoudnessValue", u"CART PostTimer4", u"Keywords2"})
    Put(set, name, u"");
  Put(set, u"keywords", u"k");
  while (set.Count() > 0) ASSERT_TRUE(set.Delete(0));
  EXPECT_EQ(w.Count(), 2);  // the first IART only; the mapped KEYWORDS is stored as IKEY
  EXPECT_EQ(w.ReadFrameByNameAsText(u"IART"), u"B");
  EXPECT_EQ(w.BEXT.Description(), u"");
  EXPECT_EQ(w.BEXT.LoudnessValue(), 0);
  wav::TCART_TIMER timer;
  w.CART.GetPostTimer(4, timer);
  // Deleting the one timer tag resets both halves, the usage and the value.
  EXPECT_EQ(timer.Usage, u"");
  EXPECT_EQ(timer.Value, 0u);
}

// --- WMA --------------------------------------------------------------------------------------

void Attribute(wma::TWMATag& w, std::u16string_view name, std::u16string_view value) {
  w.AddFrame(name)->SetAsText(value);
}

TEST(NativeWMA, MergerNumbersAndLists) {
  struct Case {
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    std::vector<std::u16string> tags;
  };
  // WM/Track counts from 0, so 4 reads as track 5, and text that is no number counts as 0 and
  // gives 1. It is skipped when WM/TrackNumber came before it; in the other order both give a tag.
  // Duration gives no tag, while the unknown MyField keeps its own name.
  const Case cases[] = {
      {{{u"WM/Track", u"4"}}, {u"TRACKNUMBER=5"}},
      {{{u"WM/Track", u"x"}}, {u"TRACKNUMBER=1"}},
      {{{u"WM/TrackNumber", u"3"}, {u"WM/Track", u"4"}}, {u"TRACKNUMBER=3"}},
      {{{u"WM/Track", u"4"}, {u"WM/TrackNumber", u"3/12"}}, {u"TRACKNUMBER=5", u"TRACKNUMBER=3", u"TOTALTRACKS=12"}},
      {{{u"WM/PartOfSet", u"1/2"}}, {u"DISCNUMBER=1", u"TOTALDISCS=2"}},
      {{{u"Duration", u"5"}, {u"MyField", u"mine"}}, {u"MyField=mine"}},
  };
  for (const auto& c : cases) {
    TTags set;
    for (const auto& [n, v] : c.attributes) Attribute(*set.WMATag, n, v);
    set.LoadWMATags();
    EXPECT_EQ(Common(set), c.tags) << text::ToUtf8(c.attributes.front().first);
  }
  TTags set;
  set.WMATag->AddFrame(u"WM/TIPL")->SetAsList({u"Guitar=Ann"});
  set.LoadWMATags();
  EXPECT_EQ(Common(set), (std::vector<std::u16string>{u"WM/TIPL=Guitar=Ann\r\n"}));
}

TEST(NativeWMA, WriterNumbers) {
  struct Case {
    std::vector<std::pair<std::u16string, std::u16string>> tags;
    std::u16string track, trackNumber, partOfSet;
  };
  // The writer fills both track attributes: 3 gives 2 in the one counting from 0 and 3/12 in the
  // other. A total already in the number is not added again. For discs TOTALDISCS is read and
  // DISCTOTAL is not, so row five ends as 1 without a total.
  const Case cases[] = {
      {{{u"TRACKNUMBER", u"3"}, {u"TOTALTRACKS", u"12"}}, u"2", u"3/12", u""},
      {{{u"TRACKNUMBER", u"3/12"}}, u"2", u"3/12", u""},
      {{{u"TRACKNUMBER", u"3/12"}, {u"TOTALTRACKS", u"12"}}, u"2", u"3/12", u""},
      {{{u"TRACKNUMBER", u"x"}}, u"0", u"x", u""},
      {{{u"DISCNUMBER", u"1"}, {u"DISCTOTAL", u"2"}}, u"", u"", u"1"},
      {{{u"DISCNUMBER", u"1"}, {u"TOTALDISCS", u"2"}}, u"", u"", u"1/2"},
      {{{u"DISC", u"1/2"}, {u"TOTALDISCS", u"2"}}, u"", u"", u"1/2"},
  };
  for (const auto& c : cases) {
    TTags set;
    for (const auto& [n, v] : c.tags) Put(set, n, v);
    set.PrepareWMATag();
    wma::TWMATag& w = *set.WMATag;
    EXPECT_EQ(w.ReadFrameByNameAsText(u"WM/Track"), c.track);
    EXPECT_EQ(w.ReadFrameByNameAsText(u"WM/TrackNumber"), c.trackNumber);
    EXPECT_EQ(w.ReadFrameByNameAsText(u"WM/PartOfSet"), c.partOfSet);
  }
}

// A custom attribute reads as a tag of its own name; a re-save neither deletes nor doubles it.
TEST(NativeWMA, CustomAttributesSurviveAndMappedOnesAreReplaced) {
  TTags set;
  wma::TWMATag& w = *set.WMATag;
  Attribute(w, u"MyField", u"mine");
  Attribute(w, u"Author", u"Old");
  Attribute(w, u"Author", u"Older");
  w.AddFrame(u"WM/TIPL")->SetAsList({u"Guitar=Ann"});
  set.LoadWMATags();
  set.SetTag(u"ARTIST", u"New");
  // This name has no mapping and no attribute in the object, so the writer leaves it out, as the
  // expected list shows.
  Put(set, u"FROM ELSEWHERE", u"x");
  set.PrepareWMATag();
  // The second prepare checks that writing twice changes nothing more: neither Author nor MyField
  // is doubled.
  set.PrepareWMATag();
  std::vector<std::u16string> attributes;
  for (const auto& f : w.Frames)
    if (f->Name != u"WM/TIPL") attributes.push_back(f->Name + u"=" + f->GetAsText());
  // Sorting takes the order of the attributes out of the comparison, as the writer may replace an
  // attribute at another place.
  std::sort(attributes.begin(), attributes.end());
  EXPECT_EQ(attributes, (std::vector<std::u16string>{u"Author=New", u"Author=Older", u"MyField=mine"}));
  // The list attribute reads as the tag "WM/TIPL", which has no row of its own: it stays as it is.
  EXPECT_EQ(std::count_if(w.Frames.begin(), w.Frames.end(), [](const auto& f) { return f->Name == u"WM/TIPL"; }), 1);
  std::vector<std::u16string> list;
  w.ReadFrameByNameAsList(u"WM/TIPL", list);
  EXPECT_EQ(list, (std::vector<std::u16string>{u"Guitar=Ann"}));

  ASSERT_TRUE(set.Delete(u"MyField"));
  EXPECT_EQ(w.FrameExists(u"MyField"), -1);
}

TEST(NativeWMA, PicturesBothWays) {
  TTags set;
  TCoverArt* c = set.AddCoverArt(u"front");
  const uint8_t png[] = {0x89, 'P', 'N', 'G', 1, 2};
  c->Stream.WriteBuffer(png, sizeof png);
  c->MIMEType = u"image/png";
  // 0x104 does not fit in a byte. The writer keeps the low one, so the picture comes back with
  // type 4.
  c->CoverType = 0x104;
  c->Description = u"the front";
  set.PrepareWMATag();
  ASSERT_EQ(set.WMATag->CoverArtCount(), 1);

  TTags back;
  // Copying the WMA object into a second set stands in for saving and loading a file, so the
  // reader sees just what the writer left in the object.
  ASSERT_TRUE(back.WMATag->Assign(set.WMATag.get()));
  back.LoadWMATags();
  ASSERT_EQ(back.CoverArtCount(), 1);
  const TCoverArt& p = *back.CoverArts[0];
  EXPECT_EQ(p.Name, u"Cover art 1");
  EXPECT_EQ(p.MIMEType, u"image/png");
  EXPECT_EQ(p.CoverType, 4u);  // the low byte
  EXPECT_EQ(p.Description, u"the front");
  EXPECT_EQ(p.PictureFormat, tpfPNG);
  EXPECT_EQ(p.Stream.Bytes(), std::vector<uint8_t>(png, png + sizeof png));
  EXPECT_EQ(back.Count(), 0);

  // With ParseCoverArts off the set holds no pictures, and the writer keeps the file's.
  TTags off;
  off.ParseCoverArts = false;
  ASSERT_TRUE(off.WMATag->Assign(set.WMATag.get()));
  off.LoadWMATags();
  EXPECT_EQ(off.CoverArtCount(), 0);
  off.PrepareWMATag();
  EXPECT_EQ(off.WMATag->CoverArtCount(), 1);
  // The direct call still returns true with ParseCoverArts off, unlike LoadMP4CoverArts, which
  // returns false in that case.
  EXPECT_TRUE(off.LoadWMACoverArts(*off.WMATag));
}

// --- Channel tags -----------------------------------------------------------------------------

// This test program does not load the audio layer.
TEST(ChannelTags, WithoutTheAudioLayer) {
  TTags set;
  Put(set, u"TITLE", u"x");
  set.Loaded = true;
  // The call fails with 11 because the audio layer is absent, but the set is cleared first: the
  // earlier title and the Loaded flag are gone.
  EXPECT_EQ(set.LoadFromBASS(1), 11);
  EXPECT_EQ(set.Count(), 0);
  EXPECT_FALSE(set.Loaded);
}

// Data as the audio layer lays them out, by kind.
struct FakeLayer {
  std::map<uint32_t, std::vector<char>> kinds;
  // Records the kinds asked for, in order, including those without data, so a test can check the
  // sequence of requests.
  std::vector<uint32_t> asked;
  // Lays the lines out one after another, each closed by a zero byte, with one more zero to end
  // the series. A second call for the same kind would append behind that end mark, where a reader
  // no longer looks.
  void Series(uint32_t kind, std::initializer_list<std::string_view> lines) {
    std::vector<char>& data = kinds[kind];
    for (auto line : lines) {
      data.insert(data.end(), line.begin(), line.end());
      data.push_back(0);
    }
    data.push_back(0);
  }
};
// The reader takes a plain function, which cannot carry state, so the fake is reached through this
// pointer. A test must set it before calling LoadChannelTags, and the fake must outlive that call.
FakeLayer* layer = nullptr;
// Returns null for a kind without data. Otherwise the result points into the fake's own vector, so
// the caller must not free it.
const char* FakeGetTags(uint32_t channel, uint32_t kind) {
  EXPECT_EQ(channel, 7u);
  layer->asked.push_back(kind);
  auto found = layer->kinds.find(kind);
  return found == layer->kinds.end() ? nullptr : found->second.data();
}

std::vector<char> DSDRecord(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minutes,
                            std::string_view latin1) {
  // The text starts at byte 14 and its length stands at bytes 10 to 13, low byte first. The X
  // bytes reveal a reader that ignores the length, since they would turn up in the comment.
  std::vector<char> r(14 + latin1.size() + 4, 'X');  // bytes behind the text are not read
  bytes::PutLE16(reinterpret_cast<uint8_t*>(r.data()), year);
  r[2] = char(month), r[3] = char(day), r[4] = char(hour), r[5] = char(minutes);
  bytes::PutLE32(reinterpret_cast<uint8_t*>(r.data()) + 10, uint32_t(latin1.size()));
  std::memcpy(r.data() + 14, latin1.data(), latin1.size());
  return r;
}

TEST(ChannelTags, EveryKindInItsOrder) {
  FakeLayer fake;
  layer = &fake;
  // Two of these lines have no usable name, one lacking the equals sign and one starting with it.
  // They are kept whole under the name OGG TAG, so the second reads OGG TAG==starts with it.
  fake.Series(2, {"TITLE=a", "a line without a name", "=starts with it", "METADATA_BLOCK_PICTURE=????"});
  fake.Series(4, {"StreamTitle=s"});
  fake.Series(8, {"WM/Thing=w"});
  // Here a line without a name is dropped, unlike above: the WAV object ends with one frame.
  fake.Series(0x100, {"IART=Ann", "no name"});
  const char history[] = "A=PCM\xC3\xA9";
  // The coding history starts at byte 602, behind the fixed fields. sizeof counts the closing zero
  // of the string, so the text ends inside the block.
  std::vector<char> bext(602 + sizeof history, 0);
  std::memcpy(bext.data(), "Desc", 4);
  std::memcpy(bext.data() + 602, history, sizeof history);
  fake.kinds[0x101] = bext;
  // Month 5 and minute 3 come out without leading zeros, as 2024-5-7 9:3. The text is Latin-1,
  // where the single byte 0xE9 is an accented e.
  fake.kinds[0x13100] = DSDRecord(2024, 5, 7, 9, 3, "Caf\xE9");
  fake.kinds[0x13000] = {'D', '\xF6', 0};
  TTags set;
  LoadChannelTags(set, 7, FakeGetTags);
  // The sequence shows that a missing kind does not stop the reader, and that kind 8 is asked
  // after 0x10000, out of numeric order.
  const std::vector<uint32_t> order = {0, 1, 2, 3, 4, 5, 6, 7, 10, 13, 0x100, 0x101, 0x102, 0x103, 0x10000, 8,
                                       0x13100, 0x13000, 0x13001};
  EXPECT_EQ(fake.asked, order);
  std::vector<std::u16string> tags = Common(set);
  // The lines first (no replacement among them), then the WAV object merged by LoadTags.
  const std::vector<std::u16string> lines = {
      u"TITLE=a", u"OGG TAG=a line without a name", u"OGG TAG==starts with it", u"StreamTitle=s", u"WM/Thing=w",
      u"RECORDINGDATE=2024-5-7 9:3", u"COMMENT=Caf\u00e9",
      // The DSD artist line went to the WAV merger's replacement rule; the INFO artist follows.
      u"ARTIST=Ann"};
  ASSERT_GE(tags.size(), lines.size());
  EXPECT_EQ(std::vector<std::u16string>(tags.begin(), tags.begin() + 8), lines);
  EXPECT_EQ(set.TypeCount(u"ARTIST"), 1);
  EXPECT_EQ(set.GetTag(u"BEXT Description"), u"Desc");
  EXPECT_EQ(set.GetTag(u"BEXT CodingHistory"), u"A=PCM\u00e9");
  EXPECT_EQ(set.Exists(u"CART Title"), -1);
  // A picture that does not decode is still there.
  EXPECT_EQ(set.CoverArtCount(), 1);
  EXPECT_EQ(set.WAVTag->Count(), 1);
  EXPECT_TRUE(set.Loaded);
  EXPECT_TRUE(set.FileName.empty());
}

// Broadcast records without INFO lines never mark the WAV object loaded, so they give no tags.
TEST(ChannelTags, RecordsNeedInfoLines) {
  FakeLayer fake;
  layer = &fake;
  // 603 bytes are the 602 of the fixed fields and one zero for an empty history. The record parses
  // and sets its own Loaded flag, yet no tag reaches the set.
  fake.kinds[0x101] = std::vector<char>(603, 0);
  fake.kinds[0x102] = std::vector<char>(2049, 0);
  TTags set;
  LoadChannelTags(set, 7, FakeGetTags);
  EXPECT_EQ(set.Count(), 0);
  EXPECT_TRUE(set.WAVTag->BEXT.Loaded);
  EXPECT_TRUE(set.WAVTag->CART.Loaded);
}

TEST(ChannelTags, SeriesAndDSDRecords) {
  // The first of the two zeros closes the second line and the next one ends the series, so the
  // word behind it is not read.
  const char series[] = "A=1\0\xC3\xA9=2\0\0ignored";
  EXPECT_EQ(SeriesLines(series), (TStrings{u"A=1", u"\u00e9=2"}));
  EXPECT_EQ(SeriesLines("\0"), TStrings{});
  // An empty text still gives a COMMENT line, with nothing behind the equals sign.
  std::vector<char> r = DSDRecord(1999, 12, 31, 23, 59, "");
  EXPECT_EQ(DSDCommentLines(reinterpret_cast<const uint8_t*>(r.data())),
            (TStrings{u"RECORDINGDATE=1999-12-31 23:59", u"COMMENT="}));
}

// --- The whole set ----------------------------------------------------------------------------

TEST(NativeSet, SizeAndClearCoverTheThreeObjects) {
  TTags set;
  EXPECT_EQ(set.MP4Tag->PaddingToWrite, 4096u);
  // Size adds up the objects marked as loaded, hence the flags set by hand. The WAV object
  // contributes its stored Size, while the WMA part is calculated from its attributes.
  set.WAVTag->Loaded = true;
  set.WAVTag->Size = 100;
  set.WMATag->Loaded = true;
  Attribute(*set.WMATag, u"Title", u"t");
  EXPECT_EQ(set.Size(), 100 + set.WMATag->CalculateTagSize());
  set.Clear();
  EXPECT_EQ(set.Size(), 0);
  EXPECT_EQ(set.WMATag->Count(), 0);
  // Clear empties the objects, but the padding setting must still be 4096 afterwards, so a set can
  // be reused without setting it up again.
  EXPECT_EQ(set.MP4Tag->PaddingToWrite, 4096u);
}

}  // namespace
}  // namespace vocamo::tags
