// Streams with TStream semantics: Read/Write return counts, ReadBuffer/WriteBuffer fail on a
// short transfer, 64-bit positions. Every tag library and the WAV/MPEG code read files through
// these, so that one fault injector (faults.h) reaches every write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace vocamo {

enum class SeekOrigin { Begin, Current, End };

class Stream {
 public:
  virtual ~Stream() = default;
  // Reads up to `count` bytes; returns the number read (0 at the end or on an error).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes up to `count` bytes; returns the number written (less on an error).
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Returns the new position, or -1 when the seek fails. Seeking past the end is allowed.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  // Truncates or extends (with zeros) to `size`; false on failure.
  virtual bool SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, SeekOrigin::Current); }
  bool SetPosition(int64_t position) { return Seek(position, SeekOrigin::Begin) == position; }
  // True only when all `count` bytes were transferred.
  bool ReadBuffer(void* buffer, size_t count) { return Read(buffer, count) == count; }
  bool WriteBuffer(const void* buffer, size_t count) { return Write(buffer, count) == count; }
  bool WriteBuffer(std::span<const uint8_t> data) { return WriteBuffer(data.data(), data.size()); }
  // Zero-fills the buffer, then reads; a short read leaves zeros. Returns the bytes read.
  size_t ReadZeroed(void* buffer, size_t count);
  // Copies `count` bytes from the current position of `source` (all of it from position 0 when
  // count is 0, as TStream.CopyFrom does) in blocks of at most 1 MiB. Returns the bytes copied.
  int64_t CopyFrom(Stream& source, int64_t count);
};

// A file opened over a POSIX descriptor (O_CLOEXEC, 64-bit offsets).
class FileStream : public Stream {
 public:
  enum class Mode { Read, ReadWrite, Create /* O_CREAT|O_TRUNC, 0666 & ~umask */, CreateExclusive /* O_EXCL, 0600 */ };
  // Returns nullptr when the file cannot be opened; errno tells why. Anything but a regular
  // file is refused (errno EINVAL), so devices and folders never reach a parser.
  static std::unique_ptr<FileStream> Open(const std::filesystem::path& path, Mode mode);
  // Takes ownership of an open descriptor; `openedSize` is its size when known, else -1.
  explicit FileStream(int fd, int64_t openedSize = -1) : fd_(fd), openedSize_(openedSize) {}
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override;
  bool SetSize(int64_t size) override;
  // Allocates the disk space for the file to grow to `size` without changing its size, so that
  // writes up to there cannot run out of space. False when there is no room or the file system
  // cannot allocate ahead (errno tells); the file is unchanged either way.
  bool Reserve(int64_t size);
  bool Sync();  // fsync
  int Descriptor() const { return fd_; }
  // The size the check in Open found, so that a reader that starts at once needs no second
  // fstat; -1 for a stream made from a descriptor. Size() tells the size now.
  int64_t OpenedSize() const { return openedSize_; }
  // True once a write, resize or fsync has failed; the content is then not what the caller
  // wrote, and FileRewrite refuses to commit it.
  bool Failed() const { return failed_; }

 private:
  int fd_;
  int64_t openedSize_;
  bool failed_ = false;
};

// A growable block of memory; also wraps a caller's read-only bytes without copying.
class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
  // Read-only view of bytes that stay owned by the caller; writes fail.
  static std::unique_ptr<MemoryStream> View(const void* data, size_t size);

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override;
  bool SetSize(int64_t size) override;

  const uint8_t* Data() const { return readOnly_ ? view_ : data_.data(); }
  // The bytes held now (or viewed), for readers that must not move the position.
  std::span<const uint8_t> Contents() const { return {Data(), readOnly_ ? viewSize_ : data_.size()}; }
  std::vector<uint8_t>& Bytes() { return data_; }
  const std::vector<uint8_t>& Bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  bool readOnly_ = false;
  const uint8_t* view_ = nullptr;
  size_t viewSize_ = 0;
  int64_t position_ = 0;
};

// Reads a whole file into memory; false when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out);

}  // namespace vocamo
