// The content sniffer and the extension table of the save dispatch.
#include "vocamo/source_format.h"

#include <cstring>
#include <string>

#include "dispatch.h"
#include "vocamo/audio_headers.h"
#include "vocamo/id3v2.h"
#include "vocamo/id3v2_audio.h"
#include "vocamo/opus_tag.h"
#include "vocamo/tags.h"
#include "vocamo/text.h"

namespace vocamo::tags {
namespace marker = id3::id3marker;

namespace {

bool Same(const uint8_t* p, const char (&m)[5]) { return std::memcmp(p, m, 4) == 0; }
bool Same(const uint8_t* p, const char (&m)[4]) { return std::memcmp(p, m, 4) == 0; }

// Four bytes at `position`; zeros where the stream ends, so that a short stream matches nothing.
void Read4(Stream& stream, int64_t position, uint8_t out[4]) {
  std::memset(out, 0, 4);
  if (stream.SetPosition(position)) stream.ReadZeroed(out, 4);
}

constexpr int kSyncAttempts = 1025;

// The second byte of the MPEG frame syncs that are taken for MPEG audio.
bool IsSyncSecondByte(uint8_t b) {
  switch (b) {
    case 242: case 243: case 249: case 250: case 251: case 252: case 253: case 227: return true;
    default: return false;
  }
}

TSourceAudioFormat Sniff(Stream& stream) {
  stream.SetPosition(0);
  const int64_t b = id3::GetID3v2SizeAtPosition(stream);
  uint8_t m[4];
  Read4(stream, b, m);
  if (Same(m, marker::kRIFF)) return safWAVE;
  if (Same(m, marker::kRF64)) return safRF64;
  if (std::memcmp(m, "MAC", 3) == 0) return safMonkey;
  if (Same(m, "OFR ")) return safOptimFROG;
  if (std::memcmp(m, "MP+", 3) == 0 || std::memcmp(m, "MPC", 3) == 0) return safMusepack;
  if (Same(m, "fLaC")) return safFlac;
  if (Same(m, marker::kDSD)) return safDSF;
  if (Same(m, marker::kFRM8)) {
    uint8_t d[4];
    Read4(stream, b + 12, d);
    if (Same(d, marker::kDSD)) return safDFF;
  }

  if (Same(m, "OggS")) {
    uint8_t f[4];
    Read4(stream, b + 29, f);
    if (Same(f, "FLAC")) return safOggFlac;
    ogg::TOpusTag probe;
    stream.SetPosition(0);
    probe.LoadFromStream(stream);
    switch (probe.Format) {
      case ogg::ofVorbis: return safVorbis;
      case ogg::ofOpus: return safOpus;
      case ogg::ofTheora: return safTheora;
      default: break;
    }
  }

  if (Same(m, marker::kFORM)) {
    uint8_t form[4];
    Read4(stream, b + 8, form);
    if (Same(form, marker::kAIFF)) return safAIFF;
    if (Same(form, marker::kAIFC)) return safAIFC;
  }

  uint8_t box[4];
  Read4(stream, b + 4, box);
  if (Same(box, "ftyp")) return safMP4;

  {
    TWAVPackfile wavPack;
    stream.SetPosition(0);
    if (wavPack.LoadFromStream(stream, 0) && wavPack.Valid()) return safWavPack;
  }
  {
    TMPEGplus musepack;
    stream.SetPosition(0);
    if (musepack.LoadFromStream(stream, int(b), 0) && musepack.Valid()) return safMusepack;
  }

  // Up to 1025 attempts of one byte, or two after an FF, read at once: 2050 bytes at most.
  if (!stream.SetPosition(b)) return safUnknown;
  uint8_t window[2 * kSyncAttempts];
  const size_t got = stream.Read(window, sizeof window);
  size_t p = 0;
  for (int attempt = 0; attempt < kSyncAttempts && p < got; ++attempt) {
    if (window[p++] != 255) continue;
    if (p >= got) break;
    // A second byte that is not taken is used up, not looked at as a new FF.
    if (IsSyncSecondByte(window[p++])) {
      stream.SetPosition(b + int64_t(p) - 2);
      return safMPEG;
    }
  }
  return safUnknown;
}

struct ExtensionRow {
  const char* extensions[12];
  TTagTypes types;
};
constexpr ExtensionRow kExtensions[] = {
    {{".WAV", ".WAVE", ".RF64", ".BWF"}, TTagTypes(TagTypeBit(ttID3v2) | TagTypeBit(ttWAV))},
    {{".APE", ".MPC", ".WV", ".OFR"}, TagTypeBit(ttAPEv2)},
    {{".MP4", ".M4A", ".M4B", ".ALAC"}, TagTypeBit(ttMP4)},
    {{".WMA", ".WMV", ".ASF"}, TagTypeBit(ttWMA)},
    {{".FLAC", ".FLA", ".FLC", ".OGA"}, TagTypeBit(ttFlac)},
    {{".OGG", ".OPUS", ".OGV"}, TagTypeBit(ttOpusVorbis)},
    {{".MPG", ".MP1", ".MP2", ".MP3", ".MPA", ".AIFF", ".AIF", ".AIFC", ".AFC", ".DSF", ".DFF"}, TagTypeBit(ttID3v2)},
};

}  // namespace

TSourceAudioFormat GetSourceAudioFormatFromStream(Stream& stream) {
  try {
    return Sniff(stream);
  } catch (...) {
    return safUnknown;
  }
}

TSourceAudioFormat GetSourceAudioFormat(const std::filesystem::path& fileName) {
  auto file = FileStream::Open(fileName, FileStream::Mode::Read);
  return file ? GetSourceAudioFormatFromStream(*file) : safUnknown;
}

std::u16string UpperExtension(const std::filesystem::path& fileName) {
  // From the last dot of the name on, so that ".mp3" alone is an extension too.
  std::u16string name = fileName.filename().u16string();
  size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : text::AsciiUpper(std::u16string_view(name).substr(dot));
}

uint16_t TagTypesForExtension(const std::filesystem::path& fileName) {
  const std::u16string ext = UpperExtension(fileName);
  for (const auto& row : kExtensions)
    for (const char* e : row.extensions)
      if (e && ext == text::FromLatin1(std::string_view(e))) return row.types;
  return TagTypeBit(ttAPEv2);
}

}  // namespace vocamo::tags
