// The audio of the loaded file as far as the tag set knows it: six answers taken from the header
// readers when one was run, else from the format objects in the order of the set's load priority.
#pragma once

#include <cstdint>
#include <memory>

#include "vocamo/audio_headers.h"

namespace vocamo::tags {

class TTags;

class TSourceAudioAttributes {
 public:
  explicit TSourceAudioAttributes(TTags* parent) : Parent(parent) {}

  // Set by a load when its option asks for them and the header is valid; null otherwise.
  std::unique_ptr<TWAVPackfile> WAVPackAttributes;
  std::unique_ptr<TMPEGplus> MusePackAttributes;
  std::unique_ptr<TMonkey> MonkeyAttributes;
  TTags* Parent;

  uint16_t Channels() const;
  uint32_t SamplesPerSec() const;
  uint16_t BitsPerSample() const;
  double PlayTime() const;  // seconds
  int64_t SampleCount() const;
  int BitRate() const;  // kbit/s

  void FreeReaders();
};

}  // namespace vocamo::tags
