// Helpers of the recording library's tests: a recorder handle that frees itself, UTF-16 names,
// and reading back the WAV files it writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vocamo/CapturoDefs.h"
#include "test_support.h"
#include "vocamo/bytes.h"

namespace vocamo::capturo::testing {

class Recorder {
 public:
  Recorder() : handle_(Capturo_Create()) {}
  ~Recorder() {
    if (handle_) Capturo_Free(handle_);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  CapturoHandle get() const { return handle_; }
  // After the handle was freed through the interface.
  void Forget() { handle_ = nullptr; }
  TCapturoParams Params() const {
    TCapturoParams p{};
    Capturo_GetParams(handle_, &p);
    return p;
  }

 private:
  CapturoHandle handle_;
};

inline uint32_t LE32(const std::vector<uint8_t>& b, size_t at) { return vocamo::bytes::GetLE32(b.data() + at); }
inline uint16_t LE16(const std::vector<uint8_t>& b, size_t at) { return vocamo::bytes::GetLE16(b.data() + at); }

// Checks the recorder's own header and that both sizes match the file; returns the header size.
inline size_t ExpectValidWAV(const std::vector<uint8_t>& wav, int channels, uint32_t rate, bool isFloat) {
  const size_t header = isFloat ? 46 : 44;
  EXPECT_GE(wav.size(), header);
  if (wav.size() < header) return header;
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(LE32(wav, 16), isFloat ? 18u : 16u);
  EXPECT_EQ(LE16(wav, 20), isFloat ? 3 : 1);
  EXPECT_EQ(LE16(wav, 22), channels);
  EXPECT_EQ(LE32(wav, 24), rate);
  const uint32_t block = uint32_t(channels * (isFloat ? 4 : 2));
  EXPECT_EQ(LE32(wav, 28), rate * block);
  EXPECT_EQ(LE16(wav, 32), block);
  EXPECT_EQ(LE16(wav, 34), isFloat ? 32 : 16);
  EXPECT_EQ(std::memcmp(wav.data() + header - 8, "data", 4), 0);
  EXPECT_EQ(LE32(wav, 4), wav.size() - 8);
  EXPECT_EQ(LE32(wav, header - 4), wav.size() - header);
  EXPECT_EQ((wav.size() - header) % block, 0u);
  return header;
}

// A 16-bit WAV made by sox.
inline void MakeWAV(const std::filesystem::path& path, int rate, int channels, double seconds) {
  const auto r = vocamo::test::Run({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b",
                                    "16", path.string(), "synth", std::to_string(seconds), "sine", "440"});
  ASSERT_EQ(r.exitCode, 0) << r.errors;
}

}  // namespace vocamo::capturo::testing
