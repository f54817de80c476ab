// Audio properties of WAVE, RF64, AIFF/AIFC, DSF and DSDIFF files: the chunk walks that find
// the format chunks and the arithmetic behind sample count, play time and bit rate. Every
// division is guarded, since the file browser loads whatever lies in the recordings folder.
#include <cmath>
#include <cstring>
#include <limits>

#include "container_walk.h"
#include "vocamo/bytes.h"
#include "vocamo/float80.h"
#include "vocamo/id3v2.h"
#include "vocamo/text.h"

namespace vocamo::id3 {

namespace {

using namespace containerwalk;

// Rounds to the nearest integer, halves to even; 0 for a value that is not a finite number
// in range.
int RoundToInt(double value) {
  // The range test comes before the cast because converting a NaN, an infinity or a value beyond
  // int is undefined in C++. A negative value gives 0 as well.
  if (!std::isfinite(value) || value < 0 || value > double(std::numeric_limits<int>::max())) return 0;
  return int(std::nearbyint(value));
}

// Works like RoundToInt for 64-bit counts. The 9.2e18 limit lies just under 2^63, so a result also
// fits a signed 64-bit integer.
uint64_t RoundToUInt64(double value) {
  if (!std::isfinite(value) || value < 0 || value > 9.2e18) return 0;
  return uint64_t(std::nearbyint(value));
}

// A zero divisor gives 0 instead of infinity or NaN, so a missing rate or duration carries through
// the later formulas as a plain 0.
double SafeDiv(double a, double b) { return b == 0 ? 0 : a / b; }

}  // namespace

TWaveFmt DecodeWaveFmt(const uint8_t* image, size_t available) {
  uint8_t b[44] = {};
  std::memcpy(b, image, std::min<size_t>(available, 44));
  TWaveFmt f;
  f.fmtSize = bytes::GetLE32(b);
  // Only the bytes that the chunk really holds count.
  const uint64_t end = std::min<uint64_t>(std::min<size_t>(available, 44), 4 + uint64_t(f.fmtSize));
  // The caller asks for 44 bytes whatever the chunk's size, so a short chunk brings bytes of its
  // neighbour along. With fmtSize 16, end is 4 + 16 = 20 and bytes 20 to 43 are cleared. The sum
  // is made in 64 bits so that a huge fmtSize cannot wrap.
  if (end < 44) std::memset(b + end, 0, 44 - size_t(end));
  f.FormatTag = bytes::GetLE16(b + 4);
  f.Channels = bytes::GetLE16(b + 6);
  f.SamplesPerSec = bytes::GetLE32(b + 8);
  f.AvgBytesPerSec = bytes::GetLE32(b + 12);
  f.BlockAlign = bytes::GetLE16(b + 16);
  f.BitsPerSample = bytes::GetLE16(b + 18);
  if (f.FormatTag == 0xFFFE && f.fmtSize >= 40) {
    f.cbSize = bytes::GetLE16(b + 20);
    f.ValidBitsPerSample = bytes::GetLE16(b + 22);
    f.ChannelMask = bytes::GetLE32(b + 24);
    std::memcpy(f.SubFormat.data(), b + 28, 16);
  }
  return f;
}

void TID3v2Tag::ReadWAVInfo(vocamo::Stream& stream) {
  WAVInfo = TWaveFmt();
  TWaveFmt fmt;
  ParseWAVFmt(stream, fmt);
  WAVInfo = fmt;
}

// Besides filling fmt, this sets FSampleCount, FPlayTime and FBitRate. A stream without the WAVE
// marker returns early with fmt zeroed and those three members untouched.
void TID3v2Tag::ParseWAVFmt(vocamo::Stream& stream, TWaveFmt& fmt) {
  PositionKeeper keep(stream);
  fmt = TWaveFmt();
  uint8_t head[12];
  if (!BytesAt(stream, 0, head, 12) || std::memcmp(head + 8, id3marker::kWAVE, 4) != 0) return;
  const bool rf64 = std::memcmp(head, id3marker::kRF64, 4) == 0;
  const int64_t size = stream.Size();
  int64_t pos = 12;
  uint64_t ds64DataSize = 0;
  if (rf64) {
    uint8_t ds64[36];
    BytesAt(stream, 12, ds64, 36);
    // The "ds64" chunk counts only directly behind the 12-byte file header. The walk then resumes
    // at 12 + 8 + its even size, for example at 48 for a size of 28; otherwise it starts at 12.
    if (std::memcmp(ds64, id3marker::kDS64, 4) == 0) {
      ds64DataSize = bytes::GetLE64(ds64 + 16);
      FSampleCount = int64_t(bytes::GetLE64(ds64 + 24) & INT64_MAX);
      pos = 20 + int64_t(EvenSize(bytes::GetLE32(ds64 + 4)));
    }
  }
  // With this pointer NextChunk can step over a "data" chunk whose 32-bit size is 0xFFFFFFFF. For
  // plain RIFF it is null, and the stored size is taken literally.
  const uint64_t* ds64 = rf64 ? &ds64DataSize : nullptr;
  Chunk chunk;
  while (NextChunk32LE(stream, pos, size, chunk, ds64) && !chunk.Is("fmt ")) pos = chunk.next;
  // NextChunk clears the chunk before it can fail, so a walk that ran off the end leaves an empty
  // identifier and this test is false.
  if (chunk.Is("fmt ")) {
    uint8_t image[44];
    // The image begins at the chunk's size field, 4 bytes behind the identifier, as DecodeWaveFmt
    // expects.
    fmt = DecodeWaveFmt(image, ReadAt(stream, chunk.offset + 4, image, 44));
    pos = chunk.next;
    while (NextChunk32LE(stream, pos, size, chunk, ds64) && !chunk.Is("data")) pos = chunk.next;
    if (chunk.Is("data")) {
      // The raw size leaves out the pad byte: 7 bytes with a BlockAlign of 1 are 7 samples, not 8.
      uint64_t dataSize = chunk.rawSize;
      if (rf64) {
        // The count from "ds64" has priority. Only when it is 0 is the count worked out from the
        // data size.
        if (FSampleCount == 0 && fmt.BlockAlign != 0) {
          if (dataSize == 0xFFFFFFFF) dataSize = ds64DataSize;
          FSampleCount = int64_t(dataSize / fmt.BlockAlign);
        }
      } else {
        FSampleCount = fmt.BlockAlign == 0 ? 0 : int64_t(uint32_t(dataSize) / fmt.BlockAlign);
      }
    }
  }
  FPlayTime = SafeDiv(double(SampleCount()), fmt.SamplesPerSec);
  // Dividing bytes per second by 125 gives kbit/s: 176400 becomes 1411, the fraction dropped.
  FBitRate = int(fmt.AvgBytesPerSec / 125);
}

void ReadAIFFCommChunk(TID3v2Tag& tag, vocamo::Stream& stream, TAIFFInformation& info) {
  PositionKeeper keep(stream);
  info = TAIFFInformation();
  tag.FPlayTime = 0;
  tag.FBitRate = 0;
  uint8_t head[12];
  // The result needs no test, since a short file leaves zeros that fail the marker comparison
  // below.
  BytesAt(stream, 0, head, 12);
  const bool aifc = std::memcmp(head + 8, id3marker::kAIFC, 4) == 0;
  if (std::memcmp(head, id3marker::kFORM, 4) != 0 || (!aifc && std::memcmp(head + 8, id3marker::kAIFF, 4) != 0))
    return;
  const int64_t size = stream.Size();
  const int64_t formEnd = std::min<int64_t>(bytes::GetBE32(head + 4), size);
  Chunk chunk;
  int64_t pos = 12;
  while (NextChunk32BE(stream, pos, formEnd, chunk) && !chunk.Is("COMM")) pos = chunk.next;
  if (chunk.Is("COMM")) {
    // Holds 18 bytes common to AIFF and AIFC, then the 4-byte compression ID and the length byte
    // of its name, the last two used for AIFC only.
    uint8_t c[23];
    BytesAt(stream, chunk.offset + 8, c, sizeof c);
    info.Channels = bytes::GetBE16(c);
    info.SampleFrames = bytes::GetBE32(c + 2);
    info.SampleSize = bytes::GetBE16(c + 6);
    info.SampleRate = float80::FromBE(c + 8);
    if (aifc) {
      info.CompressionID = text::FromLatin1(std::span<const uint8_t>(c + 18, 4));
      // The length is a single byte, so 255 is enough for the longest name.
      uint8_t name[255];
      size_t length = c[22];
      BytesAt(stream, chunk.offset + 8 + 23, name, length);
      info.Compression = text::FromLatin1(std::span<const uint8_t>(name, length));
    }
  }
  // The walk starts again from the first chunk because "SSND" may stand before "COMM".
  pos = 12;
  while (NextChunk32BE(stream, pos, size, chunk) && !chunk.Is("SSND")) pos = chunk.next;
  const double s = chunk.Is("SSND") ? double(chunk.size) : 0;
  // An 80-bit rate can be zero, infinite or NaN. The play time then stays 0, which also skips the
  // bit rate.
  if (std::isfinite(info.SampleRate) && info.SampleRate > 0) tag.FPlayTime = info.SampleFrames / info.SampleRate;
  // Adding 0.5 and truncating rounds halves up, so 2.5 becomes 3 where RoundToInt alone would give
  // 2. RoundToInt remains as the range guard.
  if (tag.FPlayTime > 0) tag.FBitRate = RoundToInt(std::trunc(s / (tag.FPlayTime * 125) + 0.5));
}

int TDSFInfo::BitRate() const {
  if (PlayTime == 0) return 0;
  uint64_t bits = SampleCount * ChannelNumber * BitsPerSample;
  // One second of 2822400 samples in 2 channels at 1 bit is 5644800 bits, or 705600 bytes; divided
  // by 125 that is 5644.8, rounded to 5645.
  return RoundToInt(double(bits) / 8 / PlayTime / 125);
}

bool TID3v2Tag::ReadDSFInfo(vocamo::Stream& stream) {
  PositionKeeper keep(stream);
  DSFInfo.Clear();
  uint8_t head[12];
  BytesAt(stream, 0, head, 12);
  // The first chunk starts at offset 0 and its size includes its own header, so the size is also
  // the offset of "fmt ". It is compared with the file size while unsigned, before the cast to a
  // signed offset.
  uint64_t next = bytes::GetLE64(head + 4);
  if (next > uint64_t(stream.Size())) return false;
  next += next & 1;
  uint8_t fmt[52];
  if (!BytesAt(stream, int64_t(next), fmt, sizeof fmt) || std::memcmp(fmt, "fmt ", 4) != 0) return false;
  DSFInfo.FormatVersion = bytes::GetLE32(fmt + 12);
  DSFInfo.FormatID = bytes::GetLE32(fmt + 16);
  uint32_t type = bytes::GetLE32(fmt + 20);
  // The cast relies on TDSFChannelType listing its values in the order of the stored numbers 1 to
  // 7.
  DSFInfo.ChannelType = type >= 1 && type <= 7 ? TDSFChannelType(type) : dsfctUnknown;
  DSFInfo.ChannelNumber = bytes::GetLE32(fmt + 24);
  DSFInfo.SamplingFrequency = bytes::GetLE32(fmt + 28);
  DSFInfo.BitsPerSample = bytes::GetLE32(fmt + 32);
  DSFInfo.SampleCount = bytes::GetLE64(fmt + 36);
  DSFInfo.BlockSizePerChannel = bytes::GetLE32(fmt + 44);
  DSFInfo.PlayTime = SafeDiv(double(DSFInfo.SampleCount), DSFInfo.SamplingFrequency);
  FPlayTime = DSFInfo.PlayTime;
  // Masking the top bit keeps the signed count from turning negative.
  FSampleCount = int64_t(DSFInfo.SampleCount & INT64_MAX);
  FBitRate = DSFInfo.BitRate();
  return true;
}

bool TDFFInfo::LoadFromFile(const std::filesystem::path& fileName) {
  std::unique_ptr<FileStream> file = FileStream::Open(fileName, FileStream::Mode::Read);
  if (!file) return false;
  return LoadFromStream(*file);
}

bool TDFFInfo::LoadFromStream(Stream& stream) {
  ResetData();
  const int64_t base = GetID3v2SizeAtPosition(stream) ? int64_t(GetID3v2SizeAtPosition(stream)) : 0;
  uint8_t head[16];
  if (!BytesAt(stream, base, head, 16) || std::memcmp(head, id3marker::kFRM8, 4) != 0 ||
      std::memcmp(head + 12, id3marker::kDSD, 4) != 0)
    return false;
  const int64_t size = stream.Size();
  int64_t pos = base + 16;
  // Visits at most eight top-level chunks. "PROP" has to come before the sound data, whose
  // formulas use the SampleRate and ChannelNumber it sets.
  for (int n = 0; n < 8; ++n) {
    uint8_t h[12];
    if (!BytesAt(stream, pos, h, 12)) break;
    const uint64_t chunkSize = bytes::GetBE64(h + 4);
    const int64_t data = pos + 12;
    // The header was read in full, so size - data is not negative and the unsigned comparison
    // holds.
    const bool fits = chunkSize <= uint64_t(size - data);
    auto is = [&](const char* id) { return std::memcmp(h, id, 4) == 0; };
    if (is("FVER")) {
      uint8_t v[4];
      BytesAt(stream, data, v, 4);
      static const char16_t* const kVersions[] = {u"1.0", nullptr, nullptr, u"1.3", u"1.4", u"1.5"};
      if (v[0] == 1 && v[1] <= 5 && kVersions[v[1]]) FormatVersion = kVersions[v[1]];
    } else if (is("PROP")) {
      // A size beyond the file is damage; nothing larger than the file is ever read.
      if (!fits) break;
      std::vector<uint8_t> body(static_cast<size_t>(chunkSize));
      if (!body.empty()) BytesAt(stream, data, body.data(), body.size());
      if (body.size() >= 4 && std::memcmp(body.data(), "SND ", 4) == 0) {
        size_t p = 4;
        for (int sub = 0; sub < 5 && p + 12 <= body.size(); ++sub) {
          const uint8_t* s = body.data() + p;
          const uint64_t subSize = bytes::GetBE64(s + 4);
          const uint8_t* subData = s + 12;
          const size_t left = body.size() - p - 12;
          auto subIs = [&](const char* id) { return std::memcmp(s, id, 4) == 0; };
          if (subIs("FS  ")) {
            if (left >= 4) SampleRate = bytes::GetBE32(subData);
          } else if (subIs("CHNL")) {
            if (left >= 2) ChannelNumber = bytes::GetBE16(subData);
          } else if (subIs("CMPR")) {
            if (left >= 4 && std::memcmp(subData, "DSD ", 4) == 0) CompressionName = u"Not Compressed";
            if (left >= 4 && std::memcmp(subData, "DST ", 4) == 0) CompressionName = u"DST Encoded";
          } else if (!subIs("ABSS")) {
            break;
          }
          // Stops before a size beyond the body could wrap p.
          if (subSize > left) break;
          p += 12 + size_t(subSize) + (subSize & 1);
        }
      }
    } else if (is("DSD ")) {
      SoundDataLength = chunkSize;
      // Each byte holds 8 one-bit samples: 705600 bytes in 2 channels are 2822400 samples per
      // channel.
      SampleCount = ChannelNumber == 0 ? 0 : SoundDataLength * 8 / ChannelNumber;
      PlayTime = SafeDiv(double(SampleCount), SampleRate);
      BitRate = uint32_t(RoundToInt(SafeDiv(double(SampleCount) * ChannelNumber / 8 / 125, PlayTime)));
      Ratio = 1;
    } else if (is("DST ")) {
      SoundDataLength = chunkSize;
      uint8_t f[18];
      BytesAt(stream, data, f, sizeof f);
      if (std::memcmp(f, "FRTE", 4) == 0) {
        DSTFramesCount = bytes::GetBE32(f + 12);
        DSTFramesRate = bytes::GetBE16(f + 16);
        // 750 frames at 75 per second last 10 seconds, which at 2822400 Hz makes 28224000 samples
        // per channel.
        PlayTime = SafeDiv(DSTFramesCount, DSTFramesRate);
        SampleCount = RoundToUInt64(SampleRate * PlayTime);
        BitRate = uint32_t(RoundToInt(SafeDiv(double(SampleCount) * ChannelNumber / 8 / 125, PlayTime)));
        // Stored bytes over unpacked bytes: 3528000 against 2 / 8 * 28224000 = 7056000 gives 0.5.
        Ratio = SafeDiv(double(SoundDataLength), double(ChannelNumber) / 8 * double(SampleCount));
      }
    } else if (!is("DSTI") && !is("COMT") && !is("DIIN") && !is("MANF") && !is("ID3 ")) {
      break;
    }
    // Sound data cut short still reports its stored length above, but the walk cannot go past it.
    if (!fits) break;
    pos = data + int64_t(chunkSize) + int64_t(chunkSize & 1);
  }
  // The reads above moved the stream, so it is set explicitly to the chunk that ended the walk, or
  // behind the last one taken.
  stream.Seek(pos, SeekOrigin::Begin);
  return true;
}

}  // namespace vocamo::id3
