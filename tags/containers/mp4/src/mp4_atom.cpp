/*
 * Holds an MP4 metadata item in memory and converts its payloads to and from text, lists and
 * integers. An item owns a list of data payloads plus optional mean and name texts; its typed
 * getters and setters forward to the first payload, and the setters create that payload when there
 * is none. Integer setters store big-endian bytes, and the payload length alone later tells which
 * width was stored. Writing runs top down: the item computes its full size, emits its header, then
 * mean, name and the payloads in order.
 */
#include "vocamo/mp4_atom.h"

#include <string>

#include "vocamo/bytes.h"
#include "vocamo/mp4_tag.h"
#include "vocamo/tag_toolkit.h"
#include "vocamo/text.h"

namespace vocamo::mp4 {

// Keeps the low byte of each character, so U+00A9 becomes the single byte A9. A shorter text
// leaves zero bytes at the end, and a longer one is cut after four.
TAtomName AtomName(std::u16string_view name) {
  TAtomName result{};
  for (size_t i = 0; i < 4 && i < name.size(); ++i) result[i] = uint8_t(name[i] & 0xFF);
  return result;
}

// Each byte becomes the character of the same value, not decoded UTF-8, so names with bytes above
// 7F survive a round trip through AtomName.
std::u16string AtomNameText(const TAtomName& name) {
  std::u16string text;
  for (uint8_t b : name) text += char16_t(b);
  return text;
}

namespace {

// Strict decoding: bytes that are not valid UTF-8 give no text at all.
std::u16string StrictUtf8(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!text::IsValidUtf8(bytes)) return {};
  return text::FromUtf8(bytes);
}

// The size must include these 8 bytes and fit in 32 bits; type must supply at least four
// characters.
bool WriteHeader(Stream& stream, uint64_t size, const char* type) {
  uint8_t header[8];
  bytes::PutBE32(header, uint32_t(size));
  for (int i = 0; i < 4; ++i) header[4 + i] = uint8_t(type[i]);
  return stream.WriteBuffer(header, 8);
}

}  // namespace

// ---- mean / name ----

std::u16string TMP4AtomText::GetAsText() {
  // Four bytes precede the text and are skipped. A shorter payload gives no text and leaves
  // AlreadyParsed as it was.
  if (Data.size() < 4) return {};
  AlreadyParsed = true;
  return StrictUtf8(Data.data() + 4, Data.size() - 4);
}

bool TMP4AtomText::SetAsText(std::u16string_view value) {
  Data.clear();
  // Empty Data stands for an absent atom, so an empty value stores not even the four leading
  // bytes.
  if (value.empty()) return true;
  std::string utf8 = text::ToUtf8(value);
  // These zero bytes fill the space that GetAsText skips: "abc" is stored as 7 bytes.
  Data.assign(4, 0);
  Data.insert(Data.end(), utf8.begin(), utf8.end());
  return true;
}

bool TMP4AtomText::Write(Stream& stream) const {
  // An absent atom counts as a failed write, so the item tests Data before calling this.
  if (Data.empty()) return false;
  return WriteHeader(stream, Data.size() + 8, type_) && stream.WriteBuffer(Data.data(), Data.size());
}

bool TMP4AtomText::Assign(const TMP4AtomText* source) {
  Clear();
  if (source) Data = source->Data;
  return true;
}

// ---- data ----

uint64_t TMP4AtomData::BigEndian(size_t offset, size_t width) const {
  // Positions past the end read as zero and still shift the value up: the one-byte payload 05 read
  // with width 2 gives 0x0500, not 5. A width above 8 would push the first bytes out of the
  // result.
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = (v << 8) | (offset + i < Data.size() ? Data[offset + i] : 0);
  return v;
}

std::u16string TMP4AtomData::GetAsText() {
  if (DataType != 1 || Data.empty()) return {};
  AlreadyParsed = true;
  return StrictUtf8(Data.data(), Data.size());
}

