// Feeds arbitrary bytes to the ID3v2 and ID3v1 loaders, the accessors and the writer.
#include <cstddef>
#include <cstdint>

#include "vocamo/id3v1.h"
#include "vocamo/id3v2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vocamo;
  for (bool buffered : {false, true}) {
    std::unique_ptr<MemoryStream> input = MemoryStream::View(data, size);
    TID3v2Tag tag;
    tag.BeginningSearchLength = 64;
    tag.AutoRemoveUnsynchronisation = buffered;
    tag.LoadFromStream(*input, buffered);
    tag.DeCompressAllFrames();
    tag.RemoveUnsynchronisationOnAllFrames();
    for (int i = 0; i < int(tag.FrameCount()); ++i) {
      TLanguageID language;
      std::u16string description;
      TStrings lines;
      tag.GetUnicodeText(i, false);
      tag.GetUnicodeContent(i, language, description);
      tag.GetUnicodeUserDefinedURLLink(i, description);
      tag.GetUnicodeTextMultiple(i, lines);
      tag.GetTime(i);
      tag.GetPlayCount(i);
      MemoryStream picture;
      int type = 0;
      std::u16string mime;
      tag.GetUnicodeCoverPictureStream(i, picture, mime, description, type);
    }
    ID3v2TCONToGenre(tag.GetUnicodeText(u"TCON"));
    tag.SetAllFrameDataStreams();
    MemoryStream out;
    if (tag.FrameCount() > 0 && tag.CalculateTotalFramesSize() > 0) tag.SaveTagToStream(out, 16);
    TID3v1Tag v1;
    input->Seek(0, SeekOrigin::Begin);
    v1.LoadFromStream(*input);
  }
  return 0;
}
