/*
 * Loads arbitrary bytes as a file, then reads the resulting frames as text, list and picture and
 * ignores the results, so a crash or sanitizer report is what fails.
 */
#include "memfd_path.h"
#include "vocamo/wma_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vocamo::wma::TWMATag tag;
  tag.LoadFromFile(vocamo::fuzz::MemoryFile(data, size));
  for (int i = 0; i < tag.Count(); ++i) {
    tag.Frames[i]->GetAsText();
    std::vector<std::u16string> list;
    tag.Frames[i]->GetAsList(list);
    vocamo::MemoryStream picture;
    std::u16string mime, description;
    uint8_t type;
    tag.GetCoverArtFromFrame(i, &picture, mime, type, description);
    tag.ValidatePictureFrame(i);
  }
  tag.Duration();
  tag.BitRate();
  return 0;
}