bool TMP4AtomData::GetAsList(std::vector<std::u16string>& list) {
  list.clear();
  if (DataType != 1) return false;
  AlreadyParsed = true;
  // Name and value lines alternate, each ended by CR LF; a CR without LF is dropped.
  std::vector<std::string> lines;
  std::string line;
  // Only a CR LF pair pushes a line, so text after the last pair does not reach the list.
  for (size_t i = 0; i < Data.size(); ++i) {
    uint8_t b = Data[i];
    if (b == '\r') {
      if (i + 1 < Data.size() && Data[i + 1] == '\n') {
        lines.push_back(line);
        line.clear();
        // Steps over the LF, which would otherwise begin the next line. An LF with no CR before it
        // stays part of the text.
        ++i;
      }
      continue;
    }
    line += char(b);
  }
  auto decode = [](const std::string& s) { return StrictUtf8(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  // Lines a, b, c, d give "a=b" and "c=d"; an odd last line has no partner and is left out. The
  // halves are decoded separately, so invalid UTF-8 in one empties only that half.
  for (size_t i = 0; i + 1 < lines.size(); i += 2) list.push_back(decode(lines[i]) + u"=" + decode(lines[i + 1]));
  return !list.empty();
}

uint8_t TMP4AtomData::GetAsInteger8() {
  // Another type gives 0, which the caller cannot tell from a stored 0.
  if (!IntegerType()) return 0;
  AlreadyParsed = true;
  return uint8_t(BigEndian(0, 1));
}

uint16_t TMP4AtomData::GetAsInteger16() {
  if (!IntegerType()) return 0;
  AlreadyParsed = true;
  return uint16_t(BigEndian(0, 2));
}

uint32_t TMP4AtomData::GetAsInteger32() {
  if (!IntegerType()) return 0;
  AlreadyParsed = true;
  // The two-byte payload 01 00 therefore gives 1 here but 256 through GetAsInteger16.
  if (Data.size() == 4) return uint32_t(BigEndian(0, 4));
  // Kept as files rely on it: a payload of another length is read little-endian, so that a
  // one-byte payload reads as its value.
  return uint32_t(bytes::GetLE(Data.data(), std::min<size_t>(Data.size(), 4)));
}

bool TMP4AtomData::GetAsInteger48(uint32_t& lowDWord, uint16_t& highWord, uint64_t& value) {
  if (!IntegerType()) {
    lowDWord = 0, highWord = 0, value = 0;
    return false;
  }
  AlreadyParsed = true;
  // The high word comes first: 00 01 00 00 00 02 gives highWord 1, lowDWord 2 and value
  // 0x100000002.
  highWord = uint16_t(BigEndian(0, 2));
  lowDWord = uint32_t(BigEndian(2, 4));
  value = (uint64_t(highWord) << 32) | lowDWord;
  return true;
}

bool TMP4AtomData::GetAsInteger64(uint32_t& lowDWord, uint32_t& highDWord, uint64_t& value) {
  if (!IntegerType()) {
    lowDWord = 0, highDWord = 0, value = 0;
    return false;
  }
  AlreadyParsed = true;
  value = BigEndian(0, 8);
  highDWord = uint32_t(value >> 32);
  lowDWord = uint32_t(value);
  return true;
}

bool TMP4AtomData::GetAsInteger(uint64_t& value) {
  AlreadyParsed = true;
  value = 0;
  uint32_t low = 0, high = 0;
  uint16_t high16 = 0;
  // The length picks the getter, so each one reads a payload of exactly its own width. Other
  // lengths, including an empty payload, fail with value 0.
  switch (Data.size()) {
    case 1: value = GetAsInteger8(); return true;
    case 2: value = GetAsInteger16(); return true;
    case 4: value = GetAsInteger32(); return true;
    case 6: return GetAsInteger48(low, high16, value);
    case 8: return GetAsInteger64(low, high, value);
    default: return false;
  }
}

// Bytes and type are replaced together so that they cannot disagree. The source must not point
// into Data, since assign does not allow a range from the vector itself.
bool TMP4AtomData::SetPayload(const uint8_t* bytes, size_t size, uint32_t type) {
  Data.assign(bytes, bytes + size);
  DataType = type;
  return true;
}

bool TMP4AtomData::SetAsText(std::u16string_view value) {
  std::string utf8 = text::ToUtf8(value);
  return SetPayload(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), 1);
}

// Type 1 is the same as for plain text, so GetAsText on a list returns its raw lines.
bool TMP4AtomData::SetAsList(const std::vector<std::u16string>& list) {
  std::string encoded = toolkit::BuildListValue(list);
  return SetPayload(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), 1);
}

bool TMP4AtomData::SetAsInteger8(uint8_t value) { return SetPayload(&value, 1, 0); }

bool TMP4AtomData::SetAsInteger16(uint16_t value) {
  uint8_t b[2];
  bytes::PutBE16(b, value);
  return SetPayload(b, 2, 0);
}

bool TMP4AtomData::SetAsInteger32(uint32_t value) {
  uint8_t b[4];
  bytes::PutBE32(b, value);
  return SetPayload(b, 4, 0);
}

// Putting the high word before the low one makes the six bytes a single big-endian number, as
// GetAsInteger48 expects.
bool TMP4AtomData::SetAsInteger48(uint32_t lowDWord, uint16_t highWord) {
  uint8_t b[6];
  bytes::PutBE16(b, highWord);
  bytes::PutBE32(b + 2, lowDWord);
  return SetPayload(b, 6, 0);
}

// Bits above 47 are lost: 0x0001000200000003 is stored as high word 2 and low word 3.
bool TMP4AtomData::SetAsInteger48(uint64_t value) { return SetAsInteger48(uint32_t(value), uint16_t(value >> 32)); }

