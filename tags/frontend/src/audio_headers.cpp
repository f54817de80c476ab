// The WavPack, Musepack and Monkey's Audio header readers and the read-only memory stream.
#include "vocamo/audio_headers.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "vocamo/bytes.h"
#include "vocamo/text.h"

namespace vocamo::tags {
using bytes::GetLE16;
using bytes::GetLE32;

namespace {

bool Is(const uint8_t* p, const char (&marker)[5]) { return std::memcmp(p, marker, 4) == 0; }

std::unique_ptr<FileStream> OpenOrThrow(const std::filesystem::path& fileName) {
  auto file = FileStream::Open(fileName, FileStream::Mode::Read);
  if (!file) throw std::system_error(errno, std::generic_category(), "cannot open " + fileName.string());
  return file;
}

// To the nearest integer, ties to even (the default rounding mode).
double RoundEven(double v) { return std::nearbyint(v); }

uint16_t ToWord(double v) {
  if (!(v > 0)) return 0;
  return v >= 65535 ? uint16_t(65535) : uint16_t(v);
}

template <class... Args>
std::u16string Format(const char* format, Args... args) {
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text::FromLatin1(std::string_view(text));
}

constexpr int kWavPackRates[15] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                   32000, 44100, 48000, 64000, 88200, 96000, 192000};
// WavPack 4 stores "unknown" in the total-samples field as all bits set.
constexpr uint32_t kUnknownSamples = 0xFFFFFFFF;

}  // namespace

// --- WavPack ----------------------------------------------------------------------------------

void TWAVPackfile::Reset() {
  FFileSize = 0;
  FValid = false;
  FFormatTag = FVersion = FChannels = FSampleRate = FBits = 0;
  FBitrate = FDuration = 0;
  FEncoder.clear();
  FTagSize = 0;
  FSamples = FBSamples = 0;
}

bool TWAVPackfile::LoadFromFile(const std::filesystem::path& fileName, int tagSize) {
  auto file = OpenOrThrow(fileName);
  return LoadFromStream(*file, tagSize);
}

bool TWAVPackfile::LoadFromStream(Stream& stream, int tagSize) {
  Reset();
  FTagSize = tagSize;
  FFileSize = stream.Size();
  uint8_t marker[4] = {};
  stream.ReadZeroed(marker, 4);
  stream.SetPosition(0);
  if (Is(marker, "RIFF")) return ReadV3(stream);
  if (Is(marker, "wvpk")) return ReadV4(stream);
  return false;
}

bool TWAVPackfile::ReadV4(Stream& stream) {
  uint8_t h[32] = {};
  stream.ReadZeroed(h, sizeof h);
  if (!Is(h, "wvpk")) return false;
  FValid = true;
  FVersion = GetLE16(h + 8) >> 8;
  uint32_t total = GetLE32(h + 12);
  FSamples = total == kUnknownSamples ? 0 : total;
  FBSamples = GetLE32(h + 20);
  uint32_t flags = GetLE32(h + 24);
  FChannels = (flags & 4) ? 1 : 2;
  FBits = int((flags & 3) + 1) * 8;
  uint32_t rateIndex = (flags >> 23) & 0x1F;
  FSampleRate = rateIndex < 15 ? kWavPackRates[rateIndex] : 44100;
  FEncoder = (flags & 8) ? u"hybrid lossy" : u"lossless";
  FDuration = double(FSamples) / FSampleRate;
  if (FDuration > 0) FBitrate = double(FFileSize - FTagSize) * 8 / FDuration / 1000;
  // The encoder's configuration sub-block tells the mode it ran in.
  uint8_t next[4096] = {};
  stream.ReadZeroed(next, sizeof next);
  for (size_t p = 0; p < 4094; ++p) {
    if (next[p] != 0x65 || next[p + 1] != 0x02) continue;
    switch (next[p + 2]) {
      case 8: FEncoder += u" (high)"; break;
      case 0: FEncoder += u" (normal)"; break;
      case 2: FEncoder += u" (fast)"; break;
      case 6: FEncoder += u" (very fast)"; break;
      default: break;
    }
    break;
  }
  return true;
}

