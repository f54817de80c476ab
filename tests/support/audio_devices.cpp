/*
 * Gives tests a capture device without sound hardware: either an ALSA configuration that takes its
 * input from a file, or a private PulseAudio daemon whose source reads a named pipe. The daemon is
 * started and awaited in the constructor, a feeder thread then writes samples into the pipe in
 * steps of 10 ms, and SDL or pacat records them. Both UseForSdl methods work through environment
 * variables of the whole process, so they must run before SDL opens its audio. Feed and
 * FeedCounting share one thread member, and assigning to a running thread ends the program, so use
 * one of them once per object.
 */
#include "audio_devices.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "test_support.h"

// Handed to pacat so that it inherits PULSE_SERVER, which the PulseDaemon constructor sets.
extern char** environ;

namespace vocamo::test {

AlsaFileDevice::AlsaFileDevice(const std::filesystem::path& dir, const std::filesystem::path& input,
                               const std::filesystem::path& output)
    : config_(dir / "asound.conf") {
  // Playback goes to the null device and is copied to the output file; capture reads the input
  // file as raw samples. The plug type on top converts formats for clients that open the default
  // device.
  std::ofstream out(config_);
  out << "pcm.testcap { type file slave.pcm \"null\" file \"" << output.string() << "\" infile \""
      << input.string() << "\" format \"raw\" hint { show on description \"test capture from file\" } }\n"
      << "pcm.!default { type plug slave.pcm \"testcap\" }\n";
}

void AlsaFileDevice::UseForSdl() const {
  // The system's file comes first for ALSA's standard definitions; ours follows and overrides the
  // default device.
  setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + config_.string()).c_str(), 1);
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("AUDIODEV", "testcap", 1);
}

