// A decoder back end: libsndfile, mpg123, vorbisfile, opusfile or FFmpeg. Each delivers
// interleaved frames in its native sample type (16-bit or float, full scale +-1.0), knows the
// exact length in frames and seeks to an exact frame. The stream does every conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "vocamo/bass.h"
#include "streams/source.h"

namespace vocamo::bass {

// Tag blocks by BASS_TAG_* kind, each exactly as BASS_ChannelGetTags hands it out.
using TagBlocks = std::map<DWORD, std::string>;

class Decoder {
 public:
  virtual ~Decoder() = default;
  DWORD Rate() const { return rate_; }
  DWORD Channels() const { return chans_; }
  uint64_t Frames() const { return frames_; }
  bool NativeFloat() const { return float_; }

  // Reads up to `frames` frames into `out` (int16_t or float as NativeFloat says). Returns the
  // frames read; 0 at the end or on a decoding error.
  virtual size_t Read(void* out, size_t frames) = 0;
  // Positions the next Read at `frame` (<= Frames()). False when the back end cannot.
  virtual bool Seek(uint64_t frame) = 0;
  virtual void Tags(TagBlocks&) {}
  // Where in the file frames [frame, frame + count) lie, for a back end whose Read hands out
  // the file's own bytes (16-bit little-endian PCM); false for every other.
  virtual bool FileRange(uint64_t, uint64_t, FileBytes&) { return false; }

 protected:
  // Takes the format a back end reports; false for one that cannot be played (no rate, no
  // channels, an unknown length).
  bool Describe(int64_t rate, int64_t chans, int64_t frames, bool isFloat) {
    if (rate <= 0 || rate > 0x7FFFFFFF || chans <= 0 || chans > 0xFFFF || frames < 0) return false;
    rate_ = static_cast<DWORD>(rate);
    chans_ = static_cast<DWORD>(chans);
    frames_ = static_cast<uint64_t>(frames);
    float_ = isFloat;
    return true;
  }

  DWORD rate_ = 0;
  DWORD chans_ = 0;
  uint64_t frames_ = 0;
  bool float_ = true;
};

// Ogg comments as BASS_TAG_OGG hands them out: each "NAME=value" zero-terminated, then an
// empty one. Empty when there are none.
std::string CommentSeries(char* const* comments, const int* lengths, int count);

// The BASS_TAG_OGG block of vorbisfile's and opusfile's comment records, when there are any.
template <class Comments>
void PutOggComments(TagBlocks& tags, const Comments* comments) {
  if (!comments) return;
  std::string block = CommentSeries(comments->user_comments, comments->comment_lengths, comments->comments);
  if (!block.empty()) tags[BASS_TAG_OGG] = block;
}

// The seek hook vorbisfile and opusfile share (`user` is a Cursor): 0, or -1 when refused.
inline int SeekCursorHook(void* user, int64_t offset, int whence) {
  return static_cast<Cursor*>(user)->Seek(offset, whence) ? 0 : -1;
}

// A back end of type D over the source, or null when its Open() refuses it.
template <class D>
std::unique_ptr<Decoder> OpenAs(const std::shared_ptr<ByteSource>& source) {
  auto d = std::make_unique<D>(source);
  if (!d->Open()) return nullptr;
  return d;
}

// Opens the source with the decoder its content calls for; null when none recognises it.
std::unique_ptr<Decoder> OpenDecoder(const std::shared_ptr<ByteSource>& source);

// The back ends, each null when it cannot decode the source.
std::unique_ptr<Decoder> OpenSndfile(const std::shared_ptr<ByteSource>& source);
std::unique_ptr<Decoder> OpenMpg123(const std::shared_ptr<ByteSource>& source);
std::unique_ptr<Decoder> OpenVorbis(const std::shared_ptr<ByteSource>& source);
std::unique_ptr<Decoder> OpenOpus(const std::shared_ptr<ByteSource>& source);
std::unique_ptr<Decoder> OpenFfmpeg(const std::shared_ptr<ByteSource>& source);

// Whether the built-in decoders stand in for the plug-ins the program loads.
bool HaveWmaDecoder();
bool HaveFlacDecoder();

}  // namespace vocamo::bass
