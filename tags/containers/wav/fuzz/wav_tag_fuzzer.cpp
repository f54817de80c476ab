// Feeds arbitrary bytes to the WAV tag reader, then saves into a copy of them, with and without
// the size repair.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vocamo/wav_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vocamo;
  auto view = MemoryStream::View(data, size);
  wav::TWAVTag tag;
  tag.LoadFromStream(*view);
  std::vector<std::u16string> list;
  for (int i = 0; i < tag.Count(); ++i) {
    tag.Frames[size_t(i)]->GetAsText();
    tag.Frames[size_t(i)]->GetAsList(list);
  }
  tag.BEXT.Description();
  tag.BEXT.UMID();
  tag.BEXT.CodingHistory();
  tag.CART.TagText();
  tag.SetTextFrameText(u"INAM", u"fuzzed title");
  tag.AutomaticallyFix = size % 2 == 0;
  MemoryStream copy(std::vector<uint8_t>(data, data + size));
  if (tag.SaveToStream(copy) == wav::kWAVOk) {
    wav::TWAVTag again;
    again.LoadFromStream(copy);
  }
  return 0;
}
