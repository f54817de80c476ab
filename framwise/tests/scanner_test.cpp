/*
 * Checks frame length calculation, the search for frames, the start offset, file access and header
 * decoding against bytes built in memory and written to a temporary directory. Most tests go
 * through Scan, which writes the bytes, opens them as a SourceFile and lets a FrameScanner search
 * from a given position. Expected values are either worked out by hand in case tables or, for
 * random data, computed by a plain search that shares only GetFrameLength with the scanner's
 * result.
 */
#include "scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "test_frames.h"
#include "test_support.h"
#include "vocamo/bytes.h"

namespace vocamo::framwise {
namespace {

using test::HeaderBytes;
using test::MpegBytes;
using vocamo::test::TempDir;

struct LengthCase {
  uint32_t header;
  int32_t length;
  const char* what;
};

TEST(FrameLength, FollowsTheTablesForEveryVersionAndLayer) {
  const LengthCase cases[] = {
      {0xFFFB9000, 417, "MPEG-1 L III 128k 44.1k"},
      {0xFFFB9200, 418, "MPEG-1 L III 128k 44.1k padded"},
      {0xFFFDE800, 1728, "MPEG-1 L II 384k 32k"},
      {0xFFFDEA00, 1729, "MPEG-1 L II 384k 32k padded"},
      {0xFFFFE800, 672, "MPEG-1 L I 448k 32k"},
      {0xFFFFEA00, 676, "MPEG-1 L I 448k 32k padded"},
      {0xFFF5E400, 960, "MPEG-2 L II 160k 24k"},
      {0xFFE5EA00, 2881, "MPEG-2.5 L II 160k 8k padded"},
      {0xFFF31000, 26, "MPEG-2 L III 8k 22.05k"},
      {0xFFF31400, 24, "MPEG-2 L III 8k 24k"},
      {0xFFE31800, 72, "MPEG-2.5 L III 8k 8k"},
      {0xFFE21800, 72, "MPEG-2.5 L III 8k 8k with CRC"},
      {0xFFFE9000, 312, "MPEG-1 L I 288k 44.1k with CRC"},
      {0xFFF7E000, 556, "MPEG-2 L I 256k 22.05k"},
      {0xFFFB0000, kInvalidFrameLength, "free format"},
      {0xFFFBF000, kInvalidFrameLength, "bit-rate index 15"},
      {0xFFFB9C00, kInvalidFrameLength, "sampling index 3"},
      {0xFFEB9000, kInvalidFrameLength, "reserved version"},
      {0xFFF99000, kInvalidFrameLength, "reserved layer"},
      {0xFFDB9000, kInvalidFrameLength, "sync bit missing"},
      {0, kInvalidFrameLength, "no header"},
  };
  for (const LengthCase& c : cases) {
    EXPECT_EQ(GetFrameLength(c.header), c.length) << c.what;
    // The two functions must agree: a header is valid exactly when it has a length.
    EXPECT_EQ(IsValidFrameHeader(c.header), c.length != kInvalidFrameLength) << c.what;
  }
}

// Keeps a temporary directory and the file opened in it together. The member order matters: dir
// exists before the constructor writes into it, and file is destroyed before dir. file can be null
// when Open fails, so tests assert it before use.
struct Scan {
  TempDir dir;
  std::unique_ptr<SourceFile> file;

