// File and memory streams over the decoders, user streams over a STREAMPROC, and the calls
// that create them.
#include <algorithm>
#include <vector>

#include "core/guard.h"
#include "encoders/args.h"
#include "library.h"
#include "output/output.h"
#include "streams/decoder.h"
#include "streams/stream.h"

namespace vocamo::bass {

namespace {

// Plays what a Decoder delivers, cut to the length it announced and converted when its sample type
// is not the stream's. pos_ counts frames handed out or skipped and must match the decoder's own
// position.
class FileStream : public Stream {
 public:
  // The base reads the rate and channels before decoder is moved into decoder_. length_ is taken
  // from decoder_, so decoder_ has to stay declared ahead of it.
  FileStream(std::unique_ptr<Decoder> decoder, DWORD flags)
      : Stream(SampleFormat{decoder->Rate(), decoder->Channels(), (flags & BASS_SAMPLE_FLOAT) != 0}, flags),
        decoder_(std::move(decoder)),
        length_(decoder_->Frames()) {
    decoder_->Tags(tags_);
    if (length_ == 0) MarkEnded();
  }

  const char* GetTags(DWORD kind) override {
    auto it = tags_.find(kind);
    if (it == tags_.end()) return Fail(BASS_ERROR_NOTAVAIL, static_cast<const char*>(nullptr));
    return Succeed(it->second.c_str());
  }

 protected:
  size_t ReadFrames(void* out, size_t frames) override {
    const SampleFormat& f = Format();
    // The inner min keeps the unsigned subtraction from wrapping. With length_ 100000 and pos_
    // 99000, a request for 4096 frames becomes 1000.
    frames = static_cast<size_t>(std::min<uint64_t>(frames, length_ - std::min(pos_, length_)));
    size_t done = 0;
    // When both sides use the same sample type the decoder writes straight into the caller's
    // buffer; otherwise the data passes through narrow_ or wide_, at most kChunk frames at a time.
    const bool same = f.isFloat == decoder_->NativeFloat();
    while (done < frames && !shortfall_) {
      size_t want = same ? frames - done : std::min(frames - done, kChunk);
      size_t got;
      if (same) {
        got = decoder_->Read(static_cast<uint8_t*>(out) + done * f.FrameBytes(), want);
      } else if (f.isFloat) {
        narrow_.resize(want * f.chans);
        got = decoder_->Read(narrow_.data(), want);
        Int16ToFloat(narrow_.data(), static_cast<float*>(out) + done * f.chans, got * f.chans);
      } else {
        wide_.resize(want * f.chans);
        got = decoder_->Read(wide_.data(), want);
        FloatToInt16(wide_.data(), static_cast<int16_t*>(out) + done * f.chans, got * f.chans);
      }
      // A decoder that delivers less than it announced ends the stream early.
      if (got == 0) shortfall_ = true;
      done += got;
    }
    pos_ += done;
    return done;
  }

  // Moves past frames without decoding them and reports where they lie in the file. It refuses
  // float streams, and pos_ changes only after both the range lookup and the decoder's seek
  // succeed, so the caller can fall back to ReadFrames.
  bool SkipFileFrames(size_t& frames, FileBytes& bytes) override {
    if (Format().isFloat || shortfall_ || pos_ >= length_) return false;
    frames = static_cast<size_t>(std::min<uint64_t>(frames, length_ - pos_));
    if (!decoder_->FileRange(pos_, frames, bytes) || !decoder_->Seek(pos_ + frames)) return false;
    pos_ += frames;
    return true;
  }

  bool SeekFrames(uint64_t frame) override {
    if (frame > length_) return false;
    // Being there already saves a decoder seek, except after a shortfall, when a real seek has to
    // give the decoder another chance.
    if (frame == pos_ && !shortfall_) return true;
    if (!decoder_->Seek(frame)) return false;
    pos_ = frame;
    shortfall_ = false;
    return true;
  }

  // A shortfall counts as the end, or a caller would wait for frames the decoder cannot deliver.
  bool AtEnd() override { return pos_ >= length_ || shortfall_; }

  bool LengthFrames(uint64_t& frames) override {
    frames = length_;
    return true;
  }

