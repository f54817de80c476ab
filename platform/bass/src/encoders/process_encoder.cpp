// The command-line encoder: a process started without a shell, fed on its standard input by a
// writer thread of its own (samples that lie in a file are spliced into the pipe from there) (with SIGPIPE blocked there, so a dying encoder cannot kill the
// program), its standard output handed to the ENCODEPROC by a reader thread.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>

#include "core/error.h"
#include "encoders/kinds.h"
#include "vocamo/pump.h"
#include "vocamo/wav_header.h"

extern char** environ;

namespace vocamo::bass {

namespace {

constexpr size_t kQueueLimit = 4 << 20;
constexpr size_t kSpareBlocks = 256;
constexpr int kPipeSize = 1 << 20;  // the most an unprivileged process may ask for by default
// The bounds of the wait on a full pipe, which adapts to how fast the encoder drains it.
constexpr std::chrono::microseconds kMinPipeWait{1000}, kMaxPipeWait{32000};
// The most one write puts into the pipe: the kernel holds the pipe's lock while it copies, and
// an encoder reading meanwhile spins on it.
constexpr size_t kWriteLimit = 64 << 10;
constexpr int kExitWaitMs = 60000;
constexpr int kKillWaitMs = 5000;
// How often a wait on the encoder lets the caller's events through.
constexpr int kPumpMs = 20;

// A pipe has no length, so both sizes are 0xFFFFFFFF, unless the number of frames to come is
// known and fits a RIFF file: an encoder told the true length lays out its file for it (flac's
// seek table).
std::vector<uint8_t> PipedWavHeader(const SampleFormat& format, std::optional<uint64_t> frames) {
  uint32_t riffSize = 0xFFFFFFFF, dataSize = 0xFFFFFFFF;
  if (frames) {
    const uint64_t data = *frames * format.FrameBytes(), riff = wav::HeaderSize(format.isFloat) - 8 + data;
    if (riff <= 0xFFFFFFFF) {
      riffSize = static_cast<uint32_t>(riff);
      dataSize = static_cast<uint32_t>(data);
    }
  }
  return wav::CanonicalHeader(format.rate, uint16_t(format.chans), format.isFloat, riffSize, dataSize);
}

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
      : StartableEncoder(target.channel, target.input, target.flags),
        channel_(target.channel),
        frames_(target.frames),
        proc_(proc),
        user_(user) {}

  ~ProcessEncoder() override {
    // Stop() normally ran; this only covers an encoder that never got a handle.
    if (writer_.joinable() || reader_.joinable()) {
      {
        std::lock_guard lock(queueMutex_);
        closing_ = true;
      }
      dataCv_.notify_all();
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
    // A larger pipe lets the encoder and the writer each run longer between wakeups. Only this
    // end is non-blocking (see WriteAll); the encoder's end stays as it is.
    fcntl(in[1], F_SETPIPE_SZ, kPipeSize);
    pipeSize_ = std::max(fcntl(in[1], F_GETPIPE_SZ), 4096);
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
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
      const std::vector<uint8_t> header = PipedWavHeader(Output(), frames_);
      Enqueue(header.data(), header.size());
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
    Enqueue(static_cast<const uint8_t*>(data), bytes);
    return !Dead();
  }

  bool WriteFileFrames(const FileBytes& bytes) override {
    EnqueueFile(bytes);
    return !Dead();
  }

  bool Finish() override {
    // An encoder that has already exited before its input ended has died.
    if (Reap(0)) MarkDead();
    {
      std::lock_guard lock(queueMutex_);
      closing_ = true;
    }
    dataCv_.notify_all();
    {
      std::unique_lock lock(queueMutex_);
      WaitPumping(spaceCv_, lock, [&] { return writerDone_; });
    }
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
  // One piece of the input: bytes held here, or a stretch of a file.
  struct Piece {
    std::vector<uint8_t> bytes;
    FileBytes file;
    size_t Size() const { return file.length > 0 ? file.length : bytes.size(); }
  };

  // The writer and the producer wake each other only when it matters: the writer when the
  // queue gets its first block, a producer held by a full queue when half of it has gone.
  // Blocks that were written are used again, so that the queue's memory stays in place instead
  // of being given back and faulted in anew with every few megabytes.
  void Enqueue(const uint8_t* data, size_t size) {
    std::unique_lock lock(queueMutex_);
    if (!WaitForRoom(lock)) return;
    Piece piece;
    if (!spare_.empty()) {
      piece.bytes = std::move(spare_.back());
      spare_.pop_back();
    }
    piece.bytes.assign(data, data + size);
    Push(std::move(piece), lock);
  }

  // A stretch that goes on where the last one queued ends joins it.
  void EnqueueFile(const FileBytes& bytes) {
    std::unique_lock lock(queueMutex_);
    if (!WaitForRoom(lock)) return;
    if (!queue_.empty()) {
      FileBytes& last = queue_.back().file;
      if (last.length > 0 && last.fd == bytes.fd && last.offset + last.length == bytes.offset) {
        last.length += bytes.length;
        queued_ += bytes.length;
        return;
      }
    }
    Push(Piece{{}, bytes}, lock);
  }

  // False when the encoder died meanwhile.
  bool WaitForRoom(std::unique_lock<std::mutex>& lock) {
    if (queued_ >= kQueueLimit) {
      ++producersWaiting_;
      WaitPumping(spaceCv_, lock, [&] { return queued_ <= kQueueLimit / 2 || Dead(); });
      --producersWaiting_;
    }
    return !Dead();
  }

  void Push(Piece piece, std::unique_lock<std::mutex>& lock) {
    const bool wasEmpty = queue_.empty();
    queued_ += piece.Size();
    queue_.push_back(std::move(piece));
    lock.unlock();
    if (wasEmpty) dataCv_.notify_one();
  }

  void WriterLoop() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::deque<Piece> batch;
    for (;;) {
      std::unique_lock lock(queueMutex_);
      dataCv_.wait(lock, [&] { return !queue_.empty() || closing_; });
      if (queue_.empty()) break;
      batch.swap(queue_);
      lock.unlock();
      for (Piece& piece : batch) {
        const bool written = piece.file.length > 0 ? SpliceAll(piece.file) : WriteAll(piece.bytes.data(), piece.bytes.size());
        if (!Dead() && !written) {
          ConsumePendingSigpipe();
          MarkDead();
        }
        lock.lock();
        queued_ -= piece.Size();
        if (piece.file.length == 0 && spare_.size() < kSpareBlocks) spare_.push_back(std::move(piece.bytes));
        const bool wake = producersWaiting_ > 0 && (queued_ <= kQueueLimit / 2 || Dead());
        lock.unlock();
        if (wake) spaceCv_.notify_all();
      }
      batch.clear();
    }
    close(stdin_);
    stdin_ = -1;
    std::lock_guard lock(queueMutex_);
    writerDone_ = true;
    spaceCv_.notify_all();
  }

  // A slow encoder keeps its caller waiting here; the caller's window stays alive meanwhile.
  template <typename Ready>
  void WaitPumping(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!cv.wait_for(lock, std::chrono::milliseconds(kPumpMs), ready)) {
      lock.unlock();
      Pump_ProcessEvents();
      lock.lock();
    }
  }

