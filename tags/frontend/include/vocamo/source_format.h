// What audio a file holds, told from its content, and the tag formats its extension calls for.
#pragma once

#include <cstdint>
#include <filesystem>

#include "vocamo/stream.h"

namespace vocamo::tags {

enum TSourceAudioFormat : int32_t {
  safUnknown = 0, safMonkey = 1, safFlac = 2, safOggFlac = 3, safMPEG = 4, safMP4 = 5, safOpus = 6,
  safVorbis = 7, safTheora = 8, safWAVE = 9, safRF64 = 10, safAIFF = 11, safAIFC = 12, safDFF = 13,
  safDSF = 14, safOptimFROG = 15, safMusepack = 16, safWavPack = 17
};

// The content sniffer; it reads a few fixed fields and at most about 2 KiB for an MPEG sync,
// never a whole file, and leaves the stream anywhere. safUnknown when reading fails.
TSourceAudioFormat GetSourceAudioFormatFromStream(Stream& stream);
// The same on a file; safUnknown when it cannot be opened.
TSourceAudioFormat GetSourceAudioFormat(const std::filesystem::path& fileName);

// The tag types (bit n for the type of value n) that a file of that extension takes; an unknown
// extension, and none, gives APEv2.
uint16_t TagTypesForExtension(const std::filesystem::path& fileName);

}  // namespace vocamo::tags
