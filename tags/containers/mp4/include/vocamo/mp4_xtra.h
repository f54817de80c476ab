// The "Xtra" atom inside "udta": named, typed attributes in the style of Windows media
// attributes ("WM/SharedUserRating", ...). Counts, sizes and the value type are big-endian, the
// value data little-endian (as exiftool writes and reads them).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vocamo/datetime.h"

namespace vocamo::mp4 {

class TMP4Tag;
class TMP4Xtra;

// A GUID with its first three fields little-endian on disk, as Windows keeps it in memory.
struct TGUID {
  std::array<uint8_t, 16> Bytes{};  // the on-disk order
  bool operator==(const TGUID&) const = default;
};
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
std::u16string GUIDToText(const TGUID& guid);
// Either case; anything else than the braced 38-character form fails.
bool TextToGUID(std::u16string_view text, TGUID& guid);

enum class TMP4XtraUsageConversion { mp4eucNone, mp4eucParse, mp4eucWrite, mp4eucParseAndWrite, mp4eucWriteJustXtra };
enum class TMP4XtraPriority { mp4epXtraHasPriority, mp4epCommonHasPriority };
enum class TMP4MergeMode { mp4mmReplace, mp4mmKeepOriginal };

constexpr uint16_t kXtraText = 8, kXtraInteger = 19, kXtraFileTime = 21, kXtraGUID = 72;

class TMP4XtraProperty {
 public:
  uint16_t PropType = 0;
  std::vector<uint8_t> Data;
  TMP4Xtra* Parent = nullptr;
  bool AlreadyParsed = false;

  int Index() const;
  bool Valid() const { return PropType != 0 && !Data.empty(); }
  // Whether a save adds a terminating zero character (a text of 2 bytes or more without one).
  bool NeedsTerminator() const;

  std::u16string GetAsText();
  bool GetAsInteger(int64_t& value);
  bool GetAsGUID(TGUID& value);
  bool GetAsDateTime(datetime::TDateTime& value);
  bool SetAsText(std::u16string_view value);
  bool SetAsInteger(int64_t value);
  bool SetAsGUID(const TGUID& value);
  bool SetAsDateTime(datetime::TDateTime value);
  bool Assign(const TMP4XtraProperty* source);
  void Clear();
};

class TMP4Xtra {
 public:
  explicit TMP4Xtra(TMP4Tag* parent = nullptr) : Parent(parent) {}
  std::u16string Name;
  std::vector<std::unique_ptr<TMP4XtraProperty>> Properties;
  TMP4Tag* Parent;
  bool AlreadyParsed = false;

  int Index() const;
  TMP4XtraProperty* AddProperty();
  std::u16string GetAsText(bool multipleValues);
  bool GetAsInteger(int64_t& value);
  bool GetAsGUID(TGUID& value);
  bool GetAsDateTime(datetime::TDateTime& value);
  bool SetAsText(std::u16string_view value, bool multipleValues);
  bool SetAsInteger(int64_t value);
  bool SetAsGUID(const TGUID& value);
  bool SetAsDateTime(datetime::TDateTime value);
  bool Assign(const TMP4Xtra* source);
  uint32_t GetTotalSize(bool onlyValid) const;
  uint32_t GetTotalValidCount() const;
  void Clear() { Properties.clear(); }
  void ReSetAlreadyParsedState();

 private:
  TMP4XtraProperty* FirstOrNew();
};

// Local date and time <-> FILETIME (100 ns since 1601-01-01 UTC), to the millisecond.
uint64_t DateTimeToFileTime(datetime::TDateTime value);
datetime::TDateTime FileTimeToDateTime(uint64_t fileTime);

}  // namespace vocamo::mp4
