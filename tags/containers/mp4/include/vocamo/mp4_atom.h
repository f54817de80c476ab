// One metadata item of an MP4 file: a child of "ilst" with its "data" children and, for free-form
// "----" items, its "mean" and "name" children. Sizes and integers are big-endian on disk.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vocamo/stream.h"

namespace vocamo::mp4 {

// Four type bytes compared byte for byte; never UTF-8 ("©" is the single byte A9).
using TAtomName = std::array<uint8_t, 4>;
// The low byte of each of the first four characters, missing ones 0: "©nam" is A9 6E 61 6D.
TAtomName AtomName(std::u16string_view name);
// Each byte as the character of the same code.
std::u16string AtomNameText(const TAtomName& name);

class TMP4Atom;
class TMP4Tag;

// The "mean" or "name" child: version/flags (4 bytes) then UTF-8 text; empty means absent.
class TMP4AtomText {
 public:
  explicit TMP4AtomText(const char* type) : type_(type) {}
  std::vector<uint8_t> Data;
  TMP4Atom* Parent = nullptr;  // left unset for these children, as the item never needs it
  bool AlreadyParsed = false;

  std::u16string GetAsText();
  bool SetAsText(std::u16string_view text);
  void Clear() { Data.clear(); }
  bool Write(Stream& stream) const;
  bool Assign(const TMP4AtomText* source);

 private:
  const char* type_;
};
class TMP4Atommean : public TMP4AtomText {
 public:
  TMP4Atommean() : TMP4AtomText("mean") {}
};
class TMP4Atomname : public TMP4AtomText {
 public:
  TMP4Atomname() : TMP4AtomText("name") {}
};

// One "data" child: type indicator, locale bytes as stored, payload.
class TMP4AtomData {
 public:
  std::vector<uint8_t> Data;
  uint32_t DataType = 0;
  uint32_t Reserved = 0;  // the locale field, written back unchanged
  TMP4Atom* Parent = nullptr;
  int Index = 0;
  bool AlreadyParsed = false;

  const std::vector<uint8_t>& GetAsBytes() const { return Data; }
  std::u16string GetAsText();
  bool GetAsList(std::vector<std::u16string>& list);
  uint8_t GetAsInteger8();
  uint16_t GetAsInteger16();
  uint32_t GetAsInteger32();
  bool GetAsInteger48(uint32_t& lowDWord, uint16_t& highWord, uint64_t& value);
  bool GetAsInteger64(uint32_t& lowDWord, uint32_t& highDWord, uint64_t& value);
  bool GetAsInteger(uint64_t& value);
  bool GetAsBool() { return GetAsInteger8() != 0; }

  bool SetAsText(std::u16string_view text);
  bool SetAsList(const std::vector<std::u16string>& list);
  bool SetAsInteger8(uint8_t value);
  bool SetAsInteger16(uint16_t value);
  bool SetAsInteger32(uint32_t value);
  bool SetAsInteger48(uint32_t lowDWord, uint16_t highWord);
  bool SetAsInteger48(uint64_t value);
  bool SetAsInteger64(uint32_t lowDWord, uint32_t highDWord);
  bool SetAsInteger64(uint64_t value);
  bool SetAsBool(bool value) { return SetAsInteger8(value ? 1 : 0); }

  void Clear();
  bool Delete();
  bool Write(Stream& stream) const;
  bool Assign(const TMP4AtomData* source);

 private:
  bool IntegerType() const { return DataType == 0 || DataType == 21; }
  uint64_t BigEndian(size_t offset, size_t width) const;
  bool SetPayload(const uint8_t* bytes, size_t size, uint32_t type);
};

class TMP4Atom {
 public:
  explicit TMP4Atom(TMP4Tag* parent = nullptr) : Parent(parent) {}
  ~TMP4Atom();
  TMP4Atom(const TMP4Atom&) = delete;
  TMP4Atom& operator=(const TMP4Atom&) = delete;

  TAtomName ID{};
  uint32_t Size = 0;  // as read; the writer computes its own
  TMP4Atommean mean;
  TMP4Atomname name;
  std::vector<std::unique_ptr<TMP4AtomData>> Datas;
  uint32_t Flags = 0;
  TMP4Tag* Parent;
  bool AlreadyParsed = false;
  // Set by a load that skipped the payloads (ParseCoverArts off): a save then writes the
  // target's own bytes of this item instead of empty pictures.
  bool PayloadsSkipped = false;

  int Index() const;
  TMP4AtomData* AddData();
  uint32_t Count() const { return uint32_t(Datas.size()); }

  std::u16string GetAsText();
  bool GetAsInteger(uint64_t& value);
  uint8_t GetAsInteger8();
  uint16_t GetAsInteger16();
  uint32_t GetAsInteger32();
  // The high word is taken by value as the item interface has it: it reaches the caller only
  // inside `value`.
  bool GetAsInteger48(uint32_t& lowDWord, uint16_t hiWord, uint64_t& value);
  bool GetAsInteger64(uint32_t& lowDWord, uint32_t& hiDWord, uint64_t& value);
  bool GetAsBool();
  bool GetAsList(std::vector<std::u16string>& list);

  bool SetAsText(std::u16string_view text);
  bool SetAsList(const std::vector<std::u16string>& list);
  bool SetAsInteger8(uint8_t value);
  bool SetAsInteger16(uint16_t value);
  bool SetAsInteger32(uint32_t value);
  bool SetAsInteger48(uint32_t lowDWord, uint16_t highWord);
  bool SetAsInteger48(uint64_t value);
  bool SetAsInteger64(uint32_t lowDWord, uint32_t highDWord);
  bool SetAsInteger64(uint64_t value);
  bool SetAsBool(bool value);

  std::u16string GetAsCommonText(std::u16string& name_, std::u16string& mean_);
  bool SetAsCommonText(std::u16string_view name_, std::u16string_view mean_, std::u16string_view value);

  void Clear();
  // Summed in 64 bits: an item of 4 GiB or more cannot be written (it has only the short header).
  uint64_t CalculateAtomSize() const;
  bool Write(Stream& stream) const;
  bool Delete();
  bool DeleteData(int atomIndex);
  bool Deletemean() { mean.Clear(); return true; }
  bool Deletename() { name.Clear(); return true; }
  bool Assign(const TMP4Atom* source);
  void ReSetAlreadyParsedState();

 private:
  TMP4AtomData* First();
};

}  // namespace vocamo::mp4
