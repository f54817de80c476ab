// Feeds arbitrary bytes to the ID3v2 and ID3v1 loaders, the container and MPEG property
// readers, the accessors and the writers (a container save into a copy of the input).
#include <cstddef>
#include <cstdint>

#include "vocamo/id3v1.h"
#include "vocamo/id3v2.h"

// Return codes are ignored on purpose, since rejecting bad input is a normal outcome; a run fails
// only through a crash, a hang or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vocamo;
  using namespace vocamo::id3;
  // The flag also switches automatic unsynchronisation removal, so the two passes cover both
  // settings, though not every combination.
  for (bool buffered : {false, true}) {
    std::unique_ptr<MemoryStream> input = MemoryStream::View(data, size);
    TID3v2Tag tag;
    tag.BeginningSearchLength = 64;
    tag.AutoRemoveUnsynchronisation = buffered;
    tag.LoadFromStream(*input, buffered);
    // Bodies are unpacked before the accessors run, so that they parse the content and not its
    // packed form.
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
    tag.PlayTime();
    tag.SampleCount();
    TDFFInfo dff;
    // The load has moved the position, and the next reader has to start at the first byte again.
    input->Seek(0, SeekOrigin::Begin);
    dff.LoadFromStream(*input);
    if (size < 65536) {
      // The save modifies its stream and the fuzzer's input must stay unchanged, so it works on a
      // copy; the size limit bounds that cost.
      MemoryStream copy(std::vector<uint8_t>(data, data + size));
      TID3v2Tag writer;
      writer.SetUnicodeText(u"TIT2", u"fuzz");
      writer.PaddingToWrite = 16;
      writer.SaveToStream(copy, buffered);
      TID3v2Tag back;
      copy.Seek(0, SeekOrigin::Begin);
      back.LoadFromStream(copy, buffered);
    }
    // Chapter bodies are rebuilt from their parsed fields first, so the save below writes the
    // rebuilt ones.
    tag.SetAllFrameDataStreams();
    MemoryStream out;
    if (tag.FrameCount() > 0 && tag.CalculateTotalFramesSize() > 0) tag.SaveTagToStream(out, 16);
    TID3v1Tag v1;
    input->Seek(0, SeekOrigin::Begin);
    v1.LoadFromStream(*input);
  }
  return 0;
}
