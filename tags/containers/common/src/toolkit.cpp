/*
 * Translates between stored tag bytes and usable values: Base64, size texts, the ID3v2 length and
 * CR LF lists. Base64 runs from stream to stream in chunks, while the list functions work on whole
 * buffers and mirror each other. Size texts also depend on the process locale, which supplies the
 * decimal separator.
 */
#include "vocamo/tag_toolkit.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>

#include "vocamo/bytes.h"
#include "vocamo/text.h"

namespace vocamo::toolkit {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 outside the alphabet, "=" included, so the decoder has to test for "=" separately.
int Base64Value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

void EncodeBase64Stream(Stream& input, Stream& output) {
  // 510 bytes are 170 groups of three and become 680 characters. A full chunk therefore needs no
  // padding, and "=" appears just after a chunk whose length is not a multiple of three.
  uint8_t chunk[510];
  char out[680];
  for (;;) {
    size_t got = input.Read(chunk, sizeof chunk);
    if (got == 0) return;
    size_t o = 0;
    for (size_t i = 0; i < got; i += 3) {
      // Missing bytes count as zero bits: "fo" gives 0x666F00, whose six-bit parts 25, 38 and 60
      // are "Zm8", and the fourth character becomes "=".
      uint32_t v = uint32_t(chunk[i]) << 16;
      size_t n = std::min<size_t>(3, got - i);
      if (n > 1) v |= uint32_t(chunk[i + 1]) << 8;
      if (n > 2) v |= chunk[i + 2];
      out[o++] = kBase64Alphabet[(v >> 18) & 63];
      out[o++] = kBase64Alphabet[(v >> 12) & 63];
      out[o++] = n > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
      out[o++] = n > 2 ? kBase64Alphabet[v & 63] : '=';
    }
    output.WriteBuffer(out, o);
  }
}

void DecodeBase64Stream(Stream& input, Stream& output) {
  uint8_t chunk[4096];
  uint8_t group[4];
  int filled = 0;
  std::vector<uint8_t> out;
  auto flush = [&](int count) {
    // count characters of a group; "=" ends the bytes early.
    int v[4] = {0, 0, 0, 0};
    int real = 0;
    for (int i = 0; i < count; ++i) {
      if (group[i] == '=') break;
      v[i] = Base64Value(group[i]);
      ++real;
    }
    // n characters before "=" yield n - 1 bytes. For "Zg==" the values 25 and 32 give 100 | 2 =
    // 102, which is "f".
    if (real >= 2) out.push_back(uint8_t((v[0] << 2) | (v[1] >> 4)));
    if (real >= 3) out.push_back(uint8_t((v[1] << 4) | (v[2] >> 2)));
    if (real >= 4) out.push_back(uint8_t((v[2] << 6) | v[3]));
  };
  for (;;) {
    size_t got = input.Read(chunk, sizeof chunk);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      uint8_t c = chunk[i];
      // "=" is kept because it fills a place in its group; dropping it would shift the groups of
      // any text that follows. The group also survives the end of a chunk, since filled is not
      // reset there.
      if (c != '=' && Base64Value(c) < 0) continue;
      group[filled++] = c;
      if (filled == 4) {
        flush(4);
        filled = 0;
      }
    }
    if (out.size() >= 65536) {
      output.WriteBuffer(out);
      out.clear();
    }
  }
  // A single leftover character holds six bits, too few for a byte, and is dropped.
  if (filled > 1) flush(filled);
  if (!out.empty()) output.WriteBuffer(out);
}

std::u16string FormatByteSize(int64_t size) {
  // Negative sizes also leave here, so the scaling below sees 1024 or more.
  if (size < 1024) return text::FromInt(size) + u" Byte";
  static const char* const kUnits[] = {" KB", " MB", " GB", " TB", " PB", " EB"};
  int unit = 0;
  long double divisor = 1024;
  // Stops at index 5, the last unit, which also keeps kUnits in range.
  while (unit < 5 && (long double)size >= divisor * 1024) {
    divisor *= 1024;
    ++unit;
  }
  long double value = (long double)size / divisor;
  // Four significant digits, shown with two decimals.
  int digits = value >= 1000 ? 4 : value >= 100 ? 3 : value >= 10 ? 2 : 1;
  // 123456 / 1024 is 120.5625 with three integer digits, so the scale is 10 and the result 120.6,
  // printed "120.60". The unit is already fixed, so 1048575 rounds up to "1024.00 KB" and not to 1
  // MB.
  long double scale = std::pow(10.0L, 4 - digits);
  value = std::round(value * scale) / scale;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2Lf", value);
  std::string s = buffer;
  const char* point = std::localeconv()->decimal_point;
  std::string separator = point && *point ? point : ".";
  size_t dot = s.find_first_not_of("0123456789");
  if (dot != std::string::npos) s.replace(dot, 1, separator);
  return text::FromUtf8(s + kUnits[unit]);
}

int64_t ID3v2TagSizeOf(const uint8_t* header, int64_t streamSize) {
  int64_t size = bytes::ID3v2TagSize(header);
  return size > streamSize ? 0 : size;
}

int64_t GetID3v2TagSize(Stream& stream) {
  uint8_t header[10];
  if (!stream.SetPosition(0)) return 0;
  stream.ReadZeroed(header, 10);
  return ID3v2TagSizeOf(header, stream.Size());
}

bool SameFieldName(std::u16string_view a, std::u16string_view b) { return text::EqualsIgnoringAsciiCase(a, b); }

void SetValueBytes(MemoryStream& value, std::string_view bytes) {
  value.Bytes().assign(bytes.begin(), bytes.end());
  value.SetPosition(0);
}

std::vector<std::u16string> ParseListValue(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string line;
  bool complete = false;
  for (size_t i = 0; i < size; ++i) {
    uint8_t c = data[i];
    if (c == '\r') {
      if (i + 1 < size && data[i + 1] == '\n') {
        lines.push_back(line);
        line.clear();
        // Steps over the LF, which would otherwise start the next line. An LF without a CR before
        // it stays in the text.
        ++i;
        complete = true;
      }
      continue;  // a CR without LF is dropped
    }
    line.push_back(char(c));
    complete = false;
  }
  // A last line without CR LF still counts if it has text.
  if (!complete && !line.empty()) lines.push_back(line);
  std::vector<std::u16string> list;
  for (size_t i = 0; i + 1 < lines.size(); i += 2) list.push_back(text::FromUtf8(lines[i] + "=" + lines[i + 1]));
  return list;
}

std::string BuildListValue(const std::vector<std::u16string>& list) {
  std::string out;
  for (const std::u16string& entry : list) {
    // An empty value still writes its own line, which keeps the pairs aligned. An entry without
    // "=" therefore reads back with one: "alone" returns as "alone=".
    auto [name, value] = SplitNameValue(entry);
    out += text::ToUtf8(name) + "\r\n" + text::ToUtf8(value) + "\r\n";
  }
  return out;
}

}  // namespace vocamo::toolkit
