// The ID3v2 model: frame lists, identifiers, text readers and copies.
#include <gtest/gtest.h>

#include "vocamo/id3v2.h"

namespace vocamo::id3 {
namespace {

// Lets tests write byte lists as plain ints. Going through the iterators converts each value,
// where a direct braced list of bytes would reject ints that are not constants.
std::vector<uint8_t> B(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

TEST(ID3v2Model, AddFrameDispatchesChapterClasses) {
  TID3v2Tag tag;
  auto* chap = dynamic_cast<TID3v2FrameCHAP*>(tag.Frame(tag.AddFrame(u"CHAP")));
  ASSERT_NE(chap, nullptr);
  EXPECT_EQ(chap->SubFrames.Root, &tag);
  EXPECT_NE(dynamic_cast<TID3v2FrameCTOC*>(tag.Frame(tag.AddFrame(u"CTOC"))), nullptr);
  // A three-character identifier gets a zero fourth byte. It must not be taken for CHAP, so the
  // frame is of a class without sub-frames.
  TID3v2Frame* cha = tag.Frame(tag.AddFrame(u"CHA"));
  EXPECT_EQ(dynamic_cast<TID3v2FrameWithSubFrames*>(cha), nullptr);
  EXPECT_EQ(cha->ID, (TFrameID{0x43, 0x48, 0x41, 0x00}));
}

TEST(ID3v2Model, ListOperations) {
  TID3v2Tag tag;
  tag.AddFrame(u"TIT2");
  tag.AddFrame(u"TXXX");
  tag.AddFrame(u"TXXX");
  EXPECT_FALSE(tag.DeleteFrame(-1));
  // The count itself is the first index past the end; like -1 it is refused without changing the
  // list.
  EXPECT_FALSE(tag.DeleteFrame(int(tag.FrameCount())));
  EXPECT_EQ(tag.FrameCount(), 3);
  // The result is the index of the first match, not a yes or no: TXXX is at 1 and 2, so 1 comes
  // back.
  EXPECT_EQ(tag.FrameExists(u"TXXX"), 1);
  EXPECT_EQ(tag.FrameTypeCount(u"TXXX"), 2);
  // Deleting by name removes the first match only. The pointer to the second TXXX stays valid
  // while its index moves from 2 to 1.
  TID3v2Frame* second = tag.Frame(2);
  EXPECT_TRUE(tag.DeleteFrame(u"TXXX"));
  EXPECT_EQ(tag.FrameCount(), 2);
  EXPECT_EQ(tag.Frame(1), second);
  EXPECT_EQ(second->Index(), 1);
  EXPECT_FALSE(tag.DeleteFrame(u"WXXX"));

  TID3v2Tag pics;
  pics.AddFrame(u"APIC");
  pics.AddFrame(u"TIT2");
  pics.AddFrame(u"APIC");
  EXPECT_EQ(pics.CoverArtCount(), 2);
  pics.DeleteAllCoverArts();
  ASSERT_EQ(pics.FrameCount(), 1);
  EXPECT_TRUE(IsSameFrameID(pics.Frame(0)->ID, u"TIT2"));
}

TEST(ID3v2Model, IdentifierRoutines) {
  // Short identifiers are filled with zero bytes, and turning them back into text drops the zeros.
  // Comparison covers the fourth byte too, so "PICT" is not "PIC".
  EXPECT_EQ(FourCharsToFrameID(u"TI"), (TFrameID{0x54, 0x49, 0, 0}));
  EXPECT_EQ(FrameIDToString(StringToFrameID(u"PIC")), u"PIC");
  EXPECT_TRUE(IsSameFrameID(StringToFrameID(u"PIC"), u"PIC"));
  EXPECT_FALSE(IsSameFrameID(StringToFrameID(u"PICT"), u"PIC"));
  EXPECT_TRUE(ValidFrameID(StringToFrameID(u"TIT2")));
  EXPECT_FALSE(ValidFrameID(StringToFrameID(u"TIT")));
  EXPECT_FALSE(ValidFrameID(StringToFrameID(u"tit2")));
  EXPECT_TRUE(ValidFrameIDv22(StringToFrameID(u"TT2")));
  // Languages are filled with spaces instead of zeros, and a zero byte inside a code is skipped
  // when it is turned into text.
  EXPECT_EQ(StringToLanguageID(u"en"), (TLanguageID{'e', 'n', ' '}));
  EXPECT_EQ(LanguageIDToString(TLanguageID{0x65, 0x00, 0x67}), u"eg");
}

TEST(ID3v2Model, FrameKindRuleOrder) {
  // Special identifiers have to be tested before the first-letter rules: TXXX, TIPL and TMCL would
  // otherwise count as plain text because of their T, and WXXX as a plain URL because of its W.
  // Unknown identifiers such as ZZZZ fall back to binary.
  struct Row { const char16_t* id; TID3v2FrameKind kind; } rows[] = {
      {u"PRIV", fkPrivate}, {u"PCNT", fkPlayCounter}, {u"SEBR", fkBinary}, {u"APIC", fkBinary},
      {u"WXXX", fkUserDefinedURL}, {u"WOAR", fkURL}, {u"TIPL", fkList}, {u"TMCL", fkList},
      {u"COMM", fkContent}, {u"USLT", fkContent}, {u"CHAP", fkCHAP}, {u"CTOC", fkCTOC},
      {u"TXXX", fkUserDefinedText}, {u"TIT2", fkText}, {u"ZZZZ", fkBinary}};
  for (const auto& r : rows) EXPECT_EQ(GetID3v2FrameKind(StringToFrameID(r.id)), r.kind) << std::u16string(r.id).size();
}

TEST(ID3v2Model, ReadID3v2StringTable) {
  struct Row {
    std::vector<uint8_t> bytes;
    uint8_t encoding;
    std::u16string text;
    bool terminator;
    // The position after the read, with the terminator consumed. In the third row that is 2 bytes
    // of BOM, 2 of text and 2 of terminator, so 6, and the trailing 0x42 is left for the next
    // read.
    int64_t after;
  } rows[] = {
      {B({0x41, 0x42, 0x00, 0x43}), 0, u"AB", true, 3},
      {B({0x41, 0xE9}), 0, u"A\u00e9", false, 2},
      {B({0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00, 0x42}), 1, u"A", true, 6},
      {B({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x00}), 1, u"A", true, 6},
      {B({0xFF, 0xFE, 0x41, 0x00}), 1, u"A", false, 4},
      {B({0x00, 0x41, 0x00, 0x00}), 2, u"A", true, 4},
      {B({0x00, 0x41}), 2, u"A", false, 2},
      {B({0xC3, 0xA9, 0x00}), 3, u"\u00e9", true, 3},
      {B({0xC3, 0xA9}), 3, u"\u00e9", false, 2},
  };
  for (const auto& r : rows) {
    MemoryStream s(r.bytes);
    // Starts as little-endian for every row. The rows with encoding 2 still expect big-endian
    // text, so that encoding does not depend on the flag.
    bool bigEndian = false, found = false;
    std::u16string text;
    ReadID3v2String(s, r.encoding, bigEndian, text, found);
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(found, r.terminator);
    EXPECT_EQ(s.Position(), r.after);
  }
}

TEST(ID3v2Model, ByteOrderCarriesToLaterValues) {
  MemoryStream s(B({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00}));
  // The flag is both input and output. The first value's BOM sets it, and the second value, which
  // has no BOM, relies on it: read as little-endian, 00 42 would become U+4200 instead of "B".
  bool bigEndian = false, found = false;
  std::u16string a, b;
  ReadID3v2String(s, 1, bigEndian, a, found);
  ReadID3v2String(s, 1, bigEndian, b, found);
  EXPECT_EQ(a, u"A");
  EXPECT_EQ(b, u"B");
  // Without a BOM the caller's order is used.
  MemoryStream le(B({0x41, 0x00, 0x00, 0x00}));
  bigEndian = false;
  ReadID3v2String(le, 1, bigEndian, a, found);
  EXPECT_EQ(a, u"A");
}

// A text frame of 65,536 empty values (the find of a fuzz run): reading every value takes a
// number of bytes from the body in proportion to its size, not to its size times the values.
TEST(ID3v2Model, ManyValuesAreReadInLinearWork) {
  // Adds up the bytes actually delivered, which gives a measure of work that does not depend on
  // the speed of the machine.
  class CountingStream : public MemoryStream {
   public:
    using MemoryStream::MemoryStream;
    size_t Read(void* b, size_t n) override {
      size_t got = MemoryStream::Read(b, n);
      bytesRead += got;
      return got;
    }
    size_t bytesRead = 0;
  };
  for (size_t values : {size_t{1} << 12, size_t{1} << 16}) {
    std::vector<uint8_t> body(values, 0);
    body.push_back('x');
    CountingStream s(body);
    size_t read = 0;
    // `found` starts as true so that the loop runs at least once. It ends at the last value, the
    // "x", which has no terminator.
    bool bigEndian = false, found = true;
    std::u16string text, last;
    while (found) {
      ReadID3v2String(s, 0, bigEndian, text, found);
      if (!text.empty()) last = text;
      ++read;
    }
    // Every zero byte ends one empty value and the "x" adds one more, so 4096 zeros give 4097
    // reads.
    EXPECT_EQ(read, values + 1);
    EXPECT_EQ(last, u"x");
    // For 65536 values the limit is about 2.6 million bytes. Reading the rest of the body again
    // for each value would take over 2 billion.
    EXPECT_LE(s.bytesRead, 40 * body.size()) << values;
  }
  TID3v2Tag tag;
  std::vector<uint8_t> frame = {0};
  frame.resize(65536, 0);
  frame.push_back('t');
  tag.AddFrameEx(u"TIT2")->Stream.Bytes() = frame;
  EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"t");  // the empty values trimmed away with the line breaks
}

TEST(ID3v2Model, EncodingByteAboveThreeStaysText) {
  MemoryStream s(B({0x41, 0x42}));
  // 0x41 is not a valid encoding number, so it is taken as the first character: the result is 0
  // and the position goes back, keeping the "A" in the text. A valid byte is consumed, as the
  // second stream shows.
  EXPECT_EQ(ReadTextEncodingByte(s), 0);
  EXPECT_EQ(s.Position(), 0);
  MemoryStream one(B({0x01}));
  EXPECT_EQ(ReadTextEncodingByte(one), 1);
  EXPECT_EQ(one.Position(), 1);
}

TEST(ID3v2Model, ParseYYYYMMDDFallbacks) {
  // Each part falls back on its own and raises the error flag: year 0 becomes 2000, month 13
  // becomes 1 while day 4 is kept, and 30 February becomes 1 February. Missing parts count as 1,
  // also with the flag set.
  struct Row { const char16_t* text; int y, m, d; bool error; } rows[] = {
      {u"20230704", 2023, 7, 4, false}, {u"00000704", 2000, 7, 4, true},
      {u"20231304", 2023, 1, 4, true},  {u"20230230", 2023, 2, 1, true},
      {u"2024", 2024, 1, 1, true},      {u"20240229", 2024, 2, 29, false}};
  for (const auto& r : rows) {
    bool error = false;
    TDateTime v = ParseYYYYMMDD(r.text, error);
    EXPECT_EQ(v, *datetime::EncodeDate(r.y, r.m, r.d));
    EXPECT_EQ(error, r.error);
  }
}

TEST(ID3v2Model, CTOCChildList) {
  TID3v2Tag tag;
  auto* toc = dynamic_cast<TID3v2FrameCTOC*>(tag.Frame(tag.AddFrame(u"CTOC")));
  toc->AddChapter(u"a");
  toc->AddChapter(u"b");
  toc->AddChapter(u"b");
  toc->AddChapter(u"c");
  // Removes every match, so both "b" entries go in one call. The comparison is case-sensitive,
  // which is why "B" finds nothing.
  EXPECT_TRUE(toc->DeleteChapter(u"b"));
  EXPECT_EQ(toc->ChildElementIDs, (std::vector<std::u16string>{u"a", u"c"}));
  EXPECT_FALSE(toc->DeleteChapter(u"B"));
  toc->SetFlagBits(true, false);
  EXPECT_TRUE(toc->TopLevelBit());
  EXPECT_FALSE(toc->OrderedBit());
  // Top level is bit value 2; the ordered bit, with value 1, stays clear.
  EXPECT_EQ(toc->CTOCFlags, 2);
}

TEST(ID3v2Model, AssignCopiesEverything) {
  TID3v2Tag source;
  source.MajorVersion = 4;
  source.PaddingToWrite = 77;
  source.TrimText = false;
  source.APICTextEncodingToWrite = ateANSI;
  source.SetUnicodeText(u"TIT2", u"Title");
  auto* chap = dynamic_cast<TID3v2FrameCHAP*>(source.Frame(source.AddFrame(u"CHAP")));
  chap->ElementID = u"ch1";
  chap->StartTime = 1000;
  chap->EndTime = 2000;
  chap->StartOffset = 5;
  chap->EndOffset = 6;
  chap->SubFrames.SetUnicodeText(u"TIT2", u"Chapter");
  // Writes the chapter's fields and sub-frames into the frame's body, so the source is complete
  // before it is copied.
  chap->SetData();

  TID3v2Tag copy;
  copy.Assign(source);
  EXPECT_EQ(copy.MajorVersion, 4);
  EXPECT_EQ(copy.PaddingToWrite, 77u);
  EXPECT_FALSE(copy.TrimText);
  EXPECT_EQ(copy.APICTextEncodingToWrite, ateANSI);
  ASSERT_EQ(copy.FrameCount(), 2);
  auto* copied = dynamic_cast<TID3v2FrameCHAP*>(copy.Frame(1));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->ElementID, u"ch1");
  EXPECT_EQ(copied->StartTime, 1000u);
  EXPECT_EQ(copied->EndOffset, 6u);
  EXPECT_EQ(copied->SubFrames.GetUnicodeText(u"TIT2"), u"Chapter");
  // The copied sub-frames must point to the new tag. Still pointing to `source`, they would dangle
  // once it is gone.
  EXPECT_EQ(copied->SubFrames.Root, &copy);
  // Bodies are independent of the source.
  source.SetUnicodeText(u"TIT2", u"Changed");
  EXPECT_EQ(copy.GetUnicodeText(u"TIT2"), u"Title");

