/*
 * Builds MPEG test streams in memory, piece by piece, for saving or for comparing with what a
 * reader returns. The builder calls append to one byte vector and return the object, so they chain
 * in file order. Only Frames records a position and a length; cut frames, raw bytes, zeros and
 * tags just move later frames further back. FrameBytes uses those records to cut a run of frames
 * out again.
 */
#include "test_frames.h"

#include "test_support.h"
#include "vocamo/bytes.h"

namespace vocamo::framwise::test {

std::vector<uint8_t> HeaderBytes(uint32_t header) {
  std::vector<uint8_t> b(4);
  vocamo::bytes::PutBE32(b.data(), header);
  return b;
}

MpegBytes& MpegBytes::Frames(int count, TestFrame frame) {
  for (int n = 0; n < count; ++n) {
    positions_.push_back(static_cast<int64_t>(bytes_.size()));
    lengths_.push_back(frame.length);
    std::vector<uint8_t> body = HeaderBytes(frame.header);
    body.resize(static_cast<size_t>(frame.length), 0);
    // Seven bits per byte keep the payload free of 0xFF.
    for (size_t i = 0; i < 5 && 4 + i < body.size(); ++i) body[4 + i] = uint8_t((number_ >> (7 * i)) & 0x7F);
    // The number runs on across calls and frame kinds: frame 200 holds 0x48, 0x01, as 200 = 1 *
    // 128 + 72.
    ++number_;
    bytes_.insert(bytes_.end(), body.begin(), body.end());
  }
  return *this;
}

MpegBytes& MpegBytes::CutFrame(size_t keep, TestFrame frame) {
  std::vector<uint8_t> body = HeaderBytes(frame.header);
  // A `keep` below 4 cuts into the header itself.
  body.resize(keep, 0x11);
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  return *this;
}

MpegBytes& MpegBytes::Raw(const std::vector<uint8_t>& raw) {
  bytes_.insert(bytes_.end(), raw.begin(), raw.end());
  return *this;
}

MpegBytes& MpegBytes::Zeros(size_t count) {
  bytes_.resize(bytes_.size() + count, 0);
  return *this;
}

MpegBytes& MpegBytes::Id3v2(uint32_t codedSize) {
  std::vector<uint8_t> header = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
  vocamo::bytes::EncodeSyncSafe32(&header[6], codedSize);
  Raw(header);
  return Zeros(codedSize);
}

MpegBytes& MpegBytes::Id3v1() {
  std::vector<uint8_t> tag(128, ' ');
  tag[0] = 'T';
  tag[1] = 'A';
  tag[2] = 'G';
  tag[127] = 0xFF;  // genre "none"
  return Raw(tag);
}

std::vector<uint8_t> MpegBytes::FrameBytes(size_t first, size_t count) const {
  if (count == 0) return {};
  const int64_t from = positions_.at(first);
  // The end comes from the last frame's own position, so junk written between the frames is
  // included. at() throws for a range beyond the recorded frames.
  const int64_t to = positions_.at(first + count - 1) + lengths_.at(first + count - 1);
  return {bytes_.begin() + from, bytes_.begin() + to};
}

void MpegBytes::Save(const std::filesystem::path& path) const { vocamo::test::WriteFile(path, bytes_); }


}  // namespace vocamo::framwise::test
