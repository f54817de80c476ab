// Text codecs shared by every tag format. Single-byte "ANSI" text is ISO-8859-1 both ways, so
// that text round-trips; characters above U+00FF become '?' when written as single bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vocamo::text {

// ISO-8859-1.
std::u16string FromLatin1(std::span<const uint8_t> bytes);
std::u16string FromLatin1(std::string_view bytes);
std::string ToLatin1(std::u16string_view text);  // '?' for characters above U+00FF
bool IsLatin1(std::u16string_view text);         // every character <= U+00FF

// UTF-8. The lenient decoder gives one U+FFFD per bad sequence; the strict check refuses
// overlongs, surrogates, code points above U+10FFFF and truncated sequences.
std::u16string FromUtf8(std::string_view utf8);
std::u16string FromUtf8(std::span<const uint8_t> utf8);
bool IsValidUtf8(std::string_view utf8);
std::string ToUtf8(std::u16string_view text);  // an unpaired surrogate becomes U+FFFD
bool IsValidUtf16(std::u16string_view text);   // every surrogate in a high-low pair

// UTF-16 byte images. An odd byte count drops its last byte. FromUtf16WithBom reads a leading
// BOM (FF FE little-endian, FE FF big-endian) and assumes little-endian without one.
std::u16string FromUtf16LE(std::span<const uint8_t> bytes);
std::u16string FromUtf16BE(std::span<const uint8_t> bytes);
std::u16string FromUtf16WithBom(std::span<const uint8_t> bytes);
std::vector<uint8_t> ToUtf16LE(std::u16string_view text, bool withBom = false);
std::vector<uint8_t> ToUtf16BE(std::u16string_view text, bool withBom = false);

// Removes code points <= 0x20 at both ends.
std::u16string Trim(std::u16string_view text);
std::u16string TrimRight(std::u16string_view text);
// ASCII-only case folding, as every format that folds case does.
std::u16string AsciiUpper(std::u16string_view text);
std::u16string AsciiLower(std::u16string_view text);
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// Line lists: split at CR LF, a lone LF and a lone CR; join with CR LF.
std::vector<std::u16string> SplitLines(std::u16string_view text);
std::u16string JoinLines(const std::vector<std::u16string>& lines);

// Decimal numbers in UTF-16 text.
std::u16string FromInt(int64_t value);
// Leading blanks allowed, an optional sign, digits to the end; false otherwise.
bool ToInt(std::u16string_view text, int64_t& value);

}  // namespace vocamo::text

// Short literal for tests and tables: u"..." is already std::u16string_view-compatible.
