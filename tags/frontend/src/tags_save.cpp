// Saving the common lists into the formats a target takes: the one asked for, or with
// ttAutomatic the loaded formats (re-save), those the content calls for, those the extension
// calls for. Every chosen format is attempted; the first failure is the result.
#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>

#include "vocamo/tags.h"

namespace vocamo::tags {
using namespace vocamo::id3;

namespace {

// The order in which several formats are saved.
constexpr TTagType kSaveOrder[] = {ttAPEv2, ttFlac, ttID3v1, ttID3v2, ttMP4, ttOpusVorbis, ttWAV, ttWMA};

// The results of the saves attempted, in order.
class Outcome {
 public:
  void Add(int code) {
    ++attempted_;
    if (first_ == 0) first_ = code;
  }
  int Result() const { return attempted_ == 0 ? result::kUnexpected : first_; }

 private:
  int attempted_ = 0;
  int first_ = 0;
};

// The formats that content of that kind takes.
TTagTypes TypesForContent(TSourceAudioFormat format) {
  switch (format) {
    case safMonkey:
    case safOptimFROG:
    case safMusepack:
    case safWavPack: return TagTypeBit(ttAPEv2);
    case safFlac:
    case safOggFlac: return TagTypeBit(ttFlac);
    case safMPEG:
    case safAIFF:
    case safAIFC:
    case safDFF:
    case safDSF: return TagTypeBit(ttID3v2);
    case safWAVE:
    case safRF64: return TTagTypes(TagTypeBit(ttID3v2) | TagTypeBit(ttWAV));
    case safMP4: return TagTypeBit(ttMP4);
    case safOpus:
    case safVorbis:
    case safTheora: return TagTypeBit(ttOpusVorbis);
    default: return 0;
  }
}

// The types that name one format to save.
bool IsOneFormat(TTagType type) { return type >= ttAPEv2 && type <= ttWMA; }

bool ObjectLoaded(const TTags& set, TTagType type) {
  switch (type) {
    case ttAPEv2: return set.APEv2Tag->Loaded;
    case ttFlac: return set.FlacTag->Loaded;
    case ttID3v1: return set.ID3v1Tag->Loaded;
    case ttID3v2: return set.ID3v2Tag->Loaded;
    case ttMP4: return set.MP4Tag->Loaded();
    case ttOpusVorbis: return set.OggVorbisAndOpusTag->Loaded;
    case ttWAV: return set.WAVTag->Loaded;
    case ttWMA: return set.WMATag->Loaded;
    default: return false;
  }
}

}  // namespace

bool TTags::IsLoadedFile(const std::filesystem::path& fileName) const {
  if (fileName.native() == FileName.native()) return true;
  // Linux names differ by case, so only the same file counts (a link to it included).
  std::error_code error;
  return !FileName.empty() && std::filesystem::equivalent(fileName, FileName, error) && !error;
}

int TTags::SaveFormat(TTagType type, const std::filesystem::path& fileName, Stream* stream, bool buffered) {
  try {
    switch (type) {
      case ttAPEv2: return TranslateResult(type, SaveAPEv2Tag(fileName, stream));
      case ttFlac: return TranslateResult(type, SaveFlacTag(fileName, buffered, stream));
      case ttID3v1: return TranslateResult(type, SaveID3v1Tag(fileName, stream));
      case ttID3v2: return TranslateResult(type, SaveID3v2Tag(fileName, buffered, stream));
      case ttMP4: return TranslateResult(type, SaveMP4Tag(fileName, buffered, stream));
      case ttOpusVorbis: return TranslateResult(type, SaveOggVorbisAndOpusTag(fileName, stream));
      case ttWAV: return TranslateResult(type, SaveWAVTag(fileName, stream));
      // The Windows Media editor writes files only.
      case ttWMA: return stream ? result::kNotExpectedKind : TranslateResult(type, SaveWMATag(fileName));
      default: return result::kUnexpected;
    }
  } catch (...) {
    return result::kUnexpected;
  }
}

int TTags::SaveToFile(const std::filesystem::path& fileName, TTagType tagType) {
  try {
    struct stat before {};
    const bool haveTime = ::stat(fileName.c_str(), &before) == 0;
    const bool loadedFile = IsLoadedFile(fileName);
    Outcome outcome;
    bool counted = false;
    auto save = [&](TTagType type) {
      // The length of the audio it was loaded with is wrong for any other file.
      if (type == ttID3v2 && !loadedFile) ClearAllID3v2FramesByID(*ID3v2Tag, u"TLEN");
      int code = SaveFormat(type, fileName, nullptr, true);
      outcome.Add(code);
      // An ID3v1 tag alone is no home for the tags: the content stage still runs.
      if (code == result::kOK && type != ttID3v1) counted = true;
    };
    auto saveAll = [&](TTagTypes types) {
      for (TTagType type : kSaveOrder)
        if (types & TagTypeBit(type)) save(type);
    };

    if (IsOneFormat(tagType)) {
      save(tagType);
    } else if (tagType == ttAutomatic) {
      if (loadedFile)
        for (TTagType type : kSaveOrder)
          if (ObjectLoaded(*this, type)) save(type);
      if (!counted) {
        TTagTypes types = TypesForContent(GetSourceAudioFormat(fileName));
        // The frames that describe the audio the tag came with.
        if (types & TagTypeBit(ttID3v2))
          for (const char16_t* id : {u"SEFC", u"SESC", u"TLEN"}) ClearAllID3v2FramesByID(*ID3v2Tag, id);
        saveAll(types);
      }
      if (!counted) saveAll(TagTypesForExtension(fileName));
    }

    if (PreserveFileDateTime && haveTime) {
      const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
      ::utimensat(AT_FDCWD, fileName.c_str(), times, 0);
    }
    return outcome.Result();
  } catch (...) {
    return result::kUnexpected;
  }
}

int TTags::SaveToStream(Stream& stream, bool buffered, TTagType tagType) {
  try {
    Outcome outcome;
    auto save = [&](TTagType type) { outcome.Add(SaveFormat(type, {}, &stream, buffered)); };
    if (tagType == ttWMA) return result::kNotExpectedKind;
    if (IsOneFormat(tagType)) {
      save(tagType);
    } else if (tagType == ttAutomatic) {
      TTagTypes types = TypesForContent(GetSourceAudioFormatFromStream(stream));
      for (TTagType type : kSaveOrder)
        if (types & TagTypeBit(type)) save(type);
    }
    return outcome.Result();
  } catch (...) {
    return result::kUnexpected;
  }
}

}  // namespace vocamo::tags
