// Any bytes as a memory stream: open, read to the end, seek and read again. A result code is
// fine; a crash, a hang or a read beyond the reported length is not.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vocamo/bass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = BASS_Init(0, 44100, 0, nullptr, nullptr);
  if (!init || size == 0) return 0;
  for (DWORD flags : {DWORD{0}, DWORD{BASS_SAMPLE_FLOAT}}) {
    HSTREAM h = BASS_StreamCreateFile(TRUE, data, 0, size, BASS_STREAM_DECODE | flags);
    if (!h) continue;
    QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    std::vector<uint8_t> buf(65536);
    for (int pass = 0; pass < 2; ++pass) {
      QWORD total = 0;
      DWORD got;
      // Fuzz inputs are small; a few MB of output is plenty to show a runaway decode.
      while (total < (QWORD{8} << 20) && (got = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size()))) != 0xFFFFFFFFu && got)
        total += got;
      if (total > length) abort();
      if (!BASS_ChannelSetPosition(h, length / 2, BASS_POS_BYTE)) break;
    }
    BASS_StreamFree(h);
  }
  return 0;
}
