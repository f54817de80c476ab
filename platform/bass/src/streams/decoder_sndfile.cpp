// WAV, RF64, AIFF and FLAC through libsndfile's virtual I/O.
#include <sndfile.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "streams/decoder.h"
#include "vocamo/bytes.h"

namespace vocamo::bass {

namespace {

sf_count_t VioLength(void* user) { return static_cast<sf_count_t>(static_cast<Cursor*>(user)->Size()); }
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) { return static_cast<Cursor*>(user)->SeekTell(offset, whence); }
sf_count_t VioRead(void* ptr, sf_count_t count, void* user) {
  return static_cast<sf_count_t>(static_cast<Cursor*>(user)->Read(ptr, static_cast<size_t>(count)));
}
sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VioTell(void* user) { return static_cast<sf_count_t>(static_cast<Cursor*>(user)->Tell()); }

// One table serves every decoder, since the hooks keep no state: each call gets its own decoder's
// Cursor as `user`.
SF_VIRTUAL_IO gVio = {VioLength, VioSeek, VioRead, VioWrite, VioTell};

// Appends exactly `size` bytes, so the fields behind keep their offsets. "abc" in a field of 10
// gives 3 characters and 7 zeros; whatever followed the NUL is dropped. A field filled to its last
// byte needs no terminator.
void PutText(std::string& out, const char* text, size_t size) {
  size_t n = strnlen(text, size);
  out.append(text, n);
  out.append(size - n, '\0');
}
// A chunk's closing text of `declared` bytes, no more than the field holds and up to a NUL.
void PutTail(std::string& out, const char* text, size_t declared, size_t capacity) {
  // The declared size comes from the file and may exceed the array: 5000 declared for a field of
  // 256 looks at 256 bytes at most.
  out.append(text, strnlen(text, declared < capacity ? declared : capacity));
}

// Where a RIFF WAVE file's samples start when they are 16-bit PCM of `chans` channels at
// `rate`: the first "data" chunk behind a "fmt " chunk of format tag 1 (or the extensible
// form of PCM), among the first few chunks. 0 for anything else.
uint64_t PcmDataOffset(const ByteSource& source, DWORD rate, DWORD chans) {
  static constexpr uint8_t kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  uint8_t head[12];
  if (source.ReadAt(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return 0;
  constexpr int kMaxChunks = 64;
  bool pcm = false;
  uint64_t at = 12;
  // A whole 8-byte chunk header must fit: in a source of 50 bytes `at` may reach 42. Taking off at
  // most the size itself keeps the unsigned subtraction from wrapping for a shorter source.
  for (int n = 0; n < kMaxChunks && at <= source.Size() - std::min<uint64_t>(source.Size(), 8); ++n) {
    uint8_t chunk[8];
    if (source.ReadAt(at, chunk, 8) != 8) return 0;
    const uint32_t size = bytes::GetLE32(chunk + 4);
    // Samples ahead of a fitting "fmt " chunk count as unknown, because pcm is still false.
    if (std::memcmp(chunk, "data", 4) == 0) return pcm ? at + 8 : 0;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[40] = {};
      // At least 16 bytes must be there, as the fields tested below reach to byte 15. A longer
      // chunk is cut to the 40 bytes of the buffer.
      if (size < 16 || source.ReadAt(at + 8, fmt, std::min<size_t>(size, sizeof fmt)) < 16) return 0;
      const uint16_t tag = bytes::GetLE16(fmt);
      const bool extensiblePcm = tag == 0xFFFE && size >= 40 && bytes::GetLE16(fmt + 24) == 1 &&
                                 std::memcmp(fmt + 26, kPcmGuidTail, sizeof kPcmGuidTail) == 0;
      // Rate and channels must agree with what libsndfile reported, and the frame size must be
      // packed: stereo needs 4 bytes a frame.
      pcm = (tag == 1 || extensiblePcm) && bytes::GetLE16(fmt + 2) == chans && bytes::GetLE32(fmt + 4) == rate &&
            bytes::GetLE16(fmt + 12) == 2 * chans && bytes::GetLE16(fmt + 14) == 16;
    }
    // Chunks are padded to an even length: one of 15 bytes at 12 puts the next at 12 + 8 + 15 + 1
    // = 36. The 64-bit sum cannot wrap at a size near 4 GB.
    at += 8 + uint64_t(size) + (size & 1);
  }
  return 0;
}

// Open settles whether Read delivers 16-bit or float and, for plain 16-bit WAV, where the samples
// lie in the file. FileRange can then point at the stored bytes, without moving the position that
// Read and Seek share in file_.
class SndfileDecoder : public Decoder {
 public:
  explicit SndfileDecoder(const std::shared_ptr<ByteSource>& source) : source_(source), cursor_(source) {}
  ~SndfileDecoder() override {
    if (file_) sf_close(file_);
  }

  bool Open() {
    SF_INFO info{};
    file_ = sf_open_virtual(&gVio, SFM_READ, &info, &cursor_);
    if (!file_) return false;
    int sub = info.format & SF_FORMAT_SUBMASK;
    // 8- and 16-bit data read as 16-bit are exact; everything wider or float goes as float.
    bool wide = !(sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8);
    if (!Describe(info.samplerate, info.channels, info.frames, wide)) return false;
    major_ = info.format & SF_FORMAT_TYPEMASK;
    // Read gives shorts in the machine's byte order, which equals the file's only on a
    // little-endian machine. 8-bit data is left out because reading it as 16-bit changes the
    // bytes.
    if (std::endian::native == std::endian::little && sub == SF_FORMAT_PCM_16 &&
        (major_ == SF_FORMAT_WAV || major_ == SF_FORMAT_WAVEX))
      pcmOffset_ = VerifiedPcmOffset();
    return true;
  }

  bool FileRange(uint64_t frame, uint64_t count, FileBytes& bytes) override {
    const uint64_t frameBytes = uint64_t{2} * chans_;
    // Testing count against what is left avoids an overflowing frame + count. With 1000 frames,
    // frame 900 allows a count of 100 but not 101.
    if (pcmOffset_ == 0 || frame > frames_ || count > frames_ - frame) return false;
    // In stereo with the data at 44, frame 100 starts at 44 + 100 * 4 = 444.
    return source_->FileStretch(pcmOffset_ + frame * frameBytes, static_cast<size_t>(count * frameBytes), bytes);
  }

  size_t Read(void* out, size_t frames) override {
    // The readf calls count frames, not single samples, so no channel factor is needed. The choice
    // must follow float_, since the caller sizes and reads `out` by NativeFloat().
    sf_count_t n = float_ ? sf_readf_float(file_, static_cast<float*>(out), static_cast<sf_count_t>(frames))
                          : sf_readf_short(file_, static_cast<short*>(out), static_cast<sf_count_t>(frames));
    return n > 0 ? static_cast<size_t>(n) : 0;
  }

  bool Seek(uint64_t frame) override { return sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) >= 0; }

  void Tags(TagBlocks& tags) override {
    // libsndfile also has strings for AIFF and FLAC, but the blocks below are RIFF ones, so those
    // files get no tags here.
    if (major_ != SF_FORMAT_WAV && major_ != SF_FORMAT_RF64 && major_ != SF_FORMAT_WAVEX) return;
    static const struct {
      int id;
      const char* name;
    } kInfo[] = {{SF_STR_TITLE, "INAM"},    {SF_STR_ARTIST, "IART"},      {SF_STR_COPYRIGHT, "ICOP"},
                 {SF_STR_SOFTWARE, "ISFT"}, {SF_STR_COMMENT, "ICMT"},     {SF_STR_DATE, "ICRD"},
                 {SF_STR_ALBUM, "IPRD"},    {SF_STR_TRACKNUMBER, "ITRK"}, {SF_STR_GENRE, "IGNR"}};
    std::string info;
    for (const auto& e : kInfo) {
      if (const char* v = sf_get_string(file_, e.id)) {
        info += e.name;
        info += '=';
        info += v;
        info += '\0';
      }
    }
    // Each entry has its own NUL and one more closes the list: a lone title "A" becomes "INAM=A",
    // NUL, NUL. Without any entry the tag is absent rather than empty.
    if (!info.empty()) tags[BASS_TAG_RIFF_INFO] = info + '\0';

    SF_BROADCAST_INFO bext{};
    // Rebuilds the chunk's byte layout field by field, independent of struct padding and byte
    // order. The fixed part comes to 602 bytes, and the coding history follows directly, so a
    // changed width would shift everything behind it.
    if (sf_command(file_, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
      std::string b;
      PutText(b, bext.description, 256);
      PutText(b, bext.originator, 32);
      PutText(b, bext.originator_reference, 32);
      PutText(b, bext.origination_date, 10);
      PutText(b, bext.origination_time, 8);
      bytes::AppendLE32(b, bext.time_reference_low);
      bytes::AppendLE32(b, bext.time_reference_high);
      bytes::AppendLE16(b, static_cast<uint16_t>(bext.version));
      b.append(bext.umid, 64);
      // The cast to unsigned keeps the bit pattern of a negative loudness: -2300 is stored as
      // 0xF704.
      bytes::AppendLE16(b, static_cast<uint16_t>(bext.loudness_value));
      bytes::AppendLE16(b, static_cast<uint16_t>(bext.loudness_range));
      bytes::AppendLE16(b, static_cast<uint16_t>(bext.max_true_peak_level));
      bytes::AppendLE16(b, static_cast<uint16_t>(bext.max_momentary_loudness));
      bytes::AppendLE16(b, static_cast<uint16_t>(bext.max_shortterm_loudness));
      b.append(180, '\0');
      PutTail(b, bext.coding_history, bext.coding_history_size, sizeof bext.coding_history);
      tags[BASS_TAG_RIFF_BEXT] = b + '\0';
    }

    SF_CART_INFO cart{};
    // Built like the block above. The fields up to the timers take 748 bytes, the zeros bring that
    // to 1024 and the url to 2048, where the tag text starts.
    if (sf_command(file_, SFC_GET_CART_INFO, &cart, sizeof cart) == SF_TRUE) {
      std::string c;
      PutText(c, cart.version, 4);
      for (const char* f : {cart.title, cart.artist, cart.cut_id, cart.client_id, cart.category, cart.classification, cart.out_cue})
        PutText(c, f, 64);
      PutText(c, cart.start_date, 10);
      PutText(c, cart.start_time, 8);
      PutText(c, cart.end_date, 10);
      PutText(c, cart.end_time, 8);
      PutText(c, cart.producer_app_id, 64);
      PutText(c, cart.producer_app_version, 64);
      PutText(c, cart.user_def, 64);
      bytes::AppendLE32(c, static_cast<uint32_t>(cart.level_reference));
      for (const auto& t : cart.post_timers) {
        PutText(c, t.usage, 4);
        bytes::AppendLE32(c, static_cast<uint32_t>(t.value));
      }
      c.append(276, '\0');
      PutText(c, cart.url, 1024);
      PutTail(c, cart.tag_text, cart.tag_text_size, sizeof cart.tag_text);
      tags[BASS_TAG_RIFF_CART] = c + '\0';
    }
  }

 private:
  // The data chunk's offset when every frame libsndfile counts lies there and its first frames
  // read back as those bytes; 0 otherwise.
  uint64_t VerifiedPcmOffset() {
    const uint64_t offset = PcmDataOffset(*source_, rate_, chans_);
    const uint64_t frameBytes = uint64_t{2} * chans_;
    // Dividing the room left avoids an overflowing product: 1044 bytes with the data at 44 hold
    // 250 stereo frames. The offset is checked first so that the subtraction cannot wrap, and
    // Describe has already refused zero channels.
    if (offset == 0 || frames_ == 0 || offset > source_->Size() || frames_ > (source_->Size() - offset) / frameBytes)
      return 0;
    const size_t probe = static_cast<size_t>(std::min<uint64_t>(frames_, 1024));
    std::vector<int16_t> decoded(probe * chans_);
    std::vector<uint8_t> stored(probe * frameBytes);
    // Read writes int16_t here only because Describe has already set float_ to false; this must
    // stay behind it in Open.
    const bool same = Read(decoded.data(), probe) == probe &&
                      source_->ReadAt(offset, stored.data(), stored.size()) == stored.size() &&
                      std::memcmp(decoded.data(), stored.data(), stored.size()) == 0;
    // The probe moved the position that later Reads use, so it goes back to frame 0 whether or not
    // the bytes matched.
    if (!Seek(0)) return 0;
    return same ? offset : 0;
  }

  std::shared_ptr<ByteSource> source_;
  // sf_close runs in the destructor's body, before the members go, so the cursor outlives the
  // handle that uses it.
  Cursor cursor_;
  SNDFILE* file_ = nullptr;
  int major_ = 0;
  uint64_t pcmOffset_ = 0;  // where frame 0's bytes lie, when Read hands out the file's bytes
};

}  // namespace

std::unique_ptr<Decoder> OpenSndfile(const std::shared_ptr<ByteSource>& source) {
  return OpenAs<SndfileDecoder>(source);
}

// Asks the library without opening a file. The channel count must be filled in, as sf_format_check
// refuses 0.
bool HaveFlacDecoder() {
  SF_INFO info{};
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  info.channels = 2;
  info.samplerate = 44100;
  return sf_format_check(&info) == SF_TRUE;
}

}  // namespace vocamo::bass