bool TWAVPackfile::ReadV3(Stream& stream) {
  uint8_t riff[12];
  if (!stream.ReadBuffer(riff, sizeof riff) || !Is(riff + 8, "WAVE")) return false;
  bool result = false, fmtRead = false;
  const int64_t size = stream.Size();
  uint8_t chunk[8];
  while (stream.Position() < size && stream.ReadBuffer(chunk, sizeof chunk)) {
    uint32_t chunkSize = GetLE32(chunk + 4);
    if (chunkSize == 0) break;
    int64_t end = stream.Position() + chunkSize;
    if (Is(chunk, "fmt ") && chunkSize >= 16) {
      uint8_t fmt[16];
      if (!stream.ReadBuffer(fmt, sizeof fmt)) break;
      FFormatTag = GetLE16(fmt);
      FChannels = GetLE16(fmt + 2);
      FSampleRate = int(GetLE32(fmt + 4));
      FBitrate = GetLE32(fmt + 8) / 125.0;
      FBits = GetLE16(fmt + 14);
      FValid = result = fmtRead = true;
      if (!stream.SetPosition(end)) break;
      continue;
    }
    if (Is(chunk, "data") && fmtRead) {
      uint8_t h[36] = {};
      stream.ReadZeroed(h, sizeof h);
      if (Is(h, "wvpk")) {
        uint32_t blockSize = GetLE32(h + 4);
        FVersion = GetLE16(h + 8);
        int lossyBits = GetLE16(h + 10);
        unsigned flags = GetLE16(h + 12);
        FChannels = (flags & 1) ? 1 : 2;
        FSamples = GetLE32(h + 16);
        std::u16string bits = Format("%d", lossyBits + 3) + u"-bit lossy";
        if (lossyBits > 0) {
          if (flags & 0x400)
            FEncoder = std::u16string(u"hybrid") + ((flags & 0x80) ? u" lossless" : u" lossy") +
                       ((flags & 0x8000) ? u" (high)" : u"");
          else if ((flags & 0x12) == 0)
            FEncoder = bits;
          else
            FEncoder = bits + ((flags & 0x10) ? u" high" : u" fast");
        } else if ((flags & 0x10) == 0) {
          FEncoder = u"lossless (fast mode)";
        } else {
          FEncoder = (flags & 0x8000) ? u"lossless (high mode)" : u"lossless";
        }
        if (FSampleRate <= 0) FSampleRate = 44100;
        FDuration = double(FSamples) / FSampleRate;
        if (FDuration > 0) FBitrate = double(FFileSize - FTagSize - blockSize) * 8 / (FDuration * 1000);
      }
    }
    break;
  }
  return result;
}

std::u16string TWAVPackfile::ChannelMode() const {
  if (FChannels == 1) return u"Mono";
  if (FChannels == 2) return u"Stereo";
  return u"Surround";
}

double TWAVPackfile::Ratio() const {
  if (!FValid) return 0;
  return double(FFileSize) / (double(FChannels) * FBits / 8 * double(FSamples) + 44) * 100;
}

// --- Musepack ---------------------------------------------------------------------------------