  explicit Scan(const std::vector<uint8_t>& bytes, const char* name = "x.mp3") {
    vocamo::test::WriteFile(dir / name, bytes);
    file = SourceFile::Open(dir / name);
  }
  // Uses a new scanner for each call and reports any result other than Found as -1.
  int64_t Next(int64_t from) {
    FrameScanner scanner(*file);
    FoundFrame frame;
    return scanner.NextFrame(from, frame) == SearchResult::Found ? frame.position : -1;
  }
};

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(NextFrame, FindsTheFirstWholeValidFrame) {
  const std::vector<uint8_t> frame = MpegBytes().Frames(1).Bytes();
  struct Case {
    std::vector<uint8_t> bytes;
    int64_t from;
    int64_t expected;
    const char* what;
  };
  // A default frame is 417 bytes. In the first case the bytes FF FF FB 90 at position 0 look like
  // a sync but carry bit-rate index 15, so the search has to move on by just one byte to hit the
  // frame at 1. In the third, the header at 2 needs 2 + 417 = 419 bytes and the file has 418, so a
  // header alone is not enough.
  const Case cases[] = {
      {Concat({{0xFF}, frame}), 0, 1, "0xFF before a sync"},
      {Concat({frame, {0xFF}}), 1, -1, "0xFF as the last byte"},
      {Concat({{1, 2}, std::vector<uint8_t>(frame.begin(), frame.end() - 1)}), 0, -1, "frame runs past the end"},
      {Concat({std::vector<uint8_t>(1000, 0), frame}), 0, 1000, "zero bytes skipped"},
      {Concat({HeaderBytes(0xFFFBF000), frame}), 0, 4, "an invalid header skipped"},
      {Concat({frame, frame}), 1, 417, "search from inside a frame"},
      {Concat({frame}), -7, 0, "negative start"},
      {Concat({frame}), 5000, -1, "start beyond the end"},
      {{}, 0, -1, "empty file"},
  };
  for (const Case& c : cases) {
    Scan scan(c.bytes);
    ASSERT_TRUE(scan.file) << c.what;
    EXPECT_EQ(scan.Next(c.from), c.expected) << c.what;
  }
}

TEST(NextFrame, AnswerDoesNotDependOnTheBuffer) {
  // Random bytes dense with sync candidates, longer than several buffers, against a search that
  // tests every position directly.
  std::mt19937 random(12345);
  std::vector<uint8_t> bytes(3 * SourceFile::kBufferSize + 777);
  for (auto& b : bytes) {
    const uint32_t r = random();
    // The two low bits decide whether the byte is 0xFF, and other bits supply the value otherwise,
    // so over a quarter of the bytes can begin a sync. The fixed seed gives the same data on each
    // run.
    b = (r & 3) == 0 ? 0xFF : uint8_t(r >> 8);
  }
  const int64_t size = static_cast<int64_t>(bytes.size());
  // A valid header straddling the first buffer boundary.
  const std::vector<uint8_t> header = HeaderBytes(0xFFFB9000);
  // Two header bytes fall on each side of the boundary, so a scanner that looked at one buffer at
  // a time would miss this frame.
  std::copy(header.begin(), header.end(), bytes.begin() + SourceFile::kBufferSize - 2);
  // Accepts a position under the same two conditions the scanner must meet: a valid length and a
  // frame that ends within the file.
  auto reference = [&](int64_t from) -> int64_t {
    for (int64_t f = std::max<int64_t>(from, 0); f + 4 <= size; ++f) {
      const uint32_t h = vocamo::bytes::GetBE32(bytes.data() + f);
      const int32_t length = GetFrameLength(h);
      if (length != kInvalidFrameLength && f + length <= size) return f;
    }
    return -1;
  };
  Scan scan(bytes);
  // One scanner serves the entire walk, so whatever is buffered from one search is carried into
  // the next.
  FrameScanner scanner(*scan.file);
  int64_t position = 0;
  int found = 0;
  while (true) {
    FoundFrame frame;
    const SearchResult result = scanner.NextFrame(position, frame);
    const int64_t expected = reference(position);
    ASSERT_EQ(result == SearchResult::Found ? frame.position : -1, expected) << "from " << position;
    if (expected < 0) break;
    EXPECT_EQ(frame.length, GetFrameLength(frame.header));
    ++found;
    // Steps one byte past the hit, not past the frame, so that candidates inside found frames are
    // compared too.
    position = expected + 1;
  }
  // Guards against a walk that passes because it found next to nothing; the line after confirms
  // that the planted header really counts as a frame.
  EXPECT_GT(found, 100);
  EXPECT_EQ(reference(SourceFile::kBufferSize - 2), static_cast<int64_t>(SourceFile::kBufferSize - 2));
}

TEST(NextFrame, CallsTheHookEveryMebibyteAndStopsWhenItSaysSo) {
  // The frame starts after 5 MiB and 300 KiB of zeros. The hook is due once per full MiB passed,
  // so five calls are expected and the remaining 300 KiB adds none.
  Scan scan(Concat({std::vector<uint8_t>((5 << 20) + (300 << 10), 0), MpegBytes().Frames(1).Bytes()}));
  int calls = 0;
  FrameScanner patient(*scan.file, [&] { return ++calls, true; });
  FoundFrame frame;
  EXPECT_EQ(patient.NextFrame(0, frame), SearchResult::Found);
  EXPECT_EQ(frame.position, (5 << 20) + (300 << 10));
  EXPECT_EQ(calls, 5);
  calls = 0;
  // Returns true on the first call and false on the second, so the search must end as Aborted
  // after exactly two calls, well before the frame.
  FrameScanner impatient(*scan.file, [&] { return ++calls < 2; });
  EXPECT_EQ(impatient.NextFrame(0, frame), SearchResult::Aborted);
  EXPECT_EQ(calls, 2);
}

TEST(StartOffset, SkipsOnlyALeadingTagOrTheWavHeader) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* name;
    int64_t start;
    const char* what;
  };
  std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'i', 'd', '3', ' ', 20, 0, 0, 0};
  riff = Concat({riff, MpegBytes().Id3v2(10).Bytes()});
  // An ID3v2 tag takes its 10-byte header plus the coded size, so 1000 gives 1010. A .wav name in
  // any letter case gives 68 even when the content begins with a tag. The RIFF case holds a tag at
  // byte 20, which must not count because it does not lead the file.
  const Case cases[] = {
      {MpegBytes().Frames(2).Bytes(), "a.mp3", 0, "no tag"},
      {MpegBytes().Id3v2(1000).Frames(2).Bytes(), "a.mp3", 1010, "ID3v2 of coded size 1000"},
      {MpegBytes().Id3v2(1000).Frames(2).Bytes(), "x.wav", 68, "lower-case .wav name"},
      {MpegBytes().Frames(2).Bytes(), "x.Wav", 68, "mixed-case .wav name"},
      {riff, "a.mp3", 0, "RIFF with an id3 chunk"},
      {{'I', 'D', '3'}, "a.mp3", 0, "shorter than a tag header"},
      {{}, "a.mp3", 0, "empty"},
  };
  for (const Case& c : cases) {
    Scan scan(c.bytes, c.name);
    ASSERT_TRUE(scan.file) << c.what;
    EXPECT_EQ(FindStartOffset(scan.dir / c.name, *scan.file), c.start) << c.what;
  }
}

