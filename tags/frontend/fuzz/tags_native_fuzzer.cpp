// Any bytes read as MP4 and as WAV into the tag set's own objects, merged, edited, and written
// back into copies through the set's MP4 and WAV writers: a result code each time, never a crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vocamo/tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vocamo;
  tags::TTags set;
  auto view = MemoryStream::View(data, size);
  if (!view) return 0;
  set.MP4Tag->LoadFromStream(*view);
  view->SetPosition(0);
  set.WAVTag->LoadFromStream(*view);
  set.LoadTags();
  set.Size();
  // An edit of every kind the writers tell apart, and a deletion through every object.
  set.SetTag(u"TRACKNUMBER", u"3/12");
  set.SetTag(u"Mood", u"b");
  set.SetTag(u"CART PostTimer2", u"SEG1 1000");
  if (set.Count() > 1) set.Delete(1);
  std::vector<uint8_t> bytes(data, data + size);
  MemoryStream mp4(bytes);
  set.SaveMP4Tag("", false, &mp4);
  MemoryStream wav(bytes);
  set.SaveWAVTag("", &wav);
  set.PrepareWMATag();
  tags::TTags other;
  other.Assign(set);
  return 0;
}
