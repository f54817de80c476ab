// The command-line encoder: a process started without a shell, fed on its standard input by a
// writer thread of its own (with SIGPIPE blocked there, so a dying encoder cannot kill the
// program), its standard output handed to the ENCODEPROC by a reader thread.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "core/error.h"
#include "encoders/kinds.h"
#include "vocamo/wav_header.h"

extern char** environ;

namespace vocamo::bass {

namespace {

constexpr size_t kQueueLimit = 4 << 20;
constexpr int kExitWaitMs = 60000;
constexpr int kKillWaitMs = 5000;

void ConsumePendingSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  timespec zero{0, 0};
  while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
  }
}

class ProcessEncoder final : public StartableEncoder {
 public:
  ProcessEncoder(const EncoderTarget& target, ENCODEPROC* proc, void* user)
      : StartableEncoder(target.channel, target.input, target.flags), channel_(target.channel), proc_(proc), user_(user) {}

  ~ProcessEncoder() override {
    // Stop() normally ran; this only covers an encoder that never got a handle.
    if (writer_.joinable() || reader_.joinable()) {
      {
        std::lock_guard lock(queueMutex_);
        closing_ = true;
      }
      queueCv_.notify_all();
      if (writer_.joinable()) writer_.join();
      if (!Reap(0)) {
        kill(pid_, SIGKILL);
        Reap(-1);
      }
      if (reader_.joinable()) reader_.join();
    }
    if (stdout_ >= 0) close(stdout_);
  }

  bool Spawn(const std::vector<std::string>& argv) {
    if (argv.empty()) return Fail(BASS_ERROR_ILLPARAM, false);
    int in[2], out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) return Fail(BASS_ERROR_MEM, false);
    if (proc_ && pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return Fail(BASS_ERROR_MEM, false);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (proc_) {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // Nothing else reaches the child: another encoder's pipe end kept open here would stop
    // that encoder from ever seeing the end of its input.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(in[0]);
    if (out[1] >= 0) close(out[1]);
    if (rc != 0) {
      close(in[1]);
      if (out[0] >= 0) close(out[0]);
      return Fail(BASS_ERROR_CODEC, false);
    }
    stdin_ = in[1];
    stdout_ = out[0];
    if (!(Flags() & BASS_ENCODE_NOHEAD)) {
      // A pipe has no length: both sizes are 0xFFFFFFFF.
      const SampleFormat& format = Output();
      Enqueue(wav::CanonicalHeader(format.rate, uint16_t(format.chans), format.isFloat, 0xFFFFFFFF, 0xFFFFFFFF));
    }
    writer_ = std::thread([this] { WriterLoop(); });
    return true;
  }

  void Begin() override {
    if (stdout_ >= 0) reader_ = std::thread([this] { ReaderLoop(); });
  }

  bool Active() override { return FeedEncoder::Active() && !Reap(0); }

  bool SetPriority(DWORD priorityClass) {
    int nice;
    switch (priorityClass) {
      case IDLE_PRIORITY_CLASS: nice = 19; break;
      case BELOW_NORMAL_PRIORITY_CLASS: nice = 10; break;
      case NORMAL_PRIORITY_CLASS:
      case ABOVE_NORMAL_PRIORITY_CLASS:
      case HIGH_PRIORITY_CLASS:
      case REALTIME_PRIORITY_CLASS: nice = 0; break;
      default: return Succeed(true);
    }
    if (Reap(0)) return Fail(BASS_ERROR_ENCODER, false);
    if (setpriority(PRIO_PROCESS, id_t(pid_), nice) != 0) return Fail(BASS_ERROR_UNKNOWN, false);
    return Succeed(true);
  }

 protected:
  bool WriteFrames(const void* data, size_t bytes) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    Enqueue(std::vector<uint8_t>(p, p + bytes));
    return !Dead();
  }

  bool Finish() override {
    // An encoder that has already exited before its input ended has died.
    if (Reap(0)) MarkDead();
    {
      std::lock_guard lock(queueMutex_);
      closing_ = true;
    }
    queueCv_.notify_all();
    writer_.join();
    bool ok = WaitExit(kExitWaitMs);
    if (!ok) {
      kill(pid_, SIGTERM);
      if (!WaitExit(kKillWaitMs)) {
        kill(pid_, SIGKILL);
        Reap(-1);
      }
    }
    if (reader_.joinable()) reader_.join();
    ok = ok && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    return ok;
  }

 private:
  void Enqueue(std::vector<uint8_t> block) {
    std::unique_lock lock(queueMutex_);
    queueCv_.wait(lock, [&] { return queued_ < kQueueLimit || Dead(); });
    if (Dead()) return;
    queued_ += block.size();
    queue_.push_back(std::move(block));
    lock.unlock();
    queueCv_.notify_all();
  }

  void WriterLoop() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      std::unique_lock lock(queueMutex_);
      queueCv_.wait(lock, [&] { return !queue_.empty() || closing_; });
      if (queue_.empty()) break;
      std::vector<uint8_t> block = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      if (!Dead() && !WriteAll(block)) {
        ConsumePendingSigpipe();
        MarkDead();
      }
      lock.lock();
      queued_ -= block.size();
      lock.unlock();
      queueCv_.notify_all();
    }
    close(stdin_);
    stdin_ = -1;
  }

  bool WriteAll(const std::vector<uint8_t>& block) {
    size_t done = 0;
    while (done < block.size()) {
      ssize_t n = write(stdin_, block.data() + done, block.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

  void ReaderLoop() {
    std::vector<uint8_t> buffer(65536);
    for (;;) {
      ssize_t n = read(stdout_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      proc_(Handle(), channel_, buffer.data(), DWORD(n), user_);
    }
  }

  // True once the process has exited (its status kept). `wait` 0 only asks, -1 blocks.
  bool Reap(int wait) {
    std::lock_guard lock(reapMutex_);
    if (exited_) return true;
    pid_t r;
    do {
      r = waitpid(pid_, &status_, wait == 0 ? WNOHANG : 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) exited_ = true;
    return exited_;
  }

  bool WaitExit(int ms) {
    const int fd = int(syscall(SYS_pidfd_open, pid_, 0));
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      int r;
      do {
        r = poll(&p, 1, ms);
      } while (r < 0 && errno == EINTR);
      close(fd);
      return Reap(0);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!Reap(0)) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  DWORD channel_;
  ENCODEPROC* proc_;
  void* user_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::thread writer_, reader_;
  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::vector<uint8_t>> queue_;
  size_t queued_ = 0;
  bool closing_ = false;
  std::mutex reapMutex_;
  bool exited_ = false;
  int status_ = 0;
};

}  // namespace

std::shared_ptr<StartableEncoder> StartProcessEncoder(const EncoderTarget& target,
                                                      const std::vector<std::string>& argv, ENCODEPROC* proc,
                                                      void* user) {
  auto encoder = std::make_shared<ProcessEncoder>(target, proc, user);
  if (!encoder->Spawn(argv)) return nullptr;
  return encoder;
}

bool SetEncoderPriority(Encoder& encoder, DWORD priorityClass) {
  auto* process = dynamic_cast<ProcessEncoder*>(&encoder);
  if (!process) return Fail(BASS_ERROR_HANDLE, false);
  return process->SetPriority(priorityClass);
}

}  // namespace vocamo::bass