  // An encoder slower than its input keeps the pipe full, and a blocking write would wake for
  // every page it reads (flac reads 4 KiB at a time): thousands of wakeups on both sides per
  // second. A full pipe instead waits a little while the encoder drains it, then is topped up
  // at once. Input that comes in real time never fills the pipe and never waits.
  // The wait aims at finding the pipe about half drained: twice as long when more than three
  // quarters were still there, half as long when less than a quarter was.
  void WaitForPipe() {
    std::this_thread::sleep_for(pipeWait_);
    int queued = 0;
    if (ioctl(stdin_, FIONREAD, &queued) != 0) return;
    if (queued > pipeSize_ / 4 * 3)
      pipeWait_ = std::min(pipeWait_ * 2, kMaxPipeWait);
    else if (queued < pipeSize_ / 4)
      pipeWait_ = std::max(pipeWait_ / 2, kMinPipeWait);
  }

  bool WriteAll(const uint8_t* data, size_t size) {
    if (Dead()) return true;
    size_t done = 0;
    while (done < size) {
      ssize_t n = write(stdin_, data + done, std::min(size - done, kWriteLimit));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        WaitForPipe();
        continue;
      }
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

  // The pipe takes the file's pages themselves; where the file cannot be spliced, its bytes
  // go through a buffer. A file that got shorter ends the encoder's input as a failure.
  bool SpliceAll(const FileBytes& file) {
    if (Dead()) return true;
    loff_t offset = static_cast<loff_t>(file.offset);
    size_t left = file.length;
    while (left > 0) {
      const ssize_t n = splice(file.fd, &offset, stdin_, nullptr, left, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        WaitForPipe();
        continue;
      }
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        std::vector<uint8_t> buffer(std::min(left, kWriteLimit));
        while (left > 0) {
          const size_t count = std::min(left, buffer.size());
          if (!ReadFileBytes({nullptr, file.fd, uint64_t(offset), count}, buffer.data()) ||
              !WriteAll(buffer.data(), count))
            return false;
          offset += loff_t(count);
          left -= count;
        }
        return true;
      }
      if (n <= 0) return false;
      left -= size_t(n);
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
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      pollfd p{fd, POLLIN, 0};
      int r = 0;
      while (r == 0 || (r < 0 && errno == EINTR)) {
        r = poll(&p, 1, kPumpMs);
        if (r != 0) continue;
        if (std::chrono::steady_clock::now() >= until) break;
        Pump_ProcessEvents();
      }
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
  std::optional<uint64_t> frames_;
  ENCODEPROC* proc_;
  void* user_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int pipeSize_ = 4096;
  std::chrono::microseconds pipeWait_ = 2 * kMinPipeWait;  // the writer thread's own
  int stdout_ = -1;
  std::thread writer_, reader_;
  std::mutex queueMutex_;
  // dataCv_ wakes the writer; spaceCv_ wakes a producer held by a full queue and Finish().
  std::condition_variable dataCv_, spaceCv_;
  bool writerDone_ = false;
  std::deque<Piece> queue_;
  std::vector<std::vector<uint8_t>> spare_;
  size_t queued_ = 0;
  int producersWaiting_ = 0;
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