bool TMP4AtomData::SetAsInteger64(uint32_t lowDWord, uint32_t highDWord) {
  uint8_t b[8];
  bytes::PutBE32(b, highDWord);
  bytes::PutBE32(b + 4, lowDWord);
  return SetPayload(b, 8, 0);
}

bool TMP4AtomData::SetAsInteger64(uint64_t value) { return SetAsInteger64(uint32_t(value), uint32_t(value >> 32)); }

// Parent and Index stay, so a cleared payload keeps its place in its item.
void TMP4AtomData::Clear() {
  DataType = 0;
  Data.clear();
}

// On success the parent destroys this object, so it must not be touched afterwards.
bool TMP4AtomData::Delete() { return Parent && Parent->DeleteData(Index); }

bool TMP4AtomData::Write(Stream& stream) const {
  uint8_t header[16];
  // The 16 bytes are size, name, type and Reserved; CalculateAtomSize counts the same 16 for each
  // payload.
  bytes::PutBE32(header, uint32_t(Data.size() + 16));
  header[4] = 'd', header[5] = 'a', header[6] = 't', header[7] = 'a';
  bytes::PutBE32(header + 8, DataType);
  bytes::PutBE32(header + 12, Reserved);
  return stream.WriteBuffer(header, 16) && (Data.empty() || stream.WriteBuffer(Data.data(), Data.size()));
}

bool TMP4AtomData::Assign(const TMP4AtomData* source) {
  Clear();
  if (!source) return true;
  DataType = source->DataType;
  Reserved = source->Reserved;
  Data = source->Data;
  return true;
}

// ---- item ----

TMP4Atom::~TMP4Atom() { Clear(); }

// Searches the parent's list on each call, so the answer stays right after other items are
// removed.
int TMP4Atom::Index() const {
  if (!Parent) return -1;
  for (size_t i = 0; i < Parent->Atoms.size(); ++i)
    if (Parent->Atoms[i].get() == this) return int(i);
  return -1;
}

// The item owns the payload. The returned pointer survives further additions, because the list
// holds pointers, and ends with DeleteData or Clear.
TMP4AtomData* TMP4Atom::AddData() {
  auto data = std::make_unique<TMP4AtomData>();
  data->Parent = this;
  data->Index = int(Datas.size());
  Datas.push_back(std::move(data));
  return Datas.back().get();
}

TMP4AtomData* TMP4Atom::First() {
  if (Datas.empty()) return nullptr;
  AlreadyParsed = true;
  return Datas.front().get();
}

std::u16string TMP4Atom::GetAsText() {
  TMP4AtomData* data = First();
  if (!data) return {};
  // Type 1 is returned as text; an integer is spelled out, so the two-byte payload 01 00 gives
  // "256".
  if (data->DataType == 1) return data->GetAsText();
  uint64_t value = 0;
  if (data->GetAsInteger(value)) return text::FromUtf8(std::to_string(value));  // unsigned decimal
  return {};
}

bool TMP4Atom::GetAsInteger(uint64_t& value) {
  value = 0;
  TMP4AtomData* data = First();
  return data && data->GetAsInteger(value);
}
uint8_t TMP4Atom::GetAsInteger8() { TMP4AtomData* d = First(); return d ? d->GetAsInteger8() : 0; }
uint16_t TMP4Atom::GetAsInteger16() { TMP4AtomData* d = First(); return d ? d->GetAsInteger16() : 0; }
uint32_t TMP4Atom::GetAsInteger32() { TMP4AtomData* d = First(); return d ? d->GetAsInteger32() : 0; }
bool TMP4Atom::GetAsInteger48(uint32_t& lowDWord, uint16_t hiWord, uint64_t& value) {
  TMP4AtomData* d = First();
  if (!d) return value = 0, false;
  return d->GetAsInteger48(lowDWord, hiWord, value);
}
bool TMP4Atom::GetAsInteger64(uint32_t& lowDWord, uint32_t& hiDWord, uint64_t& value) {
  TMP4AtomData* d = First();
  if (!d) return value = 0, false;
  return d->GetAsInteger64(lowDWord, hiDWord, value);
}
bool TMP4Atom::GetAsBool() { TMP4AtomData* d = First(); return d && d->GetAsBool(); }
bool TMP4Atom::GetAsList(std::vector<std::u16string>& list) {
  TMP4AtomData* d = First();
  return d && d->GetAsList(list);
}

