#include "vocamo/mp4_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vocamo::mp4::TMP4Tag tag;
  vocamo::MemoryStream input(std::vector<uint8_t>(data, data + size));
  tag.LoadFromStream(input);
  for (auto& atom : tag.Atoms) {
    atom->GetAsText();
    std::vector<std::u16string> list;
    atom->GetAsList(list);
    std::u16string name, mean;
    atom->GetAsCommonText(name, mean);
  }
  for (auto& xtra : tag.Xtras) xtra->GetAsText(true);
  tag.GetGenre();
  tag.GetCommon(u"RATING", u"");
  // A save over the same bytes must neither crash nor leave the structure broken.
  tag.SetText(u"\u00A9nam", u"x");
  tag.SaveToStream(input, true);
  tag.SaveToStream(input, false);
  return 0;
}
