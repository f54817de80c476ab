#include "destination.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#include "vocamo/faults.h"

namespace vocamo::framwise {
namespace {

// The largest range handed over in one piece, and the buffer that carries it when the kernel
// does not.
constexpr int64_t kRangeLimit = 1 << 20;

// Splicing inside the kernel is the cheaper copy only when the source and destination offsets
// lie at the same place within a page. Otherwise, as for most frame ranges, every page is
// copied in two pieces, and a read and a write through a buffer take less time (on ext4 a third
// less for a range of some megabytes, with its fsync).
bool SharePageOffset(int64_t a, int64_t b) {
  static const int64_t page = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? int64_t{size} : int64_t{4096};
  }();
  return a % page == b % page;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// "<name>~fw" and six random digits, beside the destination; a name that exists is never reused.
vocamo::FileRewrite::NamePattern TemporaryNamePattern() {
  return [](const std::filesystem::path& target, int attempt) -> std::filesystem::path {
    if (attempt >= 100) return {};
    std::random_device device;
    std::string suffix = std::to_string(device() % 1000000);
    suffix.insert(0, 6 - suffix.size(), '0');
    std::filesystem::path name = target;
    name += "~fw" + suffix;
    return name;
  };
}

}  // namespace

bool Destination::Open(const std::filesystem::path& path, bool append) {
  struct stat source {}, st {};
  if (::fstat(source_.Descriptor(), &source) != 0) return false;
  if (::stat(path.c_str(), &st) == 0) {
    if (SameFile(st, source)) return false;
    // Replacing a file that may not be written would surprise the user even where the folder
    // allows it.
    if (::access(path.c_str(), W_OK) != 0) return false;
  }
  if (!append) {
    vocamo::FileRewrite::Error error = vocamo::FileRewrite::Error::None;
    rewrite_ = vocamo::FileRewrite::Begin(path, TemporaryNamePattern(), {.targetMayBeMissing = true}, error);
    if (!rewrite_) return false;
    output_ = &rewrite_->Output();
    source_.SetBeforeRefill([this] { WriteHeld(); });
    return true;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  appended_ = std::make_unique<vocamo::FileStream>(fd);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || SameFile(st, source)) return false;
  originalSize_ = appended_->Seek(0, vocamo::SeekOrigin::End);
  if (originalSize_ < 0) return false;
  output_ = appended_.get();
  outputPosition_ = originalSize_;
  source_.SetBeforeRefill([this] { WriteHeld(); });
  return true;
}

Destination::Result Destination::Add(int64_t position, int64_t length) {
  if (replaying_ > 0) {
    replayed_ += length;
    return --replaying_ == 0 ? lastAdd_ : Result::Done;
  }
  ++adds_;
  return lastAdd_ = Take(position, length);
}

Destination::Result Destination::Take(int64_t position, int64_t length) {
  written_ = true;
  if (deferred_ != Result::Done) return deferred_;
  if (pendingLength_ > 0 && position == pendingStart_ + pendingLength_ && pendingLength_ + length <= kRangeLimit) {
    pendingLength_ += length;
    return Result::Done;
  }
  const Result result = CopyPending();
  pendingStart_ = position;
  pendingLength_ = length;
  return result;
}

Destination::Result Destination::Finish() {
  if (deferred_ != Result::Done) return deferred_;
  const Result result = CopyPending();
  if (result != Result::Done) return result;
  if (replaying_ > 0) {
    // The walk stopped before it had replayed everything written ahead of it: only what it
    // replayed stays.
    const int64_t keep = std::max<int64_t>(originalSize_, 0) + replayed_;
    if (!output_->SetSize(keep)) return Result::WriteFailed;
    outputPosition_ = keep;
    writtenBack_ = std::min(writtenBack_, keep);
  }
  if (rewrite_ && rewrite_->Commit() != vocamo::FileRewrite::Error::None) return Result::WriteFailed;
  return Result::Done;
}

void Destination::WriteHeld() {
  if (pendingLength_ == 0 || deferred_ != Result::Done) return;
  const int64_t count = std::min(pendingStart_ + pendingLength_, source_.HeldEnd()) - pendingStart_;
  if (count <= 0 || !source_.Held(pendingStart_, static_cast<size_t>(count))) return;  // read again later
  deferred_ = CopyRange(pendingStart_, count);
  pendingStart_ += count;
  pendingLength_ -= count;
}

bool Destination::Rewind() {
  const int64_t start = std::max<int64_t>(originalSize_, 0);
  pendingLength_ = 0;
  deferred_ = Result::Done;
  adds_ = 0;
  lastAdd_ = Result::Done;
  replaying_ = 0;
  replayed_ = 0;
  if (!output_->SetSize(start) || output_->Seek(start, vocamo::SeekOrigin::Begin) != start) return false;
  outputPosition_ = start;
  writtenBack_ = std::min(writtenBack_, start);
  return true;
}

void Destination::Discard() {
  pendingLength_ = 0;
  rewrite_.reset();
  // Shrinking needs no space, so it works on a full disk too.
  if (appended_ && written_ && originalSize_ >= 0)
    while (::ftruncate(appended_->Descriptor(), static_cast<off_t>(originalSize_)) != 0 && errno == EINTR) {
    }
}

Destination::Result Destination::CopyPending() {
  const int64_t length = pendingLength_;
  pendingLength_ = 0;
  return CopyRange(pendingStart_, length);
}

Destination::Result Destination::CopyRange(int64_t position, int64_t length) {
  while (length > 0) {
    const int64_t before = length;
    const Result result = kernelCopy_ && SharePageOffset(position, outputPosition_) ? CopyByKernel(position, length)
                                                                                  : CopyThroughBuffer(position, length);
    if (result != Result::Done) return result;
    outputPosition_ += before - length;
    // A new file is synced before its rename: writing it back a mebibyte at a time lets the
    // disk work while the copy goes on, and the sync at the end waits for little.
    if (rewrite_ && outputPosition_ - writtenBack_ >= kRangeLimit) {
      ::sync_file_range(output_->Descriptor(), static_cast<off_t>(writtenBack_),
                        static_cast<off_t>(outputPosition_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
      writtenBack_ = outputPosition_;
    }
  }
  return Result::Done;
}

// Inside the kernel the bytes need not pass through this process.
Destination::Result Destination::CopyByKernel(int64_t& position, int64_t& length) {
  if (vocamo::faults::ShouldFailFileWrite()) return Result::WriteFailed;
  loff_t from = static_cast<loff_t>(position);
  const ssize_t n = ::copy_file_range(source_.Descriptor(), &from, output_->Descriptor(), nullptr,
                                      static_cast<size_t>(length), 0);
  if (n > 0) {
    position += n;
    length -= n;
    return Result::Done;
  }
  if (n == 0) return Result::ReadFailed;  // the source got shorter
  if (errno == EINTR) return Result::Done;
  if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    kernelCopy_ = false;  // this pair of files cannot; the bytes go through a buffer instead
    return Result::Done;
  }
  return Result::WriteFailed;
}

Destination::Result Destination::CopyThroughBuffer(int64_t& position, int64_t& length) {
  const size_t count = static_cast<size_t>(std::min<int64_t>(length, kRangeLimit));
  if (const uint8_t* held = source_.Held(position, count)) {
    if (!output_->WriteBuffer(held, count)) return Result::WriteFailed;
    position += static_cast<int64_t>(count);
    length -= static_cast<int64_t>(count);
    return Result::Done;
  }
  if (buffer_.empty()) buffer_.resize(static_cast<size_t>(kRangeLimit));
  const ssize_t n = ::pread(source_.Descriptor(), buffer_.data(), count, static_cast<off_t>(position));
  if (n < 0 && errno == EINTR) return Result::Done;
  if (n <= 0) return Result::ReadFailed;  // unreadable, or the source got shorter
  if (!output_->WriteBuffer(buffer_.data(), static_cast<size_t>(n))) return Result::WriteFailed;
  position += n;
  length -= n;
  return Result::Done;
}

}  // namespace vocamo::framwise
