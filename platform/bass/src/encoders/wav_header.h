// The WAV header sent ahead of the samples to an encoder process: a pipe has no length, so
// both sizes are 0xFFFFFFFF. 16-bit: tag 1, 16-byte "fmt "; float: tag 3, 18-byte "fmt "
// with cbSize 0.
#pragma once

#include <cstdint>
#include <vector>

#include "core/format.h"

namespace vocamo::bass {

std::vector<uint8_t> StreamingWavHeader(const SampleFormat& format);

}  // namespace vocamo::bass
