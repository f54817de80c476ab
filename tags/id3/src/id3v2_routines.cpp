// Identifier, text-reading, integer, CRC and unsynchronisation routines of the ID3v2 unit.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "vocamo/bytes.h"
#include "vocamo/id3v2.h"
#include "vocamo/text.h"

namespace vocamo::id3 {

// Converts between text and the fixed-size identifiers of the tag format, classifies frames, and
// reads or transforms the raw bytes that frame bodies consist of. The string reader works on a
// stream and leaves it just behind the value, so callers can read the fields of a body one after
// another; the byte order it detects is handed back for the next value. The size, date and
// checksum helpers are independent of one another and keep no state between calls.
// Unsynchronisation exists for byte arrays and for streams, each with an inverse.
TFrameID StringToFrameID(std::u16string_view s) {
  TFrameID id{};
  // Each character is cut to its low byte, text after the fourth is ignored, and missing positions
  // stay 0, so "TT2" gives T, T, 2, 0.
  for (size_t i = 0; i < 4 && i < s.size(); ++i) id[i] = uint8_t(s[i]);
  return id;
}

// Missing characters give 0, as in StringToFrameID: a short text never reads past its end.
TFrameID FourCharsToFrameID(std::u16string_view s) { return StringToFrameID(s); }

// A zero fourth byte marks a three-character identifier and is left out of the text.
std::u16string FrameIDToString(const TFrameID& id) {
  std::u16string s{char16_t(id[0]), char16_t(id[1]), char16_t(id[2])};
  if (id[3] != 0) s.push_back(char16_t(id[3]));
  return s;
}

bool SameFrameID(const TFrameID& a, const TFrameID& b) { return a == b; }

// Compares whole characters, whereas StringToFrameID cuts them to a byte: U+0154 would become T
// there but does not match T here. A three-character text matches an identifier whose last byte is
// 0.
bool IsSameFrameID(const TFrameID& id, std::u16string_view s) {
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = i < s.size() ? s[i] : 0;
    if (c != id[i]) return false;
  }
  return true;
}

static bool IsIDChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The zero that pads a three-character identifier fails this test; ValidFrameIDv22 ignores the
// fourth byte for that reason.
bool ValidFrameID(const TFrameID& id) { return std::all_of(id.begin(), id.end(), IsIDChar); }
bool ValidFrameIDv22(const TFrameID& id) { return IsIDChar(id[0]) && IsIDChar(id[1]) && IsIDChar(id[2]); }

// Short codes are padded with blanks, so "en" becomes "en" and one blank. An empty text gives the
// same value as ClearLanguageID.
TLanguageID StringToLanguageID(std::u16string_view s) {
  TLanguageID l{' ', ' ', ' '};
  for (size_t i = 0; i < 3 && i < s.size(); ++i) l[i] = uint8_t(s[i]);
  return l;
}

std::u16string LanguageIDToString(const TLanguageID& l) {
  std::u16string s;
  for (uint8_t c : l)
    if (c != 0) s.push_back(char16_t(c));
  return s;
}

void ClearFrameID(TFrameID& id) { id.fill(0); }
void ClearLanguageID(TLanguageID& l) { l.fill(' '); }

// The exact identifiers have to be tested before the first-letter rules: WXXX would otherwise
// count as a plain URL, and TIPL, TMCL and TXXX as plain text. An identifier that no test matches
// is treated as binary.
TID3v2FrameKind GetID3v2FrameKind(const TFrameID& id) {
  auto is = [&](const char* s) { return std::memcmp(id.data(), s, 4) == 0; };
  if (is("PRIV")) return fkPrivate;
  if (is("PCNT")) return fkPlayCounter;
  if (is("SESC") || is("SEBR") || is("SEFC") || is("GEOB") || is("APIC")) return fkBinary;
  if (is("WXXX")) return fkUserDefinedURL;
  if (id[0] == 'W') return fkURL;
  if (is("TIPL") || is("TMCL")) return fkList;
  if (is("COMM") || is("USLT")) return fkContent;
  if (is("CHAP")) return fkCHAP;
  if (is("CTOC")) return fkCTOC;
  if (is("TXXX")) return fkUserDefinedText;
  if (id[0] == 'T') return fkText;
  return fkBinary;
}

// A value above 3 is no encoding, so the byte is put back as the first byte of the text and
// Latin-1 is assumed. This lets a body that starts directly with "http" be read, since h is 0x68.
uint8_t ReadTextEncodingByte(Stream& stream) {
  uint8_t b = 0;
  stream.ReadZeroed(&b, 1);
  if (b > 3) {
    stream.Seek(-1, SeekOrigin::Current);
    return 0;
  }
  return b;
}

