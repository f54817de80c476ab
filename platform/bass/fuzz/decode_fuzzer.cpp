// Any bytes as a memory stream: open, read, seek and read again. A result code is fine; a
// crash, a hang or a read beyond the reported length is not. The work per input is bounded
// (one sample format, a few blocks per pass), so that the decoders run through many inputs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vocamo/bass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = BASS_Init(0, 44100, 0, nullptr, nullptr);
  if (!init || size == 0) return 0;
  // The last byte's low bit picks the sample format, so both conversions are fuzzed.
  const DWORD flags = (data[size - 1] & 1) ? BASS_SAMPLE_FLOAT : 0;
  HSTREAM h = BASS_StreamCreateFile(TRUE, data, 0, size, BASS_STREAM_DECODE | flags);
  if (!h) return 0;
  const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
  std::vector<uint8_t> buf(8192);
  for (int pass = 0; pass < 2; ++pass) {
    QWORD total = 0;
    DWORD got;
    // The first pass reads to the end of a short stream, so the length check sees the end.
    for (int block = 0; block < (pass == 0 ? 8 : 2); ++block) {
      got = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size()));
      if (got == 0xFFFFFFFFu || got == 0) break;
      total += got;
    }
    if (total > length) abort();
    // A seek that a back end without an index serves by decoding up to it stays near the start.
    if (!BASS_ChannelSetPosition(h, std::min<QWORD>(length / 2, 1 << 18), BASS_POS_BYTE)) break;
  }
  BASS_StreamFree(h);
  return 0;
}
