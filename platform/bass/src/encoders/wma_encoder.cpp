// WMA encoding: FFmpeg's WMA v2 encoder into an ASF file, muxed into a temporary file in the
// user's private temp folder without any metadata; at the close our own ASF header writer copies it over the target with
// the tags in the header, each exactly once and under its exact name.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "core/error.h"
#include "core/guard.h"
#include "core/handles.h"
#include "encoders/args.h"
#include "encoders/feed_encoder.h"
#include "vocamo/asf.h"
#include "vocamo/stream.h"
#include "vocamo/tempfiles.h"

using namespace vocamo::bass;

namespace {

// Must stay in descending order: CbrRates keeps it, and MapBitrate takes the first entry as the
// highest rate.
constexpr DWORD kCbrRates[] = {320000, 256000, 192000, 160000, 128000, 96000, 80000, 64000, 48000, 40000, 32000, 24000};
constexpr DWORD kQualities[] = {100, 90, 75, 50, 25, 10};
constexpr int kMaxRate = 48000;

const AVCodec* WmaCodec() { return avcodec_find_encoder(AV_CODEC_ID_WMAV2); }

// The caller owns the returned context. Null means that the codec is absent, memory ran out or the
// encoder refused the settings.
AVCodecContext* OpenCodec(DWORD freq, DWORD chans, DWORD bitrate, bool globalHeader) {
  const AVCodec* codec = WmaCodec();
  if (!codec) return nullptr;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return nullptr;
  ctx->sample_rate = int(freq);
  av_channel_layout_default(&ctx->ch_layout, int(chans));
  // Planar float: one separate plane per channel, which is why WmaEncoder splits its input into
  // planes_.
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx->bit_rate = bitrate;
  ctx->time_base = AVRational{1, int(freq)};
  ctx->flags |= AV_CODEC_FLAG_BITEXACT;
  if (globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // avcodec_free_context also sets ctx to null, so a refused setting returns null below.
  if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
  return ctx;
}

bool FormatSupported(DWORD freq, DWORD chans) { return freq > 0 && freq <= kMaxRate && chans >= 1 && chans <= 2; }

// The bit rates FFmpeg's encoder opens with at this rate and channel count, highest first,
// none above the PCM bit rate.
std::vector<DWORD> CbrRates(DWORD freq, DWORD chans) {
  static std::mutex mutex;
  static std::map<std::pair<DWORD, DWORD>, std::vector<DWORD>> cache;
  // Held while the encoder is probed, so a second caller waits for the result instead of probing
  // again.
  std::lock_guard lock(mutex);
  // An empty result is cached too: fresh is true only for the first request of a pair.
  auto [it, fresh] = cache.try_emplace({freq, chans});
  if (fresh) {
    for (DWORD rate : kCbrRates) {
      // At 8000 Hz mono the PCM rate is 128000, so 320000 down to 160000 are skipped and 128000 is
      // the first rate tried. The product is 64-bit so that a large rate cannot overflow.
      if (uint64_t(rate) > uint64_t(freq) * chans * 16) continue;
      if (AVCodecContext* ctx = OpenCodec(freq, chans, rate, false)) {
        avcodec_free_context(&ctx);
        it->second.push_back(rate);
      }
    }
  }
  return it->second;
}

// A quality (1..100) or a bit rate as the nearest rate the encoder takes; 0 when there is none.
DWORD MapBitrate(DWORD freq, DWORD chans, DWORD value) {
  // A copy in descending order, so front() is the highest rate.
  const auto rates = CbrRates(freq, chans);
  if (rates.empty()) return 0;
  if (value <= 100) {
    // The smallest rate that reaches value % of the highest.
    DWORD chosen = rates.front();
    // The rates fall, so the last one that passes is the smallest. With a highest rate of 320000
    // and a value of 75 the bar is 240000: 256000 passes, 192000 does not.
    for (DWORD r : rates)
      if (uint64_t(r) * 100 >= uint64_t(rates.front()) * value) chosen = r;
    return chosen;
  }
  DWORD best = rates.front();
  // The strict comparison leaves a tie with the earlier, higher rate: 176000 is 16000 away from
  // both 192000 and 160000, and 192000 wins. The larger value is put first in each subtraction
  // because DWORD is unsigned.
  for (DWORD r : rates)
    if ((r > value ? r - value : value - r) < (best > value ? best - value : value - best)) best = r;
  return best;
}

// These five names have fixed fields in ASF's content description; other names become extended
// descriptors. The match is exact, including case.
bool IsContentDescriptionName(const std::u16string& name) {
  return name == u"Title" || name == u"Author" || name == u"Copyright" || name == u"Description" || name == u"Rating";
}

// Open comes first, then tags, then samples, then Close. Input is split into planes, encoded a
// codec frame at a time and muxed into temp_; only Close builds the finished target from it.
// SetTag, Write and Close take mutex_, while the private helpers rely on their caller holding it.
class WmaEncoder final : public Object {
 public:
  ~WmaEncoder() override { Discard(); }

  bool Open(DWORD freq, DWORD chans, bool isFloat, DWORD bitrate, const std::string& target) {
    format_ = SampleFormat{freq, chans, isFloat};
    target_ = target;
    // Creating the target now reports an unusable path at once rather than after all the audio has
    // been encoded.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(BASS_ERROR_FILEOPEN, false);
    ::close(fd);
    const std::string folder = vocamo::PrivateTempFolder().string();
    if (folder.empty()) return Fail(BASS_ERROR_FILEOPEN, false);
    std::string pattern = folder + "/VocamoTMPXXXXXX.wma";
    // The 4 is the length of ".wma", which follows the replaced X characters. The call edits
    // pattern in place, so afterwards it holds the real file name.
    const int tmp = mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (tmp < 0) return Fail(BASS_ERROR_FILEOPEN, false);
    ::close(tmp);
    temp_ = pattern;
    if (avformat_alloc_output_context2(&muxer_, nullptr, "asf", temp_.c_str()) < 0 || !muxer_)
      return Fail(BASS_ERROR_MEM, false);
    muxer_->flags |= AVFMT_FLAG_BITEXACT;
    // The muxer has to exist first, because its format flags decide whether the codec puts its
    // setup data in a global header.
    codec_ = OpenCodec(freq, chans, bitrate, (muxer_->oformat->flags & AVFMT_GLOBALHEADER) != 0);
    if (!codec_) return Fail(BASS_ERROR_FORMAT, false);
    stream_ = avformat_new_stream(muxer_, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, codec_) < 0) return Fail(BASS_ERROR_MEM, false);
    stream_->time_base = codec_->time_base;
    if (avio_open(&muxer_->pb, temp_.c_str(), AVIO_FLAG_WRITE) < 0) return Fail(BASS_ERROR_FILEOPEN, false);
    // The muxer may change stream_->time_base here, so Drain converts timestamps instead of
    // assuming the codec's base.
    if (avformat_write_header(muxer_, nullptr) < 0) return Fail(BASS_ERROR_FILEOPEN, false);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_) return Fail(BASS_ERROR_MEM, false);
    frameSize_ = codec_->frame_size > 0 ? size_t(codec_->frame_size) : 2048;
    planes_.assign(chans, {});
    return true;
  }

