/*
 * Provides byte streams over a file descriptor and over memory, and copies blocks from one stream
 * to another. FileStream owns its descriptor, repeats partial reads and writes until the count is
 * met or the call gives up, and asks the fault hooks before it writes, resizes, reserves or syncs.
 * A failed write, resize or sync is also recorded in failed_, apart from the return value.
 * MemoryStream works either on its own growing vector or on a read-only view of the caller's
 * bytes.
 */
#include "vocamo/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "vocamo/faults.h"

namespace vocamo {

namespace {
constexpr size_t kCopyBlock = 1 << 20;
}

size_t Stream::ReadZeroed(void* buffer, size_t count) {
  if (count == 0) return 0;  // an empty vector's buffer may be null
  // After a short read the rest of the buffer is zero, so a parser of a truncated header sees
  // zeros and not stale memory.
  std::memset(buffer, 0, count);
  return Read(buffer, count);
}

// A count of 0 or less copies the whole source from its start; a positive count begins at the
// source's current position. The result is the number of bytes written, so a value below the count
// is the only sign of a source that ended early, a failed write or a failed allocation.
int64_t Stream::CopyFrom(Stream& source, int64_t count) {
  if (count <= 0) {
    if (!source.SetPosition(0)) return 0;
    count = source.Size();
    if (count <= 0) return 0;
  }
  std::vector<uint8_t> block;
  try {
    // The block is no larger than the copy: 10 KB takes a 10 KB block, 3 MB goes through one block
    // of 1 MiB.
    block.resize(size_t(std::min<int64_t>(count, kCopyBlock)));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  int64_t copied = 0;
  while (copied < count) {
    size_t want = size_t(std::min<int64_t>(count - copied, int64_t(block.size())));
    size_t got = source.Read(block.data(), want);
    if (got == 0) break;
    size_t put = Write(block.data(), got);
    copied += int64_t(put);
    // A short read means the source has no more to give, a short write that this stream failed.
    // Bytes already written stay counted.
    if (put != got || got != want) break;
  }
  return copied;
}

std::unique_ptr<FileStream> FileStream::Open(const std::filesystem::path& path, Mode mode) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. Reads and writes of regular
  // files ignore it, so it stays set once fstat has shown a regular file (two system calls fewer
  // on every tag read). Create does not truncate before that check either.
  int flags = O_CLOEXEC | O_NONBLOCK;
  mode_t permissions = 0;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT; permissions = 0666; break;
    case Mode::CreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; permissions = 0600; break;
  }
  int fd = ::open(path.c_str(), flags, permissions);
  if (fd < 0) return nullptr;
  auto fail = [fd](int error) -> std::unique_ptr<FileStream> {
    ::close(fd);
    // Set after the close, which could itself change errno.
    errno = error;
    return nullptr;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  if (mode == Mode::Create && ::ftruncate(fd, 0) != 0) return fail(errno);
  // The size in st dates from before the truncation, so Create passes 0 instead.
  return std::make_unique<FileStream>(fd, mode == Mode::Create ? 0 : int64_t(st.st_size));
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

size_t FileStream::Read(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_, p + done, count - done);
    // A signal that arrives before any byte was read is no error, so the call is repeated. A
    // result of 0 is the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

size_t FileStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  // One call counts as one write however many system calls the loop below needs; empty writes are
  // not counted.
  if (faults::ShouldFailFileWrite()) {
    errno = ENOSPC;
    failed_ = true;
    return 0;
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  // An armed full disk lets through only the bytes in front of its end.
  bool full = false;
  if (int64_t end = faults::DiskFullAt(); end != INT64_MAX) {
    int64_t at = Seek(0, SeekOrigin::Current);
    // With the disk end at 100, the position at 90 and a count of 30, the room is 10: ten bytes
    // are written and the call then reports ENOSPC.
    int64_t room = std::max<int64_t>(0, end - at);
    if (at >= 0 && int64_t(count) > room) {
      count = size_t(room);
      full = true;
    }
  }
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 does not set errno, so a reason is supplied for the caller.
      if (n == 0) errno = ENOSPC;
      failed_ = true;
      break;
    }
    done += size_t(n);
  }
  if (full) {
    errno = ENOSPC;
    failed_ = true;
  }
  return done;
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t result = ::lseek(fd_, off_t(offset), whence);
  return result < 0 ? -1 : int64_t(result);
}

