/*
 * Reads, edits and writes the "Xtra" atom, a list of named entries that each hold typed values as
 * raw bytes plus a type code. LoadXtra fills the tag's Xtras through AddXtra and AddProperty, and
 * CreateXtraAtomStream writes the valid values back. In between, getters decode Data on demand,
 * while setters replace Data and PropType together. Entry-level getters other than the text one
 * answer from the first value alone. Tag, entry and value form an ownership chain, with Parent
 * pointers leading back up.
 */
#include "vocamo/mp4_xtra.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mp4_layout.h"
#include "vocamo/bytes.h"
#include "vocamo/mp4_tag.h"
#include "vocamo/text.h"

namespace vocamo::mp4 {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kUnixEpochMs = 11644473600000;  // 1601-01-01 to 1970-01-01

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Text positions of the 16 bytes in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", in disk order: the
// first three fields are little-endian, so their bytes appear reversed in the text.
constexpr int kTextPos[16] = {7, 5, 3, 1, 12, 10, 17, 15, 20, 22, 25, 27, 29, 31, 33, 35};

}  // namespace

std::u16string GUIDToText(const TGUID& guid) {
  // The array holds 38 characters and the closing zero. kTextPos skips 0, 9, 14, 19, 24 and 37, so
  // braces and dashes stay as they are here. Byte 0 lands at 7 and 8, the last digits of the first
  // field.
  char16_t out[39] = u"{00000000-0000-0000-0000-000000000000}";
  static const char16_t* hex = u"0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    out[kTextPos[i]] = hex[guid.Bytes[i] >> 4];
    out[kTextPos[i] + 1] = hex[guid.Bytes[i] & 15];
  }
  return std::u16string(out, 38);
}

bool TextToGUID(std::u16string_view text, TGUID& guid) {
  if (text.size() != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
      text[19] != u'-' || text[24] != u'-')
    return false;
  // Digits go into a local value first, so a bad character halfway leaves the caller's guid
  // untouched.
  TGUID parsed;
  for (int i = 0; i < 16; ++i) {
    int hi = HexDigit(text[kTextPos[i]]), lo = HexDigit(text[kTextPos[i] + 1]);
    if (hi < 0 || lo < 0) return false;
    parsed.Bytes[i] = uint8_t(hi * 16 + lo);
  }
  guid = parsed;
  return true;
}

// The input counts 100-nanosecond steps from 1601, so dividing by 10000 gives milliseconds and
// drops anything finer. Whole seconds go through the local-time conversion; the remainder is added
// as a fraction of a day.
datetime::TDateTime FileTimeToDateTime(uint64_t fileTime) {
  int64_t ms = int64_t(fileTime / 10000) - kUnixEpochMs;
  // Rounds down for times before 1970 too, so that rest stays in 0 to 999: ms = -1500 gives
  // seconds = -2 and rest = 500.
  int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  int64_t rest = ms - seconds * 1000;
  datetime::TDateTime value = datetime::FromUnixLocal(seconds);
  double fraction = double(rest) / double(kMsPerDay);
  // In a negative TDateTime the time of day counts away from zero, so a later moment of the same
  // day is a smaller number.
  return value < 0 ? value - fraction : value + fraction;
}

uint64_t DateTimeToFileTime(datetime::TDateTime value) {
  datetime::Parts p = datetime::Decode(value);
  // Milliseconds are encoded as 0 here and added from p.millisecond below, so they are not counted
  // twice.
  auto whole = datetime::EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, 0);
  int64_t seconds = datetime::ToUnixLocal(whole ? *whole : value);
  int64_t ms = seconds * 1000 + p.millisecond + kUnixEpochMs;
  // Times at or before 1601 become 0; the unsigned cast would turn a negative count into a huge
  // one.
  return ms <= 0 ? 0 : uint64_t(ms) * 10000;
}

// ---- one value ----

int TMP4XtraProperty::Index() const {
  if (!Parent) return -1;
  for (size_t i = 0; i < Parent->Properties.size(); ++i)
    if (Parent->Properties[i].get() == this) return int(i);
  return -1;
}

// True for text whose last UTF-16 unit is not zero: "a" is 61 00 and needs one. GetTotalSize and
// CreateXtraAtomStream both ask here, which keeps the announced sizes equal to the bytes written.
bool TMP4XtraProperty::NeedsTerminator() const {
  return PropType == kXtraText && Data.size() >= 2 && (Data[Data.size() - 1] != 0 || Data[Data.size() - 2] != 0);
}