// Setters overwrite the first payload and leave later ones alone.
#define VOCAMO_MP4_FIRST_DATA (Datas.empty() ? AddData() : Datas.front().get())
bool TMP4Atom::SetAsText(std::u16string_view v) { return VOCAMO_MP4_FIRST_DATA->SetAsText(v); }
bool TMP4Atom::SetAsList(const std::vector<std::u16string>& v) { return VOCAMO_MP4_FIRST_DATA->SetAsList(v); }
bool TMP4Atom::SetAsInteger8(uint8_t v) { return VOCAMO_MP4_FIRST_DATA->SetAsInteger8(v); }
bool TMP4Atom::SetAsInteger16(uint16_t v) { return VOCAMO_MP4_FIRST_DATA->SetAsInteger16(v); }
bool TMP4Atom::SetAsInteger32(uint32_t v) { return VOCAMO_MP4_FIRST_DATA->SetAsInteger32(v); }
bool TMP4Atom::SetAsInteger48(uint32_t l, uint16_t h) { return VOCAMO_MP4_FIRST_DATA->SetAsInteger48(l, h); }
bool TMP4Atom::SetAsInteger48(uint64_t v) { return VOCAMO_MP4_FIRST_DATA->SetAsInteger48(v); }
bool TMP4Atom::SetAsInteger64(uint32_t l, uint32_t h) { return VOCAMO_MP4_FIRST_DATA->SetAsInteger64(l, h); }
bool TMP4Atom::SetAsInteger64(uint64_t v) { return VOCAMO_MP4_FIRST_DATA->SetAsInteger64(v); }
bool TMP4Atom::SetAsBool(bool v) { return VOCAMO_MP4_FIRST_DATA->SetAsBool(v); }
#undef VOCAMO_MP4_FIRST_DATA

std::u16string TMP4Atom::GetAsCommonText(std::u16string& name_, std::u16string& mean_) {
  AlreadyParsed = true;
  name_ = name.GetAsText();
  mean_ = mean.GetAsText();
  return GetAsText();
}

bool TMP4Atom::SetAsCommonText(std::u16string_view name_, std::u16string_view mean_, std::u16string_view value) {
  bool a = name.SetAsText(name_);
  bool b = mean.SetAsText(mean_);
  // The name and mean are already stored by now, so a failure in one part does not keep the others
  // from being set.
  return SetAsText(value) && a && b;
}

// Pointers obtained from AddData or First are invalid after this; ID and Parent are kept.
void TMP4Atom::Clear() {
  Datas.clear();
  mean.Clear();
  name.Clear();
}

// Must match what Write emits byte for byte. An item with one 5-byte payload and no mean or name
// takes 8 + 5 + 16 = 29.
uint64_t TMP4Atom::CalculateAtomSize() const {
  uint64_t size = 8;
  if (!mean.Data.empty()) size += mean.Data.size() + 8;
  if (!name.Data.empty()) size += name.Data.size() + 8;
  for (const auto& data : Datas) size += data->Data.size() + 16;
  return size;
}

bool TMP4Atom::Write(Stream& stream) const {
  uint64_t size = CalculateAtomSize();
  // Checked before anything is written, so an item too large for the 32-bit size field leaves the
  // stream untouched.
  if (size > 0xFFFFFFFFu) return false;
  uint8_t header[8];
  bytes::PutBE32(header, uint32_t(size));
  std::copy(ID.begin(), ID.end(), header + 4);
  if (!stream.WriteBuffer(header, 8)) return false;
  if (!mean.Data.empty() && !mean.Write(stream)) return false;
  if (!name.Data.empty() && !name.Write(stream)) return false;
  for (const auto& data : Datas)
    if (!data->Write(stream)) return false;
  return true;
}

bool TMP4Atom::Delete() {
  int index = Index();
  // An item without a parent has index -1, so the test also guards the use of Parent.
  return index >= 0 && Parent->DeleteAtom(index);
}

bool TMP4Atom::DeleteData(int atomIndex) {
  if (atomIndex < 0 || size_t(atomIndex) >= Datas.size()) return false;
  Datas.erase(Datas.begin() + atomIndex);
  // Later payloads move down one place, and their own Delete relies on Index: removing 1 of 0 to 3
  // turns 2 and 3 into 1 and 2.
  for (size_t i = size_t(atomIndex); i < Datas.size(); ++i) Datas[i]->Index = int(i);
  return true;
}

bool TMP4Atom::Assign(const TMP4Atom* source) {
  Clear();
  if (!source) return true;
  ID = source->ID;
  Flags = source->Flags;
  PayloadsSkipped = source->PayloadsSkipped;
  // AddData gives each copy this item as parent and a fresh index; Assign then copies only the
  // contents, so the two items share no payload.
  for (const auto& data : source->Datas) AddData()->Assign(data.get());
  mean.Assign(&source->mean);
  name.Assign(&source->name);
  return true;
}

void TMP4Atom::ReSetAlreadyParsedState() {
  for (auto& data : Datas) data->AlreadyParsed = false;
}

}  // namespace vocamo::mp4
