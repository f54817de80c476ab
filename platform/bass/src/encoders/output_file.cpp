/*
 * Wraps one descriptor for the file encoders, retrying interrupted calls and carrying on after
 * short writes. Write moves the current offset, while WriteAt goes to a given place and leaves
 * that offset alone. Both ask for the test fault first and report it as a full disk.
 */
#include "encoders/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "encoders/feed_encoder.h"

namespace vocamo::bass {

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

size_t OutputFile::Write(const void* data, size_t bytes) {
  if (TakeFileWriteFault()) {
    errno = ENOSPC;
    return 0;
  }
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = ::write(fd_, static_cast<const char*>(data) + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    // Breaking off keeps the count of bytes already written, which WriteAll compares with the
    // request.
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

bool OutputFile::WriteAt(const void* data, size_t bytes, off_t offset) {
  if (TakeFileWriteFault()) {
    errno = ENOSPC;
    return false;
  }
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = ::pwrite(fd_, static_cast<const char*>(data) + done, bytes - done, offset + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

ssize_t OutputFile::Read(void* data, size_t bytes) {
  ssize_t n;
  do {
    n = ::read(fd_, data, bytes);
  } while (n < 0 && errno == EINTR);
  return n;
}

off_t OutputFile::Seek(off_t offset, int whence) { return ::lseek(fd_, offset, whence); }
off_t OutputFile::Tell() { return ::lseek(fd_, 0, SEEK_CUR); }

off_t OutputFile::Length() {
  struct stat st;
  return ::fstat(fd_, &st) == 0 ? st.st_size : -1;
}

bool OutputFile::Close() {
  // Closing twice is harmless, so the destructor can follow an explicit Close.
  if (fd_ < 0) return true;
  const bool ok = ::close(fd_) == 0;
  // Cleared even when close fails: Linux has released the number by then, and it may soon belong
  // to another file.
  fd_ = -1;
  return ok;
}

}  // namespace vocamo::bass
