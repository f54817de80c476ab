// Any bytes loaded through the common tag set with every header reader on, its audio attributes
// asked, its content sniffed, then written back into a copy through the save dispatch in every
// type it knows: a result code each time, never a crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vocamo/tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vocamo;
  tags::TTags set;
  set.ParseWavPackAudioAttributes = set.ParseMusePackAudioAttributes = set.ParseMonkeyAudioAttributes = true;
  set.LoadFromMemory(data, int64_t(size));
  set.Size();
  const tags::TSourceAudioAttributes& audio = *set.SourceAudioAttributes;
  volatile uint64_t sink = uint64_t(audio.Channels()) + audio.SamplesPerSec() + audio.BitsPerSample() +
                           uint64_t(audio.SampleCount()) + uint64_t(audio.BitRate()) + (audio.PlayTime() > 0);
  (void)sink;
  tags::TReadMemoryStream memory(data, int64_t(size));
  tags::GetSourceAudioFormatFromStream(memory);
  std::vector<uint8_t> bytes(data, data + size);
  for (int type = tags::ttNone; type <= tags::ttMP4Xtra; ++type) {
    MemoryStream copy(bytes);
    set.SaveToStream(copy, true, tags::TTagType(type));
  }
  tags::TTags other;
  other.Assign(set);
  return 0;
}