TEST(SourceFile, RefusesWhatIsNoReadableRegularFile) {
  TempDir dir;
  EXPECT_FALSE(SourceFile::Open(dir / "missing.mp3"));
  EXPECT_FALSE(SourceFile::Open(dir.Path()));
  EXPECT_FALSE(SourceFile::Open(""));
  // Opening a FIFO for reading normally blocks until a writer appears, so Open has to refuse it
  // without waiting or this test would hang.
  ASSERT_EQ(::mkfifo((dir / "fifo.mp3").c_str(), 0600), 0);
  EXPECT_FALSE(SourceFile::Open(dir / "fifo.mp3"));
  EXPECT_EQ(GetFileSize64(dir / "missing.mp3"), -1);
  vocamo::test::WriteFile(dir / "four.mp3", {1, 2, 3, 4});
  EXPECT_EQ(GetFileSize64(dir / "four.mp3"), 4);
  auto file = SourceFile::Open(dir / "four.mp3");
  ASSERT_TRUE(file);
  // The four bytes are read in big-endian order. From offset 1 only three bytes remain, and the
  // answer is then 0, which is no valid header.
  EXPECT_EQ(file->ReadFrameHeader(0), 0x01020304u);
  EXPECT_EQ(file->ReadFrameHeader(1), 0u);
  EXPECT_EQ(file->ReadFrameHeader(-1), 0u);
}

