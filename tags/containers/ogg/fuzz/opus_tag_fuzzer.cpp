// Feeds arbitrary bytes to the comment reader, then saves into a copy of them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vocamo/opus_tag.h"

// Loads arbitrary bytes as an Opus tag, reads every frame as text, list and cover art, then
// changes the title and saves. The input's length picks the scan and padding options, so a given
// input repeats exactly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vocamo;
  auto view = MemoryStream::View(data, size);
  ogg::TOpusTag tag;
  tag.ParsePlayTime = true;
  tag.DeepOpusBitRateScan = size % 2 == 0;
  tag.DeepVorbisBitRateScan = size % 3 == 0;
  if (tag.LoadFromStream(*view) != 0) return 0;
  for (int i = 0; i < tag.Count(); ++i) {
    tag.Frames[size_t(i)]->GetAsText();
    std::vector<std::u16string> list;
    tag.Frames[size_t(i)]->GetAsList(list);
    MemoryStream picture;
    ogg::TOpusVorbisCoverArtInfo info;
    tag.GetCoverArtFromFrame(i, picture, info);
  }
  tag.SetTextFrameText(u"TITLE", u"fuzzed title");
  tag.WritePadding = size % 5 == 0;
  // Saving needs a writable stream, and libFuzzer forbids changing the input.
  MemoryStream copy(std::vector<uint8_t>(data, data + size));
  tag.SaveToStream(copy);
  return 0;
}