  bool SetTag(std::u16string name, std::u16string value) {
    std::lock_guard lock(mutex_);
    // Tags are accepted only before the first Write; even a Write of zero bytes ends that phase.
    if (written_) return Fail(BASS_ERROR_NOTAVAIL, false);
    // A repeated name replaces the earlier value, so tags_ holds each name once.
    for (auto& tag : tags_) {
      if (tag.first == name) {
        tag.second = std::move(value);
        return Succeed(true);
      }
    }
    tags_.emplace_back(std::move(name), std::move(value));
    return Succeed(true);
  }

  bool Write(const void* buffer, DWORD length) {
    std::lock_guard lock(mutex_);
    if (closed_) return Fail(BASS_ERROR_HANDLE, false);
    // A failure is final: later writes are refused, and Close skips the encoding and the target.
    if (failed_) return Fail(BASS_ERROR_ENCODER, false);
    written_ = true;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // Input may end in the middle of a frame. With 4-byte frames, 10 bytes give two whole frames,
    // and the last 2 bytes wait in carry_ for the next call.
    carry_.insert(carry_.end(), p, p + length);
    const size_t frameBytes = format_.FrameBytes();
    const size_t frames = carry_.size() / frameBytes;
    for (size_t i = 0; i < frames; ++i) {
      for (DWORD c = 0; c < format_.chans; ++c) {
        const uint8_t* s = carry_.data() + i * frameBytes + c * format_.BytesPerSample();
        float v;
        if (format_.isFloat) {
          // Copied by memcpy because the bytes in carry_ need not be aligned for a float.
          std::memcpy(&v, s, 4);
        } else {
          int16_t x;
          std::memcpy(&x, s, 2);
          v = float(x) / 32768.0f;
        }
        planes_[c].push_back(v);
      }
      // The planes grow together, so the first one's size stands for all of them. EncodeFrame
      // empties them, ready for the next frame.
      if (planes_[0].size() == frameSize_ && !EncodeFrame(frameSize_)) break;
    }
    carry_.erase(carry_.begin(), carry_.begin() + std::ptrdiff_t(frames * frameBytes));
    // FFmpeg's buffered writes report a failure only in the I/O context.
    if (muxer_->pb && muxer_->pb->error < 0) failed_ = true;
    if (failed_ || TakeFileWriteFault()) {
      failed_ = true;
      return Fail(BASS_ERROR_ENCODER, false);
    }
    return Succeed(true);
  }

