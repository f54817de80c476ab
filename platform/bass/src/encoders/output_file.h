// The target file of a file encoder, written directly (the calling code renames when it needs
// to). Every write goes through here so a failing disk and the test-only fault look the same.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vocamo::bass {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates or truncates `path` (UTF-8); false with errno set.
  bool Create(const std::string& path);
  // Writes at the current offset; returns the bytes written (short on a full disk).
  size_t Write(const void* data, size_t bytes);
  bool WriteAll(const void* data, size_t bytes) { return Write(data, bytes) == bytes; }
  bool WriteAt(const void* data, size_t bytes, off_t offset);
  ssize_t Read(void* data, size_t bytes);
  off_t Seek(off_t offset, int whence);
  off_t Tell();
  off_t Length();
  bool Close();
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace vocamo::bass