  TID3v2Frame frame(nullptr);
  EXPECT_TRUE(frame.Assign(source.Frame(0)));
  EXPECT_FALSE(frame.Assign(nullptr));
}

TEST(ID3v2Model, OptionsComeFromTheDefaults) {
  TID3v2Tag standard;
  EXPECT_TRUE(standard.TrimText && standard.ParseCoverArts && standard.AutoRemoveUnsynchronisation);
  EXPECT_EQ(standard.MPEGSearchLength, 4096);
  EXPECT_EQ(standard.APICTextEncodingToWrite, ateUnicode);
  TID3v2Defaults saved = ID3v2Defaults;
  ID3v2Defaults.TrimText = false;
  ID3v2Defaults.APICTextEncodingToWrite = ateUTF8;
  TID3v2Tag changed;
  // A tag takes the defaults when it is constructed. Restoring them here, before the checks, keeps
  // other tests unaffected and shows that `changed` holds its own values.
  ID3v2Defaults = saved;
  EXPECT_FALSE(changed.TrimText);
  EXPECT_EQ(changed.APICTextEncodingToWrite, ateUTF8);
}

TEST(ID3v2Model, ClearKeepsOptionsButResetsPadding) {
  TID3v2Tag tag;
  tag.TrimText = false;
  tag.PaddingToWrite = 10;
  tag.MajorVersion = 4;
  tag.AddFrame(u"TIT2");
  // Padding and version return to 4096 and 3, while a reading option such as TrimText survives.
  tag.Clear();
  EXPECT_FALSE(tag.TrimText);
  EXPECT_EQ(tag.PaddingToWrite, 4096u);
  EXPECT_EQ(tag.MajorVersion, 3);
  EXPECT_EQ(tag.FrameCount(), 0);
}

TEST(ID3v2Model, SizeRoutines) {
  const uint8_t header[10] = {'I', 'D', '3', 4, 0, 0, 0, 0, 2, 1};
  // Sync-safe bytes carry 7 bits each: 2 * 128 + 1 = 257, plus the 10-byte header makes 267.
  EXPECT_EQ(GetID3v2SizeFromMemory(header), 267u);
  const uint8_t none[10] = {'I', 'D', '2', 4, 0, 0, 0, 0, 2, 1};
  EXPECT_EQ(GetID3v2SizeFromMemory(none), 0u);
  EXPECT_EQ(GetID3v2SizeFromMemory(nullptr), 0u);
  struct Row { std::vector<uint8_t> bytes; uint32_t size; } rows[] = {
      {B({'x', 'I', 'D', '3', 4, 0, 0, 0, 0, 2, 1}), 267}, {B({'x', 'A', 'B', 'C', 4, 0, 0, 0, 0, 2, 1}), 0},
      {B({'x', 'I', 'D', '3', 4, 0, 0}), 0}};
  for (const auto& r : rows) {
    MemoryStream s(r.bytes);
    // Starting at 1 shows that the header is read from the current position. That position must be
    // restored, whether a tag is found, is absent or is cut short.
    s.Seek(1, SeekOrigin::Begin);
    EXPECT_EQ(GetID3v2SizeAtPosition(s), r.size);
    EXPECT_EQ(s.Position(), 1);
  }
  EXPECT_EQ(EncodeSynchsafeInt(257), 0x0201u);
  EXPECT_EQ(DecodeSynchsafeInt(0x0201), 257u);
  EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
  EXPECT_EQ(SwapBytes32(0x12345678), 0x78563412u);
  // The low half comes first in the arguments.
  EXPECT_EQ(MakeInt64(1, 2), (int64_t(2) << 32) | 1);
  EXPECT_EQ(Int64Hi(MakeInt64(1, 2)), 2u);
  EXPECT_EQ(Int64Lo(MakeInt64(1, 2)), 1u);
}

}  // namespace
}  // namespace vocamo::id3
