// MPEG audio layers 1-3 through mpg123: gapless, exact length by a full scan at open.
#include <mpg123.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "streams/decoder.h"
#include "vocamo/bytes.h"

namespace vocamo::bass {

namespace {

ssize_t ReadHook(void* user, void* buffer, size_t count) {
  return static_cast<ssize_t>(static_cast<Cursor*>(user)->Read(buffer, count));
}
off_t SeekHook(void* user, off_t offset, int whence) { return static_cast<off_t>(static_cast<Cursor*>(user)->SeekTell(offset, whence)); }

class Mpg123Decoder : public Decoder {
 public:
  explicit Mpg123Decoder(const std::shared_ptr<ByteSource>& source) : source_(source), cursor_(source) {}
  ~Mpg123Decoder() override { Close(); }

  bool Open() {
    end_ = FirstChangeOfKind();
    if (!OpenWith(MPG123_GAPLESS)) return false;
    // An edited file (frames cut or pasted) keeps a stale Info frame: the gapless length would
    // end the decode early or late. Such a file is decoded frame by frame without gapless cuts.
    off_t announced = mpg123_framelength(handle_);
    if (mpg123_scan(handle_) != MPG123_OK) return false;
    long stitched = 0;
    double unused = 0;
    mpg123_getstate(handle_, MPG123_FRANKENSTEIN, &stitched, &unused);
    if (mpg123_framelength(handle_) != announced || stitched) {
      Close();
      if (!OpenWith(0) || mpg123_scan(handle_) != MPG123_OK) return false;
    }
    return Describe(rate_, chans_, mpg123_length(handle_), true);
  }

  size_t Read(void* out, size_t frames) override {
    size_t bytes = frames * chans_ * sizeof(float);
    size_t total = 0;
    while (total < bytes) {
      size_t done = 0;
      int r = mpg123_read(handle_, static_cast<unsigned char*>(out) + total, bytes - total, &done);
      total += done;
      if (r == MPG123_NEW_FORMAT) {
        long rate;
        int chans, enc;
        mpg123_getformat(handle_, &rate, &chans, &enc);
        if (static_cast<DWORD>(chans) != chans_ || static_cast<DWORD>(rate) != rate_) break;
        continue;
      }
      if (r != MPG123_OK) break;
      if (done == 0) break;
    }
    return total / (chans_ * sizeof(float));
  }

  bool Seek(uint64_t frame) override { return mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) >= 0; }

  void Tags(TagBlocks& tags) override {
    uint64_t size = source_->Size();
    uint8_t head[10];
    if (source_->ReadAt(0, head, 10) == 10 && std::memcmp(head, "ID3", 3) == 0 && head[3] != 0xFF) {
      const uint64_t total = uint64_t{vocamo::bytes::ID3v2TagSize(head)} + ((head[5] & 0x10) ? 10 : 0);
      if (total <= size) {
        std::string tag(total, '\0');
        source_->ReadAt(0, tag.data(), tag.size());
        tags[BASS_TAG_ID3V2] = tag;
      }
    }
    if (size >= 128) {
      std::string v1(128, '\0');
      if (source_->ReadAt(size - 128, v1.data(), 128) == 128 && v1.compare(0, 3, "TAG") == 0) tags[BASS_TAG_ID3] = v1;
    }
  }

 private:
  bool OpenWith(long flags) {
    int err = MPG123_OK;
    handle_ = mpg123_new(nullptr, &err);
    if (!handle_) return false;
    mpg123_param(handle_, MPG123_FLAGS, flags | MPG123_QUIET, 0);
    mpg123_format_none(handle_);
    const long* rates;
    size_t count;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    cursor_ = Cursor(source_);
    cursor_.SetEnd(end_);
    if (mpg123_replace_reader_handle(handle_, ReadHook, SeekHook, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle_, &cursor_) != MPG123_OK)
      return false;
    long rate;
    int chans, enc;
    if (mpg123_getformat(handle_, &rate, &chans, &enc) != MPG123_OK || !Describe(rate, chans, 0, true)) return false;
    mpg123_format_none(handle_);
    mpg123_format(handle_, rate, chans, MPG123_ENC_FLOAT_32);
    return true;
  }

  // Where the first frame of another MPEG version, layer, rate or channel count starts, or the
  // end: the length is then exact, and the decoder never meets a change it mishandles. libmpg123
  // 1.31 writes past its output buffer when it decodes after a seek into a stream of MPEG-2
  // frames with an MPEG-1 frame among them; such a stream is decoded up to that frame only.
  uint64_t FirstChangeOfKind() {
    uint64_t end = UINT64_MAX;
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h) return end;
    mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0);
    Cursor cursor(source_);
    if (mpg123_replace_reader_handle(h, ReadHook, SeekHook, nullptr) == MPG123_OK && mpg123_open_handle(h, &cursor) == MPG123_OK) {
      mpg123_frameinfo2 first{}, info{};
      bool seen = false;
      int r;
      while ((r = mpg123_framebyframe_next(h)) == MPG123_OK || r == MPG123_NEW_FORMAT) {
        if (mpg123_info2(h, &info) != MPG123_OK) break;
        if (!seen) {
          first = info;
          seen = true;
        } else if (info.version != first.version || info.layer != first.layer || info.rate != first.rate ||
                   (info.mode == MPG123_M_MONO) != (first.mode == MPG123_M_MONO)) {
          off_t at = mpg123_framepos(h);
          if (at > 0) end = static_cast<uint64_t>(at);
          break;
        }
      }
      mpg123_close(h);
    }
    mpg123_delete(h);
    return end;
  }

  void Close() {
    if (handle_) {
      mpg123_close(handle_);
      mpg123_delete(handle_);
      handle_ = nullptr;
    }
  }

  std::shared_ptr<ByteSource> source_;
  Cursor cursor_;
  uint64_t end_ = UINT64_MAX;  // the decoder sees the bytes before this
  mpg123_handle* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<Decoder> OpenMpg123(const std::shared_ptr<ByteSource>& source) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  return OpenAs<Mpg123Decoder>(source);
}

}  // namespace vocamo::bass
