// Ogg Opus files through libopusenc, which resamples to 48000 Hz itself. The comments stay
// empty: the program tags the file afterwards.
#include <opus/opusenc.h>

#include "core/error.h"
#include "encoders/kinds.h"
#include "encoders/output_file.h"

namespace vocamo::bass {

namespace {

struct OpusOptions {
  long bitrate = 0;  // kbit/s, 0 = libopusenc's choice
  bool constrained = false;
};

// The range 6 to 2048 spans what Open can accept for 1 to 8 channels (8 * 256 = 2048); Open then
// narrows it by the real channel count. A number below 6 ends in the last branch and fails the
// text.
bool ParseOpusOptions(const std::u16string& text, OpusOptions& out) {
  const auto tokens = SplitOptions(text);
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == u"--bitrate" && i + 1 < tokens.size() && ParseNumber(tokens[i + 1], 2048, out.bitrate) &&
        out.bitrate >= 6) {
      ++i;
    } else if (tokens[i] == u"--cvbr") {
      out.constrained = true;
    } else {
      return false;
    }
  }
  return true;
}

class OpusFileEncoder final : public StartableEncoder {
 public:
  explicit OpusFileEncoder(const EncoderTarget& target)
      : StartableEncoder(target.channel, target.input, target.flags) {}
  ~OpusFileEncoder() override {
    // Null after Finish, which destroys the encoder itself, so it is not destroyed twice.
    if (encoder_) ope_encoder_destroy(encoder_);
    if (comments_) ope_comments_destroy(comments_);
  }

  bool Open(const OpusOptions& options, const std::string& path) {
    const SampleFormat in = Input();
    if (in.chans < 1 || in.chans > 8 || in.rate == 0) return Fail(BASS_ERROR_FORMAT, false);
    // The limits are per channel: stereo takes 12 to 512 kbit/s. A bitrate of 0 skips the test and
    // leaves the choice to the library.
    if (options.bitrate && (options.bitrate < 6 * long(in.chans) || options.bitrate > 256 * long(in.chans)))
      return Fail(BASS_ERROR_ILLPARAM, false);
    comments_ = ope_comments_create();
    if (!comments_) return Fail(BASS_ERROR_MEM, false);
    // The callbacks write to file_, so it is opened before the encoder that calls them exists.
    if (!file_.Create(path)) return Fail(BASS_ERROR_FILEOPEN, false);
    OpusEncCallbacks callbacks{&DoWrite, &DoClose};
    int error = 0;
    // The encoder keeps `this` for its callbacks, so the object must stay at one address while
    // encoder_ lives. Mapping family 0 covers mono and stereo; family 1 covers the layouts up to 8
    // channels.
    encoder_ = ope_encoder_create_callbacks(&callbacks, this, comments_, opus_int32(in.rate), int(in.chans),
                                            in.chans <= 2 ? 0 : 1, &error);
    if (!encoder_) return Fail(BASS_ERROR_FORMAT, false);
    // The option is in kbit/s and the library wants bit/s: 128 becomes 128000.
    if (options.bitrate && ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(opus_int32(options.bitrate * 1000))) != OPE_OK)
      return Fail(BASS_ERROR_ILLPARAM, false);
    if (ope_encoder_ctl(encoder_, OPUS_SET_VBR_CONSTRAINT(options.constrained ? 1 : 0)) != OPE_OK)
      return Fail(BASS_ERROR_ILLPARAM, false);
    return true;
  }

 protected:
  bool WriteFrames(const void* data, size_t bytes) override {
    const int frames = int(bytes / Input().FrameBytes());
    const int r = Input().isFloat ? ope_encoder_write_float(encoder_, static_cast<const float*>(data), frames)
                                  : ope_encoder_write(encoder_, static_cast<const opus_int16*>(data), frames);
    // failed_ is tested as well as the result, so a disk error seen in DoWrite counts whatever the
    // library returns.
    return r == OPE_OK && !failed_;
  }

  bool Finish() override {
    // Draining pushes the remaining audio through DoWrite, so the file has to stay open until it
    // is done.
    bool ok = ope_encoder_drain(encoder_) == OPE_OK && !failed_;
    ope_encoder_destroy(encoder_);
    encoder_ = nullptr;
    return file_.Close() && ok;
  }

 private:
  static int DoWrite(void* user, const unsigned char* ptr, opus_int32 len) {
    auto* self = static_cast<OpusFileEncoder*>(user);
    if (self->file_.WriteAll(ptr, size_t(len))) return 0;
    // Never cleared again: one failed write also makes Finish report failure.
    self->failed_ = true;
    return 1;
  }
  // Closing is left to Finish, which needs the result of the close for its own.
  static int DoClose(void*) { return 0; }

  OggOpusComments* comments_ = nullptr;
  OggOpusEnc* encoder_ = nullptr;
  OutputFile file_;
  bool failed_ = false;
};

}  // namespace

std::shared_ptr<StartableEncoder> StartOpusEncoder(const EncoderTarget& target, const std::u16string& options,
                                                   const std::string& path) {
  OpusOptions parsed;
  if (!ParseOpusOptions(options, parsed)) return Fail(BASS_ERROR_ILLPARAM, nullptr);
  auto encoder = std::make_shared<OpusFileEncoder>(target);
  if (!encoder->Open(parsed, path)) return nullptr;
  return encoder;
}

}  // namespace vocamo::bass
