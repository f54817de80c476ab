/*
 * Converts between UTF-16 strings and Latin-1, UTF-8 and UTF-16 bytes, and adds trimming, ASCII
 * case, line and integer helpers. UTF-8 decoding and its validity check share DecodeOne, so they
 * agree on what is malformed. Malformed input does not stop a conversion: bad UTF-8, and lone
 * surrogates on the way to UTF-8, become U+FFFD, while the UTF-16 byte conversions pass units on
 * unchecked. Case changes affect only ASCII letters, so results do not depend on the locale.
 */
#include "vocamo/text.h"

#include <algorithm>

namespace vocamo::text {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendCodePoint(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(char16_t(c));
  } else {
    // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200
    // give 0xDE00.
    c -= 0x10000;
    out.push_back(char16_t(0xD800 + (c >> 10)));
    out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
  }
}

// Decodes one sequence at `pos`. Returns the code point, or U+FFFD with `valid` false for a
// bad sequence; `pos` then stands after its maximal valid subpart (at least one byte), so
// every bad sequence gives exactly one replacement character.
char32_t DecodeOne(const uint8_t* p, size_t size, size_t& pos, bool& valid) {
  // The caller must make sure that pos is below size, as this read is not checked.
  uint8_t lead = p[pos++];
  valid = true;
  if (lead < 0x80) return lead;
  int needed;
  // Range allowed for the next continuation byte. Only the first one after certain lead bytes is
  // narrower; the loop widens the range again after it.
  uint8_t low = 0x80, high = 0xBF;
  char32_t c;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;        // overlong
    if (lead == 0xED) high = 0x9F;       // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;        // overlong
    if (lead == 0xF4) high = 0x8F;       // above U+10FFFF
  } else {
    valid = false;
    return kReplacement;
  }
  for (int i = 0; i < needed; ++i) {
    // The offending byte is not consumed, as it may start a sequence of its own: E2 82 41 gives
    // one U+FFFD and then the letter A.
    if (pos >= size || p[pos] < low || p[pos] > high) {
      valid = false;
      return kReplacement;
    }
    // For E2 82 AC the value grows from 0x2 over 0x82 to 0x20AC.
    c = (c << 6) | (p[pos++] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return c;
}

std::u16string DecodeUtf8(const uint8_t* p, size_t size) {
  // Tag texts are mostly ASCII: the leading run of it widens in one pass.
  size_t pos = 0;
  while (pos < size && p[pos] < 0x80) ++pos;
  std::u16string out;
  // Enough for any input, because no sequence gives more units than it has bytes: four bytes make
  // at most a surrogate pair.
  out.reserve(size);
  out.resize(pos);
  std::copy(p, p + pos, out.begin());
  bool valid;
  while (pos < size) AppendCodePoint(out, DecodeOne(p, size, pos, valid));
  return out;
}

std::u16string DecodeUtf16(std::span<const uint8_t> bytes, bool bigEndian) {
  std::u16string out;
  // An odd byte at the end is dropped.
  size_t units = bytes.size() / 2;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
    out.push_back(bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a));
  }
  return out;
}

std::vector<uint8_t> EncodeUtf16(std::u16string_view text, bool withBom, bool bigEndian) {
  std::vector<uint8_t> out;
  out.reserve(2 * (text.size() + 1));
  auto put = [&](char16_t c) {
    if (bigEndian) {
      out.push_back(uint8_t(c >> 8));
      out.push_back(uint8_t(c));
    } else {
      out.push_back(uint8_t(c));
      out.push_back(uint8_t(c >> 8));
    }
  };
  // The mark goes through put as well, so it comes out as FE FF or FF FE to match the byte order
  // of the text.
  if (withBom) put(0xFEFF);
  for (char16_t c : text) put(c);
  return out;
}

// Takes in the control characters below the space, NUL among them, so trimming also removes zero
// padding.
bool IsBlank(char16_t c) { return c <= 0x20; }
char16_t Upper(char16_t c) { return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c; }
char16_t Lower(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; }

}  // namespace

std::u16string FromLatin1(std::span<const uint8_t> bytes) { return std::u16string(bytes.begin(), bytes.end()); }

std::u16string FromLatin1(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  // The step through uint8_t matters where char is signed: 0xE9 would otherwise widen to 0xFFE9.
  for (char c : bytes) out.push_back(char16_t(uint8_t(c)));
  return out;
}

