// The playback path of a file a user opens: any bytes as a playable memory stream, mixed by
// Stream::MixInto block by block as the output feeder does (the fold to stereo, the resampler
// set up from the file's own rate and channel count, a changed playback rate), with the
// spectrum and the tag reads. The feeder is left out and the blocks are mixed on this thread, so
// that a run is quick and the same every time.
#include <cstdint>
#include <vector>

#include "vocamo/bass.h"
#include "core/handles.h"
#include "library.h"
#include "output/output.h"
#include "streams/stream.h"

using namespace vocamo::bass;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = BASS_Init(0, 44100, 0, nullptr, nullptr);
  if (!init || size < 2) return 0;
  // The last byte chooses the playback rate and the device rate; the rest is the file.
  const uint8_t choice = data[size - 1];
  --size;
  HSTREAM h = BASS_StreamCreateFile(TRUE, data, 0, size, BASS_SAMPLE_FLOAT);
  if (!h) return 0;
  std::shared_ptr<Stream> stream = Handles::Get<Stream>(h);
  library::CurrentOutput()->Remove(stream.get());
  static const float kFreqs[] = {0, 100, 8000, 44100, 88200, 1000000};
  static const DWORD kDeviceRates[] = {44100, 8000, 48000, 192000};
  BASS_ChannelSetAttribute(h, BASS_ATTRIB_FREQ, kFreqs[choice % 6]);
  const DWORD deviceRate = kDeviceRates[(choice / 6) % 4];
  if (stream->Play(TRUE)) {
    std::vector<float> mix(2 * 1024);
    std::vector<float> fft(2048);
    // A bound on the work per input: 16 blocks of 1024 device frames.
    for (uint64_t block = 0; block < 16 && stream->Playing(); ++block) {
      std::fill(mix.begin(), mix.end(), 0.0f);
      stream->MixInto(mix.data(), 1024, block * 1024, deviceRate);
      if (block == 3) BASS_ChannelGetData(h, fft.data(), BASS_DATA_FFT4096);
      if (block == 7) BASS_ChannelSetPosition(h, BASS_ChannelGetLength(h, BASS_POS_BYTE) / 2, BASS_POS_BYTE);
    }
  }
  for (DWORD kind : {BASS_TAG_ID3, BASS_TAG_ID3V2, BASS_TAG_OGG, BASS_TAG_RIFF_INFO, BASS_TAG_RIFF_BEXT, BASS_TAG_RIFF_CART})
    BASS_ChannelGetTags(h, kind);
  BASS_StreamFree(h);
  return 0;
}
