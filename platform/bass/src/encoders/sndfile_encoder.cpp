// PCM and ACM file encoders: a WAV or RF64 file written by libsndfile through our own I/O, so
// that the file's header always describes whole frames even when the disk fills up.
#include <sndfile.h>
#include <unistd.h>

#include <cstring>

#include "core/error.h"
#include "encoders/kinds.h"
#include "encoders/output_file.h"
#include "vocamo/bytes.h"

namespace vocamo::bass {

namespace {

// A plain RIFF file cannot describe more than 4 GiB.
constexpr uint64_t kRiffLimit = 0xFFFFFFFFull;

// Open must succeed before frames are written: it sets sndfile_ and mode_, which WriteFrames and
// Finish use without checking. libsndfile keeps this object's address for its callbacks, so the
// object must stay where it is while sndfile_ is open.
class SndfileEncoder final : public StartableEncoder {
 public:
  SndfileEncoder(const EncoderTarget& target) : StartableEncoder(target.channel, target.input, target.flags) {}
  ~SndfileEncoder() override {
    // Runs when Finish was not reached. sf_close still calls back into file_, which is alive here
    // because members are destroyed after this body.
    if (sndfile_) sf_close(sndfile_);
  }

  bool Open(int subformat, const std::string& path, bool capture) {
    if (!file_.Create(path)) return Fail(BASS_ERROR_FILEOPEN, false);
    const SampleFormat out = Output();
    SF_INFO info{};
    info.samplerate = int(out.rate);
    info.channels = int(out.chans);
    info.format = SF_FORMAT_RF64 | subformat;
    // RF64 needs both the flag and libsndfile's consent for this subformat; otherwise the plain
    // WAV format is tried.
    rf64_ = (Flags() & BASS_ENCODE_RF64) && sf_format_check(&info);
    if (!rf64_) info.format = SF_FORMAT_WAV | subformat;
    if (!sf_format_check(&info)) return Fail(BASS_ERROR_FORMAT, false);
    SF_VIRTUAL_IO io{&GetLength, &DoSeek, &DoRead, &DoWrite, &DoTell};
    sndfile_ = sf_open_virtual(&io, SFM_WRITE, &info, this);
    if (!sndfile_) return Fail(BASS_ERROR_FORMAT, false);
    // A file that ends up small enough for RIFF is then finished as an ordinary WAV.
    if (rf64_) sf_command(sndfile_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // The header is rewritten after each write, so a capture can be read while it still grows.
    if (capture) sf_command(sndfile_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    // Float samples beyond full scale are clamped instead of wrapping round when stored as
    // integers.
    sf_command(sndfile_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const bool fileFloat = subformat == SF_FORMAT_FLOAT;
    const bool wide = subformat == SF_FORMAT_PCM_24 || subformat == SF_FORMAT_PCM_32;
    // libsndfile scales float to 16-bit by its own factor; the layer converts with 32768 itself.
    if (out.isFloat) {
      // 24-bit and 32-bit files take the floats directly, since going through 16 bits would lose
      // precision.
      mode_ = fileFloat || wide ? Mode::kFloat : Mode::kShortFromFloat;
    } else {
      mode_ = fileFloat ? Mode::kFloatFromShort : Mode::kShort;
    }
    return true;
  }

 protected:
  bool WriteFrames(const void* data, size_t bytes) override {
    const SampleFormat out = Output();
    // The sf_write_* item calls count samples over all channels, not frames: 4096 bytes of 16-bit
    // stereo are 2048 samples.
    const sf_count_t samples = sf_count_t(bytes / out.BytesPerSample());
    switch (mode_) {
      case Mode::kShort:
        return sf_write_short(sndfile_, static_cast<const short*>(data), samples) == samples;
      case Mode::kFloat:
        return sf_write_float(sndfile_, static_cast<const float*>(data), samples) == samples;
      case Mode::kShortFromFloat:
        shorts_.resize(size_t(samples));
        FloatToInt16(static_cast<const float*>(data), shorts_.data(), shorts_.size());
        return sf_write_short(sndfile_, shorts_.data(), samples) == samples;
      case Mode::kFloatFromShort:
        floats_.resize(size_t(samples));
        Int16ToFloat(static_cast<const int16_t*>(data), floats_.data(), floats_.size());
        return sf_write_float(sndfile_, floats_.data(), samples) == samples;
    }
    return false;
  }

  bool Finish() override {
    // sf_close writes the final header through DoWrite, so failed_ is tested only after it
    // returns.
    bool ok = sf_close(sndfile_) == 0 && !failed_;
    sndfile_ = nullptr;
    // Close stands before the && so that the file is closed even when ok is already false.
    ok = file_.Close() && ok;
    return ok;
  }

 private:
  enum class Mode { kShort, kFloat, kShortFromFloat, kFloatFromShort };

  static SndfileEncoder* Self(void* user) { return static_cast<SndfileEncoder*>(user); }
  static sf_count_t GetLength(void* user) { return Self(user)->file_.Length(); }
  static sf_count_t DoSeek(sf_count_t offset, int whence, void* user) { return Self(user)->file_.Seek(offset, whence); }
  static sf_count_t DoRead(void* ptr, sf_count_t count, void* user) {
    ssize_t n = Self(user)->file_.Read(ptr, size_t(count));
    // libsndfile expects a count, so a read error is passed on as no data.
    return n < 0 ? 0 : n;
  }
  static sf_count_t DoTell(void* user) { return Self(user)->file_.Tell(); }
  // All or nothing: a short write (full disk, file size limit) is cut back, so the file keeps
  // only whole blocks and the header written at the close matches them.
  static sf_count_t DoWrite(const void* ptr, sf_count_t count, void* user) {
    SndfileEncoder& self = *Self(user);
    const off_t start = self.file_.Tell();
    // Refused before anything is written: at position 4294967000 a block of 512 would end at
    // 4294967512, past the limit of 4294967295.
    if (!self.rf64_ && uint64_t(start) + uint64_t(count) > kRiffLimit) {
      self.failed_ = true;
      return 0;
    }
    const size_t done = self.file_.Write(ptr, size_t(count));
    if (done == size_t(count)) return count;
    self.failed_ = true;
    // The position goes back with the length; otherwise a later write would start past the end and
    // leave a gap.
    if (ftruncate(self.file_.Fd(), start) == 0) self.file_.Seek(start, SEEK_SET);
    return 0;
  }

  OutputFile file_;
  SNDFILE* sndfile_ = nullptr;
  bool rf64_ = false;
  // Set by DoWrite and not reset, so one failed block makes Finish report failure.
  bool failed_ = false;
  Mode mode_ = Mode::kShort;
  // Conversion buffers kept between calls, so blocks of similar size need no new allocation.
  std::vector<short> shorts_;
  std::vector<float> floats_;
};

}  // namespace

std::shared_ptr<StartableEncoder> StartSndfileEncoder(const EncoderTarget& target, int subformat,
                                                      const std::string& path) {
  auto encoder = std::make_shared<SndfileEncoder>(target);
  if (!encoder->Open(subformat, path, target.capture)) return nullptr;
  return encoder;
}

// Reads a WAVEFORMATEX: tag at 0, channels at 2, rate at 4, bits at 14, so form needs at least 16
// readable bytes. Returns 0 on failure, with BASS_ERROR_CODEC for an unknown tag and
// BASS_ERROR_FORMAT for a known tag whose details do not fit.
int AcmSubformat(const uint8_t* form, const SampleFormat& input) {
  const uint16_t tag = bytes::GetLE16(form);
  const uint16_t chans = bytes::GetLE16(form + 2);
  const uint32_t rate = bytes::GetLE32(form + 4);
  const uint16_t bits = bytes::GetLE16(form + 14);
  int sub = 0;
  switch (tag) {
    case 1:
      sub = bits == 8 ? SF_FORMAT_PCM_U8 : bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24
          : bits == 32 ? SF_FORMAT_PCM_32 : 0;
      if (!sub) return Fail(BASS_ERROR_FORMAT, 0);
      break;
    case 3:
      if (bits != 32) return Fail(BASS_ERROR_FORMAT, 0);
      sub = SF_FORMAT_FLOAT;
      break;
    case 6: sub = SF_FORMAT_ALAW; break;
    case 7: sub = SF_FORMAT_ULAW; break;
    case 0x11: sub = SF_FORMAT_IMA_ADPCM; break;
    case 2: sub = SF_FORMAT_MS_ADPCM; break;
    case 0x31: sub = SF_FORMAT_GSM610; break;
    default: return Fail(BASS_ERROR_CODEC, 0);
  }
  // Nothing here resamples or remixes, so the requested form must have the input's rate and
  // channels.
  if (rate != input.rate || chans != input.chans) return Fail(BASS_ERROR_FORMAT, 0);
  return sub;
}

}  // namespace vocamo::bass