TEST(NextFrame, PositionsBeyondFourGibibytesAreExact) {
  TempDir dir;
  const std::filesystem::path path = dir / "big.mp3";
  const std::vector<uint8_t> frames = MpegBytes().Frames(3).Bytes();
  // The offset does not fit in 32 bits; cut to 32 bits it would become 1 GiB + 3. The int64_t
  // operand keeps the shift itself from overflowing.
  const int64_t far = (int64_t{5} << 30) + 3;
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, frames.data(), frames.size(), 0), static_cast<ssize_t>(frames.size()));
    // Writing far past the end leaves a hole that reads as zeros, so the file need not take up 5
    // GiB where sparse files are supported.
    ASSERT_EQ(::pwrite(fd, frames.data(), frames.size(), far), static_cast<ssize_t>(frames.size()));
    ::close(fd);
  }
  auto file = SourceFile::Open(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), far + static_cast<int64_t>(frames.size()));
  FrameScanner scanner(*file);
  FoundFrame frame;
  ASSERT_EQ(scanner.NextFrame(far - 1000, frame), SearchResult::Found);
  EXPECT_EQ(frame.position, far);
  ASSERT_EQ(scanner.NextFrame(far + 1, frame), SearchResult::Found);
  EXPECT_EQ(frame.position, far + 417);
  // The last frame starts at far + 834. Searching from one byte later finds nothing, while its
  // header can still be read directly at the exact offset.
  ASSERT_EQ(scanner.NextFrame(far + 2 * 417 + 1, frame), SearchResult::None);
  EXPECT_EQ(file->ReadFrameHeader(far + 2 * 417), 0xFFFB9000u);
  TFramwiseFrameInfo info{};
  DecodeFrameInfo(0xFFFB9000, far, 417, info);
  EXPECT_EQ(info.Position, far);
}

TEST(DecodeFrameInfo, FillsEveryFieldAndLeavesTheReservedBytes) {
  struct Case {
    uint32_t header;
    TFramwiseFrameInfo expected;
  };
  // MPEG-1 L III padded, private, joint stereo with extension 2, original; MPEG-2.5 L III with
  // CRC, single channel, copyright, original, emphasis 3; MPEG-2 L II dual channel; MPEG-1 L I.
  const Case cases[] = {
      {0xFFFB9364, {123, 0xFFFB9364, 418, 1, 3, 0, 128, 44100, -1, -1, 3, 0, -1, 0, 0}},
      {0xFFE218CF, {123, 0xFFE218CF, 72, 3, 3, -1, 8, 8000, 0, 0, 6, -1, -1, 3, 0}},
      {0xFFF5E480, {123, 0xFFF5E480, 960, 2, 2, 0, 160, 24000, 0, 0, 5, 0, 0, 0, 0}},
      {0xFFFE9000, {123, 0xFFFE9000, 312, 1, 1, -1, 288, 44100, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t bytes[sizeof(TFramwiseFrameInfo)];
    // Starts from zeros so that the whole structure can be compared byte by byte, and bytes 60 to
    // 63, the last field, must still be zero after the call.
    std::memset(bytes, 0, sizeof bytes);
    auto* info = reinterpret_cast<TFramwiseFrameInfo*>(bytes);
    DecodeFrameInfo(c.header, 123, GetFrameLength(c.header), *info);
    uint8_t expected[sizeof(TFramwiseFrameInfo)];
    std::memcpy(expected, &c.expected, sizeof expected);
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0) << std::hex << c.header;
    EXPECT_EQ(bytes[60] | bytes[61] | bytes[62] | bytes[63], 0);
  }
}

}  // namespace
}  // namespace vocamo::framwise
