// The WAV image the recorder writes: the base layer's canonical header (44 bytes for 16-bit,
// 46 for float captures), "data" running to the end.
#pragma once

#include <cstdint>

#include "vocamo/CapturoDefs.h"
#include "vocamo/stream.h"
#include "vocamo/wav_header.h"

namespace vocamo::capturo {

static_assert(kCapturoWAVHeaderSize16 == int64_t(vocamo::wav::kHeaderSize16) &&
              kCapturoWAVHeaderSizeFloat == int64_t(vocamo::wav::kHeaderSizeFloat));

struct WavLayout {
  bool isFloat = false;
  int channels = 0;
  uint32_t sampleRate = 0;

  int64_t HeaderSize() const { return isFloat ? kCapturoWAVHeaderSizeFloat : kCapturoWAVHeaderSize16; }
  int64_t FrameSize() const { return int64_t(isFloat ? 4 : 2) * channels; }
};

// Writes the header with both sizes 0 at the stream's position.
bool CreateWAVHeader(vocamo::Stream& stream, const WavLayout& layout);
// Writes the RIFF and data sizes (low 32 bits) for the stream's current size and returns to the
// position it found.
bool CompleteWAVHeader(vocamo::Stream& stream, const WavLayout& layout);

// Checks that an existing stream holds exactly this layout's header with "data" running to the
// end. Zero or stale sizes (an interrupted recording) are accepted; a chunk behind the data, a
// foreign format or another header shape is not. On success `dataEnd` is the end of the last
// whole frame.
bool CheckWAVStream(vocamo::Stream& stream, const WavLayout& layout, int64_t& dataEnd);

// The position a continue, insert or overwrite works at: inside the header becomes the first
// audio byte, beyond the end becomes the end, and every other position falls back to the start
// of its frame, counted from the first audio byte.
int64_t AlignedPosition(int64_t requested, int64_t dataEnd, const WavLayout& layout);

}  // namespace vocamo::capturo
