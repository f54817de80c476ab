/*
 * Fixes the contract of the text helpers: conversions between UTF-16 and Latin-1, UTF-8 or raw
 * UTF-16 bytes, then trimming, ASCII case, line splitting and integers. The conversions tested
 * here have no failure result: what cannot be converted becomes '?' in Latin-1 and U+FFFD in
 * Unicode output, and an incomplete last UTF-16 unit is dropped. ToInt does report failure,
 * through its return value.
 */
#include "vocamo/text.h"

#include <gtest/gtest.h>

namespace vocamo::text {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Text, Latin1BothWays) {
  EXPECT_EQ(FromLatin1(std::string_view("A\xE9\xFF", 3)), u"A\u00E9\u00FF");
  // U+1F600 takes two UTF-16 units but yields a single '?', so the result has five bytes: three
  // kept, one for the euro sign and one for the pair.
  EXPECT_EQ(ToLatin1(u"A\u00E9\u00FF\u20AC\U0001F600"), std::string("A\xE9\xFF??", 5));
  const std::u16string unpaired = {char16_t(0xDC00), u'x', char16_t(0xD800)};
  EXPECT_EQ(ToLatin1(unpaired), "?x?");
  EXPECT_TRUE(IsLatin1(u"\u00FF abc"));
  EXPECT_FALSE(IsLatin1(u"\u0100"));
  // Covers each byte value, NUL included, so neither direction may stop at a terminator.
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(char(c));
  EXPECT_EQ(ToLatin1(FromLatin1(all)), all);
}

TEST(Text, Utf8RoundTrip) {
  // The explicit length of 2 keeps the leading NUL; without it the last sample would be an empty
  // string.
  const std::u16string samples[] = {u"", u"plain", u"\u00E9\u4E2D\u6587", u"\U0001F600 \U0010FFFF", std::u16string(u"\0x", 2)};
  for (const auto& s : samples) {
    std::string utf8 = ToUtf8(s);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(FromUtf8(utf8), s);
  }
  EXPECT_EQ(ToUtf8(u"\u00E9\u20AC\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Text, BadUtf8GivesOneReplacementPerSequence) {
  struct Case {
    std::string bytes;
    std::u16string decoded;
  };
  // Bytes that could still have begun a character share one replacement, so E2 82 gives one. A
  // second byte that its lead does not allow ends the sequence at once: ED A0 80 gives three, for
  // ED, A0 and 80.
  const Case cases[] = {
      {"\x80", u"\uFFFD"},                                    // lone continuation
      {"\xC3", u"\uFFFD"},                                    // truncated at the end
      {"\xE2\x82", u"\uFFFD"},                                // truncated, maximal subpart
      {"\xE2\x82x", u"\uFFFDx"},                              // interrupted
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                          // overlong two-byte lead
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},                // overlong three-byte
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},                // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},      // above U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},                            // truncated four-byte
      {"\xFF\xFE" "a", u"\uFFFD\uFFFDa"},                        // bytes never used
      {"a\xF0\x9F\x98\x80\x80", u"a\U0001F600\uFFFD"},        // extra continuation
      {"ab\x80" "cd", u"ab\uFFFDcd"},                          // after a run of ASCII
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(Bytes(c.bytes)));
    EXPECT_EQ(FromUtf8(c.bytes), c.decoded);
    EXPECT_FALSE(IsValidUtf8(c.bytes));
    auto raw = Bytes(c.bytes);
    // The byte-span overload must decode exactly as the string one does.
    EXPECT_EQ(FromUtf8(std::span<const uint8_t>(raw)), c.decoded);
  }
}

