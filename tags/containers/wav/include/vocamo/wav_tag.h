// The tag chunks of RIFF "WAVE" files and of their 64-bit form RF64: the "LIST" chunk of type
// "INFO" with its items, the broadcast chunks "bext" and "cart" (wav_records.h), the "EVNT" events
// (read only), and the audio format, length and bit rate. A save rebuilds the whole file beside
// the old one around new tag chunks and keeps every other chunk byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vocamo/frame_list.h"
#include "vocamo/id3v2_audio.h"
#include "vocamo/stream.h"
#include "vocamo/wav_records.h"

namespace vocamo::wav {

enum TWAVTagFrameFormat : int32_t { ffUnknown = 0, ffText = 1, ffBinary = 2 };
enum TFixWAVEResult : int32_t { fwrFalse = 0, fwrTrue = 1, fwrUnsupported = 2 };

// Result codes of the loads and saves.
constexpr int kWAVOk = 0;
constexpr int kWAVCannotOpen = 4;         // load: the file is missing or cannot be opened
constexpr int kWAVCannotWrite = 6;        // save: the new file or memory cannot be made or written
constexpr int kWAVNotValidForWrite = 7;   // SaveToFile: the chunks cannot be walked to the end
constexpr int kWAVNotRIFF = 9;            // not RIFF/RF64; SaveToStream also for a structure not valid
constexpr int kWAVTooLarge = 10;          // the rebuilt RIFF would need a form size above 0xFFFFFFFF
constexpr int kWAVCannotOpenForWrite = 11;// SaveToFile: the file cannot be opened for reading and writing
constexpr int kWAVUnexpected = 65535;

class TWAVTag;

// One INFO item: its identifier and the value bytes as stored, without the pad byte.
class TWAVTagFrame : public toolkit::TagFrame<TWAVTagFrame, TWAVTag, TWAVTagFrameFormat, ffUnknown> {
 public:
  explicit TWAVTagFrame(TWAVTag* parent) : TagFrame(parent) {}

  // Text: the bytes and one zero; read back without the trailing zero bytes.
  std::u16string GetAsText();
  bool SetAsText(std::u16string_view text);
  // Name/value entries as "name=value", stored as name CR LF value CR LF ... then one zero.
  bool GetAsList(std::vector<std::u16string>& list);
  bool SetAsList(const std::vector<std::u16string>& list);
  bool Assign(const TWAVTagFrame* frame);
};

struct TWAVTagDefaults {
  bool AutomaticallyFix = false;
  bool PreserveFileDateTime = false;
};
extern TWAVTagDefaults WAVTagDefaults;

class TWAVTag {
 public:
  TWAVTag();
  ~TWAVTag();
  TWAVTag(const TWAVTag&) = delete;
  TWAVTag& operator=(const TWAVTag&) = delete;

  std::filesystem::path FileName;
  bool Loaded = false;
  uint32_t Size = 0;  // after a load: the total lengths of the LIST-INFO, bext and cart chunks found
  std::vector<std::unique_ptr<TWAVTagFrame>> Frames;
  TBEXT BEXT;
  TCART CART;
  id3::TWaveFmt Attributes;
  double PlayTime = 0;
  uint64_t SampleCount = 0;
  int32_t BitRate = 0;
  uint64_t SampleDataStartPosition = 0;
  uint64_t SampleDataSize = 0;
  bool AutomaticallyFix;
  TFixWAVEResult FixedOnSave = fwrFalse;
  TEVNT EVNT;
  bool PreserveFileDateTime;

  int LoadFromFile(const std::filesystem::path& fileName);
  // Reads from the stream's start; the stream position is restored on every path.
  int LoadFromStream(vocamo::Stream& tagStream);
  int SaveToFile(const std::filesystem::path& fileName);
  int SaveToStream(vocamo::Stream& stream);

  TWAVTagFrame* AddFrame(std::u16string_view name);
  bool DeleteFrame(int frameIndex);
  bool DeleteFrame(std::u16string_view name);
  bool DeleteFrameByName(std::u16string_view name) { return DeleteFrame(name); }
  void DeleteAllFrames();
  void Clear();
  int Count() const { return int(Frames.size()); }
  // Names compare exactly and case-sensitively here; the first of a name is the lowest index.
  int FrameExists(std::u16string_view name) const;
  int FrameTypeCount(std::u16string_view name) const;
  int AddTextFrame(std::u16string_view name, std::u16string_view text);
  // The next `dataSize` bytes of the stream from its position, which is then put back.
  void AddBinaryFrame(std::u16string_view name, vocamo::Stream& binaryStream, int64_t dataSize);
  void SetTextFrameText(std::u16string_view name, std::u16string_view text);
  void SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list);
  std::u16string ReadFrameByNameAsText(std::u16string_view name);
  bool ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list);
  void RemoveEmptyFrames();
  void ReSetAlreadyParsedState();
  bool Assign(const TWAVTag* source);

  // Appends the new LIST-INFO, bext and cart chunks; sets the records' empty versions first.
  void CreateTagChunks(vocamo::Stream& stream);
  bool HaveBEXT() const;
  bool HaveCART() const;
  int64_t CalculateBEXTSize() const;
  int64_t CalculateCARTSize() const;
  int64_t CalculateTotalFramesSize() const;
  int64_t CalculateTagSize() const;

  std::u16string Codec() const;
  int64_t FileSize() const { return FFileSize; }

 private:
  int Load(vocamo::Stream& stream);
  void ReadInfoList(vocamo::Stream& stream, int64_t listStart, uint64_t listTotal);
  void ReadEvents(vocamo::Stream& stream, int64_t body, int64_t end);
  bool ReadAudioAttributes(vocamo::Stream& stream);
  int Save(vocamo::Stream& source, const std::filesystem::path* fileName);
  // The tag chunks in memory; false when one would need a size field above 32 bits.
  bool BuildTagChunks(std::vector<uint8_t>& out);
  // Verifies the form and data sizes of a stream and writes the repairs in place.
  TFixWAVEResult CheckAndFix(vocamo::Stream& stream, bool& writeFailed);

  int64_t FFileSize = 0;
};

}  // namespace vocamo::wav
