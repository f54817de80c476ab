// The file opener beside the memory one: the input as a file (an in-memory one under
// /proc/self/fd), opened by name with an offset and a length taken from its first bytes, then
// read a little, seeked and read again. A result code is fine; a crash or a read past the
// chosen part is not.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vocamo/bass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = BASS_Init(0, 44100, 0, nullptr, nullptr);
  static int fd = memfd_create("fuzz-input", 0);
  if (!init || fd < 0 || size < 2) return 0;
  // Byte 0 picks the offset and byte 1 the length (0: to the end) of the part to open.
  const QWORD offset = data[0] % 64, length = data[1] % 4 == 0 ? 0 : data[1] * 7;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), offset, length, BASS_STREAM_DECODE);
  if (!h) return 0;
  const QWORD total = BASS_ChannelGetLength(h, BASS_POS_BYTE);
  std::vector<uint8_t> buf(16384);
  QWORD got = 0;
  for (int pass = 0; pass < 2; ++pass) {
    DWORD n = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size()));
    if (n != 0xFFFFFFFFu) got += n;
    BASS_ChannelSetPosition(h, total / 2 / 4 * 4, BASS_POS_BYTE);
  }
  if (got > total + buf.size()) abort();
  BASS_StreamFree(h);
  return 0;
}