 private:
  static constexpr size_t kChunk = 16384;
  std::unique_ptr<Decoder> decoder_;
  const uint64_t length_;
  uint64_t pos_ = 0;
  bool shortfall_ = false;
  std::vector<int16_t> narrow_;
  std::vector<float> wide_;
  TagBlocks tags_;
};

// A stream whose data comes from the caller's STREAMPROC; it has no length and never ends.
class UserStream : public Stream {
 public:
  UserStream(SampleFormat format, DWORD flags, STREAMPROC* proc, void* user) : Stream(format, flags), proc_(proc), user_(user) {}

 protected:
  size_t ReadFrames(void* out, size_t frames) override {
    // The callback takes its size as a DWORD, so a larger request is cut before the cast.
    DWORD bytes = static_cast<DWORD>(std::min<size_t>(frames * Format().FrameBytes(), 0x7FFFFFFF));
    DWORD got = proc_(Handle(), out, Format().WholeFrames(bytes), user_);
    return std::min<DWORD>(got, bytes) / Format().FrameBytes();
  }
  // Only a return to 0 is accepted, which lets Play restart the stream; there is no data to go
  // back to.
  bool SeekFrames(uint64_t frame) override { return frame == 0; }
  // A callback that returns nothing makes the stream starve, not end, and it is asked again for
  // the next block.
  bool AtEnd() override { return false; }
  bool LengthFrames(uint64_t&) override { return false; }

 private:
  STREAMPROC* proc_;
  void* user_;
};

// The output is set before the handle exists, since Play refuses a stream without one. The output
// gets the stream only after that, because mixing a user stream passes Handle() to its callback.
// Decoding streams skip both steps: their caller pulls the data.
HSTREAM Register(std::shared_ptr<Stream> stream, const std::shared_ptr<Output>& output) {
  if (!stream->IsDecode()) stream->SetOutput(output);
  HSTREAM handle = Handles::Add(stream);
  if (!stream->IsDecode()) output->Add(stream);
  library::AddStream(handle);
  return handle;
}

}  // namespace

}  // namespace vocamo::bass

using namespace vocamo::bass;

extern "C" {

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
  return Guard(HSTREAM{0}, [&] {
    constexpr DWORD kKnown = BASS_UNICODE | BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN | BASS_STREAM_DECODE;
    if (flags & ~kKnown) return Fail(BASS_ERROR_ILLPARAM, HSTREAM{0});
    // Decoding streams need a current output too, although Register does not attach them to it.
    auto output = library::CurrentOutput();
    if (!output) return Fail(BASS_ERROR_INIT, HSTREAM{0});
    std::shared_ptr<ByteSource> source;
    if (mem) {
      // A file's length of 0 means up to its end, but a memory block has no end to look up, so its
      // length must be given.
      if (!file || length == 0) return Fail(BASS_ERROR_ILLPARAM, HSTREAM{0});
      source = ByteSource::OpenMemory(static_cast<const uint8_t*>(file) + offset, length);
    } else {
      std::string path;
      if (!PathArg(file, flags, path)) return HSTREAM{0};
      source = ByteSource::OpenFile(path, offset, length);
      if (!source) return Fail(BASS_ERROR_FILEOPEN, HSTREAM{0});
    }
    auto decoder = OpenDecoder(source);
    if (!decoder) return Fail(BASS_ERROR_FILEFORM, HSTREAM{0});
    // BASS_UNICODE only describes the path argument, so it is not kept among the stream's flags.
    return Succeed(Register(std::make_shared<FileStream>(std::move(decoder), flags & ~BASS_UNICODE), output));
  });
}

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user) {
  return Guard(HSTREAM{0}, [&] {
    constexpr DWORD kKnown = BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE;
    if ((flags & ~kKnown) || !proc) return Fail(BASS_ERROR_ILLPARAM, HSTREAM{0});
    if (freq == 0 || chans == 0 || chans > 32) return Fail(BASS_ERROR_FORMAT, HSTREAM{0});
    auto output = library::CurrentOutput();
    if (!output) return Fail(BASS_ERROR_INIT, HSTREAM{0});
    SampleFormat format{freq, chans, (flags & BASS_SAMPLE_FLOAT) != 0};
    return Succeed(Register(std::make_shared<UserStream>(format, flags, proc, user), output));
  });
}

}  // extern "C"
