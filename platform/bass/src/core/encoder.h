// An encoder fed with a channel's data: a PCM/ACM file writer, a command-line process, MP3,
// Opus. Each kind lives in its own source under src/encoders/.
#pragma once

#include <memory>

#include "core/file_bytes.h"
#include "core/format.h"
#include "core/handles.h"

namespace vocamo::bass {

class Encoder : public Object {
 public:
  Encoder(DWORD channel, SampleFormat input, DWORD flags) : channel_(channel), input_(input), flags_(flags) {}
  // The channel it was started on (0 once detached by a free without AUTOFREE).
  DWORD Channel() const { return channel_; }
  void Detach() { channel_ = 0; }
  const SampleFormat& Input() const { return input_; }
  DWORD Flags() const { return flags_; }
  bool AutoFree() const { return (flags_ & BASS_ENCODE_AUTOFREE) != 0; }

  // Takes `length` bytes in the input format. False once the encoder has died (the error code
  // is set); the data is then dropped.
  virtual bool Write(const void* buffer, DWORD length) = 0;
  // The same for samples that lie in a file in the input format.
  virtual bool WriteFile(const FileBytes& bytes) = 0;
  // True while the encoder can still take data.
  virtual bool Active() = 0;
  // Synchronous: drains, finishes the output, waits for threads and processes. True when the
  // output is complete. Called once; later calls return the first result.
  virtual bool Stop() = 0;

 private:
  DWORD channel_;
  SampleFormat input_;
  DWORD flags_;
};

}  // namespace vocamo::bass