// True means big-endian. Without a mark the stream goes back by the number of bytes really read,
// which can be 0 or 1 at its end, and the caller's default applies.
bool ReadUnicodeBOM(Stream& stream, bool defaultBigEndian) {
  uint8_t bom[2];
  size_t got = stream.ReadZeroed(bom, 2);
  if (got == 2 && bom[0] == 0xFF && bom[1] == 0xFE) return false;
  if (got == 2 && bom[0] == 0xFE && bom[1] == 0xFF) return true;
  stream.Seek(-int64_t(got), SeekOrigin::Current);
  return defaultBigEndian;
}

// With encoding 1, bigEndian is both input and output: a mark updates it, and a following value
// without a mark keeps the order of the one before. With nothing left to read, the text is empty
// and terminatorFound is false.
void ReadID3v2String(Stream& stream, uint8_t encoding, bool& bigEndian, std::u16string& text, bool& terminatorFound) {
  text.clear();
  terminatorFound = false;
  if (encoding == 1) bigEndian = ReadUnicodeBOM(stream, bigEndian);
  const bool wide = encoding == 1 || encoding == 2;
  int64_t start = stream.Position();
  int64_t size = stream.Size();
  if (start < 0 || size <= start) return;
  // The bytes up to the terminator or the end, read in pieces that double in size: a frame of
  // many short values is read once, not once more for every value.
  const size_t left = size_t(size - start);
  const size_t unit = wide ? 2 : 1;
  std::vector<uint8_t> bytes;
  size_t i = 0;
  for (size_t piece = 32; bytes.size() < left && !terminatorFound; piece *= 2) {
    size_t old = bytes.size();
    bytes.resize(old + std::min(piece, left - old));
    // Shrinks the buffer to what was delivered; a read that delivers nothing ends the loop below.
    bytes.resize(old + stream.Read(bytes.data() + old, bytes.size() - old));
    if (bytes.size() == old) break;
    // The position advances in whole units and survives from piece to piece, so an odd byte waits
    // for its partner. Alignment matters: in 41 00 00 42 the middle two zeros belong to different
    // characters and do not end the text.
    for (; i + unit <= bytes.size(); i += unit) {
      if (bytes[i] == 0 && (!wide || bytes[i + 1] == 0)) {
        terminatorFound = true;
        break;
      }
    }
  }
  const size_t end = terminatorFound ? i : bytes.size();
  // The pieces usually read too far, so the stream is set back to just after the terminator. For
  // "abc", a zero and "def" read from offset 0, end is 3 and the next read starts at 4.
  stream.Seek(start + int64_t(terminatorFound ? end + unit : bytes.size()), SeekOrigin::Begin);
  std::span<const uint8_t> run(bytes.data(), end);
  switch (encoding) {
    case 1: text = bigEndian ? text::FromUtf16BE(run) : text::FromUtf16LE(run); break;
    case 2: text = text::FromUtf16BE(run); break;
    case 3: text = text::FromUtf8(run); break;
    default: text = text::FromLatin1(run); break;
  }
}

void ReadID3v2String(Stream& stream, uint8_t encoding, std::u16string& text) {
  bool bigEndian = false, found = false;
  ReadID3v2String(stream, encoding, bigEndian, text, found);
}

// Invalid or missing parts are replaced and reported through error, so a usable date still
// results. "20240230" gives 1 February 2024 with error set, because that month has 29 days; "2024"
// gives 1 January 2024, also with error set.
TDateTime ParseYYYYMMDD(std::u16string_view text, bool& error) {
  auto number = [&](size_t pos, size_t len, int64_t& v) {
    // This test has to come before substr, which throws when the position is past the end.
    if (pos >= text.size()) return false;
    std::u16string_view part = text.substr(pos, len);
    if (part.empty()) return false;
    v = 0;
    for (char16_t c : part) {
      if (c < u'0' || c > u'9') return false;
      v = v * 10 + (c - u'0');
    }
    return true;
  };
  error = false;
  int64_t year = 0, month = 0, day = 0;
  if (!number(0, 4, year) || year < 1 || year > 9999) { year = 2000; error = true; }
  if (!number(4, 2, month) || month < 1 || month > 12) { month = 1; error = true; }
  // The month length is looked up after year and month have been repaired, so it is given valid
  // values.
  if (!number(6, 2, day) || day < 1 || day > datetime::DaysInMonth(int(year), int(month))) { day = 1; error = true; }
  return datetime::EncodeDate(int(year), int(month), int(day)).value_or(0);
}

uint16_t SwapBytes16(uint16_t v) { return bytes::Swap16(v); }
uint32_t SwapBytes32(uint32_t v) { return bytes::Swap32(v); }
// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
int64_t MakeInt64(uint32_t lo, uint32_t hi) { return int64_t((uint64_t(hi) << 32) | lo); }
uint32_t Int64Lo(int64_t v) { return uint32_t(uint64_t(v)); }
uint32_t Int64Hi(int64_t v) { return uint32_t(uint64_t(v) >> 32); }

