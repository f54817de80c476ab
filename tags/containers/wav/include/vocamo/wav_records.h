// The broadcast records of a WAV file: the "bext" chunk (EBU broadcast wave, a 602-byte record
// and free coding history), the "cart" chunk (AES46, a 2048-byte record and free tag text) and
// the events of an "EVNT" chunk, which are read but never written. The records are kept byte for
// byte as they stand in the file; the accessors turn single fields into text or numbers.
//
// WAV text is ISO-8859-1 when that holds it unchanged, else UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vocamo::wav {

// Text conversions of WAV text, shared by the records and the INFO items.
// Latin-1 bytes when every character fits, else UTF-8 cut by whole characters to `limit` bytes
// (-1: no limit). Latin-1 bytes are never cut here; the field copy cuts them.
std::vector<uint8_t> WAVTextToBytes(std::u16string_view text, int64_t limit);
// Strict UTF-8 when that gives text, else ISO-8859-1 (which always succeeds).
std::u16string WAVBytesToText(std::span<const uint8_t> bytes);
// The bytes of a field up to its first zero byte (all `width` bytes without one).
std::u16string WAVFixedFieldToText(const uint8_t* field, int width);
// Copies bytes into a zero-filled field until the width or the bytes end, stopping after a zero.
void WAVTextToFixedField(std::span<const uint8_t> bytes, uint8_t* field, int width);

// A text or number field of a record: its offset and width in bytes.
struct RecordField {
  size_t offset;
  int width;
};

constexpr size_t kBEXTRecordSize = 602;
constexpr size_t kCARTRecordSize = 2048;
constexpr size_t kCARTTimerSize = 8;
constexpr int kCARTTimerCount = 8;

using TAG_BEXT = std::array<uint8_t, kBEXTRecordSize>;
using TAG_CART = std::array<uint8_t, kCARTRecordSize>;

namespace bext {
constexpr RecordField Description{0, 256}, Originator{256, 32}, OriginatorReference{288, 32},
    OriginationDate{320, 10}, OriginationTime{330, 8}, TimeReference{338, 8}, Version{346, 2}, UMID{348, 64},
    LoudnessValue{412, 2}, LoudnessRange{414, 2}, MaxTruePeakLevel{416, 2}, MaxMomentaryLoudness{418, 2},
    MaxShortTermLoudness{420, 2}, Reserved{422, 180};
static_assert(Reserved.offset + Reserved.width == kBEXTRecordSize);
}  // namespace bext

namespace cart {
constexpr RecordField Version{0, 4}, Title{4, 64}, Artist{68, 64}, CutID{132, 64}, ClientID{196, 64},
    Category{260, 64}, Classification{324, 64}, OutCue{388, 64}, StartDate{452, 10}, StartTime{462, 8},
    EndDate{470, 10}, EndTime{480, 8}, ProducerAppID{488, 64}, ProducerAppVersion{552, 64}, UserDef{616, 64},
    dwLevelReference{680, 4}, PostTimer{684, 64}, Reserved{748, 276}, URL{1024, 1024};
static_assert(PostTimer.width == kCARTTimerCount * int(kCARTTimerSize));
static_assert(Reserved.offset == PostTimer.offset + PostTimer.width && URL.offset + URL.width == kCARTRecordSize);
}  // namespace cart

// One stored post timer: four usage characters and a value.
struct TAG_CART_TIMER {
  std::array<uint8_t, 4> Usage{};
  uint32_t Value = 0;
};
using TTAG_CART_TIMERS = std::array<TAG_CART_TIMER, kCARTTimerCount>;
// The text form of one timer.
struct TCART_TIMER {
  std::u16string Usage;
  uint32_t Value = 0;
};

class TBEXT {
 public:
  TAG_BEXT BEXTChunk{};
  std::vector<uint8_t> CodingHistoryBytes;  // the chunk bytes behind the record
  bool Loaded = false;                      // a bext chunk was read or supplied

  std::u16string Description() const { return Text(bext::Description); }
  void SetDescription(std::u16string_view v) { SetText(bext::Description, v); }
  std::u16string Originator() const { return Text(bext::Originator); }
  void SetOriginator(std::u16string_view v) { SetText(bext::Originator, v); }
  std::u16string OriginatorReference() const { return Text(bext::OriginatorReference); }
  void SetOriginatorReference(std::u16string_view v) { SetText(bext::OriginatorReference, v); }
  std::u16string OriginationDate() const { return Text(bext::OriginationDate); }
  void SetOriginationDate(std::u16string_view v) { SetText(bext::OriginationDate, v); }
  std::u16string OriginationTime() const { return Text(bext::OriginationTime); }
  void SetOriginationTime(std::u16string_view v) { SetText(bext::OriginationTime, v); }
  std::u16string Reserved() const { return Text(bext::Reserved); }
  void SetReserved(std::u16string_view v) { SetText(bext::Reserved, v); }

