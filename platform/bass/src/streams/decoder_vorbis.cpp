// Ogg Vorbis through vorbisfile (exact length and seeks).
#include <vorbis/vorbisfile.h>

#include <cstdio>

#include "streams/decoder.h"
#include "streams/ogg_pages.h"

namespace vocamo::bass {

namespace {

// vorbisfile expects fread's answer, so the byte count from the cursor becomes a count of whole
// items. A size of 0 is answered early because the division below would fail on it.
size_t ReadHook(void* ptr, size_t size, size_t count, void* user) {
  if (size == 0) return 0;
  return static_cast<Cursor*>(user)->Read(ptr, size * count) / size;
}
long TellHook(void* user) { return static_cast<long>(static_cast<Cursor*>(user)->Tell()); }

class VorbisDecoder : public Decoder {
 public:
  explicit VorbisDecoder(const std::shared_ptr<ByteSource>& source) : cursor_(source) {}
  ~VorbisDecoder() override {
    // ov_clear may only run on a file that ov_open_callbacks accepted, so a failed Open leaves
    // open_ false.
    if (open_) ov_clear(&file_);
  }

  bool Open() {
    // No close hook is given, as the cursor is a member and goes with the decoder. vorbisfile
    // keeps the address of cursor_, so the object must stay where it is once opened.
    ov_callbacks callbacks = {ReadHook, SeekCursorHook, nullptr, TellHook};
    if (ov_open_callbacks(&cursor_, &file_, nullptr, 0, callbacks) != 0) return false;
    open_ = true;
    vorbis_info* info = ov_info(&file_, -1);
    return info && Describe(info->rate, info->channels, ov_pcm_total(&file_, -1), true);
  }

  size_t Read(void* out, size_t frames) override {
    float* dst = static_cast<float*>(out);
    size_t done = 0;
    // ov_read_float may return fewer frames than asked for, so the loop goes on until the request
    // is filled or the data ends.
    while (done < frames) {
      float** pcm;
      int bitstream;
      long n = ov_read_float(&file_, &pcm, static_cast<int>(frames - done > 4096 ? 4096 : frames - done), &bitstream);
      // A hole is a gap in the data and not its end; the next call carries on behind it.
      if (n == OV_HOLE) continue;
      if (n <= 0) break;
      vorbis_info* info = ov_info(&file_, bitstream);
      // The links of a chained file may differ in channel count, and dst is laid out for chans_,
      // so such a link ends the read.
      if (!info || static_cast<DWORD>(info->channels) != chans_) break;
      for (long i = 0; i < n; ++i)
        for (DWORD c = 0; c < chans_; ++c) *dst++ = pcm[c][i];
      done += static_cast<size_t>(n);
    }
    return done;
  }

  void Tags(TagBlocks& tags) override { PutOggComments(tags, ov_comment(&file_, -1)); }

  bool Seek(uint64_t frame) override { return ov_pcm_seek(&file_, static_cast<ogg_int64_t>(frame)) == 0; }


 private:
  Cursor cursor_;
  OggVorbis_File file_{};
  bool open_ = false;
};

}  // namespace

std::unique_ptr<Decoder> OpenVorbis(const std::shared_ptr<ByteSource>& source) {
  // libvorbisfile 1.3.7 seeks on uninitialised page data in a file with damaged pages, and the
  // next read crashes in libogg. Only a clean file goes to it; FFmpeg takes the others.
  if (!OggPagesIntact(*source)) return nullptr;
  return OpenAs<VorbisDecoder>(source);
}

}  // namespace vocamo::bass