namespace {

// By the header's profile field (its byte 10, high nibble).
constexpr uint8_t kProfileIDs[16] = {0, 12, 0, 0, 0, 9, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr const char16_t* kProfileTexts[13] = {u"Unknown", u"Thumb",       u"Radio",        u"Standard",
                                               u"Xtreme",  u"Insane",      u"BrainDead",    u"--quality 9",
                                               u"--quality 10", u"--quality 0", u"--quality 1", u"Telephone",
                                               u"Experimental"};

// A size of stream version 8: 7 bits per byte, most significant first, while bit 7 is set.
bool ReadVarSize(Stream& stream, uint64_t& value) {
  value = 0;
  uint8_t b;
  do {
    if (!stream.ReadBuffer(&b, 1)) return false;
    value = (value << 7) | (b & 0x7F);
  } while (b & 0x80);
  return true;
}

}  // namespace

void TMPEGplus::Reset() {
  FValid = false;
  FChannelModeID = 0;
  FFileSize = 0;
  FFrameCount = FSampleRate = 0;
  FBitRate = 0;
  FStreamVersion = FProfileID = 0;
  FTagsSize = 0;
  FEncoder.clear();
  FSampleCount = 0;
  FChannelCount = 0;
  FSV8 = false;
}

bool TMPEGplus::LoadFromFile(const std::filesystem::path& fileName, int id3v2Size, int restTagsTotalSize) {
  auto file = OpenOrThrow(fileName);
  return LoadFromStream(*file, id3v2Size, restTagsTotalSize);
}

bool TMPEGplus::LoadFromStream(Stream& stream, int id3v2Size, int restTagsTotalSize) {
  Reset();
  FTagsSize = id3v2Size + restTagsTotalSize;
  stream.SetPosition(id3v2Size);
  uint8_t marker[6] = {};
  stream.ReadZeroed(marker, sizeof marker);
  if (std::memcmp(marker, "MPCKSH", 6) == 0) return ReadSV8(stream);

  uint8_t h[32];
  stream.SetPosition(id3v2Size);
  if (!stream.ReadBuffer(h, sizeof h)) return false;
  FFileSize = stream.Size();
  const uint32_t w0 = GetLE32(h), w1 = GetLE32(h + 4);
  uint8_t version = 0;
  if (w0 == 0x072B504D) {
    version = 7;
  } else if (w0 == 0x172B504D) {
    version = 71;
  } else {
    switch ((h[1] & 0x1F) >> 1) {
      case 3: version = 4; break;
      case 7: version = 5; break;
      case 11: version = 6; break;
      default: break;
    }
  }
  if (FFileSize > 0 && version != 0) {
    FValid = true;
    // Only stream version 7 stores a rate; the older streams are all 44100 Hz.
    constexpr int kRates[4] = {44100, 48000, 37800, 32000};
    FSampleRate = (version == 7 || version == 71) ? kRates[h[10] & 3] : 44100;
    if (version == 7 || version == 71)
      FChannelModeID = (h[11] & 0x7F) < 0x40 ? 1 : 2;
    else
      FChannelModeID = (h[2] & 0x7F) == 0 ? 1 : 2;
    FFrameCount = version == 4 ? int(w1 >> 16) : int(w1);
    FBitRate = (version == 4 || version == 5) ? uint16_t(w0 >> 23) : 0;
    FStreamVersion = version;
    FProfileID = (version == 7 || version == 71) ? kProfileIDs[h[10] >> 4] : 0;
    unsigned v = h[27];
    if (v == 0)
      FEncoder.clear();
    else if (v % 10 == 0)
      FEncoder = Format("%u.%u Release", v / 100, (v / 10) % 10);
    else if (v % 2 == 0)
      FEncoder = Format("%u.%.2u Beta", v / 100, v % 100);
    else
      FEncoder = Format("%u.%.2u --Alpha--", v / 100, v % 100);
    if (FProfileID == 0 && FEncoder.empty()) FValid = false;
  }
  return true;
}

bool TMPEGplus::ReadSV8(Stream& stream) {
  FSV8 = true;
  uint64_t skipped, samples;
  if (!ReadVarSize(stream, skipped)) return false;  // the packet size
  stream.Seek(4, SeekOrigin::Current);              // CRC
  uint8_t b = 0;
  stream.ReadZeroed(&b, 1);
  FStreamVersion = b;
  if (!ReadVarSize(stream, samples) || !ReadVarSize(stream, skipped)) return false;  // samples, silence
  FSampleCount = int64_t(samples);
  b = 0;
  stream.ReadZeroed(&b, 1);
  constexpr int kRates[4] = {44100, 48000, 37800, 32000};
  if ((b >> 5) < 4) FSampleRate = kRates[b >> 5];
  b = 0;
  stream.ReadZeroed(&b, 1);
  FChannelCount = uint8_t((b >> 4) + 1);
  FFileSize = stream.Size();
  FValid = true;
  return true;
}

std::u16string TMPEGplus::ChannelMode() const {
  if (FSV8) return u"";
  if (FChannelModeID == 1) return u"Stereo";
  if (FChannelModeID == 2) return u"Joint Stereo";
  return u"Unknown";
}

double TMPEGplus::Duration() const {
  if (FSV8) return FSampleRate == 0 ? 0 : double(FSampleCount) / FSampleRate;
  return FSampleRate <= 0 ? 0 : double(FFrameCount) * 1152 / FSampleRate;
}

uint16_t TMPEGplus::BitRate() const {
  if (FSV8) {
    double duration = Duration();
    return duration > 0 ? ToWord(RoundEven(double(FFileSize - FTagsSize) / (duration * 125))) : 0;
  }
  if (FBitRate != 0 || FFrameCount <= 0) return FBitRate;
  return ToWord(RoundEven(FSampleRate / 1000.0 * double(FFileSize - FTagsSize) * 8 / FFrameCount / 1152));
}

std::u16string TMPEGplus::Profile() const {
  if (FSV8) return u"";
  return FProfileID < 13 ? kProfileTexts[FProfileID] : u"Unknown";
}

bool TMPEGplus::Corrupted() const {
  if (!FValid || FSV8 || FStreamVersion < 4) return false;
  uint16_t rate = BitRate();
  return rate < 3 || rate > 480;
}

double TMPEGplus::Ratio() const {
  if (!FValid || (FChannelModeID != 1 && FChannelModeID != 2)) return 0;
  return double(FFileSize) / (double(FFrameCount) * 1152 * 4 + 44) * 100;
}

std::u16string TMPEGplus::StreamStreamVersionString() const {
  switch (FStreamVersion) {
    case 4: return u"4.0";
    case 5: return u"5.0";
    case 6: return u"6.0";
    case 7: return u"7.0";
    case 71: return u"7.1";
    default: return Format("%u", unsigned(FStreamVersion));
  }
}

// --- Monkey's Audio ---------------------------------------------------------------------------

void TMonkey::Reset() {
  FValid = false;
  FVersion = 0;
  FVersionStr.clear();
  FChannels = FSampleRate = FBits = 0;
  FPeakLevel = 0;
  FPeakLevelRatio = 0;
  FTotalSamples = 0;
  FBitrate = FDuration = 0;
  FCompressionMode = 0;
  FCompressionModeStr.clear();
  FFormatFlags = 0;
  FHasPeakLevel = FHasSeekElements = FWavNotStored = false;
  FFileSize = 0;
}

bool TMonkey::LoadFromFile(const std::filesystem::path& fileName, int id3v2Size, int restTagsTotalSize) {
  try {
    auto file = FileStream::Open(fileName, FileStream::Mode::Read);
    if (!file) {
      Reset();
      return false;
    }
    return LoadFromStream(*file, id3v2Size, restTagsTotalSize);
  } catch (...) {
    return false;
  }
}

bool TMonkey::LoadFromStream(Stream& stream, int id3v2Size, int restTagsTotalSize) {
  try {
    return Read(stream, id3v2Size, restTagsTotalSize);
  } catch (...) {
    FValid = false;
    return false;
  }
}

bool TMonkey::Read(Stream& stream, int id3v2Size, int restTagsTotalSize) {
  Reset();
  FFileSize = stream.Size();
  stream.SetPosition(id3v2Size);
  uint8_t id[6];
  if (!stream.ReadBuffer(id, sizeof id) || !Is(id, "MAC ")) return false;
  FVersion = GetLE16(id + 4);
  char version[32];
  std::snprintf(version, sizeof version, "%4.2f", FVersion / 1000.0);
  FVersionStr = text::FromLatin1(std::string_view(version));

  uint32_t blocksPerFrame, finalFrameBlocks, totalFrames;
  if (FVersion < 3980) {
    uint8_t h[30];
    if (!stream.ReadBuffer(h, sizeof h)) {
      Reset();
      return false;
    }
    FCompressionMode = GetLE16(h);
    FFormatFlags = GetLE16(h + 2);
    FChannels = GetLE16(h + 4);
    FSampleRate = int(GetLE32(h + 6));
    totalFrames = GetLE32(h + 18);
    finalFrameBlocks = GetLE32(h + 22);
    FBits = (FFormatFlags & 8) ? 24 : (FFormatFlags & 1) ? 8 : 16;
    FHasPeakLevel = FFormatFlags & 4;
    FHasSeekElements = FFormatFlags & 16;
    FWavNotStored = FFormatFlags & 32;
    if (FHasPeakLevel) {
      FPeakLevel = GetLE32(h + 26);
      // Percent of the largest magnitude a signed sample of that width holds.
      FPeakLevelRatio = FPeakLevel / std::ldexp(1.0, FBits - 1) * 100;
    }
    if (FVersion >= 3950)
      blocksPerFrame = 294912;
    else if (FVersion >= 3900 || (FVersion >= 3800 && FCompressionMode == 4000))
      blocksPerFrame = 73728;
    else
      blocksPerFrame = 9216;
  } else {
    uint8_t d[46];
    if (!stream.ReadBuffer(d, sizeof d)) return false;
    uint32_t descriptorSize = GetLE32(d + 2), headerSize = GetLE32(d + 6);
    if (descriptorSize > 52) stream.Seek(int64_t(descriptorSize) - 52, SeekOrigin::Current);
    uint8_t h[24] = {};
    size_t want = headerSize < 24 ? headerSize : 24;
    if (!stream.ReadBuffer(h, want)) return false;
    FCompressionMode = GetLE16(h);
    FFormatFlags = GetLE16(h + 2);
    blocksPerFrame = GetLE32(h + 4);
    finalFrameBlocks = GetLE32(h + 8);
    totalFrames = GetLE32(h + 12);
    FBits = GetLE16(h + 16);
    FChannels = GetLE16(h + 18);
    FSampleRate = int(GetLE32(h + 20));
  }
  if (totalFrames > 0) {
    // At most (2^32 - 1)^2, which fits 64 unsigned bits but not always the signed count.
    uint64_t total = uint64_t(totalFrames - 1) * blocksPerFrame + finalFrameBlocks;
    FTotalSamples = total > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(total);
  }

  constexpr const char16_t* kModes[7] = {u"Unknown", u"Fast", u"Normal", u"High", u"Extra High", u"Insane", u"BrainDead"};
  if (FCompressionMode % 1000 == 0 && FCompressionMode <= 6000)
    FCompressionModeStr = kModes[FCompressionMode / 1000];
  else
    FCompressionModeStr = Format("%d", FCompressionMode);
  if (FSampleRate > 0) FDuration = double(FTotalSamples) / FSampleRate;
  if (FDuration > 0)
    FBitrate = RoundEven(double(FFileSize - id3v2Size - restTagsTotalSize) / (FDuration * 125));
  FValid = FBits > 0 && FSampleRate > 0 && FTotalSamples > 0 && FChannels > 0;
  return FValid;
}

double TMonkey::Ratio() const {
  if (!FValid) return 0;
  return double(FFileSize) / (double(FChannels) * FBits / 8 * double(FTotalSamples) + 44) * 100;
}

// --- Read-only memory -------------------------------------------------------------------------

TReadMemoryStream::TReadMemoryStream(const void* address, int64_t memorySize)
    : data_(static_cast<const uint8_t*>(address)), size_(address && memorySize > 0 ? memorySize : 0) {}

size_t TReadMemoryStream::Read(void* buffer, size_t count) {
  if (position_ >= size_ || count == 0) return 0;
  size_t n = size_t(std::min<int64_t>(int64_t(count), size_ - position_));
  std::memcpy(buffer, data_ + position_, n);
  position_ += int64_t(n);
  return n;
}

size_t TReadMemoryStream::Write(const void*, size_t) {
  throw std::logic_error("TReadMemoryStream does not support Write().");
}

int64_t TReadMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : size_;
  if (offset > 0 && base > INT64_MAX - offset) return -1;
  int64_t target = base + offset;
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

bool TReadMemoryStream::SetSize(int64_t) { return false; }

}  // namespace vocamo::tags
