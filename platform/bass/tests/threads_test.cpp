// Handle safety: streams are freed and created in a loop while other threads keep querying the
// old handles, as the render threads do while the window thread frees channels.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "vocamo/bass.h"
#include "wav_image.h"

namespace {

// A sine at 0.05 radians per sample (about 351 Hz at 44100 Hz); its peak of 10000 stays well
// inside the 16-bit range.
std::vector<uint8_t> MonoWav(int frames) {
  std::vector<int16_t> s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) s[i] = static_cast<int16_t>(std::lrint(10000 * std::sin(i * 0.05)));
  return vocamo::test::WavImage(s, 44100, 1);
}

TEST(BassThreads, FreeAndCreateWhileOthersQueryOldHandles) {
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
  const auto wav = MonoWav(44100);
  std::mutex mutex;
  std::vector<HSTREAM> all;
  std::set<HSTREAM> freed;
  std::atomic<bool> done{false};
  std::atomic<int> staleChecked{0}, wrong{0};

  // Picks a handle and its freed flag under the lock, then calls BASS without it, so the calls can
  // overlap a create or a free. Only handles already freed when picked are judged; one freed
  // during the calls may rightly answer either way.
  auto query = [&](unsigned seed) {
    std::vector<float> fft(2048);
    while (!done.load()) {
      HSTREAM h;
      bool wasFreed;
      {
        std::lock_guard lock(mutex);
        if (all.empty()) continue;
        // Each thread steps its own copy of the seed; the shift drops the low bits, which repeat
        // quickly in such a generator.
        seed = seed * 1103515245u + 12345u;
        h = all[(seed >> 8) % all.size()];
        wasFreed = freed.count(h) != 0;
      }
      DWORD active = BASS_ChannelIsActive(h);
      QWORD pos = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
      int posError = BASS_ErrorGetCode();
      DWORD got = BASS_ChannelGetData(h, fft.data(), BASS_DATA_FFT4096);
      int dataError = BASS_ErrorGetCode();
      if (wasFreed) {
        ++staleChecked;
        if (active != BASS_ACTIVE_STOPPED || pos != ~QWORD{0} || posError != BASS_ERROR_HANDLE || got != 0xFFFFFFFFu ||
            dataError != BASS_ERROR_HANDLE)
          ++wrong;
      }
    }
  };
  std::thread a(query, 1u), b(query, 2u);

  std::set<HSTREAM> seen;
  HSTREAM previous = 0;
  for (int i = 0; i < 300; ++i) {
    HSTREAM h = BASS_StreamCreateFile(TRUE, wav.data(), 0, wav.size(), i % 3 ? 0 : BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    // Handle numbers must not be reused, or an entry in freed could name a live stream.
    EXPECT_TRUE(seen.insert(h).second) << "handle " << h << " came back";
    if (i % 2 == 0) BASS_ChannelPlay(h, FALSE);
    {
      std::lock_guard lock(mutex);
      all.push_back(h);
    }
    if (previous) {
      // The handle enters freed after the free has returned, so wasFreed never marks a stream that
      // is still alive.
      ASSERT_TRUE(BASS_StreamFree(previous));
      std::lock_guard lock(mutex);
      freed.insert(previous);
    }
    previous = h;
    std::this_thread::yield();
  }
  // Let the queries reach the freed handles even on a loaded machine.
  for (int wait = 0; wait < 5000 && staleChecked.load() < 1000; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Both threads must have ended before BASS_Free, which also takes the last stream, never freed
  // in the loop.
  done = true;
  a.join();
  b.join();
  // Without this, a run that reached no freed handle would pass with wrong at 0.
  EXPECT_GT(staleChecked.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(BASS_Free());
}

}  // namespace