std::u16string TMP4XtraProperty::GetAsText() {
  switch (PropType) {
    case kXtraGUID: {
      TGUID guid;
      GetAsGUID(guid);
      return GUIDToText(guid);
    }
    case kXtraInteger: {
      int64_t v;
      return GetAsInteger(v) ? text::FromInt(v) : std::u16string();
    }
    case kXtraText: {
      std::u16string value = text::FromUtf16LE(Data);
      // Removes one stored terminator, so text reads the same whether or not its writer ended it
      // with a zero.
      if (!value.empty() && value.back() == 0) value.pop_back();
      return value;
    }
    case kXtraFileTime: {
      datetime::TDateTime t;
      GetAsDateTime(t);
      datetime::Parts p = datetime::Decode(t);
      char out[32];
      std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                    p.second);
      return text::FromUtf8(std::string_view(out));
    }
    default: return text::FromUtf8(std::to_string(Data.size()) + " bytes");
  }
}

// Goes by the length of the data, not by PropType: 1, 2, 4 or 8 bytes are read, other lengths give
// false and 0.
bool TMP4XtraProperty::GetAsInteger(int64_t& value) {
  AlreadyParsed = true;
  value = 0;
  switch (Data.size()) {
    case 1: case 2: case 4: value = int64_t(bytes::GetLE(Data.data(), Data.size())); return true;
    case 8: value = int64_t(bytes::GetLE64(Data.data())); return true;
    default: return false;
  }
}

bool TMP4XtraProperty::GetAsGUID(TGUID& value) {
  AlreadyParsed = true;
  value = TGUID{};  // short data leave the missing bytes zero
  std::copy_n(Data.begin(), std::min<size_t>(Data.size(), 16), value.Bytes.begin());
  return true;
}

bool TMP4XtraProperty::GetAsDateTime(datetime::TDateTime& value) {
  AlreadyParsed = true;
  uint8_t b[8] = {};
  std::copy_n(Data.begin(), std::min<size_t>(Data.size(), 8), b);
  value = FileTimeToDateTime(bytes::GetLE64(b));
  return true;
}

bool TMP4XtraProperty::SetAsText(std::u16string_view value) {
  Data = text::ToUtf16LE(value);
  PropType = kXtraText;
  return true;
}

// Stores 8 bytes whatever width the value had before, so a loaded 4-byte number grows when it is
// set.
bool TMP4XtraProperty::SetAsInteger(int64_t value) {
  Data.assign(8, 0);
  bytes::PutLE64(Data.data(), uint64_t(value));
  PropType = kXtraInteger;
  return true;
}

bool TMP4XtraProperty::SetAsGUID(const TGUID& value) {
  Data.assign(value.Bytes.begin(), value.Bytes.end());
  PropType = kXtraGUID;
  return true;
}

bool TMP4XtraProperty::SetAsDateTime(datetime::TDateTime value) {
  Data.assign(8, 0);
  bytes::PutLE64(Data.data(), DateTimeToFileTime(value));
  PropType = kXtraFileTime;
  return true;
}

bool TMP4XtraProperty::Assign(const TMP4XtraProperty* source) {
  Clear();
  if (!source) return true;
  PropType = source->PropType;
  Data = source->Data;
  return true;
}

void TMP4XtraProperty::Clear() {
  PropType = 0;
  Data.clear();
}

// ---- one entry ----

int TMP4Xtra::Index() const {
  if (!Parent) return -1;
  for (size_t i = 0; i < Parent->Xtras.size(); ++i)
    if (Parent->Xtras[i].get() == this) return int(i);
  return -1;
}

// The entry owns the value. The returned pointer survives later additions, because the vector
// holds unique_ptrs, but not a clearing of Properties.
TMP4XtraProperty* TMP4Xtra::AddProperty() {
  Properties.push_back(std::make_unique<TMP4XtraProperty>());
  Properties.back()->Parent = this;
  return Properties.back().get();
}

TMP4XtraProperty* TMP4Xtra::FirstOrNew() { return Properties.empty() ? AddProperty() : Properties.front().get(); }

std::u16string TMP4Xtra::GetAsText(bool multipleValues) {
  if (Properties.empty()) return {};
  if (Properties.size() == 1) return Properties.front()->GetAsText();
  // Several values without multipleValues give an empty text rather than the first one.
  if (!multipleValues) return {};
  AlreadyParsed = true;
  std::u16string joined;
  for (size_t i = 0; i < Properties.size(); ++i) {
    if (i) joined += u';';
    joined += Properties[i]->GetAsText();
  }
  return joined;
}

