#include "wav.h"

#include <algorithm>
#include <cstring>

#include "vocamo/bytes.h"

namespace vocamo::capturo {

namespace {

// The recorder's header of this layout with both sizes 0.
std::vector<uint8_t> BuildHeader(const WavLayout& layout) {
  return vocamo::wav::CanonicalHeader(layout.sampleRate, uint16_t(layout.channels), layout.isFloat, 0, 0);
}

bool IsChunkId(const uint8_t* p) {
  return std::all_of(p, p + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

bool CreateWAVHeader(vocamo::Stream& stream, const WavLayout& layout) {
  return stream.WriteBuffer(BuildHeader(layout));
}

bool CompleteWAVHeader(vocamo::Stream& stream, const WavLayout& layout) {
  const int64_t position = stream.Position();
  const int64_t size = stream.Size();
  if (position < 0 || size < layout.HeaderSize()) return false;
  uint8_t riff[4], data[4];
  vocamo::bytes::PutLE32(riff, uint32_t(size - 8));
  vocamo::bytes::PutLE32(data, uint32_t(size - layout.HeaderSize()));
  return stream.SetPosition(4) && stream.WriteBuffer(riff, 4) &&
         stream.SetPosition(layout.HeaderSize() - 4) && stream.WriteBuffer(data, 4) &&
         stream.SetPosition(position);
}

bool CheckWAVStream(vocamo::Stream& stream, const WavLayout& layout, int64_t& dataEnd) {
  const int64_t headerSize = layout.HeaderSize();
  const int64_t size = stream.Size();
  if (size < headerSize || layout.FrameSize() <= 0) return false;
  const std::vector<uint8_t> want = BuildHeader(layout);
  uint8_t have[vocamo::wav::kHeaderSizeFloat];
  if (!stream.SetPosition(0) || !stream.ReadBuffer(have, size_t(headerSize))) return false;
  // Everything but the two size fields must be the recorder's own header for this capture.
  vocamo::bytes::PutLE32(have + 4, 0);
  const uint32_t dataSize = vocamo::bytes::GetLE32(have + headerSize - 4);
  vocamo::bytes::PutLE32(have + headerSize - 4, 0);
  if (std::memcmp(want.data(), have, size_t(headerSize)) != 0) return false;
  // A stale data size (the header lags one buffer behind after a crash) leaves audio behind it;
  // a chunk there instead means the file carries more than the recorder wrote.
  const int64_t declaredEnd = headerSize + int64_t(dataSize);
  if (dataSize != 0 && declaredEnd + 8 <= size) {
    uint8_t chunk[8];
    if (!stream.SetPosition(declaredEnd) || !stream.ReadBuffer(chunk, 8)) return false;
    const int64_t chunkEnd = declaredEnd + 8 + int64_t(vocamo::bytes::GetLE32(chunk + 4));
    if (IsChunkId(chunk) && chunkEnd <= size + 1) return false;
  }
  dataEnd = headerSize + (size - headerSize) / layout.FrameSize() * layout.FrameSize();
  return true;
}

int64_t AlignedPosition(int64_t requested, int64_t dataEnd, const WavLayout& layout) {
  const int64_t headerSize = layout.HeaderSize();
  const int64_t clamped = std::min(std::max(requested, headerSize), std::max(dataEnd, headerSize));
  return headerSize + (clamped - headerSize) / layout.FrameSize() * layout.FrameSize();
}

}  // namespace vocamo::capturo
