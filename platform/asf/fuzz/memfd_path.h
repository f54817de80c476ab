// Fuzz targets hand their input to readers that open files by name: an in-memory file under
// /proc/self/fd serves, so nothing touches the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace vocamo::fuzz {

inline std::string MemoryFile(const uint8_t* data, size_t size) {
  static int fd = memfd_create("fuzz-input", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) return {};
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
    if (n <= 0) return {};
    done += size_t(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace vocamo::fuzz
