/*
 * Starts outside programs, waits on conditions and moves files for the tests. Run is the base of
 * the media checks: FFmpegDecode and ProbeAudio turn its captured output into samples and
 * properties, and ProbeAudio also calls FFmpegDecode to measure length. Those two report a failing
 * tool through EXPECT_EQ, so the test is marked failed but goes on with whatever was printed. The
 * folder, polling, search and median helpers stand alone and share no state.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "vocamo/text.h"

// Run hands this to posix_spawnp, so a child sees the environment as it is at the moment of the
// call, earlier setenv changes included.
extern char** environ;

namespace vocamo::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so after the
  // call `pattern` holds the real folder name.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vocamo-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

std::u16string Utf16Path(const std::filesystem::path& path) { return text::FromUtf8(path.string()); }

// The condition is tested before the clock, so `done` runs at least once and a condition that
// already holds succeeds even with a limit of zero.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool WaitForSettled(const std::function<uint64_t()>& value, std::chrono::milliseconds quiet,
                    std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  uint64_t last = value();
  // Start of the current quiet stretch; every change seen restarts it. With `quiet` at 50 ms and a
  // last change at 30 ms, the wait ends at about 80 ms. A change that reverts between two polls
  // goes unnoticed.
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - since < quiet) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t now = value();
    if (now != last) {
      last = now;
      since = std::chrono::steady_clock::now();
    }
  }
  return true;
}

std::filesystem::path CorpusDir() {
  for (const char* relative : {"../shared/corpus", "../../shared/corpus"}) {
    std::filesystem::path dir = std::filesystem::path(VOCAMO_SOURCE_DIR) / relative;
    // With an error_code, a candidate that cannot be examined counts as absent instead of
    // throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
  }
  return {};
}

TempDir::~TempDir() {
  // The overload with an error_code keeps a failed removal from throwing out of the destructor;
  // what could not be removed stays on disk.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

RunResult Run(const std::vector<std::string>& argv, const std::string* input) {
  RunResult result;
  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from inheriting the parent's pipe ends. If it held the write end
  // of its own input, it would never see end of file there. The copies dup2 makes on 0, 1 and 2 do
  // stay open across the exec.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The pointers refer to the strings in `argv`, which outlive the call. `argv` must not be empty,
  // since its first entry names the program.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends: while it held a write end of `out` or `err`, reading them
  // would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return result;
  }
  size_t written = 0;
  if (!input) {
    close(in[1]);
    // poll skips negative descriptors, so -1 retires an entry here and in the loop below.
    in[1] = -1;
  }
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  // Counts the output pipes not yet at end of file. The loop runs until both are done and the
  // input pipe is closed.
  int open = 2;
  while (open > 0 || fds[2].fd >= 0) {
    if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP has to count too: once the writers are gone and the pipe is drained, it can come
      // without POLLIN, and only the read returning 0 closes the entry.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.output : result.errors).append(buf, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = (fds[2].revents & POLLOUT) ? write(fds[2].fd, input->data() + written, input->size() - written) : -1;
      if (n > 0) written += size_t(n);
      // Closing the pipe is how the child learns that its input has ended. An empty `input` gets
      // here on the first write, with 0 == 0.
      if (n < 0 || written == input->size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Sorts its own copy. For {4, 1, 3, 2} the sorted middle index is 2, giving (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool HaveTool(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // With "/usr/bin:/bin", `start` goes 0, 9, 14 and the loop stops past length 13.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

AudioProbe ProbeAudio(const std::filesystem::path& file) {
  const auto r = Run({"ffprobe", "-v", "error", "-show_entries", "format=format_name:stream=codec_name,sample_rate,channels",
                      "-of", "default=noprint_wrappers=1", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  AudioProbe p;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // Stream values are taken only while still unset, so a later stream cannot replace an earlier
    // one's.
    if (key == "format_name") p.format = value;
    else if (key == "codec_name" && p.codec.empty()) p.codec = value;
    else if (key == "sample_rate" && p.rate == 0) p.rate = std::atoi(value.c_str());
    else if (key == "channels" && p.channels == 0) p.channels = std::atoi(value.c_str());
  }
  const size_t samples = FFmpegDecode(file).size();
  // `samples` counts all channels together: 88200 samples at 44100 Hz stereo make 1 second.
  if (p.rate > 0 && p.channels > 0) p.duration = double(samples) / (double(p.rate) * p.channels);
  return p;
}

std::vector<int16_t> FFmpegDecode(const std::filesystem::path& file, int rate) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-i", file.string()};
  // ffmpeg applies options to the next file named, so the rate must stand after the input and
  // before the output "-".
  if (rate) argv.insert(argv.end(), {"-ar", std::to_string(rate)});
  argv.insert(argv.end(), {"-f", "s16le", "-"});
  const auto r = Run(argv);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  // Two bytes per sample, and an odd last byte is dropped. The plain copy relies on a
  // little-endian host, matching s16le.
  std::vector<int16_t> samples(r.output.size() / 2);
  std::memcpy(samples.data(), r.output.data(), samples.size() * 2);
  return samples;
}

}  // namespace vocamo::test

// SDL 2.26's PulseAudio hot-plug thread never releases the operations it starts for a new
// device, and libpulse's frames have no frame pointers to tell them apart: LeakSanitizer would
// blame the test that used the daemon for what libpulse allocated. Window tests (any test
// on X11) run Qt, whose libdbus keeps allocations to the end. Every test links this file; a test
// may still define its own list, which takes the place of this weak one.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libpulse.so\nleak:libdbus-1.so\n"; }
