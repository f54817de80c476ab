// Ogg Opus through opusfile: always 48000 Hz, exact length and seek positions.
#include <opusfile.h>

#include <cstdio>

#include "streams/decoder.h"

namespace vocamo::bass {

namespace {

int ReadHook(void* user, unsigned char* ptr, int count) {
  return count <= 0 ? 0 : static_cast<int>(static_cast<Cursor*>(user)->Read(ptr, static_cast<size_t>(count)));
}
opus_int64 TellHook(void* user) { return static_cast<opus_int64>(static_cast<Cursor*>(user)->Tell()); }

// Open hands opusfile the address of cursor_, and each Read, Seek and Tags call then works on the
// same file_, so the object must stay where it was built.
class OpusDecoder : public Decoder {
 public:
  explicit OpusDecoder(const std::shared_ptr<ByteSource>& source) : cursor_(source) {}
  ~OpusDecoder() override {
    if (file_) op_free(file_);
  }

  bool Open() {
    // The close hook is null because the cursor is a member: op_free must leave it alone.
    OpusFileCallbacks callbacks = {ReadHook, SeekCursorHook, TellHook, nullptr};
    int err = 0;
    file_ = op_open_callbacks(&cursor_, &callbacks, nullptr, 0, &err);
    if (!file_) return false;
    // A negative op_pcm_total, opusfile's error result, makes Describe refuse the source.
    return Describe(48000, op_channel_count(file_, -1), op_pcm_total(file_, -1), true);
  }

  size_t Read(void* out, size_t frames) override {
    float* dst = static_cast<float*>(out);
    size_t done = 0;
    while (done < frames) {
      int link = 0;
      // The cap keeps the int argument small however many frames are asked for.
      size_t want = frames - done > 5760 ? 5760 : frames - done;
      int n = op_read_float(file_, dst + done * chans_, static_cast<int>(want * chans_), &link);
      // OP_HOLE reports a gap in the data, not its end; the next call goes on behind it.
      if (n == OP_HOLE) continue;
      // In a chained file a link with another channel count ends the read. Its samples may already
      // be in the buffer but are not added to done.
      if (n <= 0 || static_cast<DWORD>(op_channel_count(file_, link)) != chans_) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

  void Tags(TagBlocks& tags) override { PutOggComments(tags, op_tags(file_, -1)); }

  bool Seek(uint64_t frame) override { return op_pcm_seek(file_, static_cast<ogg_int64_t>(frame)) == 0; }


 private:
  Cursor cursor_;
  OggOpusFile* file_ = nullptr;
};

}  // namespace

std::unique_ptr<Decoder> OpenOpus(const std::shared_ptr<ByteSource>& source) {
  return OpenAs<OpusDecoder>(source);
}

}  // namespace vocamo::bass
