// The one table that picks a decoder by content, never by extension.
#include <cstring>

#include "streams/decoder.h"

namespace vocamo::bass {

namespace {

using Opener = std::unique_ptr<Decoder> (*)(const std::shared_ptr<ByteSource>&);

bool StartsWith(const uint8_t* head, size_t n, const char* magic) {
  size_t m = std::strlen(magic);
  return n >= m && std::memcmp(head, magic, m) == 0;
}

// The back end the content calls for.
Opener Choose(const uint8_t* head, size_t n) {
  if (StartsWith(head, n, "RIFF") || StartsWith(head, n, "RF64") || StartsWith(head, n, "FORM") ||
      StartsWith(head, n, "fLaC"))
    return OpenSndfile;
  if (StartsWith(head, n, "ID3") || (n >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)) return OpenMpg123;
  if (StartsWith(head, n, "OggS") && n >= 28) {
    // The first page holds the identification header of the first logical stream.
    size_t segments = head[26];
    size_t body = 27 + segments;
    if (n >= body + 7 && std::memcmp(head + body, "\x01vorbis", 7) == 0) return OpenVorbis;
    if (n >= body + 8 && std::memcmp(head + body, "OpusHead", 8) == 0) return OpenOpus;
  }
  return OpenFfmpeg;
}

}  // namespace

std::string CommentSeries(char* const* comments, const int* lengths, int count) {
  std::string block;
  for (int i = 0; i < count; ++i) {
    if (!comments[i] || lengths[i] <= 0) continue;
    // A NUL inside a comment would end the entry early: keep what comes before it.
    block.append(comments[i], strnlen(comments[i], static_cast<size_t>(lengths[i])));
    block += '\0';
  }
  return block.empty() ? block : block + '\0';
}

std::unique_ptr<Decoder> OpenDecoder(const std::shared_ptr<ByteSource>& source) {
  uint8_t head[512];
  size_t n = source->ReadAt(0, head, sizeof head);
  if (n == 0) return nullptr;
  Opener chosen = Choose(head, n);
  if (auto d = chosen(source)) return d;
  // A container the specialised library does not take (a RIFF with MPEG data, FLAC behind an
  // ID3v2 tag) may still be FFmpeg's.
  return chosen == OpenFfmpeg ? nullptr : OpenFfmpeg(source);
}

}  // namespace vocamo::bass
