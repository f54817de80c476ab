#include "vocamo/ape_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vocamo::ape::TAPEv2Tag tag;
  vocamo::MemoryStream input(std::vector<uint8_t>(data, data + size));
  tag.LoadFromStream(input);
  for (int i = 0; i < tag.Count(); ++i) {
    tag.Frames[i]->GetAsText();
    std::vector<std::u16string> list;
    tag.Frames[i]->GetAsList(list);
    vocamo::MemoryStream picture;
    vocamo::ape::TAPEv2PictureFormat format;
    std::u16string description;
    tag.GetCoverArtFromFrame(i, picture, format, description);
  }
  // Saving over the same bytes must not fail on anything the load accepted.
  tag.AddTextFrame(u"Title", u"x");
  tag.SaveToStream(input);
  return 0;
}
