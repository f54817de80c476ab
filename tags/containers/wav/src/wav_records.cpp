/*
 * Translates between the stored bytes of the "bext" and "cart" records and the values callers work
 * with. Each record is a fixed-size byte image plus a free-text tail, and no decoded copy is kept:
 * getters decode from the image on each call and setters write straight into it. Text is stored as
 * Latin-1 when every character fits and as UTF-8 otherwise, and reading tries UTF-8 first. The
 * load fills image and tail directly and the save writes them out as they stand, so bytes that no
 * accessor touches survive a round trip.
 */
#include "vocamo/wav_records.h"

#include <algorithm>
#include <cstring>

#include "vocamo/bytes.h"
#include "vocamo/text.h"

namespace vocamo::wav {

namespace {

// Length in UTF-16 units of the code point that ends at `end` (a pair counts as one character).
size_t LastCharacterLength(std::u16string_view t) {
  // The text must not be empty. For "a" followed by the pair D83D DE00 the result is 2, so a cut
  // never leaves half a surrogate pair behind.
  size_t n = t.size();
  if (n >= 2 && t[n - 1] >= 0xDC00 && t[n - 1] <= 0xDFFF && t[n - 2] >= 0xD800 && t[n - 2] <= 0xDBFF) return 2;
  return 1;
}

// The whole field is zeroed first because the copy stops at the end of the text and would leave
// the rest of a longer old value behind it.
void WriteTextField(uint8_t* record, RecordField f, std::u16string_view v) {
  std::memset(record + f.offset, 0, size_t(f.width));
  WAVTextToFixedField(WAVTextToBytes(v, f.width), record + f.offset, f.width);
}

// The tail may hold its terminator or a pad byte from the file; reading stops at the first zero.
// The length is capped because the field reader takes an int.
std::u16string HistoryText(const std::vector<uint8_t>& bytes) {
  return WAVFixedFieldToText(bytes.data(), int(std::min<size_t>(bytes.size(), INT32_MAX)));
}

}  // namespace

// A negative limit means no limit. Latin-1 bytes are returned uncut even with a limit; for a fixed
// field, WAVTextToFixedField cuts them at the width.
std::vector<uint8_t> WAVTextToBytes(std::u16string_view t, int64_t limit) {
  if (text::IsLatin1(t)) {
    std::string s = text::ToLatin1(t);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  // Cutting bytes could split a UTF-8 sequence. Two euro signs take 6 bytes; with a limit of 4 one
  // is dropped and 3 bytes remain.
  std::string s = text::ToUtf8(t);
  if (limit >= 0) {
    // Drop whole characters from the end until the encoding fits.
    while (!t.empty() && s.size() > uint64_t(limit)) {
      t.remove_suffix(LastCharacterLength(t));
      s = text::ToUtf8(t);
    }
  }
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::u16string WAVBytesToText(std::span<const uint8_t> b) {
  std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
  // Plain ASCII reads the same either way. A lone byte E9 is not valid UTF-8, so it falls through
  // to Latin-1 and becomes "é".
  if (text::IsValidUtf8(s)) {
    std::u16string t = text::FromUtf8(s);
    if (!t.empty()) return t;
  }
  return text::FromLatin1(b);
}

std::u16string WAVFixedFieldToText(const uint8_t* field, int width) {
  if (width < 1) return {};
  // A field filled to its full width has no terminator; find then returns the field's end and all
  // of it is text.
  const uint8_t* end = std::find(field, field + width, uint8_t(0));
  return WAVBytesToText(std::span<const uint8_t>(field, size_t(end - field)));
}

// Bytes behind the copied text are left as they were, so the caller clears the field beforehand.
void WAVTextToFixedField(std::span<const uint8_t> b, uint8_t* field, int width) {
  for (size_t i = 0; i < b.size() && i < size_t(std::max(width, 0)); ++i) {
    field[i] = b[i];
    if (b[i] == 0) break;
  }
}

// --- bext ---

std::u16string TBEXT::Text(RecordField f) const { return WAVFixedFieldToText(BEXTChunk.data() + f.offset, f.width); }
void TBEXT::SetText(RecordField f, std::u16string_view v) { WriteTextField(BEXTChunk.data(), f, v); }
uint16_t TBEXT::Word(RecordField f) const { return bytes::GetLE16(BEXTChunk.data() + f.offset); }
void TBEXT::SetWord(RecordField f, uint16_t v) { bytes::PutLE16(BEXTChunk.data() + f.offset, v); }

// The field sits at offset 338, not on an 8-byte boundary: read byte by byte.
uint64_t TBEXT::TimeReference() const { return bytes::GetLE64(BEXTChunk.data() + bext::TimeReference.offset); }
void TBEXT::SetTimeReference(uint64_t v) { bytes::PutLE64(BEXTChunk.data() + bext::TimeReference.offset, v); }

std::u16string TBEXT::CodingHistory() const { return HistoryText(CodingHistoryBytes); }
void TBEXT::SetCodingHistory(std::u16string_view v) { CodingHistoryBytes = WAVTextToBytes(v, -1); }

std::u16string TBEXT::UMID() const {
  // With version 0 the result is empty whatever the bytes hold. SetUMID does not raise the
  // version, but a save turns version 0 into 1.
  if (Version() == 0) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::u16string out;
  for (int i = 0; i < bext::UMID.width; ++i) {
    uint8_t b = BEXTChunk[bext::UMID.offset + size_t(i)];
    if (i) out += u' ';
    out += char16_t(kHex[b >> 4]);
    out += char16_t(kHex[b & 15]);
  }
  return out;
}

void TBEXT::SetUMID(std::u16string_view v) {
  uint8_t* umid = BEXTChunk.data() + bext::UMID.offset;
  std::memset(umid, 0, size_t(bext::UMID.width));
  // Split at every blank, no trimming: two blanks in a row give an empty item, stored as 0.
  size_t start = 0;
  // Surplus items are ignored and missing ones stay 0. A blank at the very end leaves start equal
  // to the text's size, where substr still yields an empty part.
  for (int item = 0; item < bext::UMID.width && start <= v.size(); ++item) {
    size_t blank = v.find(u' ', start);
    std::u16string_view part = v.substr(start, blank == std::u16string_view::npos ? v.npos : blank - start);
    uint64_t value = 0;
    bool valid = !part.empty();
    for (char16_t c : part) {
      int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (digit < 0) {
        valid = false;
        break;
      }
      // Only the low 8 bits are stored, so "1FF" gives FF.
      value = (value << 4) | uint64_t(digit);
    }
    umid[item] = valid ? uint8_t(value) : 0;
    if (blank == std::u16string_view::npos) break;
    start = blank + 1;
  }
}

void TBEXT::Clear() {
  BEXTChunk.fill(0);
  CodingHistoryBytes.clear();
}

bool TBEXT::Assign(const TBEXT& source) {
  BEXTChunk = source.BEXTChunk;
  // Passing through text drops what follows the first zero and picks the encoding anew: "é" held
  // as C3 A9 becomes E9.
  SetCodingHistory(source.CodingHistory());
  return true;
}

// --- cart ---

std::u16string TCART::Text(RecordField f) const { return WAVFixedFieldToText(CARTChunk.data() + f.offset, f.width); }
void TCART::SetText(RecordField f, std::u16string_view v) { WriteTextField(CARTChunk.data(), f, v); }

uint32_t TCART::LevelReference() const { return bytes::GetLE32(CARTChunk.data() + cart::dwLevelReference.offset); }
void TCART::SetLevelReference(uint32_t v) { bytes::PutLE32(CARTChunk.data() + cart::dwLevelReference.offset, v); }

TTAG_CART_TIMERS TCART::PostTimer() const {
  TTAG_CART_TIMERS timers;
  for (int i = 0; i < kCARTTimerCount; ++i) {
    const uint8_t* p = CARTChunk.data() + cart::PostTimer.offset + size_t(i) * kCARTTimerSize;
    std::memcpy(timers[size_t(i)].Usage.data(), p, 4);
    timers[size_t(i)].Value = bytes::GetLE32(p + 4);
  }
  return timers;
}

void TCART::SetPostTimer(const TTAG_CART_TIMERS& timers) {
  for (int i = 0; i < kCARTTimerCount; ++i) {
    uint8_t* p = CARTChunk.data() + cart::PostTimer.offset + size_t(i) * kCARTTimerSize;
    std::memcpy(p, timers[size_t(i)].Usage.data(), 4);
    bytes::PutLE32(p + 4, timers[size_t(i)].Value);
  }
}

bool TCART::GetPostTimer(int index, TCART_TIMER& timer) const {
  // An index out of range leaves the caller's timer untouched.
  if (index < 0 || index >= kCARTTimerCount) return false;
  const uint8_t* p = CARTChunk.data() + cart::PostTimer.offset + size_t(index) * kCARTTimerSize;
  timer.Usage = WAVFixedFieldToText(p, 4);
  timer.Value = bytes::GetLE32(p + 4);
  return true;
}

bool TCART::SetPostTimer(int index, const TCART_TIMER& timer) {
  // Clearing does the range check and also zeroes the usage bytes that a short text does not
  // reach: "AB" is stored as 41 42 00 00.
  if (!ClearPostTimer(index)) return false;
  uint8_t* p = CARTChunk.data() + cart::PostTimer.offset + size_t(index) * kCARTTimerSize;
  for (size_t i = 0; i < 4 && i < timer.Usage.size(); ++i) p[i] = uint8_t(timer.Usage[i]);
  bytes::PutLE32(p + 4, timer.Value);
  return true;
}

bool TCART::ClearPostTimer(int index) {
  if (index < 0 || index >= kCARTTimerCount) return false;
  std::memset(CARTChunk.data() + cart::PostTimer.offset + size_t(index) * kCARTTimerSize, 0, kCARTTimerSize);
  return true;
}

std::u16string TCART::TagText() const { return HistoryText(TagTextBytes); }
// No terminator is stored here; the save appends one when the last byte is not zero.
void TCART::SetTagText(std::u16string_view v) { TagTextBytes = WAVTextToBytes(v, -1); }

void TCART::Clear() {
  CARTChunk.fill(0);
  TagTextBytes.clear();
}

bool TCART::Assign(const TCART& source) {
  CARTChunk = source.CARTChunk;
  SetTagText(source.TagText());
  return true;
}

}  // namespace vocamo::wav
