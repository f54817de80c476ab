// The item model, the accessors by name and the "Xtra" entries, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "vocamo/mp4_tag.h"

namespace vocamo::mp4 {
namespace {

// Builds MP4 tags in memory and compares the getters' answers and the serialised bytes with
// hand-written values. The atom tests work on single items. The accessor tests go through a whole
// tag, where one common name can live in a "----" atom, an Xtra entry or both. The Xtra tests
// check that format's own layout, integers and file times. Small helpers turn an atom, a payload
// or the Xtra entries into byte vectors, so a mismatch shows up as differing bytes.
std::vector<uint8_t> Written(const TMP4Atom& atom) {
  MemoryStream out;
  EXPECT_TRUE(atom.Write(out));
  return out.Bytes();
}

TEST(MP4Atom, FreeFormItemWritesMeanBeforeNameAndSizes) {
  TMP4Atom atom;
  atom.ID = AtomName(u"----");
  ASSERT_TRUE(atom.SetAsCommonText(u"n", u"m", u""));
  std::vector<uint8_t> expect = {0, 0, 0, 46, '-', '-', '-', '-', 0, 0, 0, 13, 'm', 'e', 'a', 'n', 0, 0, 0, 0, 'm',
                                 0, 0, 0, 13, 'n', 'a', 'm', 'e', 0, 0, 0, 0, 'n',
                                 0, 0, 0, 16, 'd', 'a', 't', 'a', 0, 0, 0, 1, 0, 0, 0, 0};
  // The outer size is taken from the array itself: 8 header bytes + 13 for mean + 13 for name + 16
  // for an empty data box = 50.
  expect[3] = uint8_t(expect.size());
  EXPECT_EQ(Written(atom), expect);
  atom.Deletemean();
  atom.Deletename();
  // Without mean and name only the atom header and the 16-byte data box remain.
  EXPECT_EQ(Written(atom).size(), 8u + 16u);

  TMP4Atom two;
  two.AddData()->Data = {1, 2, 3};
  two.AddData()->Data = {1, 2, 3, 4, 5};
  // Each data box costs 16 bytes plus its payload, and the atom header is counted once: 8 + (16 +
  // 3) + (16 + 5) = 48.
  EXPECT_EQ(two.CalculateAtomSize(), 48u);
}

TEST(MP4Atom, IntegerGetters) {
  TMP4AtomData d;
  d.Data = {1};
  // A lone byte is taken as the high half of a big-endian pair, 1 * 256, with the missing low byte
  // as zero.
  EXPECT_EQ(d.GetAsInteger16(), 256);
  EXPECT_EQ(d.GetAsInteger32(), 1u);  // little-endian fallback for other lengths
  // The 8-bit getter looks at DataType as well: the same byte gives 1 under type 21 and 0 under
  // type 1.
  d.DataType = 21;
  EXPECT_EQ(d.GetAsInteger8(), 1);
  d.DataType = 1;
  EXPECT_EQ(d.GetAsInteger8(), 0);
  uint64_t v = 7;
  struct Case { std::vector<uint8_t> payload; bool ok; uint64_t value; };
  // Payloads are big-endian and only some lengths count as integers; six bytes {0, 1, 0, 0, 0, 2}
  // give 2^32 + 2. The three-byte case comes right after one that leaves 256 in v, so the expected
  // 0 proves that a failed read clears the output.
  for (const Case& c : std::vector<Case>{{{5}, true, 5}, {{1, 2}, true, 0x102}, {{0, 0, 1, 0}, true, 256},
                                         {{0, 1, 0, 0, 0, 2}, true, (1ull << 32) + 2}, {{0, 0, 0, 0, 0, 0, 1, 0}, true, 256},
                                         {{1, 2, 3}, false, 0}, {{}, false, 0}}) {
    d.DataType = 0;
    d.Data = c.payload;
    EXPECT_EQ(d.GetAsInteger(v), c.ok);
    EXPECT_EQ(v, c.value);
  }
  TMP4Atom atom;
  // An atom whose data was never given a type shows a four-byte payload as a number; three bytes
  // are no integer, so the text is empty.
  atom.AddData()->Data = {0, 0, 1, 0};
  EXPECT_EQ(atom.GetAsText(), u"256");
  atom.Datas[0]->Data = {0, 0, 1};
  EXPECT_EQ(atom.GetAsText(), u"");

  d.Reserved = 0x12345678;
  // Bit 48 does not fit into six bytes and is dropped, leaving 5. Reserved must survive the
  // setter.
  d.SetAsInteger48(uint64_t(1) << 48 | 5);
  EXPECT_EQ(d.Data, (std::vector<uint8_t>{0, 0, 0, 0, 0, 5}));
  EXPECT_EQ(d.Reserved, 0x12345678u);
}

TEST(MP4Atom, ListTextAndCopies) {
  TMP4AtomData d;
  d.SetAsList({u"a=1", u"b=\u00e9"});
  std::vector<std::u16string> list;
  ASSERT_TRUE(d.GetAsList(list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"a=1", u"b=\u00e9"}));
  // The first CR LF separates name from value and the second ends the item, while the lone CR
  // inside the name is dropped, hence "ax=1".
  d.Data = {'a', '\r', 'x', '\r', '\n', '1', '\r', '\n'};
  ASSERT_TRUE(d.GetAsList(list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"ax=1"}));
  // Invalid UTF-8 (an overlong "/") gives no text.
  d.Data = {0xC0, 0xAF};
  EXPECT_EQ(d.GetAsText(), u"");