TEST(Text, UnpairedSurrogatesBecomeReplacement) {
  const std::u16string lone_high = {u'a', char16_t(0xD83D), u'b'};
  const std::u16string lone_low = {char16_t(0xDE00)};
  const std::u16string reversed = {char16_t(0xDE00), char16_t(0xD83D)};
  for (const std::u16string& s : {lone_high, lone_low, reversed, std::u16string{u'x', char16_t(0xD83D)}})
    EXPECT_FALSE(IsValidUtf16(s));
  EXPECT_TRUE(IsValidUtf16(u""));
  EXPECT_TRUE(IsValidUtf16(u"a\U0001F600\u00E9"));
  // The literal is split because a hex escape takes in every hex digit that follows, and 'b' is
  // one.
  EXPECT_EQ(ToUtf8(lone_high), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ToUtf8(lone_low), "\xEF\xBF\xBD");
  EXPECT_EQ(ToUtf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, Utf16Images) {
  const std::u16string s = u"A\u00E9\U0001F600";
  // U+1F600 less 0x10000 is 0xF600; its upper bits give D800 + 3D = D83D and its low ten bits DC00
  // + 200 = DE00. Byte order changes inside each unit, while the high surrogate stays first.
  std::vector<uint8_t> le = {0x41, 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE};
  std::vector<uint8_t> be = {0, 0x41, 0, 0xE9, 0xD8, 0x3D, 0xDE, 0x00};
  EXPECT_EQ(ToUtf16LE(s), le);
  EXPECT_EQ(ToUtf16BE(s), be);
  EXPECT_EQ(FromUtf16LE(le), s);
  EXPECT_EQ(FromUtf16BE(be), s);

  auto leBom = ToUtf16LE(s, true);
  auto beBom = ToUtf16BE(s, true);
  EXPECT_EQ(std::vector<uint8_t>(leBom.begin(), leBom.begin() + 2), (std::vector<uint8_t>{0xFF, 0xFE}));
  EXPECT_EQ(std::vector<uint8_t>(beBom.begin(), beBom.begin() + 2), (std::vector<uint8_t>{0xFE, 0xFF}));
  EXPECT_EQ(FromUtf16WithBom(leBom), s);
  EXPECT_EQ(FromUtf16WithBom(beBom), s);
  EXPECT_EQ(FromUtf16WithBom(le), s);  // no BOM: little-endian

  std::vector<uint8_t> odd = {0x41, 0, 0x42};
  EXPECT_EQ(FromUtf16LE(odd), u"A");
  // After the two BOM bytes three remain: one whole unit and a stray byte, which is dropped.
  std::vector<uint8_t> oddBom = {0xFE, 0xFF, 0, 0x41, 0};
  EXPECT_EQ(FromUtf16WithBom(oddBom), u"A");
  std::vector<uint8_t> one = {0x41};
  EXPECT_EQ(FromUtf16WithBom(one), u"");
}

TEST(Text, TrimAndCase) {
  // Control characters and NUL count as blanks at the ends, while the space between a and b stays.
  const std::u16string padded = {0x01, u' ', u'\t', u'a', u' ', u'b', 0x20, 0x00};
  EXPECT_EQ(Trim(padded), u"a b");
  EXPECT_EQ(TrimRight(padded), std::u16string({0x01, u' ', u'\t', u'a', u' ', u'b'}));
  EXPECT_EQ(Trim(u"\u00A0x\u00A0"), u"\u00A0x\u00A0");  // only code points up to U+0020
  EXPECT_EQ(Trim(u"   "), u"");
  EXPECT_EQ(AsciiUpper(u"abz\u00E9\u00FFAZ09"), u"ABZ\u00E9\u00FFAZ09");
  EXPECT_EQ(AsciiLower(u"ABZ\u00C9az"), u"abz\u00C9az");
  EXPECT_TRUE(EqualsIgnoringAsciiCase(u"TiTlE", u"title"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(u"\u00E9", u"\u00C9"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(u"abc", u"ab"));
}

TEST(Text, Lines) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> lines;
  };
  // CR LF counts as one break but LF CR as two, and a break at the end opens no further line. So
  // "a\r\r\nb" splits at CR and then at CR LF, leaving an empty line between.
  const Case cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\nb\rc", {u"a", u"b", u"c"}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"a\r\n", {u"a"}},
      {u"\r\n\r\n", {u"", u""}},
      {u"a\r\r\nb", {u"a", u"", u"b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines);
  EXPECT_EQ(JoinLines({u"a", u"", u"b"}), u"a\r\n\r\nb");
  EXPECT_EQ(JoinLines({}), u"");
}

TEST(Text, Integers) {
  const int64_t values[] = {0, 7, -42, INT64_MAX, INT64_MIN};
  for (int64_t v : values) {
    // Starts at 1 so that an output left unwritten cannot pass for the first value, 0.
    int64_t back = 1;
    ASSERT_TRUE(ToInt(FromInt(v), back));
    EXPECT_EQ(back, v);
  }
  EXPECT_EQ(FromInt(-1203), u"-1203");
  int64_t v = 0;
  EXPECT_TRUE(ToInt(u"  +12", v));
  EXPECT_EQ(v, 12);
  // Leading blanks and a plus sign are accepted above, but trailing text is not, even a blank.
  // 9223372036854775808 is INT64_MAX + 1 and must fail rather than wrap.
  const std::u16string bad[] = {u"", u"-", u"12a", u"1 ", u"9223372036854775808", u"0x10", u" "};
  for (const auto& b : bad) EXPECT_FALSE(ToInt(b, v)) << ToUtf8(b);
}

}  // namespace
}  // namespace vocamo::text