// True means that a first value exists, not that it is a number: one of 3 bytes gives true and 0.
bool TMP4Xtra::GetAsInteger(int64_t& value) {
  value = 0;
  if (Properties.empty()) return false;
  AlreadyParsed = true;
  Properties.front()->GetAsInteger(value);
  return true;
}

bool TMP4Xtra::GetAsGUID(TGUID& value) {
  value = TGUID{};
  if (Properties.empty()) return false;
  AlreadyParsed = true;
  return Properties.front()->GetAsGUID(value);
}

bool TMP4Xtra::GetAsDateTime(datetime::TDateTime& value) {
  value = 0;
  if (Properties.empty()) return false;
  AlreadyParsed = true;
  return Properties.front()->GetAsDateTime(value);
}

bool TMP4Xtra::SetAsText(std::u16string_view value, bool multipleValues) {
  Properties.clear();
  if (!multipleValues) return AddProperty()->SetAsText(value);
  // Splits at each semicolon and keeps empty parts: "a;;b" gives three values, and an empty text
  // gives one empty value.
  size_t start = 0;
  while (true) {
    size_t semicolon = value.find(u';', start);
    AddProperty()->SetAsText(value.substr(start, semicolon == std::u16string_view::npos ? value.npos : semicolon - start));
    if (semicolon == std::u16string_view::npos) break;
    start = semicolon + 1;
  }
  return true;
}

// These three replace the first value and leave any further ones in place, unlike SetAsText, which
// starts from an empty list.
bool TMP4Xtra::SetAsInteger(int64_t value) { return FirstOrNew()->SetAsInteger(value); }
bool TMP4Xtra::SetAsGUID(const TGUID& value) { return FirstOrNew()->SetAsGUID(value); }
bool TMP4Xtra::SetAsDateTime(datetime::TDateTime value) { return FirstOrNew()->SetAsDateTime(value); }

bool TMP4Xtra::Assign(const TMP4Xtra* source) {
  Properties.clear();
  if (!source) return true;
  Name = source->Name;
  for (const auto& property : source->Properties) AddProperty()->Assign(property.get());
  return true;
}