  TMP4Atom source;
  source.ID = AtomName(u"covr");
  TMP4AtomData* picture = source.AddData();
  picture->DataType = 13;
  picture->Reserved = 0x01020304;
  picture->Data = {0xFF, 0xD8};
  TMP4Atom copy;
  copy.Assign(&source);
  EXPECT_EQ(Written(copy), Written(source));
  EXPECT_EQ(copy.Datas[0]->DataType, 13u);

  TMP4Atom three;
  for (int i = 0; i < 3; ++i) three.AddData();
  ASSERT_TRUE(three.DeleteData(1));
  // Deleting the middle element renumbers those after it, so the former index 2 becomes 1 and
  // index 2 no longer exists.
  EXPECT_EQ(three.Datas[1]->Index, 1);
  EXPECT_FALSE(three.DeleteData(2));
}

TEST(MP4Atom, NamesAreBytes) {
  EXPECT_EQ(AtomName(u"\u00A9nam"), (TAtomName{0xA9, 'n', 'a', 'm'}));
  EXPECT_EQ(AtomName(u"ab"), (TAtomName{'a', 'b', 0, 0}));
  EXPECT_EQ(AtomName(u"abcdef"), (TAtomName{'a', 'b', 'c', 'd'}));
}


// Returns the first data payload of the named atom. The 0xEE marker keeps a missing atom apart
// from one with an empty payload and matches no expected value here.
std::vector<uint8_t> Payload(const TMP4Tag& tag, std::u16string_view name) {
  TMP4Atom* atom = tag.FindAtom(name);
  return atom && !atom->Datas.empty() ? atom->Datas[0]->Data : std::vector<uint8_t>{0xEE};
}

