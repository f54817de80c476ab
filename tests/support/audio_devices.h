// Real capture and playback paths for tests on machines without a sound card: an ALSA file
// device (exact, no clock) and a private PulseAudio daemon with a pipe source. Both live in the
// test's own folder and are selected for SDL through this process's environment, so create
// them before the first audio call of the test.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vocamo::test {

// ALSA device "testcap": capture reads `input` (raw samples), playback writes `output`. Reads
// past the end of `input` give garbage: make the input longer than the capture.
class AlsaFileDevice {
 public:
  AlsaFileDevice(const std::filesystem::path& dir, const std::filesystem::path& input,
                 const std::filesystem::path& output);
  // SDL_AUDIODRIVER=alsa, AUDIODEV=testcap, ALSA_CONFIG_PATH naming the configuration.
  void UseForSdl() const;

 private:
  std::filesystem::path config_;
};

// A PulseAudio daemon of the test's own, with a null sink "nul" and a pipe source "pipesrc"
// (s16le). The source delivers exactly what is fed and nothing while the pipe is empty.
class PulseDaemon {
 public:
  PulseDaemon(const std::filesystem::path& dir, int rate, int channels);
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;
  // False when the daemon could not be started (the test should fail or skip).
  bool Ready() const { return ready_; }
  // PULSE_SERVER, SDL_AUDIODRIVER=pulseaudio and PULSE_SOURCE=pipesrc.
  void UseForSdl() const;
  // Waits until a client records from the daemon; what the pipe source gets before that is
  // lost. False after 10 s.
  bool WaitForRecordingClient() const;
  // Writes `lead` of silence in real time, then `bytes` into the pipe source, then silence in
  // real time until destroyed, so that a capture never blocks on an empty pipe. The lead lets a
  // client settle: SDL drops what arrives while its device is still paused.
  void Feed(std::vector<uint8_t> bytes, std::chrono::milliseconds lead = std::chrono::milliseconds(0));
  // Feeds a counting signal in real time until destroyed: sample n of every channel is
  // (int16_t)n. Fed() is the number of frames written into the pipe so far.
  void FeedCounting();
  uint64_t Fed() const { return fed_.load(); }
  // A plain pacat recording of the pipe source into `raw` for as long as the daemon lives: the
  // source then runs steadily, with no backlog in its pipe when another client connects.
  bool RecordWithPacat(const std::filesystem::path& raw);
  // Ends the daemon as a crash would, so that its clients lose their streams.
  void Kill();

 private:
  std::filesystem::path dir_;
  int rate_, channels_;
  pid_t pid_ = -1;
  pid_t pacat_ = -1;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> fed_{0};
  std::thread feeder_;
};

}  // namespace vocamo::test
