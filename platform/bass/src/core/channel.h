// The base of every channel: decode and playable file streams, user streams and recording
// channels. It owns the DSP chain and the encoders attached to the channel, and runs the one
// data path every producer of samples goes through: DSPs in priority order, then encoders.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/encoder.h"
#include "core/format.h"
#include "core/handles.h"

namespace vocamo::bass {

class Channel : public Object {
 public:
  Channel(SampleFormat format, DWORD flags) : format_(format), flags_(flags) {}
  const SampleFormat& Format() const { return format_; }
  DWORD Flags() const { return flags_; }
  bool IsDecode() const { return (flags_ & BASS_STREAM_DECODE) != 0; }

  // DSPs modify the buffer in place; higher priority first, equal priorities in the order set.
  // Safe while the producer runs; takes effect from the next buffer.
  HDSP AddDsp(DSPPROC* proc, void* user, int priority);
  // Runs the DSPs, then feeds every attached encoder. Called by the thread producing the data.
  void Process(void* buffer, DWORD length);
  // Feeds every attached encoder samples that lie in a file, for a channel without DSPs.
  void ProcessFile(const FileBytes& bytes);
  bool HasDsps();

  void AttachEncoder(const std::shared_ptr<Encoder>& encoder);
  std::vector<std::shared_ptr<Encoder>> Encoders();
  bool AnyEncoderActive();
  // Takes the encoder off the channel (BASS_Encode_Stop of that encoder).
  void RemoveEncoder(const Encoder* encoder);
  // On free: AUTOFREE encoders are stopped synchronously (their file is complete when this
  // returns); the others are detached and live on until BASS_Encode_Stop.
  void ReleaseEncoders();

  // Control. The defaults fail with the codes of a channel that cannot do it. A recording
  // channel's Stop ends the capture and frees the channel: it waits for its recording thread,
  // calls Free and removes its handle (BASS_ChannelStop has no other way to free a capture).
  virtual BOOL Play(BOOL restart);
  virtual BOOL Pause();
  virtual BOOL Stop();
  virtual DWORD IsActive();
  virtual QWORD Length();
  virtual QWORD Position();
  virtual BOOL SetPosition(QWORD bytes);
  // Sample data (decode channels) or, with BASS_DATA_AVAILABLE / BASS_DATA_FFT4096, the amount
  // available and the spectrum.
  virtual DWORD GetData(void* buffer, DWORD length);
  // Moves up to `length` bytes of a decode channel's data through its DSPs to its encoders
  // as GetData would, without handing them out.
  virtual DWORD FeedEncoders(DWORD length);
  virtual HSYNC SetSync(DWORD type, QWORD param, SYNCPROC* proc, void* user);
  virtual BOOL RemoveSync(HSYNC sync);
  virtual BOOL SetAttribute(DWORD attrib, float value);
  virtual const char* GetTags(DWORD kind);
  // Releases threads, devices and encoders; called once when the handle is freed.
  virtual void Free();

 private:
  struct Dsp {
    HDSP handle;
    DSPPROC* proc;
    void* user;
    int priority;
  };
  SampleFormat format_;
  DWORD flags_;
  std::mutex mutex_;
  std::vector<Dsp> dsps_;
  std::vector<std::shared_ptr<Encoder>> encoders_;
};

}  // namespace vocamo::bass