TEST(MP4Accessors, TrackDiscGenreMediaAndCountry) {
  TMP4Tag tag;
  ASSERT_TRUE(tag.SetTrack(3, 12));
  // Number and total are big-endian 16-bit values at offsets 2 and 4. "trkn" has two more zero
  // bytes at the end, "disk" does not.
  EXPECT_EQ(Payload(tag, u"trkn"), (std::vector<uint8_t>{0, 0, 0, 3, 0, 12, 0, 0}));
  EXPECT_EQ(tag.GetTrack(), 3);
  EXPECT_EQ(tag.GetTotalTracks(), 12);
  ASSERT_TRUE(tag.SetTrack(0, 0));
  EXPECT_EQ(tag.FindAtom(u"trkn"), nullptr);
  ASSERT_TRUE(tag.SetDisc(1, 2));
  EXPECT_EQ(Payload(tag, u"disk"), (std::vector<uint8_t>{0, 0, 0, 1, 0, 2}));

  ASSERT_TRUE(tag.SetGenre(u"rock"));
  // "gnre" holds the ID3v1 genre number plus one: Rock is 17, stored as 18. The name is matched
  // without regard to case and read back in its table spelling.
  EXPECT_EQ(Payload(tag, u"gnre"), (std::vector<uint8_t>{0, 18}));
  EXPECT_EQ(tag.FindAtom(u"\u00A9gen"), nullptr);
  EXPECT_EQ(tag.GetGenre(), u"Rock");
  ASSERT_TRUE(tag.SetGenre(u"Dictation"));
  EXPECT_EQ(tag.FindAtom(u"gnre"), nullptr);
  EXPECT_EQ(tag.GetGenre(), u"Dictation");
  // Neither 0 nor 193 maps to a genre, so the getter falls back to the text stored before,
  // although "gnre" exists again.
  for (uint16_t value : {0, 193}) {
    tag.SetInteger16(u"gnre", value);
    EXPECT_EQ(tag.GetGenre(), u"Dictation") << value;
  }

  EXPECT_FALSE(tag.SetMediaType(u"music"));
  EXPECT_EQ(tag.FindAtom(u"stik"), nullptr);
  tag.SetInteger16(u"stik", 10);
  EXPECT_EQ(tag.GetMediaType(), u"TV Show");
  ASSERT_TRUE(tag.SetMediaType(u"Movie"));
  EXPECT_EQ(Payload(tag, u"stik"), (std::vector<uint8_t>{0, 9}));

  ASSERT_TRUE(tag.SetPurchaseCountry(u"Germany"));
  EXPECT_EQ(tag.GetInteger32(u"sfID"), 143443u);
  // A string of digits is accepted as the country's number and still reads back as its name.
  ASSERT_TRUE(tag.SetPurchaseCountry(u"143455"));
  EXPECT_EQ(tag.GetPurchaseCountry(), u"Canada");
  // An unknown name leaves the stored country as it was.
  EXPECT_FALSE(tag.SetPurchaseCountry(u"Atlantis"));
  EXPECT_EQ(tag.GetPurchaseCountry(), u"Canada");

  tag.SetMultipleValuesCommaSeparated(AtomName(u"\u00A9ART"), {u"a", u"b", u"c"});
  std::vector<std::u16string> values;
  ASSERT_TRUE(tag.GetMultipleValuesMultipleAtoms(AtomName(u"\u00A9ART"), values));
  // The comma form puts the three values into a single atom, so reading atom by atom finds one.
  // The call below writes one atom per value and keeps the empty one.
  EXPECT_EQ(values, (std::vector<std::u16string>{u"a, b, c"}));
  tag.SetMultipleValuesMultipleAtoms(AtomName(u"\u00A9ART"), {u"x", u""});
  tag.GetMultipleValuesMultipleAtoms(AtomName(u"\u00A9ART"), values);
  EXPECT_EQ(values, (std::vector<std::u16string>{u"x", u""}));
  EXPECT_TRUE(tag.SetText(u"\u00A9ART", u""));  // deletes the first only
  EXPECT_EQ(tag.GetText(u"\u00A9ART"), u"");
  // Succeeds because the atom with the empty value was still there; the repeat finds nothing to
  // delete and returns false.
  EXPECT_TRUE(tag.DeleteAllAtoms(AtomName(u"\u00A9ART")));
  EXPECT_FALSE(tag.DeleteAllAtoms(AtomName(u"\u00A9ART")));
}

