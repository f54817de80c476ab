// Audio properties of WavPack, Musepack and Monkey's Audio files, read from their headers (the
// tag objects cannot describe those files). Each load starts by resetting every field; numbers
// that are rounded go to the nearest integer, ties to even.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "vocamo/stream.h"

namespace vocamo::tags {

// WavPack 4 (a "wvpk" block first) and WavPack 3 (a RIFF WAVE file whose "data" chunk starts
// with a "wvpk" header). A plain RIFF WAVE file is valid too, with its "fmt " values.
class TWAVPackfile {
 public:
  TWAVPackfile() { Reset(); }
  // Throws std::system_error when the file cannot be opened.
  bool LoadFromFile(const std::filesystem::path& fileName, int tagSize);
  // `tagSize`: bytes of tags at the end, left out of the bit rate.
  bool LoadFromStream(Stream& stream, int tagSize);

  int64_t FileSize() const { return FFileSize; }
  bool Valid() const { return FValid; }
  int FormatTag() const { return FFormatTag; }
  int Version() const { return FVersion; }
  int Channels() const { return FChannels; }
  int SampleRate() const { return FSampleRate; }
  int Bits() const { return FBits; }
  double Bitrate() const { return FBitrate; }  // kbit/s
  double Duration() const { return FDuration; }
  const std::u16string& Encoder() const { return FEncoder; }
  int TagSize() const { return FTagSize; }
  int64_t Samples() const { return FSamples; }
  int64_t BSamples() const { return FBSamples; }
  std::u16string ChannelMode() const;
  double Ratio() const;

 private:
  void Reset();
  bool ReadV3(Stream& stream);
  bool ReadV4(Stream& stream);
  int64_t FFileSize;
  bool FValid;
  int FFormatTag, FVersion, FChannels, FSampleRate, FBits;
  double FBitrate, FDuration;
  std::u16string FEncoder;
  int FTagSize;
  int64_t FSamples, FBSamples;
};

// Musepack stream versions 4 to 7.1 (a 32-byte header) and 8 (the "MPCKSH" stream header).
class TMPEGplus {
 public:
  TMPEGplus() { Reset(); }
  // Throws std::system_error when the file cannot be opened.
  bool LoadFromFile(const std::filesystem::path& fileName, int id3v2Size, int restTagsTotalSize);
  // `id3v2Size`: where the header starts; `restTagsTotalSize`: bytes of the tags at the end.
  bool LoadFromStream(Stream& stream, int id3v2Size, int restTagsTotalSize);

  bool Valid() const { return FValid; }
  uint8_t ChannelModeID() const { return FChannelModeID; }
  int64_t FileSize() const { return FFileSize; }
  int FrameCount() const { return FFrameCount; }
  int SampleRate() const { return FSampleRate; }
  uint8_t StreamVersion() const { return FStreamVersion; }
  uint8_t ProfileID() const { return FProfileID; }
  int TagsSize() const { return FTagsSize; }
  const std::u16string& Encoder() const { return FEncoder; }
  int64_t SampleCount() const { return FSampleCount; }
  uint8_t ChannelCount() const { return FChannelCount; }
  bool SV8() const { return FSV8; }
  std::u16string ChannelMode() const;
  uint16_t BitRate() const;
  std::u16string Profile() const;
  double Duration() const;
  bool Corrupted() const;
  double Ratio() const;
  std::u16string StreamStreamVersionString() const;

 private:
  void Reset();
  bool ReadSV8(Stream& stream);
  bool FValid;
  uint8_t FChannelModeID;
  int64_t FFileSize;
  int FFrameCount, FSampleRate;
  uint16_t FBitRate;  // as stored by stream versions 4 and 5
  uint8_t FStreamVersion, FProfileID;
  int FTagsSize;
  std::u16string FEncoder;
  int64_t FSampleCount;
  uint8_t FChannelCount;
  bool FSV8;
};

// Monkey's Audio: the "MAC " descriptor and header of versions before and from 3.98.
class TMonkey {
 public:
  TMonkey() { Reset(); }
  // Every failure, an unopenable file included, gives false.
  bool LoadFromFile(const std::filesystem::path& fileName, int id3v2Size, int restTagsTotalSize);
  bool LoadFromStream(Stream& stream, int id3v2Size, int restTagsTotalSize);

  bool Valid() const { return FValid; }
  int Version() const { return FVersion; }
  const std::u16string& VersionStr() const { return FVersionStr; }
  int Channels() const { return FChannels; }
  int SampleRate() const { return FSampleRate; }
  int Bits() const { return FBits; }
  uint32_t PeakLevel() const { return FPeakLevel; }
  double PeakLevelRatio() const { return FPeakLevelRatio; }  // percent of full scale
  int64_t TotalSamples() const { return FTotalSamples; }
  double Bitrate() const { return FBitrate; }
  double Duration() const { return FDuration; }
  int CompressionMode() const { return FCompressionMode; }
  const std::u16string& CompressionModeStr() const { return FCompressionModeStr; }
  int FormatFlags() const { return FFormatFlags; }
  bool HasPeakLevel() const { return FHasPeakLevel; }
  bool HasSeekElements() const { return FHasSeekElements; }
  bool WavNotStored() const { return FWavNotStored; }
  int64_t FileSize() const { return FFileSize; }
  double Ratio() const;

 private:
  void Reset();
  bool Read(Stream& stream, int id3v2Size, int restTagsTotalSize);
  bool FValid;
  int FVersion;
  std::u16string FVersionStr;
  int FChannels, FSampleRate, FBits;
  uint32_t FPeakLevel;
  double FPeakLevelRatio;
  int64_t FTotalSamples;
  double FBitrate, FDuration;
  int FCompressionMode;
  std::u16string FCompressionModeStr;
  int FFormatFlags;
  bool FHasPeakLevel, FHasSeekElements, FWavNotStored;
  int64_t FFileSize;
};

// A read-only stream over a caller's memory block; it neither copies nor frees it. Writing
// throws std::logic_error("TReadMemoryStream does not support Write()."); resizing fails.
class TReadMemoryStream : public Stream {
 public:
  TReadMemoryStream(const void* address, int64_t memorySize);

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return size_; }
  bool SetSize(int64_t size) override;

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;
};

}  // namespace vocamo::tags
