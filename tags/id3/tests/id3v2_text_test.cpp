// Text, comment, URL, time, length and play-counter frames: exact bodies and reading rules.
#include <gtest/gtest.h>

#include "id3_bytes.h"
#include "vocamo/id3v2.h"

namespace vocamo::id3 {
namespace {

using namespace id3test;

// FrameExists gives the index that Frame turns into a pointer, which is dereferenced unchecked, so
// the frame must already be in the tag. The result is a copy that later setters leave alone.
Bytes BodyOf(TID3v2Tag& tag, const char16_t* id) { return tag.Frame(tag.FrameExists(id))->Body(); }

TEST(ID3v2Text, ExactBodies) {
  TID3v2Tag tag;
  TStrings none, two{u"a", u"b"};
  // Every row writes into the same tag, so the frames pile up and the reads after the loop depend
  // on them. A leading 0 marks one byte per character and 1 marks UTF-16 behind FF FE. An empty
  // list leaves just the encoding byte and the byte order mark, while two values share one mark
  // and each end in a double zero. The play count is big-endian: 300 = 0x12C gives 0, 0, 1, 0x2C.
  // SetText turns the euro sign, which Latin-1 lacks, into '?'. The 999 ms of the time are
  // dropped.
  struct Row { std::function<bool()> set; const char16_t* id; Bytes body; } rows[] = {
      {[&] { return tag.SetUnicodeText(u"TIT2", u"Ab"); }, u"TIT2", B({1, 0xFF, 0xFE, 'A', 0, 'b', 0, 0, 0})},
      {[&] { return tag.SetUnicodeTextMultiple(u"TPE1", none); }, u"TPE1", B({1, 0xFF, 0xFE})},
      {[&] { return tag.SetUnicodeTextMultiple(u"TPE2", two); }, u"TPE2", B({1, 0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0, 0, 0})},
      {[&] { return tag.SetTLEN(u"TLEN", 1234); }, u"TLEN", B({0, '1', '2', '3', '4'})},
      {[&] { return tag.SetPlayCount(u"PCNT", 300); }, u"PCNT", B({0, 0, 1, 0x2C})},
      {[&] { return tag.SetText(u"TIT3", u"\u20ac"); }, u"TIT3", B({0, '?', 0})},
      {[&] { return tag.SetRawText(u"TIT1", u"\u00e9"); }, u"TIT1", B({0, 0xE9, 0})},
      {[&] { return tag.SetURL(u"WOAR", u"http://x"); }, u"WOAR", Str("http://x")},
      {[&] { return tag.SetUserDefinedURLLink(u"WXXX", u"u", u"d"); }, u"WXXX", B({0, 'd', 0, 'u'})},
      {[&] { return tag.SetUnicodeComment(u"COMM", u"n", StringToLanguageID(u"eng"), u"D"); }, u"COMM",
       B({1, 'e', 'n', 'g', 0xFF, 0xFE, 'D', 0, 0, 0, 0xFF, 0xFE, 'n', 0, 0, 0})},
      {[&] { return tag.SetContent(u"USLT", u"l", StringToLanguageID(u"deu"), u""); }, u"USLT", B({0, 'd', 'e', 'u', 0, 'l', 0})},
      {[&] { return tag.SetTime(u"TDRC", *datetime::EncodeDateTime(2024, 3, 5, 7, 8, 9, 999)); }, u"TDRC",
       B({0}) + Str("2024-03-05T07:08:09") + B({0})},
  };
  for (auto& r : rows) {
    // A failed setter has to end the test here, because BodyOf would then look up a frame that may
    // not exist.
    ASSERT_TRUE(r.set());
    EXPECT_EQ(BodyOf(tag, r.id), r.body) << std::string(r.id, r.id + 4);
  }
  EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"Ab");
  EXPECT_EQ(tag.GetUnicodeText(u"TIT1"), u"\u00e9");
  EXPECT_EQ(tag.GetPlayCount(u"PCNT"), 300u);
  EXPECT_EQ(tag.GetURL(u"WOAR"), u"http://x");
}

TEST(ID3v2Text, ReadingRules) {
  // Bodies are given raw to pin down the reader alone. A zero between values becomes CR LF, a
  // closing zero adds nothing, and two zeros in a row keep an empty value. Trimming works on the
  // joined text, so the spaces next to the CR LF survive. A first byte that is no encoding, such
  // as 'X', counts as text. With encoding 1 the second value may bring its own byte order mark,
  // even the opposite one.
  struct Row { Bytes body; bool trim; std::u16string text; } rows[] = {
      {B({0, 'A', 0, 'B'}), true, u"A\r\nB"},
      {B({0, 'A', 0}), true, u"A"},
      {B({0, ' ', 'A', ' ', 0, ' ', 'B', ' '}), true, u"A \r\n B"},
      {B({0, ' ', 'A', ' '}), false, u" A "},
      {B({'X', 'y'}), true, u"Xy"},
      {B({3, 0xC3, 0xA9}), true, u"\u00e9"},
      {B({2, 0, 'A', 0, 0, 0, 'B'}), true, u"A\r\nB"},
      {B({1, 0xFE, 0xFF, 0, 'A', 0, 0, 0, 'B'}), true, u"A\r\nB"},
      {B({1, 0xFF, 0xFE, 'A', 0, 0, 0, 0xFE, 0xFF, 0, 'B'}), true, u"A\r\nB"},
      {B({0, 'A', 0, 0, 'B'}), true, u"A\r\n\r\nB"},
  };
  for (const auto& r : rows) {
    TID3v2Tag tag;
    tag.TrimText = r.trim;
    tag.AddFrameEx(u"TIT2")->Body() = r.body;
    EXPECT_EQ(tag.GetUnicodeText(0), r.text);
  }
  TID3v2Tag tag;
  tag.AddFrameEx(u"TIT2")->Body() = B({3, 0xC3, 0xA9});
  // With true as second argument the encoding byte 3 is overridden: C3 A9 comes back as two
  // characters, one per byte, instead of one e acute.
  EXPECT_EQ(tag.GetUnicodeText(0, true), u"\u00c3\u00a9");
  TStrings lines;
  tag.Frame(0)->Body() = B({0, 'A', 0, 'B'});
  EXPECT_TRUE(tag.GetUnicodeTextMultiple(u"TIT2", lines));
  EXPECT_EQ(lines, (TStrings{u"A", u"B"}));
  // A missing frame must also empty the list, or the caller would go on with the values of the
  // previous read.
  EXPECT_FALSE(tag.GetUnicodeTextMultiple(u"TPE1", lines));
  EXPECT_TRUE(lines.empty());
  // An index past the last frame is harmless: reading gives empty text and writing reports false.
  EXPECT_EQ(tag.GetUnicodeText(5), u"");
  EXPECT_FALSE(tag.SetUnicodeText(5, u"x"));
}

// The tag's version at the time of the call picks the encoding: UTF-16 for a tag left at its
// default version, UTF-8 (byte 3) for version 4.
TEST(ID3v2Text, Utf8SettersFollowTheVersion) {
  TID3v2Tag v3;
  v3.SetUTF8Text(u"TIT2", u"\u00e9");
  EXPECT_EQ(BodyOf(v3, u"TIT2"), B({1, 0xFF, 0xFE, 0xE9, 0, 0, 0}));
  v3.SetUTF8Content(u"COMM", u"c", StringToLanguageID(u"eng"), u"d");
  EXPECT_EQ(BodyOf(v3, u"COMM"), B({1, 'e', 'n', 'g', 0xFF, 0xFE, 'd', 0, 0, 0, 0xFF, 0xFE, 'c', 0, 0, 0}));
  v3.SetUTF8UserDefinedURLLink(u"WXXX", u"u", u"d");
  // Only the description is UTF-16 here; the URL stays one byte per character and has no
  // terminator. In the version 4 body further down it does get a closing zero.
  EXPECT_EQ(BodyOf(v3, u"WXXX"), B({1, 0xFF, 0xFE, 'd', 0, 0, 0, 'u'}));
  v3.SetUTF8TextMultiple(u"TPE1", {u"a"});
  EXPECT_EQ(BodyOf(v3, u"TPE1"), B({1, 0xFF, 0xFE, 'a', 0, 0, 0}));

  TID3v2Tag v4;
  // Has to come before the setters, since they build the body at once.
  v4.MajorVersion = 4;
  v4.SetUTF8Text(u"TIT2", u"\u00e9");
  EXPECT_EQ(BodyOf(v4, u"TIT2"), B({3, 0xC3, 0xA9, 0}));
  v4.SetUTF8UserDefinedURLLink(u"WXXX", u"u", u"d");
  EXPECT_EQ(BodyOf(v4, u"WXXX"), B({3, 'd', 0, 'u', 0}));
  v4.SetUTF8TextMultiple(u"TPE1", {u"a", u"b"});
  EXPECT_EQ(BodyOf(v4, u"TPE1"), B({3, 'a', 0, 'b', 0}));
}

TEST(ID3v2Text, SetterClearsTransformFlags) {
  TID3v2Tag tag;
  tag.MajorVersion = 4;
  tag.SetUnicodeText(u"TIT2", u"old title old title old title");
  // The reference is used again after the second SetUnicodeText, which therefore has to reuse this
  // frame object and not replace it.
  TID3v2Frame& f = *tag.Frame(0);
  ASSERT_TRUE(f.Compress());
  f.GroupingIdentity = true;
  f.GroupIdentifier = 5;
  // The new body is plain, so flags that describe how the old bytes were stored must go; a
  // leftover Compressed would make a reader inflate plain text. The group says nothing about the
  // storage and stays.
  tag.SetUnicodeText(u"TIT2", u"new");
  EXPECT_FALSE(f.Compressed || f.DataLengthIndicator || f.Encrypted || f.Unsynchronised);
  EXPECT_EQ(f.DataLengthIndicatorValue, 0u);
  EXPECT_TRUE(f.GroupingIdentity);
  MemoryStream s;
  ASSERT_EQ(tag.SaveToStream(s, false), 0);
  TID3v2Tag back;
  // Loading starts at the stream's current position.
  s.Seek(0, SeekOrigin::Begin);
  ASSERT_EQ(back.LoadFromStream(s, false), 0);
  EXPECT_FALSE(back.Frame(0)->Compressed);
  EXPECT_EQ(back.GetUnicodeText(u"TIT2"), u"new");
}

TEST(ID3v2Text, CommentsAndLinksByDescription) {
  TID3v2Tag tag;
  tag.SetUnicodeText(u"TIT2", u"t");
  tag.SetUnicodeComment(u"COMM", u"text", StringToLanguageID(u"deu"), u"Notes");
  tag.SetUnicodeText(u"TPE1", u"a");
  TLanguageID language;
  std::u16string comment;
  // Comment descriptions are matched without regard to case, and the result is the frame's index:
  // the title is 0, this comment 1.
  EXPECT_EQ(tag.FindUnicodeCommentByDescription(u"notes", language, comment), 1);
  EXPECT_EQ(comment, u"text");
  EXPECT_EQ(language, StringToLanguageID(u"deu"));
  EXPECT_EQ(tag.FindUnicodeCommentByDescription(u"other", language, comment), -1);
  // After a miss the language is three spaces, not the one found before.
  EXPECT_EQ(language, StringToLanguageID(u"   "));
  // The language is no part of the match: the German comment is overwritten in place, taking over
  // the new language and the new spelling of the description. The count therefore stays at 3.
  ASSERT_TRUE(tag.SetUnicodeCommentByDescription(u"NOTES", StringToLanguageID(u"eng"), u"new"));
  EXPECT_EQ(tag.FrameCount(), 3);
  std::u16string description;
  EXPECT_EQ(tag.GetUnicodeComment(1, language, description), u"new");
  EXPECT_EQ(description, u"NOTES");
  EXPECT_EQ(language, StringToLanguageID(u"eng"));
  ASSERT_TRUE(tag.SetUnicodeCommentByDescription(u"More", StringToLanguageID(u"eng"), u"x"));
  EXPECT_EQ(tag.FrameCount(), 4);
  EXPECT_TRUE(IsSameFrameID(tag.Frame(3)->ID, u"COMM"));

  tag.SetUnicodeUserDefinedURLLinkByDescription(u"Home", u"http://h");
  std::u16string url;
  // Link descriptions, unlike those of comments, must match in case.
  EXPECT_EQ(tag.FindUnicodeUserDefinedURLLinkByDescription(u"home", url), -1);
  EXPECT_EQ(tag.FindUnicodeUserDefinedURLLinkByDescription(u"Home", url), 4);
  EXPECT_EQ(url, u"http://h");
  // Three single bytes follow the UTF-16 description, so reading the URL as UTF-16 as well could
  // not give "xyz".
  tag.Frame(4)->Body() = B({1, 0xFF, 0xFE, 'a', 0, 0, 0, 'x', 'y', 'z'});
  EXPECT_EQ(tag.GetUnicodeUserDefinedURLLink(4, description), u"xyz");
  EXPECT_EQ(description, u"a");
}

TEST(ID3v2Text, PlayCounterBodies) {
  TID3v2Tag tag;
  TID3v2Frame* f = tag.AddFrameEx(u"PCNT");
  f->Body() = B({0, 0, 1, 0});
  EXPECT_EQ(tag.GetPlayCount(0), 256u);
  // Five bytes hold 2^32 = 4294967296, one more than 32 bits can carry; its low 32 bits are 0.
  f->Body() = B({1, 0, 0, 0, 0});
  EXPECT_EQ(tag.GetPlayCount(0), 0u);
  f->Body().clear();
  EXPECT_EQ(tag.GetPlayCount(0), 0u);
  // Asking for a missing counter gives 0 and must not add a frame, hence the count of 1 below.
  EXPECT_EQ(tag.GetPlayCount(u"XXXX"), 0u);
  EXPECT_EQ(tag.FrameCount(), 1);
}

TEST(ID3v2Text, TimeTexts) {
  // The last column counts the fields accepted from the left before the first bad one. February 30
  // stops it at 2 and the day falls back to 1, yet the time 10:20:30 is still taken over. Month 13
  // leaves a count of 1 and January 1. Empty text gives 2000-01-01 with 0 fields.
  struct Row { const char16_t* text; int y, mo, d, h, mi, s; int parts; } rows[] = {
      {u"2024", 2024, 1, 1, 0, 0, 0, 1},
      {u"2024-02-30T10:20:30", 2024, 2, 1, 10, 20, 30, 2},
      {u"", 2000, 1, 1, 0, 0, 0, 0},
      {u"2024-11-20T14:30:00", 2024, 11, 20, 14, 30, 0, 6},
      {u"0999-01-02T03:04:05", 999, 1, 2, 3, 4, 5, 6},
      {u"2023-13-01", 2023, 1, 1, 0, 0, 0, 1},
  };
  for (const auto& r : rows) {
    // Starts at -1 because 0 is a real result; an output left unset would otherwise go unnoticed.
    int parts = -1;
    TDateTime v = TryISO8601ToDateTime(r.text, parts);
    EXPECT_EQ(v, *datetime::EncodeDateTime(r.y, r.mo, r.d, r.h, r.mi, r.s, 0)) << std::u16string(r.text).size();
    EXPECT_EQ(parts, r.parts);
  }
  // Milliseconds are cut, not rounded: 9.999 s is written as 09.
  EXPECT_EQ(DateTimeToISO8601(*datetime::EncodeDateTime(2024, 3, 5, 7, 8, 9, 999)), u"2024-03-05T07:08:09");
  EXPECT_EQ(DateTimeToISO8601(*datetime::EncodeDateTime(999, 1, 2, 3, 4, 5, 0)), u"0999-01-02T03:04:05");
  TID3v2Tag tag;
  // A missing frame gives 0, whereas the frame added next, still without text, gives the
  // 2000-01-01 of an empty string.
  EXPECT_EQ(tag.GetTime(u"TDRC"), 0);
  tag.AddFrame(u"TDRC");
  int parts = -1;
  EXPECT_EQ(tag.GetTime(u"TDRC", parts), *datetime::EncodeDate(2000, 1, 1));
  EXPECT_EQ(parts, 0);
  TDateTime when = *datetime::EncodeDateTime(2026, 12, 21, 21, 30, 5, 0);
  tag.SetTime(u"TDRC", when);
  EXPECT_EQ(tag.GetTime(u"TDRC", parts), when);
  EXPECT_EQ(parts, 6);
}

TEST(ID3v2Text, GenreTexts) {
  // Bracketed codes are joined with a space, and a name that repeats its code is dropped, as in
  // (17)Rock. A doubled bracket stands for a literal one. Numbers without a name stay as digits,
  // so (200) gives 200, but 255 gives nothing and (256) is left as it is. Values separated by CR
  // LF are converted one by one.
  struct Row { const char16_t* in; const char16_t* out; } rows[] = {
      {u"(RX)(CR)", u"Remix Cover"}, {u"((Foo)", u"(Foo)"}, {u"()Jazz", u"Jazz"}, {u"(256)", u"(256)"},
      {u"(255)", u""}, {u"(12", u"(12"}, {u"(17)", u"Rock"}, {u"(17)Rock", u"Rock"},
      {u"(17)Punk", u"Rock Punk"}, {u"Plain", u"Plain"}, {u"(", u"("}, {u"(200)", u"200"},
      // ID3v2.4 bare numbers, alone and among several values.
      {u"121", u"Punk Rock"}, {u"35", u"House"}, {u"0", u"Blues"}, {u"(17)17", u"Rock"}, {u"200", u"200"},
      {u"1234", u"1234"}, {u"35\r\nJazz", u"House\r\nJazz"}, {u"Jazz\r\n121", u"Jazz\r\nPunk Rock"},
  };
  for (const auto& r : rows) EXPECT_EQ(ID3v2TCONToGenre(r.in), r.out) << std::u16string(r.in).size();
}

TEST(ID3v2Text, ChapterBodiesAreRebuiltInnerFirst) {
  TID3v2Tag tag;
  auto* toc = dynamic_cast<TID3v2FrameCTOC*>(tag.Frame(tag.AddFrame(u"CTOC")));
  auto* chap = dynamic_cast<TID3v2FrameCHAP*>(toc->SubFrames.Frame(toc->SubFrames.AddFrame(u"CHAP")));
  chap->ElementID = u"c";
  chap->SubFrames.SetText(u"TIT2", u"x");
  toc->ElementID = u"t";
  // Bodies are built from the fields only now, so ElementID could be set after the subframes. The
  // CHAP body must be finished first because the CTOC body contains a copy of it.
  tag.SetAllFrameDataStreams();
  // The 16 zero bytes are the four 32-bit fields for start and end, as times and as offsets.
  Bytes chapBody = Str("c") + B({0}) + Bytes(16, 0) + Frame3("TIT2", B({0, 'x', 0}));
  EXPECT_EQ(chap->Body(), chapBody);
  // The three zeros are the end of the ID, the flags and the number of entries: a nested CHAP is a
  // subframe and does not count as an entry, which takes AddChapter.
  EXPECT_EQ(toc->Body(), Str("t") + B({0, 0, 0}) + Frame3("CHAP", chapBody));
}

}  // namespace
}  // namespace vocamo::id3
