// WMA/ASF and whatever else FFmpeg decodes. FFmpeg is not sample-exact by itself: the length is
// counted by one decode at open, and a seek starts a packet early and discards up to the frame.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "streams/decoder.h"

namespace vocamo::bass {

namespace {

constexpr int kIoBuffer = 64 * 1024;

int ReadHook(void* user, uint8_t* buffer, int size) {
  size_t n = static_cast<Cursor*>(user)->Read(buffer, static_cast<size_t>(size));
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t SeekHook(void* user, int64_t offset, int whence) {
  auto* c = static_cast<Cursor*>(user);
  if (whence & AVSEEK_SIZE) return static_cast<int64_t>(c->Size());
  return c->SeekTell(offset, whence & ~AVSEEK_FORCE);
}

void Quiet() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

class FfmpegDecoder : public Decoder {
 public:
  explicit FfmpegDecoder(const std::shared_ptr<ByteSource>& source) : source_(source), cursor_(source) {}
  ~FfmpegDecoder() override {
    CloseContext();
    av_packet_free(&packet_);
    av_frame_free(&frame_);
  }

  bool Open() {
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_ || !OpenContext()) return false;
    // Count every frame once; keep each packet's time stamp and the frames before it.
    uint64_t counted = 0;
    bool stamped = true;
    while (true) {
      int64_t pts = AV_NOPTS_VALUE;
      size_t n = DecodeNext(nullptr, &pts);
      if (n == kEnd) break;
      if (pts == AV_NOPTS_VALUE) stamped = false;
      else if (index_.empty() || pts > index_.back().pts) index_.push_back({pts, counted});
      counted += n;
    }
    if (!stamped) index_.clear();
    frames_ = counted;
    return counted > 0 && Rewind();
  }

  size_t Read(void* out, size_t frames) override {
    float* dst = static_cast<float*>(out);
    size_t done = 0;
    while (done < frames) {
      if (pendingPos_ == pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
        if (DecodeNext(&pending_, nullptr) == kEnd) break;
        continue;
      }
      size_t available = (pending_.size() - pendingPos_) / chans_;
      if (discard_) {
        size_t drop = std::min<uint64_t>(discard_, available);
        pendingPos_ += drop * chans_;
        discard_ -= drop;
        continue;
      }
      size_t take = std::min(available, frames - done);
      std::memcpy(dst + done * chans_, pending_.data() + pendingPos_, take * chans_ * sizeof(float));
      pendingPos_ += take * chans_;
      done += take;
    }
    return done;
  }

  bool Seek(uint64_t frame) override {
    // The packet holding the frame, then one more back so that the decoder settles.
    auto at = std::upper_bound(index_.begin(), index_.end(), frame, [](uint64_t f, const Stamp& s) { return f < s.frame; });
    if (at - index_.begin() >= 2) {
      const Stamp& start = *(at - 2);
      if (av_seek_frame(format_, stream_, start.pts, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(codec_);
        ResetPending();
        // Where the demuxer landed: the first packet's stamp names its frame.
        while (av_read_frame(format_, packet_) >= 0) {
          if (packet_->stream_index != stream_) {
            av_packet_unref(packet_);
            continue;
          }
          auto landed = std::lower_bound(index_.begin(), index_.end(), packet_->pts,
                                         [](const Stamp& s, int64_t pts) { return s.pts < pts; });
          if (landed != index_.end() && landed->pts == packet_->pts && landed->frame <= frame) {
            held_ = true;
            discard_ = frame - landed->frame;
            return true;
          }
          av_packet_unref(packet_);
          break;
        }
      }
    }
    if (!Rewind()) return false;
    discard_ = frame;
    return true;
  }

 private:
  struct Stamp {
    int64_t pts;
    uint64_t frame;
  };
  static constexpr size_t kEnd = ~size_t{0};

  bool OpenContext() {
    cursor_ = Cursor(source_);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    if (!buffer) return false;
    io_ = avio_alloc_context(buffer, kIoBuffer, 0, &cursor_, ReadHook, nullptr, SeekHook);
    if (!io_) {
      av_free(buffer);
      return false;
    }
    format_ = avformat_alloc_context();
    if (!format_) return false;
    format_->pb = io_;
    if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {
      format_ = nullptr;  // freed by the failed open
      return false;
    }
    if (avformat_find_stream_info(format_, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return false;
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_ || avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar) < 0 ||
        avcodec_open2(codec_, codec, nullptr) < 0)
      return false;
    if (codec_->sample_rate <= 0 || codec_->ch_layout.nb_channels <= 0) return false;
    if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&codec_->ch_layout, codec_->ch_layout.nb_channels);
    if (swr_alloc_set_opts2(&swr_, &codec_->ch_layout, AV_SAMPLE_FMT_FLT, codec_->sample_rate, &codec_->ch_layout,
                            codec_->sample_fmt, codec_->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr_) < 0)
      return false;
    inChannels_ = codec_->ch_layout.nb_channels;
    inRate_ = codec_->sample_rate;
    inFormat_ = codec_->sample_fmt;
    // A reopen (rewind) must find the stream it counted.
    if (rate_ && (rate_ != static_cast<DWORD>(codec_->sample_rate) || chans_ != static_cast<DWORD>(codec_->ch_layout.nb_channels)))
      return false;
    if (!Describe(codec_->sample_rate, codec_->ch_layout.nb_channels, static_cast<int64_t>(frames_), true)) return false;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
    return true;
  }

  void CloseContext() {
    swr_free(&swr_);
    avcodec_free_context(&codec_);
    if (format_) avformat_close_input(&format_);
    if (io_) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
    held_ = false;
    draining_ = false;
  }

  bool Rewind() {
    CloseContext();
    ResetPending();
    return OpenContext();
  }

  void ResetPending() {
    pending_.clear();
    pendingPos_ = 0;
    discard_ = 0;
    draining_ = false;
    ended_ = false;
    if (held_) av_packet_unref(packet_);
    held_ = false;
  }

  // Decodes the next frame into `out` (appended, interleaved float); its frames, or kEnd.
  // Without `out` the frames are only counted: the resampler changes the sample type alone,
  // so it gives as many frames as the decoder. `pts` receives the time stamp of the packet that
  // was sent last.
  size_t DecodeNext(std::vector<float>* out, int64_t* pts) {
    // The end stays the end until a seek: frames behind a change of format are not counted.
    if (ended_) return kEnd;
    size_t n = DecodeFrame(out, pts);
    ended_ = n == kEnd;
    return n;
  }

  size_t DecodeFrame(std::vector<float>* out, int64_t* pts) {
    while (true) {
      int r = avcodec_receive_frame(codec_, frame_);
      if (r == 0) {
        // The resampler was set up for the stream's first format. A frame of another layout,
        // rate or sample type (an ADTS or MP3 stream that turns from 5 or 2 channels to mono)
        // would make it read planes that are not there: the stream ends before such a frame.
        if (frame_->ch_layout.nb_channels != inChannels_ || frame_->sample_rate != inRate_ || frame_->format != inFormat_) {
          av_frame_unref(frame_);
          return kEnd;
        }
        size_t n = static_cast<size_t>(frame_->nb_samples);
        if (!out) {
          av_frame_unref(frame_);
          if (n == 0) continue;
          return n;
        }
        size_t base = out->size();
        out->resize(base + n * chans_);
        auto* dst = reinterpret_cast<uint8_t*>(out->data() + base);
        int got = swr_convert(swr_, &dst, static_cast<int>(n), const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
        av_frame_unref(frame_);
        if (got < 0) return kEnd;
        out->resize(base + static_cast<size_t>(got) * chans_);
        if (got == 0) continue;
        return static_cast<size_t>(got);
      }
      if (r == AVERROR_EOF || draining_) return kEnd;
      if (r != AVERROR(EAGAIN)) return kEnd;
      if (!held_) {
        int read;
        while ((read = av_read_frame(format_, packet_)) >= 0 && packet_->stream_index != stream_) av_packet_unref(packet_);
        if (read < 0) {
          draining_ = true;
          avcodec_send_packet(codec_, nullptr);
          continue;
        }
      }
      held_ = false;
      if (pts) *pts = packet_->pts;
      // A damaged packet is refused and skipped; the stream goes on with the next.
      avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
    }
  }

  std::shared_ptr<ByteSource> source_;
  Cursor cursor_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  int inChannels_ = 0;  // what the resampler takes
  int inRate_ = 0;
  int inFormat_ = AV_SAMPLE_FMT_NONE;
  bool held_ = false;
  bool draining_ = false;
  bool ended_ = false;
  std::vector<float> pending_;
  size_t pendingPos_ = 0;
  uint64_t discard_ = 0;
  std::vector<Stamp> index_;
};

}  // namespace

std::unique_ptr<Decoder> OpenFfmpeg(const std::shared_ptr<ByteSource>& source) {
  Quiet();
  return OpenAs<FfmpegDecoder>(source);
}

bool HaveWmaDecoder() { return avcodec_find_decoder(AV_CODEC_ID_WMAV2) != nullptr; }

}  // namespace vocamo::bass