  // Finishes in a fixed order: last partial frame, encoder flush, trailer, then target. The first
  // failure skips the later encoding steps, but the cleanup still runs. A second call fails with
  // BASS_ERROR_HANDLE.
  bool Close() {
    std::lock_guard lock(mutex_);
    if (closed_) return Fail(BASS_ERROR_HANDLE, false);
    closed_ = true;
    bool ok = !failed_;
    // The remainder is shorter than frameSize_, since Write encodes a frame as soon as it is full.
    if (ok && !planes_[0].empty()) ok = EncodeFrame(planes_[0].size());
    if (ok) ok = Drain(nullptr);
    if (ok) ok = av_write_trailer(muxer_) == 0;
    // Closing flushes FFmpeg's buffer to temp_, which WriteTarget then opens by name.
    if (muxer_->pb) avio_closep(&muxer_->pb);
    ok = ok && WriteTarget();
    Discard();
    return ok ? Succeed(true) : Fail(BASS_ERROR_ENCODER, false);
  }

 private:
  // Takes the first samples values of each plane as one frame and empties the planes. A failure
  // sets failed_, so callers need not record it.
  bool EncodeFrame(size_t samples) {
    // Drops the previous buffer; the size, format and layout set below are what
    // av_frame_get_buffer allocates from.
    av_frame_unref(frame_);
    frame_->nb_samples = int(samples);
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = int(format_.rate);
    av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
    if (av_frame_get_buffer(frame_, 0) < 0) {
      failed_ = true;
      return false;
    }
    for (DWORD c = 0; c < format_.chans; ++c) {
      std::memcpy(frame_->data[c], planes_[c].data(), samples * sizeof(float));
      planes_[c].clear();
    }
    frame_->pts = pts_;
    // Timestamps count samples because the codec's time base is 1/freq: with frames of 2048 they
    // run 0, 2048, 4096.
    pts_ += int64_t(samples);
    if (!Drain(frame_)) failed_ = true;
    return !failed_;
  }

  // Sends a frame (nullptr: the end) and writes every packet that is ready.
  bool Drain(AVFrame* frame) {
    if (avcodec_send_frame(codec_, frame) < 0) return false;
    for (;;) {
      const int r = avcodec_receive_packet(codec_, packet_);
      // EAGAIN means that the encoder wants more input, and EOF that the flush is complete.
      // Reading up to this point leaves the encoder ready to accept the next frame.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      // For example, 44100 samples at 44100 Hz become 1000 in a time base of 1/1000.
      av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      // The muxer takes over the packet's data and leaves packet_ blank, so it can be used again.
      if (av_interleaved_write_frame(muxer_, packet_) < 0) return false;
    }
  }

  // The target anew: the muxed file with the tags in its header, through a temporary file
  // beside it renamed over it.
  bool WriteTarget() {
    auto source = vocamo::FileStream::Open(temp_, vocamo::FileStream::Mode::Read);
    if (!source) return false;
    int32_t result = 0;
    auto header = vocamo::asf::AsfHeader::Read(*source, result);
    if (!header) return false;
    // Starts from what the muxed header already holds, so fields without a tag keep their values.
    vocamo::asf::ContentDescription description = header->contentDescription.value_or(vocamo::asf::ContentDescription{});
    std::vector<vocamo::asf::Descriptor> extended = header->extendedContent.value_or(std::vector<vocamo::asf::Descriptor>{});
    for (const auto& tag : tags_) {
      const std::u16string& name = tag.first;
      const std::u16string& value = tag.second;
      if (IsContentDescriptionName(name)) {
        std::u16string& field = name == u"Title" ? description.title
                                : name == u"Author" ? description.author
                                : name == u"Copyright" ? description.copyright
                                : name == u"Description" ? description.description
                                                          : description.rating;
        field = value;
      } else {
        // Descriptors of the same name go first, so the tag ends up in the header once.
        std::erase_if(extended, [&](const auto& d) { return d.name == name; });
        extended.push_back(vocamo::asf::Descriptor::Text(name, value));
      }
    }
    // An empty description is not stored, so the header gains no object without content.
    if (!description.Empty()) header->contentDescription = description;
    if (!extended.empty()) header->extendedContent = extended;
    return !vocamo::asf::Failed(vocamo::asf::WriteFile(*header, *source, target_, false));
  }

