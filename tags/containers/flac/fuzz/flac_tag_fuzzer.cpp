// Feeds arbitrary bytes to the FLAC metadata reader, then saves into a copy of them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vocamo/flac_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vocamo;
  auto view = MemoryStream::View(data, size);
  flac::TFlacTag tag;
  if (tag.LoadFromStream(*view, size % 2 == 0) != 0) return 0;
  for (int i = 0; i < tag.Count(); ++i) tag.Tags[size_t(i)]->GetAsText();
  for (int i = 0; i < tag.CoverArtCount(); ++i) {
    MemoryStream picture;
    flac::TFlacTagCoverArtInfo info;
    tag.GetCoverArt(i, picture, info);
  }
  tag.SetTextFrameText(u"TITLE", u"fuzzed title");
  tag.ForceReWrite = size % 7 == 0;
  MemoryStream copy(std::vector<uint8_t>(data, data + size));
  tag.SaveToStream(copy, size % 3 == 0);
  return 0;
}