std::string ToLatin1(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A surrogate pair is one character and gives one '?'.
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
    // For a skipped pair c still holds the high surrogate, which lies above 0xFF and so gives the
    // question mark.
    out.push_back(c <= 0xFF ? char(c) : '?');
  }
  return out;
}

bool IsLatin1(std::u16string_view text) {
  for (char16_t c : text)
    if (c > 0xFF) return false;
  return true;
}

std::u16string FromUtf8(std::string_view utf8) {
  return DecodeUtf8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
}

std::u16string FromUtf8(std::span<const uint8_t> utf8) { return DecodeUtf8(utf8.data(), utf8.size()); }

bool IsValidUtf8(std::string_view utf8) {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t pos = 0;
  // Starts as true so that empty text counts as valid; the loop ends at the first bad sequence.
  bool valid = true;
  while (pos < utf8.size() && valid) DecodeOne(p, utf8.size(), pos, valid);
  return valid;
}

bool IsValidUtf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      return false;
    }
  }
  return true;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // For D83D DE00, 0x3D shifted by ten is 0xF400; adding 0x200 and 0x10000 gives 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      // A lone surrogate has no valid UTF-8 form, so it is written as EF BF BD.
      c = kReplacement;
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// These two take the byte order from their name and keep a leading byte order mark as an ordinary
// U+FEFF; FromUtf16WithBom removes it.
std::u16string FromUtf16LE(std::span<const uint8_t> bytes) { return DecodeUtf16(bytes, false); }
std::u16string FromUtf16BE(std::span<const uint8_t> bytes) { return DecodeUtf16(bytes, true); }

std::u16string FromUtf16WithBom(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return DecodeUtf16(bytes.subspan(2), true);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return DecodeUtf16(bytes.subspan(2), false);
  // Without a mark the bytes are read as little endian.
  return DecodeUtf16(bytes, false);
}

std::vector<uint8_t> ToUtf16LE(std::u16string_view text, bool withBom) { return EncodeUtf16(text, withBom, false); }
std::vector<uint8_t> ToUtf16BE(std::u16string_view text, bool withBom) { return EncodeUtf16(text, withBom, true); }

std::u16string Trim(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::u16string(text.substr(begin, end - begin));
}

std::u16string TrimRight(std::u16string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return std::u16string(text.substr(0, end));
}

std::u16string AsciiUpper(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = Upper(c);
  return out;
}

std::u16string AsciiLower(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = Lower(c);
  return out;
}

// Letters outside A to Z must match exactly, so U+00C9 and U+00E9 count as different.
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR LF is one break, while CR or LF alone is also one: a CR LF LF b gives a, an empty line
    // and b.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // As with a line list's text, a final line break ends the last line rather than opening
  // an empty one.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// No break follows the last line, so an empty last line is lost when the result is split again: a
// and an empty line join to a CR LF, which SplitLines reads as a alone.
std::u16string JoinLines(const std::vector<std::u16string>& lines) {
  std::u16string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += u"\r\n";
    out += lines[i];
  }
  return out;
}

std::u16string FromInt(int64_t value) {
  // Built from the unsigned magnitude so that the most negative value needs no special case.
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  char16_t digits[24];
  size_t n = 0;
  do {
    // Digits arrive lowest first, and the buffer is read backwards below. The loop runs at least
    // once, so 0 gives one digit.
    digits[n++] = char16_t(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  std::u16string out;
  if (value < 0) out.push_back(u'-');
  while (n) out.push_back(digits[--n]);
  return out;
}

// Accepts leading blanks and one sign, then digits to the very end; a trailing blank is refused.
// When the result is false, value is left untouched.
bool ToInt(std::u16string_view text, int64_t& value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (i == text.size()) return false;
  uint64_t magnitude = 0;
  // The negative side reaches one further, so the most negative value can be read.
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    uint64_t digit = text[i] - u'0';
    // Checked before multiplying, so magnitude cannot pass the limit. With 922337203685477580 read
    // so far and no minus sign, a 7 is accepted, but for an 8 the bound falls to
    // 922337203685477579 and the text is refused.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negating in unsigned arithmetic yields INT64_MIN without a signed overflow.
  value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
  return true;
}

}  // namespace vocamo::text
