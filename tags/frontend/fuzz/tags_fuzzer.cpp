// Any bytes loaded through the common tag set, then written back into a copy in every format it
// knows: a result code each time, never a crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vocamo/tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vocamo;
  tags::TTags set;
  set.LoadFromMemory(data, int64_t(size));
  set.Size();
  std::vector<uint8_t> bytes(data, data + size);
  MemoryStream copy(bytes);
  set.SaveID3v2Tag("", true, &copy);
  MemoryStream ape(bytes);
  set.SaveAPEv2Tag("", &ape);
  MemoryStream flac(bytes);
  set.SaveFlacTag("", true, &flac);
  MemoryStream ogg(bytes);
  set.SaveOggVorbisAndOpusTag("", &ogg);
  MemoryStream v1(bytes);
  set.SaveID3v1Tag("", &v1);
  tags::TTags other;
  other.Assign(set);
  return 0;
}