// Each byte carries seven bits, most significant byte first: 0x00000201 means 2 * 128 + 1 = 257.
uint32_t DecodeSynchsafeInt(uint32_t coded) {
  uint8_t b[4];
  bytes::PutBE32(b, coded);
  return bytes::DecodeSyncSafe32(b);
}

uint32_t EncodeSynchsafeInt(uint32_t value) {
  uint8_t b[4];
  bytes::EncodeSyncSafe32(b, value);
  return bytes::GetBE32(b);
}

// The pointer carries no length, so the caller must make sure a complete header lies behind it.
uint32_t GetID3v2SizeFromMemory(const void* address) {
  if (!address) return 0;
  return bytes::ID3v2TagSize(static_cast<const uint8_t*>(address));
}

// Only peeks: the position is restored in every case, and fewer than ten remaining bytes give 0.
uint32_t GetID3v2SizeAtPosition(Stream& stream) {
  int64_t start = stream.Position();
  uint8_t header[10];
  size_t got = stream.ReadZeroed(header, sizeof header);
  stream.Seek(start, SeekOrigin::Begin);
  if (got < sizeof header) return 0;
  return GetID3v2SizeFromMemory(header);
}

uint32_t UpdateCRC32(uint32_t crc, const void* data, size_t size) {
  const Bytef* p = static_cast<const Bytef*>(data);
  uLong c = crc;
  while (size > 0) {
    // zlib takes the length as uInt, which can be narrower than size_t, so large blocks are fed in
    // pieces of at most 1 GiB. Chaining the value gives the same checksum as a single call.
    uInt n = uInt(std::min<size_t>(size, 1u << 30));
    c = crc32(c, p, n);
    p += n;
    size -= n;
  }
  return uint32_t(c);
}

// Covers the stream from its beginning, wherever it stood before, and leaves it at the end.
uint32_t CalculateStreamCRC32(Stream& stream) {
  uint32_t crc = 0;
  std::vector<uint8_t> block(1 << 20);
  stream.Seek(0, SeekOrigin::Begin);
  for (;;) {
    size_t got = stream.Read(block.data(), block.size());
    if (got == 0) break;
    crc = UpdateCRC32(crc, block.data(), got);
  }
  return crc;
}

std::vector<uint8_t> ApplyUnsynchronisationToBytes(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size + size / 64 + 1);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    // A zero goes between FF and a byte that would look like a sync pattern, and also before a
    // real zero so that removal stays reversible: FF FB becomes FF 00 FB, and FF 00 becomes FF 00
    // 00. An FF at the very end gets nothing.
    if (data[i] == 0xFF && i + 1 < size && (data[i + 1] == 0x00 || data[i + 1] >= 0xE0)) out.push_back(0x00);
  }
  return out;
}

std::vector<uint8_t> RemoveUnsynchronisationFromBytes(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size);
  bool afterFF = false;
  for (size_t i = 0; i < size; ++i) {
    if (afterFF && data[i] == 0x00) {
      // Resetting the state drops just one zero per FF, so FF 00 00 comes back as FF 00.
      afterFF = false;
      continue;
    }
    out.push_back(data[i]);
    afterFF = data[i] == 0xFF;
  }
  return out;
}

// The stream forms work in chunks (61440 bytes for removal, 30720 for application) and carry a
// pending FF across chunk boundaries, so their result equals the byte forms above.
void ApplyUnsynchronisationToStream(Stream& source, Stream& target) {
  constexpr size_t kChunk = 30720;
  std::vector<uint8_t> in(kChunk), out;
  // In the worst case, a run of FF bytes, each byte brings a zero with it and the chunk doubles.
  out.reserve(2 * kChunk);
  bool pendingFF = false;
  for (;;) {
    size_t got = source.Read(in.data(), in.size());
    if (got == 0) break;
    out.clear();
    for (size_t i = 0; i < got; ++i) {
      // The zero is decided when the following byte arrives, even if that is in the next chunk, so
      // an FF at the end of the stream stays alone.
      if (pendingFF && (in[i] == 0x00 || in[i] >= 0xE0)) out.push_back(0x00);
      out.push_back(in[i]);
      pendingFF = in[i] == 0xFF;
    }
    target.WriteBuffer(out.data(), out.size());
  }
}

void RemoveUnsynchronisationFromStream(Stream& source, Stream& target) {
  constexpr size_t kChunk = 61440;
  std::vector<uint8_t> in(kChunk), out;
  // Removal never lengthens the data, so one chunk is room enough.
  out.reserve(kChunk);
  bool afterFF = false;
  for (;;) {
    size_t got = source.Read(in.data(), in.size());
    if (got == 0) break;
    out.clear();
    for (size_t i = 0; i < got; ++i) {
      if (afterFF && in[i] == 0x00) {
        afterFF = false;
        continue;
      }
      out.push_back(in[i]);
      afterFF = in[i] == 0xFF;
    }
    target.WriteBuffer(out.data(), out.size());
  }
}

}  // namespace vocamo::id3
