// Synthetic MPEG audio for the tests: valid headers with payloads that never hold a 0xFF byte,
// so that no false sync appears inside a frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vocamo::framwise::test {

struct TestFrame {
  uint32_t header;
  int32_t length;
};

constexpr TestFrame kMpeg1Layer3{0xFFFB9000, 417};     // 128 kbit/s, 44.1 kHz
constexpr TestFrame kMpeg1Layer2{0xFFFDE800, 1728};    // 384 kbit/s, 32 kHz
constexpr TestFrame kMpeg1Layer1Crc{0xFFFE9000, 312};  // 288 kbit/s, 44.1 kHz, CRC
constexpr TestFrame kMpeg2Layer2{0xFFF5E400, 960};     // 160 kbit/s, 24 kHz
constexpr TestFrame kMpeg25Layer3Crc{0xFFE21800, 72};  // 8 kbit/s, 8 kHz, CRC

// Bytes of a file under construction, with the position of every frame written.
class MpegBytes {
 public:
  // Frames numbered on from the last one; the number is kept in the payload.
  MpegBytes& Frames(int count, TestFrame frame = kMpeg1Layer3);
  // A frame cut off after `keep` bytes.
  MpegBytes& CutFrame(size_t keep, TestFrame frame = kMpeg1Layer3);
  MpegBytes& Raw(const std::vector<uint8_t>& raw);
  MpegBytes& Zeros(size_t count);
  // An ID3v2.3 tag whose header codes `codedSize` (a zero-filled body follows).
  MpegBytes& Id3v2(uint32_t codedSize);
  // A 128-byte ID3v1 tag.
  MpegBytes& Id3v1();

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  const std::vector<int64_t>& Positions() const { return positions_; }
  const std::vector<int32_t>& Lengths() const { return lengths_; }
  // The bytes of frames [first, first + count).
  std::vector<uint8_t> FrameBytes(size_t first, size_t count) const;
  void Save(const std::filesystem::path& path) const;

 private:
  std::vector<uint8_t> bytes_;
  std::vector<int64_t> positions_;
  std::vector<int32_t> lengths_;
  uint32_t number_ = 0;
};

std::vector<uint8_t> HeaderBytes(uint32_t header);

}  // namespace vocamo::framwise::test