  // Can run repeatedly: pointers and temp_ are cleared as they are released, so the destructor
  // finds nothing left after Close. It also copes with an Open that stopped halfway. The target is
  // not touched.
  void Discard() {
    if (muxer_) {
      if (muxer_->pb) avio_closep(&muxer_->pb);
      avformat_free_context(muxer_);
      muxer_ = nullptr;
    }
    if (codec_) avcodec_free_context(&codec_);
    if (frame_) av_frame_free(&frame_);
    if (packet_) av_packet_free(&packet_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

  std::mutex mutex_;
  SampleFormat format_;
  std::string target_, temp_;
  AVFormatContext* muxer_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  // Owned by muxer_ and freed with it, so Discard does not release it.
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  size_t frameSize_ = 0;
  int64_t pts_ = 0;
  // Samples waiting for a full codec frame, one vector per channel, at most frameSize_ long.
  std::vector<std::vector<float>> planes_;
  std::vector<uint8_t> carry_;
  std::vector<std::pair<std::u16string, std::u16string>> tags_;
  bool written_ = false, failed_ = false, closed_ = false;
};

}  // namespace

extern "C" {

DWORD BASS_WMA_EncodeOpenFile(DWORD freq, DWORD chans, DWORD flags, DWORD bitrate, const void* file) {
  return Guard(DWORD{0}, [&]() -> DWORD {
    if (flags & ~(BASS_UNICODE | BASS_SAMPLE_FLOAT | BASS_WMA_ENCODE_PRO)) return Fail(BASS_ERROR_ILLPARAM, DWORD{0});
    if (!FormatSupported(freq, chans)) return Fail(BASS_ERROR_FORMAT, DWORD{0});
    // There is no professional codec: that flag gets WMA v2 as well.
    const DWORD rate = MapBitrate(freq, chans, bitrate);
    // Zero needs its own test: MapBitrate would read it as a quality of 0 % and return the lowest
    // rate.
    if (!rate || bitrate == 0) return Fail(BASS_ERROR_FORMAT, DWORD{0});
    std::string path;
    if (!PathArg(file, flags, path)) return DWORD{0};
    auto encoder = std::make_shared<WmaEncoder>();
    // On failure Open has already set the error code, and dropping the encoder removes its
    // temporary file.
    if (!encoder->Open(freq, chans, (flags & BASS_SAMPLE_FLOAT) != 0, rate, path)) return DWORD{0};
    return Succeed(Handles::Add(encoder));
  });
}

BOOL BASS_WMA_EncodeSetTag(DWORD handle, const void* tag, const void* value, DWORD form) {
  return Guard(FALSE, [&]() -> BOOL {
    auto encoder = Handles::Get<WmaEncoder>(handle);
    if (!encoder) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (form != BASS_WMA_TAG_UNICODE || !tag || !value) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    std::u16string name = static_cast<const char16_t*>(tag);
    if (name.empty()) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    return encoder->SetTag(std::move(name), static_cast<const char16_t*>(value)) ? TRUE : FALSE;
  });
}

BOOL BASS_WMA_EncodeWrite(DWORD handle, const void* buffer, DWORD length) {
  return Guard(FALSE, [&]() -> BOOL {
    auto encoder = Handles::Get<WmaEncoder>(handle);
    if (!encoder) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (!buffer && length) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    return encoder->Write(buffer, length) ? TRUE : FALSE;
  });
}

BOOL BASS_WMA_EncodeClose(DWORD handle) {
  return Guard(FALSE, [&]() -> BOOL {
    // Get checks the type first, so a handle to some other kind of object is not removed by this
    // call.
    auto encoder = std::dynamic_pointer_cast<WmaEncoder>(Handles::Get<WmaEncoder>(handle) ? Handles::Remove(handle) : nullptr);
    if (!encoder) return Fail(BASS_ERROR_HANDLE, FALSE);
    return encoder->Close() ? TRUE : FALSE;
  });
}

const DWORD* BASS_WMA_EncodeGetRates(DWORD freq, DWORD chans, DWORD flags) {
  return Guard(static_cast<const DWORD*>(nullptr), [&]() -> const DWORD* {
    // The caller receives a pointer into this list. It stays valid until the same thread asks
    // again or ends, and other threads do not disturb it.
    thread_local std::vector<DWORD> list;
    if (flags & ~BASS_WMA_VBR) return Fail(BASS_ERROR_ILLPARAM, static_cast<const DWORD*>(nullptr));
    if (!FormatSupported(freq, chans)) return Fail(BASS_ERROR_FORMAT, static_cast<const DWORD*>(nullptr));
    if (flags & BASS_WMA_VBR) {
      list.assign(std::begin(kQualities), std::end(kQualities));
    } else {
      list = CbrRates(freq, chans);
    }
    if (list.empty()) return Fail(BASS_ERROR_FORMAT, static_cast<const DWORD*>(nullptr));
    // The zero marks the end, as the caller is given no count.
    list.push_back(0);
    return Succeed(static_cast<const DWORD*>(list.data()));
  });
}

}  // extern "C"
