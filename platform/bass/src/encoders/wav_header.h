// The WAV header sent ahead of the samples to an encoder process. A pipe has no length, so
// the sizes are 0xFFFFFFFF unless the number of frames to come is known (and fits a RIFF
// file): an encoder told the true length lays out its file for it (flac's seek table).
// 16-bit: tag 1, 16-byte "fmt "; float: tag 3, 18-byte "fmt " with cbSize 0.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/format.h"

namespace vocamo::bass {

std::vector<uint8_t> StreamingWavHeader(const SampleFormat& format, std::optional<uint64_t> frames);

}  // namespace vocamo::bass