PulseDaemon::PulseDaemon(const std::filesystem::path& dir, int rate, int channels)
    : dir_(dir), rate_(rate), channels_(channels) {
  std::filesystem::create_directories(dir / "rt");
  std::filesystem::create_directories(dir / "home");
  // create_directories follows the umask, but a runtime directory should be open to its owner
  // alone.
  chmod((dir / "rt").c_str(), 0700);
  // A pipe left from an earlier daemon would satisfy the readiness check below too early.
  std::filesystem::remove(dir / "src.fifo");
  const std::string format = " format=s16le rate=" + std::to_string(rate) + " channels=" + std::to_string(channels);
  std::vector<std::string> args = {
      "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
      "--log-target=file:" + (dir / "pulse.log").string(), "-L", "module-native-protocol-unix",
      "-L", "module-null-sink sink_name=nul" + format,
      "-L", "module-pipe-source source_name=pipesrc file=" + (dir / "src.fifo").string() + format};
  // This is the complete environment of the daemon, so the user's own PulseAudio settings and home
  // folder have no influence.
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + (dir / "rt").string(), "HOME=" + (dir / "home").string(),
                                  "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
  // The pointers lead into the strings of args and env, which must not change before the spawn.
  // Both arrays need a closing null.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // Marks that there is no process, so the destructor and Kill send no signal.
    pid_ = -1;
    return;
  }
  // Needed already here, because the pactl calls below have to reach this daemon and not the
  // user's.
  setenv("PULSE_SERVER", ("unix:" + (dir / "rt" / "pulse" / "native").string()).c_str(), 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    // Both conditions count: the server must answer, and the source module must have created its
    // pipe.
    if (Run({"pactl", "info"}).exitCode == 0 && std::filesystem::exists(dir / "src.fifo")) {
      ready_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Stops the recorder first, then the feeder, then the daemon, so neither loses its server while
// running. Each child is waited for, which leaves no zombies.
PulseDaemon::~PulseDaemon() {
  if (pacat_ > 0) {
    kill(pacat_, SIGTERM);
    int status;
    waitpid(pacat_, &status, 0);
  }
  // Must be set before the join, since the feeder loops run until they see it.
  stop_ = true;
  if (feeder_.joinable()) feeder_.join();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
}

void PulseDaemon::UseForSdl() const {
  setenv("PULSE_SERVER", ("unix:" + (dir_ / "rt" / "pulse" / "native").string()).c_str(), 1);
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  setenv("PULSE_SOURCE", "pipesrc", 1);
}

// Polls for up to 10 seconds until pactl lists a stream that records from a source.
bool PulseDaemon::WaitForRecordingClient() const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    const RunResult r = Run({"pactl", "list", "short", "source-outputs"});
    if (r.exitCode == 0 && !r.output.empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void PulseDaemon::Feed(std::vector<uint8_t> bytes, std::chrono::milliseconds lead) {
  feeder_ = std::thread([this, lead, bytes = std::move(bytes)] {
    // Without blocking, the open fails at once if nobody reads the pipe, and a full pipe makes
    // write return, so the thread can still notice stop_.
    const int fd = open((dir_ / "src.fifo").c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    auto put = [&](const uint8_t* data, size_t size) {
      size_t done = 0;
      while (done < size && !stop_) {
        ssize_t n = write(fd, data + done, size - done);
        if (n > 0) {
          done += size_t(n);
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      }
    };
    // 10 ms of 16-bit silence: at 44100 Hz in stereo 441 * 2 * 2 = 1764 bytes.
    const std::vector<uint8_t> silence(size_t(rate_ / 100) * size_t(channels_) * 2, 0);
    auto next = std::chrono::steady_clock::now();
    auto paced = [&](std::chrono::steady_clock::time_point end) {
      while (!stop_ && next < end) {
        put(silence.data(), silence.size());
        // Advancing a fixed schedule, not the current time, keeps small delays from adding up.
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
    };
    paced(next + lead);
    put(bytes.data(), bytes.size());
    // Silence goes on until stop_ is set, so the recorder keeps getting samples after the real
    // ones.
    paced(std::chrono::steady_clock::time_point::max());
    close(fd);
  });
}

void PulseDaemon::FeedCounting() {
  feeder_ = std::thread([this] {
    const int fd = open((dir_ / "src.fifo").c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    const size_t frames = size_t(rate_ / 100);
    std::vector<int16_t> block(frames * size_t(channels_));
    auto next = std::chrono::steady_clock::now();
    uint64_t n = 0;
    while (!stop_) {
      // Each sample is the low 16 bits of its frame number, the same in all channels, so a gap or
      // repeat in a recording shows as a jump. Frame 40000 becomes 40000 - 65536 = -25536, and
      // frame 65536 starts again at 0.
      for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels_; ++c) block[i * size_t(channels_) + size_t(c)] = int16_t(uint16_t(n + i));
      const auto* data = reinterpret_cast<const uint8_t*>(block.data());
      const size_t size = block.size() * 2;
      size_t done = 0;
      while (done < size && !stop_) {
        // A short write may stop inside a sample; going on from the exact byte keeps the samples
        // aligned.
        const ssize_t put = write(fd, data + done, size - done);
        if (put > 0) done += size_t(put);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      n += frames;
      fed_ = n;
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
    close(fd);
  });
}

bool PulseDaemon::RecordWithPacat(const std::filesystem::path& raw) {
  std::vector<std::string> args = {"pacat", "--record", "--device=pipesrc", "--raw", "--format=s16le",
                                   "--rate=" + std::to_string(rate_), "--channels=" + std::to_string(channels_)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // pacat writes raw samples to its standard output, which is sent to this file after emptying it.
  posix_spawn_file_actions_addopen(&actions, 1, raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pacat_, "pacat", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) pacat_ = -1;
  // Returns only once the daemon lists a recording stream, so the caller can feed samples without
  // losing the first ones.
  return rc == 0 && WaitForRecordingClient();
}

void PulseDaemon::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
  // Keeps the destructor from signalling a process number the system may have given to another
  // process.
  pid_ = -1;
}

}  // namespace vocamo::test