// Counts data bytes and missing terminators, without the 6-byte value headers. The sum is kept in
// 64 bits and capped at the end, so it cannot wrap.
uint32_t TMP4Xtra::GetTotalSize(bool onlyValid) const {
  uint64_t total = 0;
  for (const auto& p : Properties) {
    if (onlyValid && !p->Valid()) continue;
    total += p->Data.size() + (p->NeedsTerminator() ? 2 : 0);
  }
  return uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

uint32_t TMP4Xtra::GetTotalValidCount() const {
  uint32_t count = 0;
  for (const auto& p : Properties) count += p->Valid() ? 1 : 0;
  return count;
}

void TMP4Xtra::ReSetAlreadyParsedState() {
  AlreadyParsed = false;
  for (auto& p : Properties) p->AlreadyParsed = false;
}

// ---- the atom ----

bool TMP4Tag::LoadXtra(const uint8_t* content, uint64_t size) {
  // The content is a run of entries: entry size, name length, name, value count, then per value
  // its size, type and data. The result tells whether an entry was read; damage is reported
  // through xtraMalformed_, and what came before it stays in the list.
  xtraMalformed_ = false;
  uint64_t pos = 0;
  bool read = false;
  auto need = [&](uint64_t n) {
    // Compares with the bytes left instead of adding n to pos, which cannot overflow because pos
    // never passes size.
    if (n > size - pos) {
      xtraMalformed_ = true;
      return false;
    }
    return true;
  };
  while (pos < size) {
    if (!need(8)) return read;
    uint32_t nameLength = bytes::GetBE32(content + pos + 4);
    pos += 8;
    // Widened before adding, since a length of 0xFFFFFFFF plus 4 would wrap to 3 in 32 bits. The 4
    // covers the value count behind the name.
    if (!need(uint64_t(nameLength) + 4)) return read;
    std::string_view name(reinterpret_cast<const char*>(content + pos), nameLength);
    // Names that are not valid UTF-8 are decoded leniently: the entry stays addressable.
    TMP4Xtra* entry = AddXtra(text::FromUtf8(name));
    read = true;
    pos += nameLength;
    uint32_t count = bytes::GetBE32(content + pos);
    pos += 4;
    // Nothing is reserved from count; a false one ends at the first value that does not fit.
    for (uint32_t i = 0; i < count; ++i) {
      if (!need(6)) return read;
      uint32_t valueSize = bytes::GetBE32(content + pos);
      uint16_t type = bytes::GetBE16(content + pos + 4);
      // The size includes its own 6 header bytes, so a smaller one would put the end of the data
      // before its start.
      if (valueSize < 6) {
        xtraMalformed_ = true;
        return read;
      }
      if (!need(valueSize)) return read;
      TMP4XtraProperty* property = entry->AddProperty();
      property->Data.assign(content + pos + 6, content + pos + valueSize);
      property->PropType = type;
      pos += valueSize;
    }
  }
  return read;
}

bool TMP4Tag::CreateXtraAtomStream(MemoryStream& out) const {
  if (Xtras.empty()) return false;
  std::vector<uint8_t>& b = out.Bytes();
  size_t start = b.size();
  auto put32 = [&](uint32_t v) { uint8_t x[4]; bytes::PutBE32(x, v); b.insert(b.end(), x, x + 4); };
  // Holds the place of the atom size, which is filled in once the length is known.
  put32(0);
  b.insert(b.end(), {'X', 't', 'r', 'a'});
  bool any = false;
  for (const auto& entry : Xtras) {
    uint32_t total = entry->GetTotalSize(true);
    if (total == 0) continue;
    any = true;
    std::string name = text::ToUtf8(entry->Name);
    uint32_t count = entry->GetTotalValidCount();
    // 12 is the entry size, name length and count fields, 6 the header of each value.
    // "WM/Category" with the text "a" gives 4 + 11 + 6 + 12 = 33.
    put32(uint32_t(total + name.size() + 6 * count + 12));
    put32(uint32_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    put32(count);
    for (const auto& p : entry->Properties) {
      if (!p->Valid()) continue;
      bool terminate = p->NeedsTerminator();
      put32(uint32_t(p->Data.size() + 6 + (terminate ? 2 : 0)));
      b.push_back(uint8_t(p->PropType >> 8));
      b.push_back(uint8_t(p->PropType));
      b.insert(b.end(), p->Data.begin(), p->Data.end());
      if (terminate) b.insert(b.end(), {0, 0});
    }
  }
  if (!any) {
    // With no entry written the header is taken off again, so the stream is as long as before.
    b.resize(start);
    out.SetPosition(int64_t(start));
    return false;
  }
  bytes::PutBE32(b.data() + start, uint32_t(b.size() - start));
  out.SetPosition(int64_t(b.size()));
  return true;
}

// Appends even if the name is already there; MergeTags therefore searches first.
TMP4Xtra* TMP4Tag::AddXtra(std::u16string_view fieldName) {
  if (Xtras.size() == Xtras.capacity()) Xtras.reserve(Xtras.capacity() + 256);
  Xtras.push_back(std::make_unique<TMP4Xtra>(this));
  Xtras.back()->Name = std::u16string(fieldName);
  return Xtras.back().get();
}

bool TMP4Tag::DeleteXtra(int index) {
  if (index < 0 || size_t(index) >= Xtras.size()) return false;
  Xtras.erase(Xtras.begin() + index);
  return true;
}

bool TMP4Tag::DeleteXtra(std::u16string_view fieldName) { return DeleteXtra(FindAtomXtraIndex(fieldName)); }

bool TMP4Tag::MergeTags(const TMP4Tag* tag, TMP4MergeMode mode) {
  if (!tag) return true;
  bool replace = mode == TMP4MergeMode::mp4mmReplace;
  for (const auto& atom : tag->Atoms) {
    TMP4Atom* found;
    // Atoms with the ID "----" share that ID, so they are told apart by name and mean.
    if (SameName(atom->ID, "----")) {
      auto name_ = const_cast<TMP4Atom&>(*atom).name.GetAsText();
      auto mean_ = const_cast<TMP4Atom&>(*atom).mean.GetAsText();
      found = FindAtomCommon(atom->ID, name_, mean_);
    } else {
      found = FindAtom(atom->ID);
    }
    if (!found) AddAtom(atom->ID)->Assign(atom.get());
    else if (replace) found->Assign(atom.get());
  }
  for (const auto& entry : tag->Xtras) {
    TMP4Xtra* found = FindAtomXtra(entry->Name);
    if (!found) AddXtra(entry->Name)->Assign(entry.get());
    else if (replace) found->Assign(entry.get());
  }
  return true;
}

}  // namespace vocamo::mp4