TEST(MP4Accessors, CommonNamesOverXtraUsageAndPriority) {
  using U = TMP4XtraUsageConversion;
  using P = TMP4XtraPriority;
  struct Case { U usage; bool atom; bool xtra; };
  for (const Case& c : {Case{U::mp4eucNone, true, false}, Case{U::mp4eucParse, true, false}, Case{U::mp4eucWrite, true, true},
                        Case{U::mp4eucParseAndWrite, true, true}, Case{U::mp4eucWriteJustXtra, false, true}}) {
    TMP4Tag tag;
    tag.XtraUsageConversion = c.usage;
    ASSERT_TRUE(tag.SetCommon(u"writer", u"com.apple.iTunes", u"W"));
    // The lookup spells name and mean in other case than the write did, so both must be matched
    // without regard to case.
    EXPECT_EQ(tag.FindAtomCommon(u"----", u"Writer", u"COM.apple.itunes") != nullptr, c.atom) << int(c.usage);
    EXPECT_EQ(tag.GetTextXtra(u"WM/Writer", false), c.xtra ? u"W" : u"") << int(c.usage);
  }
  // Which source wins on reading.
  for (P priority : {P::mp4epXtraHasPriority, P::mp4epCommonHasPriority}) {
    TMP4Tag tag;
    tag.XtraPriority = priority;
    // Both sources are filled directly, not through SetCommon, so that they can hold different
    // texts.
    tag.AddAtom(u"----")->SetAsCommonText(u"Mood", u"m", u"from atom");
    tag.SetTextXtra(u"WM/Mood", u"from xtra", false);
    EXPECT_EQ(tag.GetCommon(u"Mood", u"m"), priority == P::mp4epXtraHasPriority ? u"from xtra" : u"from atom");
    // With write-only conversion the Xtra entry is not consulted on reading, so the atom wins
    // under either priority.
    tag.XtraUsageConversion = U::mp4eucWrite;
    EXPECT_EQ(tag.GetCommon(u"Mood", u"m"), u"from atom");
  }
  // Ratings: written rounded, read truncated, so a read value written back stays.
  TMP4Tag tag;
  for (int stored = 0; stored <= 99; ++stored) {
    tag.SetIntegerXtra(u"WM/SharedUserRating", stored);
    std::u16string shown = tag.GetCommon(u"RATING", u"");
    ASSERT_TRUE(tag.SetCommon(u"RATING", u"", shown));
    int64_t back = -1;
    tag.GetIntegerXtra(u"WM/SharedUserRating", back);
    ASSERT_EQ(back, stored) << "shown " << std::string(shown.begin(), shown.end());
  }
  tag.SetIntegerXtra(u"WM/SharedUserRating", INT64_MAX / 2);
  // A stored value far out of range must read as 0, not as the result of an overflowed
  // multiplication.
  EXPECT_EQ(tag.GetCommon(u"RATING", u""), u"0");
  ASSERT_TRUE(tag.SetCommon(u"RATING", u"", u"255"));
  int64_t rating = 0;
  tag.GetIntegerXtra(u"WM/SharedUserRating", rating);
  EXPECT_EQ(rating, 99);
  // A GUID that is no GUID changes nothing.
  tag.SetCommon(u"WMContentID", u"", u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  size_t atoms = tag.Atoms.size(), xtras = tag.Xtras.size();
  EXPECT_FALSE(tag.SetCommon(u"WMContentID", u"", u"{nope}"));
  // An empty GUID is refused like a malformed one; it does not delete the entry.
  EXPECT_FALSE(tag.SetCommon(u"WMContentID", u"", u""));
  EXPECT_EQ(tag.Atoms.size(), atoms);
  EXPECT_EQ(tag.Xtras.size(), xtras);
  EXPECT_EQ(tag.GetCommon(u"WMContentID", u""), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  TGUID guid;
  ASSERT_TRUE(tag.GetGUIDXtra(u"WM/WMContentID", guid));
  EXPECT_EQ(guid.Bytes[0], 0x67);  // the first field little-endian on disk
  EXPECT_TRUE(TextToGUID(u"{01234567-89ab-cdef-0123-456789abcdef}", guid));

  // Copies.
  TMP4Tag copy;
  ASSERT_TRUE(copy.Assign(&tag));
  EXPECT_EQ(copy.Atoms.size(), tag.Atoms.size());
  EXPECT_EQ(copy.GetCommon(u"WMContentID", u""), tag.GetCommon(u"WMContentID", u""));
  TMP4Tag merged;
  merged.AddAtom(u"----")->SetAsCommonText(u"WMContentID", u"", u"old");
  merged.MergeTags(&tag, TMP4MergeMode::mp4mmReplace);
  // The old item must be replaced, not kept beside the merged one, or the count would be one
  // higher.
  EXPECT_EQ(merged.Atoms.size(), tag.Atoms.size());
}

std::vector<uint8_t> XtraBytes(const TMP4Tag& tag) {
  MemoryStream out;
  tag.CreateXtraAtomStream(out);
  return out.Bytes();
}

TEST(MP4Xtra, TerminatorsValidityAndIntegers) {
  TMP4Tag tag;
  TMP4Xtra* entry = tag.AddXtra(u"N");
  TMP4XtraProperty* with = entry->AddProperty();
  with->PropType = kXtraText, with->Data = {'a', 0, 0, 0};
  TMP4XtraProperty* without = entry->AddProperty();
  without->PropType = kXtraText, without->Data = {'b', 0};
  TMP4XtraProperty* one = entry->AddProperty();
  one->PropType = kXtraText, one->Data = {'c'};
  entry->AddProperty()->PropType = kXtraText;  // empty: not written
  entry->AddProperty()->Data = {1};            // type 0: not written
  tag.AddXtra(u"empty");
  EXPECT_EQ(with->GetAsText(), u"a");
  EXPECT_EQ(entry->GetAsText(true), u"a;b;;;1 bytes");  // a 1-byte text decodes to nothing
  EXPECT_EQ(entry->GetAsText(false), u"");
  // The entry takes 4 size + 4 name length + 1 name + 4 count + 10 + 10 + 7 = 40 (0x28) bytes, and
  // the atom header makes it 48 (0x30). The count is 3 because the empty and the untyped property
  // are left out. "b" gains its missing terminator, the odd single byte is written as it is, and
  // the entry without properties vanishes.
  std::vector<uint8_t> expect = {0, 0, 0, 0x30, 'X', 't', 'r', 'a', 0, 0, 0, 0x28, 0, 0, 0, 1, 'N', 0, 0, 0, 3,
                                 0, 0, 0, 10, 0, 8, 'a', 0, 0, 0,
                                 0, 0, 0, 10, 0, 8, 'b', 0, 0, 0,
                                 0, 0, 0, 7, 0, 8, 'c'};
  EXPECT_EQ(XtraBytes(tag), expect);

  TMP4Tag reread;
  // LoadXtra expects the content only, so the 8-byte atom header is skipped.
  ASSERT_TRUE(reread.LoadXtra(expect.data() + 8, expect.size() - 8));
  EXPECT_EQ(reread.GetTextXtra(u"n", true), u"a;b;");
  EXPECT_EQ(XtraBytes(reread), expect);

  struct Case { std::vector<uint8_t> data; bool ok; int64_t value; };
  // Unlike atom payloads these are little-endian: {0x34, 0x12} is 0x1234 = 4660. Eight 0xFF bytes
  // give -1, so the value is signed.
  for (const Case& c : std::vector<Case>{{{0x34, 0x12}, true, 4660}, {std::vector<uint8_t>(8, 0xFF), true, -1},
                                         {{1, 2, 3}, false, 0}, {{5}, true, 5}, {{}, false, 0}}) {
    TMP4XtraProperty p;
    p.PropType = kXtraInteger, p.Data = c.data;
    int64_t v = 99;
    EXPECT_EQ(p.GetAsInteger(v), c.ok);
    EXPECT_EQ(v, c.value);
  }
  entry->SetAsText(u"x;y;z", true);
  // Splitting at the semicolons replaces the five earlier properties; the integer setter below
  // then leaves the count and the second text alone.
  EXPECT_EQ(entry->Properties.size(), 3u);
  entry->SetAsInteger(7);
  EXPECT_EQ(entry->Properties.size(), 3u);
  EXPECT_EQ(entry->Properties[1]->GetAsText(), u"y");

  TMP4Tag none;
  none.AddXtra(u"nothing valid");
  EXPECT_TRUE(XtraBytes(none).empty());
  EXPECT_EQ(none.XtraCount(u"nothing valid", false), 1u);
  EXPECT_EQ(none.XtraCount(u"nothing valid", true), 0u);
  EXPECT_EQ(none.XtraCount(u"NOTHING VALID", false), 0u);  // exact, unlike FindAtomXtra
  EXPECT_NE(none.FindAtomXtra(u"NOTHING VALID"), nullptr);
}

TEST(MP4Xtra, FileTimesInTwoZones) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned; afterwards that pointer is
  // only tested for null.
  std::string old = saved ? saved : "";
  for (const char* zone : {"UTC", "Europe/Berlin"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    TMP4XtraProperty p;
    p.PropType = kXtraFileTime, p.Data.assign(8, 0);
    datetime::TDateTime t = 0;
    p.GetAsDateTime(t);
    // Both zones lie at or east of UTC in 1601; a zone to the west would show 1600 here.
    EXPECT_EQ(datetime::Decode(t).year, 1601) << zone;
    EXPECT_EQ(t, datetime::FromUnixLocal(-11644473600)) << zone;  // 1601-01-01 00:00 UTC in local time
    auto when = *datetime::EncodeDateTime(2024, 7, 14, 13, 45, 30, 250);
    p.SetAsDateTime(when);
    datetime::TDateTime back = 0;
    p.GetAsDateTime(back);
    // TDateTime counts days, so the tolerance is half a millisecond. The July date also brings
    // Berlin's summer time into the round trip.
    EXPECT_NEAR(back, when, 0.5 / 86400000.0) << zone;
    EXPECT_EQ(p.GetAsText(), u"2024-07-14 13:45:30") << zone;
  }
  if (saved) ::setenv("TZ", old.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace vocamo::mp4
