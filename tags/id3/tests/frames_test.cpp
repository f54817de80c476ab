// Accessors of user-defined, rating, list, identifier, picture, object and binary frames.
#include <gtest/gtest.h>

#include <clocale>

#include "id3_bytes.h"
#include "test_support.h"
#include "vocamo/id3v2.h"

namespace vocamo::id3 {
namespace {

using namespace id3test;

// Puts hand-written bytes into frames and checks what the typed accessors read from them, then
// goes the other way and checks the exact bytes the setters write. WithBody() adds a frame and
// replaces its body without going through a setter, which allows unusual or damaged content; the
// index it returns is what the accessors take. Frames accumulate in one tag within a test, so
// later lookups by ID or owner depend on what earlier lines added.
int WithBody(TID3v2Tag& tag, const char16_t* id, const Bytes& body) {
  int i = tag.AddFrame(id);
  tag.Frame(i)->Body() = body;
  return i;
}

TEST(UserFrames, UserDefinedText) {
  TID3v2Tag tag;
  std::u16string description;
  // Encoding byte 3 is UTF-8, then come the description and two values, with zero bytes between
  // them. The plain getter joins the values with a line break, and the Multiple variant returns
  // them as a list.
  int a = WithBody(tag, u"TXXX", B({3, 'a', 0, 'x', 0, 'y', 0}));
  EXPECT_EQ(tag.GetUnicodeUserDefinedTextInformation(a, description), u"x\r\ny");
  EXPECT_EQ(description, u"a");
  TStrings lines;
  EXPECT_TRUE(tag.GetUnicodeUserDefinedTextInformationMultiple(a, description, lines));
  EXPECT_EQ(lines, (TStrings{u"x", u"y"}));
  int b = WithBody(tag, u"TXXX", B({0, 'a', 0, 'v'}));
  EXPECT_EQ(tag.GetUnicodeUserDefinedTextInformation(b, description), u"v");
  // Spaces around the value are trimmed on reading, but the leading space of the description is
  // kept.
  int c = WithBody(tag, u"TXXX", B({0, ' ', 'd', 0, ' ', 'v', ' '}));
  EXPECT_EQ(tag.GetUnicodeUserDefinedTextInformation(c, description), u"v");
  EXPECT_EQ(description, u" d");
  // By description: case folded when searching, the caller's case written.
  TID3v2Tag t;
  t.SetUnicodeTXXX(t.AddFrame(u"TXXX"), u"NOTES", u"old");
  EXPECT_TRUE(t.SetUnicodeTXXXByDescription(u"notes", u"new"));
  EXPECT_EQ(t.FrameCount(), 1);
  std::u16string value;
  EXPECT_EQ(t.FindTXXXByDescription(u"Notes", value), 0);
  EXPECT_EQ(value, u"new");
  // FindCustomFrame compares the case exactly, unlike the lookup by description. That is why the
  // old spelling is gone and the one from the last write is found.
  EXPECT_EQ(t.FindCustomFrame(u"TXXX", u"NOTES"), -1);
  EXPECT_EQ(t.FindCustomFrame(u"TXXX", u"notes"), 0);
  // The plain setter writes single-byte text with encoding 0. The euro sign has no Latin-1 code
  // and becomes a question mark; no terminator follows the value.
  t.SetUserDefinedTextInformation(0, u"d", u"\u20ACv");
  EXPECT_EQ(t.Frame(0)->Body(), B({0, 'd', 0, '?', 'v'}));
  // UTF-8 setters write UTF-16 with marks below v2.4, UTF-8 in v2.4.
  t.SetUTF8UserDefinedTextInformation(0, u"d", u"é");
  EXPECT_EQ(t.Frame(0)->Body(), B({1, 0xFF, 0xFE, 'd', 0, 0, 0, 0xFF, 0xFE, 0xE9, 0, 0, 0}));
  t.MajorVersion = 4;
  t.SetUTF8UserDefinedTextInformation(0, u"d", u"é");
  EXPECT_EQ(t.Frame(0)->Body(), B({3, 'd', 0, 0xC3, 0xA9, 0}));
}

TEST(UserFrames, PopularimeterListAndIdentifier) {
  TID3v2Tag tag;
  std::u16string email;
  uint8_t rating = 0;
  uint32_t counter = 0;
  int p = tag.AddFrame(u"POPM");
  // A counter of 0 is left out of the body, and the getter reads its absence as 0.
  tag.SetPopularimeter(p, u"a@b", 200, 0);
  EXPECT_EQ(tag.Frame(p)->Body(), B({'a', '@', 'b', 0, 200}));
  EXPECT_TRUE(tag.GetPopularimeter(p, email, rating, counter));
  EXPECT_EQ(counter, 0u);
  // The counter here is five bytes long, 01 00 00 00 02, or 4294967298. The result has 32 bits, so
  // the low part, 2, remains.
  tag.Frame(p)->Body() = B({'a', 0, 5, 1, 0, 0, 0, 2});
  EXPECT_TRUE(tag.GetPopularimeter(p, email, rating, counter));
  EXPECT_EQ(counter, 2u);
  EXPECT_EQ(tag.FindPopularimeter(u"a", rating, counter), p);
  EXPECT_EQ(rating, 5);

  // The byte order mark stands before the first string alone, and the strings after it are read in
  // the same order. They are then taken in pairs as name and value.
  int l = WithBody(tag, u"TIPL", B({1, 0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0, 0, 0, 'c', 0, 0, 0, 'd', 0, 0, 0}));
  EXPECT_EQ(tag.GetUnicodeListFrameText(l), u"a=b\r\nc=d");
  // An entry without an equals sign becomes a pair of two empty strings, which reads back as "=".
  // The entry keeps its place, so the pairs after it stay aligned.
  tag.SetUnicodeListFrame(l, TStrings{u"noequals", u"x=y"});
  EXPECT_EQ(tag.Frame(l)->Body(), B({1, 0xFF, 0xFE, 0, 0, 0, 0, 'x', 0, 0, 0, 'y', 0, 0, 0}));
  TStrings list;
  EXPECT_TRUE(tag.GetUnicodeListFrame(u"TIPL", list));
  EXPECT_EQ(list, (TStrings{u"=", u"x=y"}));

  // The identifier is binary and may contain zeros; the text getter drops the one between A and B.
  // The owner lookup further down ignores case.
  int u = WithBody(tag, u"UFID", B({'o', 'w', 'n', 0, 'A', 0, 'B'}));
  std::u16string owner;
  EXPECT_EQ(tag.GetUFID(u, owner), u"AB");
  EXPECT_EQ(owner, u"own");
  std::u16string identifier;
  EXPECT_EQ(tag.FindUFIDByOwnerIdentifier(u"OWN", identifier), u);
  EXPECT_TRUE(tag.SetUFIDByOwnerIdentifier(u"OWN", u"z"));
  EXPECT_EQ(tag.GetUFID(u, owner), u"z");

  // Chapters are found by their parsed element IDs, also in a copy.
  auto* chapter = static_cast<TID3v2FrameCHAP*>(tag.Frame(tag.AddFrame(u"CHAP")));
  chapter->ElementID = u"ch1";
  TID3v2Tag copy;
  copy.Assign(tag);
  EXPECT_EQ(copy.FindChapterElementID(u"ch1"), int(tag.FrameCount()) - 1);
  EXPECT_EQ(copy.FindChapterElementID(u"ch2"), -1);
}

TEST(BinaryFrames, PictureBodies) {
  // Each row pairs an encoding with a tag version and gives the bytes expected for it. The body is
  // the encoding byte, the MIME type with its zero, the picture type, the description and then the
  // picture. The MIME type stays single-byte even when the description is UTF-16.
  struct Row { TAPICTextEncoding encoding; int major; Bytes start; Bytes description; } rows[] = {
      {ateUnicode, 3, B({1}), B({0xFF, 0xFE, 'a', 0, 0, 0})},
      {ateUTF8, 4, B({3}), B({'a', 0})},
      {ateANSI, 3, B({0}), B({'a', 0})},
  };
  for (const auto& r : rows) {
    TID3v2Tag tag;
    tag.MajorVersion = uint8_t(r.major);
    tag.APICTextEncodingToWrite = r.encoding;
    MemoryStream picture(B({0xAA, 0xBB}));
    ASSERT_TRUE(tag.SetUnicodeCoverPictureFromStream(u"APIC", u"a", picture, u"image/jpeg", 3));
    EXPECT_EQ(tag.Frame(0)->Body(), r.start + Str("image/jpeg") + B({0, 3}) + r.description + B({0xAA, 0xBB}));
    std::u16string mime, description;
    int type = 0;
    std::vector<uint8_t> data;
    EXPECT_TRUE(tag.GetUnicodeCoverPictureInfo(u"APIC", mime, description, type, &data));
    EXPECT_EQ(mime, u"image/jpeg");
    EXPECT_EQ(description, u"a");
    EXPECT_EQ(type, 3);
    EXPECT_EQ(data, B({0xAA, 0xBB}));
    const uint8_t *bytes = nullptr, *mimePointer = nullptr, *descriptionPointer = nullptr;
    int64_t size = 0;
    int encoding = -1;
    EXPECT_TRUE(tag.GetCoverPictureInfoPointer(0, bytes, size, mimePointer, descriptionPointer, encoding, type));
    EXPECT_EQ(size, 2);
    EXPECT_EQ(bytes[0], 0xAA);
    // For the UTF-16 row this means that the description pointer is past the byte order mark.
    EXPECT_EQ(descriptionPointer[0], 'a');
    EXPECT_EQ(encoding, r.start[0]);
  }
  TID3v2Tag tag;
  WithBody(tag, u"TIT2", B({0, 'x'}));
  WithBody(tag, u"APIC", B({0, 'a', 0, 3, 'd', 0}));
  WithBody(tag, u"COMM", B({0}));
  WithBody(tag, u"APIC", B({0}));
  // The argument counts pictures and the result counts frames: picture 1 is the second APIC, which
  // is frame 3 behind a title and a comment. Its one-byte body still counts.
  EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(1), 3);
  EXPECT_EQ(tag.GetFrameIndexOfCoverArtIndex(2), -1);
  std::u16string mime, description;
  int type = 0;
  // Starts non-empty to show that a picture without image bytes clears the caller's vector instead
  // of leaving old data in it.
  std::vector<uint8_t> data{1};
  EXPECT_TRUE(tag.GetUnicodeCoverPictureInfo(1, mime, description, type, &data));
  EXPECT_TRUE(data.empty());
  test::TempDir dir;
  // The file has to be opened before the frame is changed, otherwise a failed call would destroy
  // the existing picture.
  EXPECT_FALSE(tag.SetUnicodeCoverPictureFromFile(1, u"x", dir / "missing.jpg", u"image/jpeg", 3));
  EXPECT_EQ(tag.Frame(1)->Body(), B({0, 'a', 0, 3, 'd', 0}));
}

TEST(BinaryFrames, ObjectsOwnershipTermsAndPrivateDocuments) {
  TID3v2Tag tag;
  ASSERT_TRUE(tag.SetGEOB(u"GEOB", u"text/plain", u"f.txt", u"d", B({9})));
  EXPECT_EQ(tag.Frame(0)->Body(), B({1}) + Str("text/plain") + B({0, 0xFF, 0xFE, 'f', 0, '.', 0, 't', 0, 'x', 0, 't',
                                                                  0, 0, 0, 0xFF, 0xFE, 'd', 0, 0, 0, 9}));
  std::u16string mime, file, description;
  EXPECT_EQ(tag.GetGEOB(u"GEOB", mime, file, description), B({9}));
  EXPECT_EQ(file, u"f.txt");
  EXPECT_EQ(description, u"d");

  auto date = datetime::EncodeDate(2023, 7, 4);
  ASSERT_TRUE(tag.SetOWNE(u"OWNE", u"EUR1", *date, u"Shop"));
  // The price is single-byte text and the date is eight digits, year first, without a terminator.
  // The seller is UTF-16 and runs to the end of the frame. A date of seven digits is refused
  // below.
  EXPECT_EQ(tag.Frame(1)->Body(), B({1}) + Str("EUR1") + B({0}) + Str("20230704") + B({0xFF, 0xFE, 'S', 0, 'h', 0, 'o', 0, 'p', 0}));
  std::u16string price, seller;
  TDateTime back = 0;
  EXPECT_TRUE(tag.GetOWNE(u"OWNE", price, back, seller));
  EXPECT_EQ(back, *date);
  EXPECT_EQ(seller, u"Shop");
  EXPECT_FALSE(tag.SetOWNE(1, u"1", std::u16string_view(u"2023074"), u"x"));

  ASSERT_TRUE(tag.SetUSER(u"USER", StringToLanguageID(u"eng"), u"ok"));
  EXPECT_EQ(tag.Frame(2)->Body(), B({1, 'e', 'n', 'g', 0xFF, 0xFE, 'o', 0, 'k', 0}));
  TLanguageID language;
  EXPECT_EQ(tag.GetUSER(u"USER", language), u"ok");

  int x = tag.AddFrame(u"PRIV");
  EXPECT_TRUE(tag.SetXMP(x, u"<x/>"));
  EXPECT_TRUE(tag.Frame(x)->IsXMP());
  EXPECT_EQ(tag.GetXMP(x), u"<x/>");
  // Reuses the existing PRIV frame found by its ID, so the XMP text is replaced and frame x
  // changes its kind.
  EXPECT_TRUE(tag.SetiXML(u"PRIV", u"<é/>"));
  EXPECT_TRUE(tag.Frame(x)->IsiXML());
  EXPECT_EQ(tag.GetiXML(x), u"<é/>");
  EXPECT_FALSE(tag.SetiXML(u"ZZZZ", u"x"));
  uint32_t title = 0, text = 0;
  // A read with an unknown ID must fail without adding a frame, so the count is taken first.
  int64_t before = tag.FrameCount();
  EXPECT_FALSE(tag.GetAlbumColors(u"ZZZZ", title, text));
  EXPECT_EQ(tag.FrameCount(), before);
  tag.SetAlbumColors(u"COLR", 0x11223344, 5);
  EXPECT_TRUE(tag.GetAlbumColors(u"COLR", title, text));
  EXPECT_EQ(title, 0x11223344u);
  // The length 258 is 0x0102 and needs both bytes; a value cut to one byte would come back as 2.
  tag.SetAENC(u"AENC", u"me", 1, 258, B({7}));
  std::u16string owner;
  uint16_t start = 0, length = 0;
  EXPECT_EQ(tag.GetAENC(u"AENC", owner, start, length), B({7}));
  EXPECT_EQ(length, 258);
}

TEST(BinaryFrames, SampleFramesAndValidity) {
  TID3v2Tag tag;
  int s = tag.AddFrame(u"SEBR");
  ASSERT_TRUE(tag.SetSEBR(s, std::u16string_view(u"~128.5")));
  // The number is stored as a little-endian 80-bit float: exponent 0x4006 is 7 above the bias and
  // the mantissa is 0x8080 followed by zeros, which makes 128.5. The text follows these ten bytes.
  EXPECT_EQ(Bytes(tag.Frame(s)->Body().begin(), tag.Frame(s)->Body().begin() + 10),
            B({0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x06, 0x40}));
  // A German locale uses a comma as the decimal sign, so reading the text must not depend on the
  // locale. If it is not installed the call returns null, the checks run in the current locale and
  // nothing needs resetting.
  const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_DOUBLE_EQ(tag.GetSEBR(s), 128.5);
  // With the float part all zeros the getter has to take the number from the text behind it.
  tag.Frame(s)->Body() = B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + Str("~64.25");
  EXPECT_DOUBLE_EQ(tag.GetSEBR(s), 64.25);
  if (old) std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(tag.GetSEBRString(s), u"~64.25");
  tag.SetSEBR(s, std::u16string_view(u"128"));
  EXPECT_EQ(tag.GetSEBR(s), 0);

  int c = tag.AddFrame(u"SESC");
  ASSERT_TRUE(tag.SetSampleCache(c, {1, 2, 3}, 1));
  EXPECT_TRUE(tag.Frame(c)->Compressed);
  uint8_t version = 0;
  int channels = 0;
  // Reading undoes the compression in the frame itself, which clears the Compressed flag. A body
  // without the header, as set further down, counts as version 1 with 2 channels.
  EXPECT_EQ(tag.GetSampleCache(c, false, version, channels), (TID3v2SampleCache{1, 2, 3}));
  EXPECT_EQ(version, 2);
  EXPECT_EQ(channels, 1);
  EXPECT_FALSE(tag.Frame(c)->Compressed);
  tag.Frame(c)->Body() = B({4, 5});
  EXPECT_EQ(tag.GetSampleCache(c, false, version, channels), (TID3v2SampleCache{4, 5}));
  EXPECT_EQ(version, 1);
  EXPECT_EQ(channels, 2);

  int f = tag.AddFrame(u"SEFC");
  // Five billion is above the 32-bit limit of 4294967295, so the decimal text must be parsed as a
  // 64-bit number. An encoding byte of 2 makes the getter return -1.
  tag.SetSEFC(f, 5000000000);
  EXPECT_EQ(tag.Frame(f)->Body(), B({0}) + Str("5000000000"));
  EXPECT_EQ(tag.GetSEFC(f), 5000000000);
  tag.Frame(f)->Body()[0] = 2;
  EXPECT_EQ(tag.GetSEFC(f), -1);

  int t = WithBody(tag, u"TIT2", B({5, 'x'}));
  EXPECT_TRUE(Contains(tag.CheckValidFrame(t), id3v2feInvalidTextEncoding));
  int e = tag.AddFrame(u"TALB");
  EXPECT_TRUE(Contains(tag.CheckValidFrame(e), id3v2feNoContent));
  // The defined flag bits depend on the version: 0x0010 is undefined in v2.3, while 0x0080 marks
  // compression there and is undefined in v2.4.
  tag.Frame(e)->Flags = 0x0010;
  EXPECT_TRUE(Contains(tag.CheckValidFrame(e), id3v2feInvalidFlags));
  tag.MajorVersion = 4;
  tag.Frame(e)->Flags = 0x0080;
  EXPECT_TRUE(Contains(tag.CheckValidFrame(e), id3v2feInvalidFlags));
  // An index past the end gives an empty set of errors.
  EXPECT_EQ(tag.CheckValidFrame(99), 0u);
}

}  // namespace
}  // namespace vocamo::id3
