// Audio properties that an ID3v2 load reads next to the tag: the WAVE format record, AIFF/AIFC,
// DSF and DSDIFF properties, and the first MPEG frame with its VBR header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "vocamo/stream.h"

namespace vocamo::id3 {

// The markers that tell the containers apart, in file order.
namespace id3marker {
constexpr char kID3[3] = {'I', 'D', '3'};
constexpr char kRIFF[4] = {'R', 'I', 'F', 'F'};
constexpr char kWAVE[4] = {'W', 'A', 'V', 'E'};
constexpr char kRF64[4] = {'R', 'F', '6', '4'};
constexpr char kId3Chunk[4] = {'i', 'd', '3', ' '};
constexpr char kID32[4] = {'I', 'D', '3', '2'};
constexpr char kDS64[4] = {'d', 's', '6', '4'};
constexpr char kData[4] = {'d', 'a', 't', 'a'};
constexpr char kFORM[4] = {'F', 'O', 'R', 'M'};
constexpr char kAIFF[4] = {'A', 'I', 'F', 'F'};
constexpr char kAIFC[4] = {'A', 'I', 'F', 'C'};
constexpr char kID3Chunk[4] = {'I', 'D', '3', ' '};
constexpr char kDSD[4] = {'D', 'S', 'D', ' '};
constexpr char kFRM8[4] = {'F', 'R', 'M', '8'};
}  // namespace id3marker

// The image of a WAVE "fmt " chunk from its size field on, 44 bytes little-endian. Fields that
// lie beyond the chunk's size are zero, and the extensible fields are zero unless FormatTag is
// 0xFFFE and the chunk holds at least 40 bytes.
struct TWaveFmt {
  uint32_t fmtSize = 0;
  uint16_t FormatTag = 0;
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
  uint16_t cbSize = 0;
  uint16_t ValidBitsPerSample = 0;
  uint32_t ChannelMask = 0;
  std::array<uint8_t, 16> SubFormat{};
};
static_assert(sizeof(TWaveFmt) == 44 && offsetof(TWaveFmt, FormatTag) == 4 && offsetof(TWaveFmt, BlockAlign) == 16 &&
              offsetof(TWaveFmt, cbSize) == 20 && offsetof(TWaveFmt, ChannelMask) == 24 &&
              offsetof(TWaveFmt, SubFormat) == 28);
// Decodes the `available` bytes of the image (at most 44) field by field, with the rule above.
TWaveFmt DecodeWaveFmt(const uint8_t* image, size_t available);

struct TAIFFInformation {
  uint16_t Channels = 0;
  uint32_t SampleFrames = 0;
  uint16_t SampleSize = 0;
  double SampleRate = 0;
  std::u16string CompressionID;  // AIFC only
  std::u16string Compression;    // AIFC only
};

enum TDSFChannelType {
  dsfctUnknown, dsfctMono, dsfctStereo, dsfct3Channels, dsfctQuad, dsfct4Channels, dsfct5Channels, dsfct51Channels
};

class TDSFInfo {
 public:
  uint32_t FormatVersion = 0, FormatID = 0;
  TDSFChannelType ChannelType = dsfctUnknown;
  uint32_t ChannelNumber = 0, SamplingFrequency = 0, BitsPerSample = 0;
  uint64_t SampleCount = 0;
  uint32_t BlockSizePerChannel = 0;
  double PlayTime = 0;

  void Clear() { *this = TDSFInfo(); }
  void Assign(const TDSFInfo& source) { *this = source; }
  // kbit/s; 0 when the play time is 0.
  int BitRate() const;
};

class TDFFInfo {
 public:
  TDFFInfo() = default;
  std::u16string FormatVersion;
  uint32_t SampleRate = 0;
  uint16_t ChannelNumber = 0;
  std::u16string CompressionName;
  uint64_t SampleCount = 0;  // per channel
  double PlayTime = 0;
  uint32_t BitRate = 0;
  uint64_t SoundDataLength = 0;
  uint32_t DSTFramesCount = 0;
  uint16_t DSTFramesRate = 0;
  double Ratio = 0;

  void ResetData() { *this = TDFFInfo(); }
  // False when the file cannot be opened or is no DSDIFF file.
  bool LoadFromFile(const std::filesystem::path& fileName);
  // True when the stream (from offset 0, a leading ID3v2 tag skipped) is a DSDIFF file. The
  // stream is left where the walk ended.
  bool LoadFromStream(Stream& stream);
};

enum TMPEGVersion { tmpegvUnknown, tmpegv1, tmpegv2, tmpegv25 };
enum TMPEGLayer { tmpeglUnknown, tmpegl1, tmpegl2, tmpegl3 };
enum TMPEGChannelMode { tmpegcmUnknown, tmpegcmMono, tmpegcmDualChannel, tmpegcmJointStereo, tmpegcmStereo };
enum TMPEGModeExtension { tmpegmeUnknown, tmpegmeNone, tmpegmeIntensity, tmpegmeMS, tmpegmeIntensityMS };
enum TMPEGEmphasis { tmpegeUnknown, tmpegeNo, tmpege5015, tmpegeCCITJ17 };

// The first MPEG frame and its Xing/Info/VBRI header with the LAME extension. Fields "as
// stored" keep their bytes in file order.
struct TMPEGHeader {
  int64_t Position = 0;
  uint32_t Header = 0;
  int FrameSize = 0;
  TMPEGVersion Version = tmpegvUnknown;
  TMPEGLayer Layer = tmpeglUnknown;
  bool CRC = false;
  uint32_t BitRate = 0;  // 65535 for the free format
  uint32_t SampleRate = 0;
  bool Padding = false;
  bool _Private = false;
  TMPEGChannelMode ChannelMode = tmpegcmUnknown;
  TMPEGModeExtension ModeExtension = tmpegmeUnknown;
  bool Copyrighted = false;
  bool Original = false;
  TMPEGEmphasis Emphasis = tmpegeUnknown;
  bool VBR = false;
  int64_t FrameCount = 0;
  uint32_t Quality = 0;
  int64_t Bytes = 0;
  bool HasInfo = false, HasXing = false, HasVBRI = false;
  std::u16string EncoderShortVersionString;
  uint8_t InfoTagRevision = 0, VBRMethod = 0;
  int LowpassFilterValue = 0;
  float PeakSignalSmplitude = 0;
  uint16_t RadioReplayGain = 0, AudiophileReplayGain = 0;
  uint8_t EncodingFlags = 0, ATHType = 0;
  uint8_t ABROrMinimalBitrate = 0;
  int EncoderDelay = 0, EncoderPadding = 0;
  uint8_t Misc = 0, MP3Gain = 0;
  uint16_t PresetAndSurroundInfo = 0;
  uint32_t MusicLength = 0;
  uint16_t MusicCRC = 0, CRC16OfInfoTag = 0;
};

// Decodes the four header bytes into `info` (no validity test) and returns the frame length,
// 0 when they are no valid frame header (free format and reserved fields included).
int DecodeMPEGHeaderBytes(const uint8_t b[4], TMPEGHeader& info);
// Samples per frame of a decoded header; 0 for an unknown version or layer.
int MPEGSamplesPerFrame(const TMPEGHeader& info);

}  // namespace vocamo::id3