int64_t FileStream::Size() {
  struct stat st;
  return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
}

bool FileStream::SetSize(int64_t size) {
  if (size < 0) return false;
  // Shrinking is let through even beyond the armed disk end, since it needs no new space.
  if (faults::ShouldFailFileWrite() || (size > faults::DiskFullAt() && size > Size())) {
    errno = ENOSPC;
    failed_ = true;
    return false;
  }
  if (::ftruncate(fd_, off_t(size)) != 0) {
    failed_ = true;
    return false;
  }
  // As with TStream.Size, the position stays inside the stream.
  if (Position() > size) Seek(size, SeekOrigin::Begin);
  return true;
}

// A failure here does not set failed_, unlike one in Write or SetSize: the file is unchanged and
// later writes may still succeed.
bool FileStream::Reserve(int64_t size) {
  int64_t now = Size();
  if (now < 0) return false;
  if (size <= now) return true;
  if (faults::ShouldFailFileWrite() || size > faults::DiskFullAt()) {
    errno = ENOSPC;
    return false;
  }
  // The blocks behind the end are allocated while the size stays; nothing the file shows changes.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(now), off_t(size - now)) != 0) return false;
  return true;
}

bool FileStream::Sync() {
  if (faults::ShouldFailFileWrite()) {
    errno = ENOSPC;
    failed_ = true;
    return false;
  }
  if (::fsync(fd_) != 0) {
    failed_ = true;
    return false;
  }
  return true;
}

// Nothing is copied, so the caller's bytes must outlive the stream. Write then returns 0 and
// SetSize false.
std::unique_ptr<MemoryStream> MemoryStream::View(const void* data, size_t size) {
  auto stream = std::make_unique<MemoryStream>();
  stream->readOnly_ = true;
  stream->view_ = static_cast<const uint8_t*>(data);
  stream->viewSize_ = size;
  return stream;
}

size_t MemoryStream::Read(void* buffer, size_t count) {
  int64_t size = Size();
  // Seek may have left the position behind the end; there is nothing to read there.
  if (position_ >= size || count == 0) return 0;
  size_t n = size_t(std::min<int64_t>(int64_t(count), size - position_));
  std::memcpy(buffer, Data() + position_, n);
  position_ += int64_t(n);
  return n;
}

size_t MemoryStream::Write(const void* buffer, size_t count) {
  if (readOnly_ || count == 0) return 0;
  // Keeps position_ plus count within int64_t, so the sum below cannot overflow.
  if (count > size_t(INT64_MAX - position_)) return 0;
  size_t end = size_t(position_) + count;
  try {
    // Writing behind the end fills the gap with zeros: with 4 bytes held and the position at 10,
    // writing 2 bytes gives 12, of which bytes 4 to 9 are zero.
    if (end > data_.size()) data_.resize(end);
  } catch (const std::exception&) {
    return 0;
  }
  std::memcpy(data_.data() + position_, buffer, count);
  position_ = int64_t(end);
  return count;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : Size();
  // The first test keeps the sum from overflowing, the second refuses a position before the start.
  // A refused seek leaves the position where it was.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
  position_ = base + offset;
  return position_;
}

int64_t MemoryStream::Size() { return int64_t(Contents().size()); }

bool MemoryStream::SetSize(int64_t size) {
  if (readOnly_ || size < 0) return false;
  try {
    data_.resize(size_t(size));
  } catch (const std::exception&) {
    return false;
  }
  if (position_ > size) position_ = size;
  return true;
}

// When this returns false, out may already have been resized, so its content must not be used.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out) {
  auto file = FileStream::Open(path, FileStream::Mode::Read);
  if (!file) return false;
  int64_t size = file->Size();
  if (size < 0) return false;
  try {
    out.resize(size_t(size));
  } catch (const std::exception&) {
    return false;
  }
  return file->ReadBuffer(out.data(), out.size());
}

}  // namespace vocamo
