// MP3 files through libmp3lame. The first frame is LAME's placeholder; at the stop the LAME tag
// frame is written over it, which gives decoders the exact (gapless) length.
#include <lame/lame.h>

#include "core/error.h"
#include "encoders/kinds.h"
#include "encoders/output_file.h"

namespace vocamo::bass {

namespace {

struct Mp3Options {
  bool vbr = false;
  int quality = 4;   // "-v" alone means "-V 4"
  int bitrate = 0;   // CBR rate, or the VBR minimum
};

// An unknown token, or a value missing or out of range, falls through to the last branch and fails
// the whole text: "-b 320" passes, "-b 7" does not. "-V 2" without "-v" is accepted but changes
// nothing, since Open reads the quality for VBR only.
bool ParseMp3Options(const std::u16string& text, Mp3Options& out) {
  const auto tokens = SplitOptions(text);
  for (size_t i = 0; i < tokens.size(); ++i) {
    long n;
    if (tokens[i] == u"-b" && i + 1 < tokens.size() && ParseNumber(tokens[i + 1], 320, n) && n >= 8) {
      out.bitrate = int(n);
      ++i;
    } else if (tokens[i] == u"-v") {
      out.vbr = true;
    } else if (tokens[i] == u"-V" && i + 1 < tokens.size() && ParseNumber(tokens[i + 1], 9, n)) {
      out.quality = int(n);
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

class Mp3Encoder final : public StartableEncoder {
 public:
  explicit Mp3Encoder(const EncoderTarget& target) : StartableEncoder(target.channel, target.input, target.flags) {}
  ~Mp3Encoder() override {
    // Still null when Open refused the channel count or lame_init failed.
    if (lame_) lame_close(lame_);
  }

  bool Open(const Mp3Options& options, const std::string& path) {
    const SampleFormat in = Input();
    if (in.chans < 1 || in.chans > 2) return Fail(BASS_ERROR_FORMAT, false);
    lame_ = lame_init();
    if (!lame_) return Fail(BASS_ERROR_MEM, false);
    lame_set_in_samplerate(lame_, int(in.rate));
    lame_set_num_channels(lame_, int(in.chans));
    if (in.chans == 1) lame_set_mode(lame_, MONO);
    // Makes LAME emit the placeholder frame that Finish overwrites; without it the tag would land
    // on audio at offset 0.
    lame_set_bWriteVbrTag(lame_, 1);
    if (options.vbr) {
      lame_set_VBR(lame_, vbr_default);
      lame_set_VBR_quality(lame_, float(options.quality));
      // A bitrate of 0 means the option was not given, and LAME's own default stays.
      if (options.bitrate) lame_set_VBR_min_bitrate_kbps(lame_, options.bitrate);
    } else {
      lame_set_VBR(lame_, vbr_off);
      if (options.bitrate) lame_set_brate(lame_, options.bitrate);
    }
    // The parameters are settled before Create truncates the target, so a format LAME refuses
    // leaves an existing file untouched.
    if (lame_init_params(lame_) < 0) return Fail(BASS_ERROR_FORMAT, false);
    if (!file_.Create(path)) return Fail(BASS_ERROR_FILEOPEN, false);
    return true;
  }

 protected:
  bool WriteFrames(const void* data, size_t bytes) override {
    const SampleFormat in = Input();
    const int frames = int(bytes / in.FrameBytes());
    // LAME's worst case for one call, a quarter more bytes than frames plus 7200: 1000 frames get
    // 8450 bytes.
    out_.resize(size_t(frames) * 5 / 4 + 7200);
    int n;
    if (in.isFloat) {
      const float* f = static_cast<const float*>(data);
      // The calls that are not interleaved want a left and a right pointer, so mono passes the
      // same samples for both.
      n = in.chans == 2 ? lame_encode_buffer_interleaved_ieee_float(lame_, f, frames, out_.data(), int(out_.size()))
                        : lame_encode_buffer_ieee_float(lame_, f, f, frames, out_.data(), int(out_.size()));
    } else {
      short* s = const_cast<short*>(static_cast<const short*>(data));
      n = in.chans == 2 ? lame_encode_buffer_interleaved(lame_, s, frames, out_.data(), int(out_.size()))
                        : lame_encode_buffer(lame_, s, s, frames, out_.data(), int(out_.size()));
    }
    // A negative n is a LAME error. Zero is normal, as LAME holds samples back until it can fill a
    // frame, and writing nothing succeeds.
    return n >= 0 && file_.WriteAll(out_.data(), size_t(n));
  }

  bool Finish() override {
    // The flush can return up to 7200 bytes of held-back audio, which must reach the file before
    // the tag is fetched.
    out_.resize(7200);
    const int n = lame_encode_flush(lame_, out_.data(), int(out_.size()));
    bool ok = !Dead() && n >= 0 && file_.WriteAll(out_.data(), size_t(n));
    if (ok) {
      unsigned char tag[2880];
      const size_t size = lame_get_lametag_frame(lame_, tag, sizeof tag);
      // LAME returns the size it needs when the buffer is too small, and 0 when it has no tag, so
      // both ends are checked before the write.
      ok = size > 0 && size <= sizeof tag && file_.WriteAt(tag, size, 0);
    }
    // Close comes first in the expression so that it runs even after a failure, and its own error
    // fails the stop too.
    return file_.Close() && ok;
  }

 private:
  lame_t lame_ = nullptr;
  OutputFile file_;
  std::vector<unsigned char> out_;
};

}  // namespace

std::shared_ptr<StartableEncoder> StartMp3Encoder(const EncoderTarget& target, const std::u16string& options,
                                                  const std::string& path) {
  Mp3Options parsed;
  if (!ParseMp3Options(options, parsed)) return Fail(BASS_ERROR_ILLPARAM, nullptr);
  auto encoder = std::make_shared<Mp3Encoder>(target);
  if (!encoder->Open(parsed, path)) return nullptr;
  return encoder;
}

}  // namespace vocamo::bass