  uint64_t TimeReference() const;
  void SetTimeReference(uint64_t v);
  uint16_t Version() const { return Word(bext::Version); }
  void SetVersion(uint16_t v) { SetWord(bext::Version, v); }
  uint16_t LoudnessValue() const { return Word(bext::LoudnessValue); }
  void SetLoudnessValue(uint16_t v) { SetWord(bext::LoudnessValue, v); }
  uint16_t LoudnessRange() const { return Word(bext::LoudnessRange); }
  void SetLoudnessRange(uint16_t v) { SetWord(bext::LoudnessRange, v); }
  uint16_t MaxTruePeakLevel() const { return Word(bext::MaxTruePeakLevel); }
  void SetMaxTruePeakLevel(uint16_t v) { SetWord(bext::MaxTruePeakLevel, v); }
  uint16_t MaxMomentaryLoudness() const { return Word(bext::MaxMomentaryLoudness); }
  void SetMaxMomentaryLoudness(uint16_t v) { SetWord(bext::MaxMomentaryLoudness, v); }
  uint16_t MaxShortTermLoudness() const { return Word(bext::MaxShortTermLoudness); }
  void SetMaxShortTermLoudness(uint16_t v) { SetWord(bext::MaxShortTermLoudness, v); }

  // No terminating zero is stored; the chunk writer adds it.
  std::u16string CodingHistory() const;
  void SetCodingHistory(std::u16string_view v);
  // 64 upper-case hex pairs joined by blanks; empty while Version is 0.
  std::u16string UMID() const;
  void SetUMID(std::u16string_view v);

  void Clear();  // keeps Loaded
  bool Assign(const TBEXT& source);

 private:
  std::u16string Text(RecordField f) const;
  void SetText(RecordField f, std::u16string_view v);
  uint16_t Word(RecordField f) const;
  void SetWord(RecordField f, uint16_t v);
};

class TCART {
 public:
  TAG_CART CARTChunk{};
  std::vector<uint8_t> TagTextBytes;  // the chunk bytes behind the record
  bool Loaded = false;

#define VOCAMO_CART_TEXT(Name)                                      \
  std::u16string Name() const { return Text(cart::Name); }          \
  void Set##Name(std::u16string_view v) { SetText(cart::Name, v); }
  VOCAMO_CART_TEXT(Version)
  VOCAMO_CART_TEXT(Title)
  VOCAMO_CART_TEXT(Artist)
  VOCAMO_CART_TEXT(CutID)
  VOCAMO_CART_TEXT(ClientID)
  VOCAMO_CART_TEXT(Category)
  VOCAMO_CART_TEXT(Classification)
  VOCAMO_CART_TEXT(OutCue)
  VOCAMO_CART_TEXT(StartDate)
  VOCAMO_CART_TEXT(StartTime)
  VOCAMO_CART_TEXT(EndDate)
  VOCAMO_CART_TEXT(EndTime)
  VOCAMO_CART_TEXT(ProducerAppID)
  VOCAMO_CART_TEXT(ProducerAppVersion)
  VOCAMO_CART_TEXT(UserDef)
  VOCAMO_CART_TEXT(Reserved)
  VOCAMO_CART_TEXT(URL)
#undef VOCAMO_CART_TEXT

  uint32_t LevelReference() const;
  void SetLevelReference(uint32_t v);
  // All eight stored timers, copied whole.
  TTAG_CART_TIMERS PostTimer() const;
  void SetPostTimer(const TTAG_CART_TIMERS& timers);
  // One timer by index 0..7; any other index changes nothing and answers false.
  bool GetPostTimer(int index, TCART_TIMER& timer) const;
  bool SetPostTimer(int index, const TCART_TIMER& timer);
  bool ClearPostTimer(int index);

  std::u16string TagText() const;
  void SetTagText(std::u16string_view v);

  void Clear();  // keeps Loaded
  bool Assign(const TCART& source);

 private:
  std::u16string Text(RecordField f) const;
  void SetText(RecordField f, std::u16string_view v);
};

constexpr size_t kSPEventSize = 24;  // the fixed part of one event in the chunk

struct TSPEVENT {
  uint16_t EventID = 0;
  uint16_t ParamType = 0;
  uint32_t StreamNumber = 0;
  uint64_t AudioStreamOffset = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
  std::vector<uint8_t> TOKENDATA;  // EventID 3
  std::vector<uint8_t> BOOKMARK;   // EventID 4
};

class TEVNT {
 public:
  bool Loaded = false;
  std::vector<TSPEVENT> SPEVENTS;
  void Clear() { SPEVENTS.clear(); }  // keeps Loaded
};

}  // namespace vocamo::wav
