// Loading a file, a stream or a memory block into every format object, the merge by priority,
// and the translation of the format objects' result codes into the common set.
#include <optional>
#include <system_error>
#include <type_traits>

#include "dispatch.h"
#include "read_cache.h"

#include "vocamo/tags.h"

namespace vocamo::tags {
using namespace vocamo::id3;
using namespace vocamo::ape;

namespace {

// Raw codes 0..12 of each format; -1 is a code the format never gives.
constexpr int kNo = -1;
struct Translation {
  TTagType type;
  int codes[13];
};
constexpr Translation kTranslations[] = {
    {ttID3v2, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, kNo}},
    {ttWAV, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, kNo}},
    {ttMP4, {0, 1, 3, 4, 5, 6, 7, 13, 9, 10, 14, 19, 20}},
    {ttAPEv2, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, kNo, kNo, kNo}},
    {ttOpusVorbis, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 14, kNo, kNo}},
    {ttFlac, {0, 1, 3, 4, 5, 6, 7, 9, 10, 14, kNo, kNo, kNo}},
    {ttID3v1, {0, kNo, kNo, 5, 6, 7, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
    {ttWMA, {0, 2, 15, 16, 17, 18, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},
};

}  // namespace

int TranslateResult(TTagType type, int raw) {
  for (const auto& t : kTranslations) {
    if (t.type != type) continue;
    if (raw < 0 || raw > 12 || t.codes[raw] == kNo) return result::kUnexpected;
    return t.codes[raw];
  }
  return result::kUnexpected;
}

int TTags::LoadFromFile(const std::filesystem::path& fileName) {
  try {
    Clear();
    return LoadFrom(nullptr, &fileName, true);
  } catch (...) {
    // Only a failure outside the single formats' guards (out of memory while merging) gets here.
    Clear();
    return result::kUnexpected;
  }
}

int TTags::LoadFromStream(Stream& stream, bool buffered) {
  try {
    Clear();
    if (stream.Size() <= 0) return result::kCannotOpen;
    return LoadFrom(&stream, nullptr, buffered);
  } catch (...) {
    Clear();
    return result::kUnexpected;
  }
}

int TTags::LoadFromMemory(const void* address, int64_t size) {
  if (!address || size <= 0) return result::kNoMemoryBlock;
  TReadMemoryStream memory(address, size);
  return LoadFromStream(memory, true);
}

int TTags::LoadFrom(Stream* stream, const std::filesystem::path* fileName, bool buffered) {
  // A file is opened once and every format object reads it through that one stream; each takes
  // the file's name as its own load from the file would.
  std::unique_ptr<FileStream> file;
  std::optional<ReadCache> cache;
  if (fileName) {
    // Whether the file exists is asked only when it cannot be opened: a file that exists but
    // cannot be read (a folder, no permission) loads nothing and still gives 0.
    file = FileStream::Open(*fileName, FileStream::Mode::Read);
    std::error_code error;
    if (!file && !std::filesystem::exists(*fileName, error)) return result::kCannotOpen;
    if (file) stream = &cache.emplace(*file);
    // The cache already serves small reads from memory; a second buffer in front of it would
    // only copy them once more.
    buffered = false;
  }
  // Each format in its own guard: a failure leaves that format not loaded and the others go on.
  auto guarded = [&](auto load) {
    try {
      if (stream && stream->SetPosition(0)) load(*stream);
    } catch (...) {
    }
  };
  guarded([&](Stream& s) {
    int r = APEv2Tag->LoadFromStream(s);
    if (fileName && (r == ape::TAPEv2Tag::kResultOK || r == ape::TAPEv2Tag::kResultVersion)) APEv2Tag->FileName = *fileName;
  });
  guarded([&](Stream& s) { FlacTag->LoadFromStream(s, buffered); });
  guarded([&](Stream& s) {
    if (ID3v1Tag->LoadFromStream(s) == 0 && fileName) ID3v1Tag->SourceFileName = *fileName;
  });
  // A stream load follows the set's options as a file load does.
  ID3v2Tag->ParseAudioAttributes = ParseAudioAttributes;
  ID3v2Tag->ParseCoverArts = ParseCoverArts;
  guarded([&](Stream& s) {
    int r = ID3v2Tag->LoadFromStream(s, buffered);
    if (fileName && r < id3::id3v2result::kCannotOpen) ID3v2Tag->SourceFileName = *fileName;
    ID3v2Tag->RemoveUnsynchronisationOnAllFrames();
    ID3v2Tag->DeCompressAllFrames();
  });
  MP4Tag->ParseCoverArts = ParseCoverArts;
  guarded([&](Stream& s) {
    if (MP4Tag->LoadFromStream(s) == mp4::kMP4Ok && fileName) MP4Tag->FileName = fileName->u16string();
  });
  guarded([&](Stream& s) {
    if (OggVorbisAndOpusTag->LoadFromStream(s) == ogg::kOggOk && fileName) OggVorbisAndOpusTag->FileName = *fileName;
  });
  guarded([&](Stream& s) {
    if (WAVTag->LoadFromStream(s) == wav::kWAVOk && fileName) WAVTag->FileName = *fileName;
  });
  // The Windows Media reader only sees files that carry no ID3v2 tag, no WAV chunks and no audio
  // the sniffer knows; never a stream. A file that the FLAC, MP4 or Ogg object took is audio the
  // sniffer knows (and no ASF file), so it is not sniffed again.
  if (fileName && !ID3v2Tag->Loaded && !WAVTag->Loaded && !FlacTag->Loaded && !MP4Tag->Loaded() &&
      !OggVorbisAndOpusTag->Loaded) {
    try {
      if ((stream ? GetSourceAudioFormatFromStream(*stream) : safUnknown) == safUnknown) WMATag->LoadFromFile(*fileName);
    } catch (...) {
    }
  }
  if (stream) LoadHeaderReaders(*stream, fileName);
  FileName = fileName ? *fileName : std::filesystem::path();
  Loaded = APEv2Tag->Loaded || FlacTag->Loaded || ID3v1Tag->Loaded || ID3v2Tag->Loaded || MP4Tag->Loaded() ||
           OggVorbisAndOpusTag->Loaded || WAVTag->Loaded || WMATag->Loaded;
  LoadTags();
  return result::kOK;
}

void TTags::LoadHeaderReaders(Stream& stream, const std::filesystem::path* fileName) {
  const std::u16string ext = fileName ? UpperExtension(*fileName) : std::u16string();
  auto wanted = [&](bool option, std::u16string_view extension) { return option && (!fileName || ext == extension); };
  const int apeSize = int(APEv2Tag->Size);
  const int restSize = apeSize + (ID3v1Tag->Loaded ? 128 : 0);
  const int id3v2Size = int(ID3v2Tag->Size);
  // A reader that fails in any way (even by throwing) is taken as not valid, and the load goes on.
  auto run = [&](auto& reader, auto load) {
    using Reader = typename std::remove_reference_t<decltype(reader)>::element_type;
    reader = std::make_unique<Reader>();
    bool valid = false;
    try {
      valid = stream.SetPosition(0) && load(*reader) && reader->Valid();
    } catch (...) {
    }
    if (!valid) reader.reset();
  };
  TSourceAudioAttributes& a = *SourceAudioAttributes;
  if (wanted(ParseWavPackAudioAttributes, u".WV"))
    run(a.WAVPackAttributes, [&](TWAVPackfile& r) { return r.LoadFromStream(stream, apeSize); });
  if (wanted(ParseMusePackAudioAttributes, u".MPC"))
    run(a.MusePackAttributes, [&](TMPEGplus& r) { return r.LoadFromStream(stream, id3v2Size, restSize); });
  if (wanted(ParseMonkeyAudioAttributes, u".APE"))
    run(a.MonkeyAttributes, [&](TMonkey& r) { return r.LoadFromStream(stream, id3v2Size, restSize); });
}

void TTags::LoadTags() {
  for (int i = int(TagLoadPriority.size()) - 1; i >= 0; --i) LoadFormat(TagLoadPriority[size_t(i)]);
}

void TTags::LoadFormat(TTagType type) {
  switch (type) {
    case ttAPEv2:
      if (APEv2Tag->Loaded) LoadAPEv2Tags();
      break;
    case ttFlac:
      if (FlacTag->Loaded) LoadFlacTags();
      break;
    case ttID3v1:
      if (ID3v1Tag->Loaded) LoadID3v1Tags();
      break;
    case ttID3v2:
      if (ID3v2Tag->Loaded) LoadID3v2Tags();
      break;
    case ttOpusVorbis:
      if (OggVorbisAndOpusTag->Loaded) LoadOggVorbisAndOpusTags();
      break;
    case ttMP4:
      if (MP4Tag->Loaded()) LoadMP4Tags();
      break;
    case ttWAV:
      if (WAVTag->Loaded) LoadWAVTags();
      break;
    case ttWMA:
      if (WMATag->Loaded) LoadWMATags();
      break;
    default:
      break;
  }
}

}  // namespace vocamo::tags
