// The buffered stream over a counting memory stream, and against a plain memory stream.
#include <gtest/gtest.h>

#include <random>

#include "vocamo/bufferedstream.h"

namespace vocamo::id3 {
namespace {

// A memory stream that counts the calls that reach it.
class CountingStream : public MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  // A call is counted before it is forwarded, so reads that return nothing count too; the tally is
  // of calls, not bytes.
  size_t Read(void* b, size_t n) override { ++reads; return MemoryStream::Read(b, n); }
  size_t Write(const void* b, size_t n) override { ++writes; return MemoryStream::Write(b, n); }
  // Running totals that are not reset, so a later check includes the earlier calls.
  int reads = 0, writes = 0;
};

// Byte i holds (i * 7 + 1) mod 256, so neighbours differ and the pattern repeats every 256 bytes.
// Index 7 gives 50 and index 96 gives 161.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 1);
  return v;
}

TEST(BufferedStream, ReadsUpToTheBufferSizeGoThroughTheBuffer) {
  CountingStream inner(Counting(5000));
  std::vector<uint8_t> out(1025);
  {
    TBufferedStream s(inner);
    // 1024 bytes cost one inner read and use up what was fetched. The next request, one byte
    // larger, also costs just one, which makes the total 2.
    EXPECT_EQ(s.Read(out.data(), 1024), 1024u);
    EXPECT_EQ(inner.reads, 1);
    EXPECT_EQ(s.Read(out.data(), 1025), 1025u);
    EXPECT_EQ(inner.reads, 2);
    EXPECT_EQ(out[0], Counting(5000)[1024]);
    EXPECT_EQ(s.Position(), 2049);
  }
  CountingStream small(Counting(100));
  TBufferedStream s(small);
  uint8_t four[4], again[4];
  s.Read(four, 4);
  // Stepping back over bytes already fetched must keep them: the second read of the same four adds
  // no inner read.
  s.Seek(-4, SeekOrigin::Current);
  s.Read(again, 4);
  EXPECT_EQ(small.reads, 1);
  EXPECT_EQ(std::vector<uint8_t>(four, four + 4), std::vector<uint8_t>(again, again + 4));
}

TEST(BufferedStream, SeeksAreClamped) {
  MemoryStream inner(Counting(100));
  TBufferedStream s(inner);
  // Seek returns the position after clamping: 100 + 10 becomes 100, and -1 becomes 0.
  EXPECT_EQ(s.Seek(10, SeekOrigin::End), 100);
  EXPECT_EQ(s.Seek(-1, SeekOrigin::Begin), 0);
  uint8_t b;
  s.Seek(0, SeekOrigin::End);
  EXPECT_EQ(s.Read(&b, 1), 0u);
}

TEST(BufferedStream, WritesAndSizes) {
  {
    CountingStream inner(Counting(100));
    TBufferedStream s(inner);
    s.Seek(0, SeekOrigin::End);
    uint8_t ten[10] = {};
    s.Write(ten, 10);
    // The ten bytes are still held in the wrapper, yet its size already counts them: 100 + 10.
    EXPECT_EQ(s.Size(), 110);
    EXPECT_EQ(inner.writes, 0);
  }
  {
    MemoryStream inner(Counting(100));
    {
      TBufferedStream s(inner);
      uint8_t eight[8];
      s.Read(eight, 8);
      std::vector<uint8_t> big(2000, 0xAB);
      // The write must land at the wrapper's own position, 8, however far it has read ahead in the
      // inner stream. The result is 8 + 2000 = 2008 bytes, with byte 7 untouched.
      EXPECT_EQ(s.Write(big.data(), big.size()), 2000u);
    }
    ASSERT_EQ(inner.Size(), 2008);
    EXPECT_EQ(inner.Bytes()[7], Counting(100)[7]);
    EXPECT_EQ(inner.Bytes()[8], 0xAB);
  }
  {
    MemoryStream inner;
    {
      TBufferedStream s(inner);
      std::vector<uint8_t> hundred(100, 1), big(2000, 2);
      s.Write(hundred.data(), 100);
      // The seek goes back into bytes that are still pending. They must reach the inner stream
      // before the large write overlaps them at 50, or the older ones would overwrite the newer
      // twos.
      s.Seek(-50, SeekOrigin::Current);
      s.Write(big.data(), big.size());
    }
    ASSERT_EQ(inner.Size(), 2050);
    EXPECT_EQ(inner.Bytes()[49], 1);
    EXPECT_EQ(inner.Bytes()[50], 2);
    EXPECT_EQ(inner.Bytes()[2049], 2);
  }
  {
    MemoryStream inner(Counting(100));
    TBufferedStream s(inner);
    uint8_t eight[8];
    s.Read(eight, 8);
    // Resizing moves the position to the new end, from 8 to 50, so the next read finds nothing.
    s.SetSize(50);
    EXPECT_EQ(s.Read(eight, 8), 0u);
    EXPECT_EQ(s.Position(), 50);
    EXPECT_EQ(inner.Size(), 50);
  }
  {
    MemoryStream inner;
    {
      TBufferedStream s(inner);
      uint8_t data[3] = {1, 2, 3};
      s.Write(data, 3);
      // Small writes reach the inner stream when the wrapper is destroyed, hence the inner scope.
      // The wrapped stream outlives it and stays usable.
      EXPECT_EQ(inner.Size(), 0);
    }
    EXPECT_EQ(inner.Bytes(), (std::vector<uint8_t>{1, 2, 3}));
    inner.Seek(0, SeekOrigin::End);
    uint8_t more = 4;
    EXPECT_EQ(inner.Write(&more, 1), 1u);
  }
}

TEST(BufferedStream, GrowingSizeKeepsTheReadPositionRight) {
  MemoryStream inner(Counting(100));
  TBufferedStream s(inner);
  uint8_t b[4];
  s.Read(b, 4);
  s.SetSize(200);
  // Bytes 96 to 99 are the last of the old data; from 100 on the grown part reads as zeros.
  s.Seek(96, SeekOrigin::Begin);
  ASSERT_EQ(s.Read(b, 4), 4u);
  EXPECT_EQ(b[0], Counting(100)[96]);
  s.Seek(150, SeekOrigin::Begin);
  ASSERT_EQ(s.Read(b, 4), 4u);
  EXPECT_EQ(b[0], 0);
}

TEST(BufferedStream, FailuresOfTheWrappedStreamPassThrough) {
  std::vector<uint8_t> bytes = Counting(100);
  std::unique_ptr<MemoryStream> readOnly = MemoryStream::View(bytes.data(), bytes.size());
  TBufferedStream s(*readOnly);
  std::vector<uint8_t> big(2000, 1);
  EXPECT_EQ(s.Write(big.data(), big.size()), 0u);
  // The wrapper is abandoned: it takes nothing more.
  EXPECT_EQ(s.Write(big.data(), 10), 0u);
  EXPECT_FALSE(s.Flush());
  EXPECT_EQ(bytes, Counting(100));
}

// A wrapped stream whose first write fails and whose later writes succeed (a transient error):
// the bytes of the failed write are never written again, neither by a later call nor by the
// destructor, so the stream does not change after the caller was told of the failure.
TEST(BufferedStream, AFailedWriteIsNeverRetried) {
  class FailsFirstWrite : public CountingStream {
   public:
    using CountingStream::CountingStream;
    // The failed call is counted as well, so a final count of 1 means no second attempt was made.
    // Calling the MemoryStream version directly avoids counting twice.
    size_t Write(const void* b, size_t n) override { return ++writes == 1 ? 0 : MemoryStream::Write(b, n); }
  };
  std::vector<uint8_t> big(2000, 1);
  // What follows the failure: 0 is the destructor alone, 1 a flush, 2 a resize, 3 a seek and a
  // small write.
  for (int next : {0, 1, 2, 3}) {
    FailsFirstWrite inner(Counting(100));
    {
      TBufferedStream s(inner);
      ASSERT_EQ(s.Write(big.data(), 10), 10u);
      EXPECT_EQ(s.Write(big.data(), big.size()), 0u);  // the held 10 bytes fail first
      if (next == 1) {
        EXPECT_FALSE(s.Flush());
      } else if (next == 2) {
        EXPECT_FALSE(s.SetSize(50));
      } else if (next == 3) {
        EXPECT_EQ(s.Seek(0, SeekOrigin::Begin), 0);
        EXPECT_EQ(s.Write(big.data(), 10), 0u);
      }
    }
    // Checked after the scope closes, so that the destructor's behaviour is covered too.
    EXPECT_EQ(inner.writes, 1) << next;
    EXPECT_EQ(inner.Bytes(), Counting(100)) << next;
  }
}

TEST(BufferedStream, BehavesLikeAPlainStream) {
  // The fixed seed gives the same sequence of operations on every run.
  std::mt19937 random(1234);
  for (int round = 0; round < 20; ++round) {
    MemoryStream plain(Counting(3000)), inner(Counting(3000));
    {
      TBufferedStream s(inner);
      for (int step = 0; step < 400; ++step) {
        int op = int(random() % 5);
        // Mostly short lengths, with about one in three up to 2999, so requests fall on both sides
        // of the buffer size.
        size_t n = random() % 3 == 0 ? random() % 3000 : random() % 40;
        if (op == 0) {
          // The spare byte keeps the vectors non-empty when n is 0, and comparing it shows a
          // nonzero byte written past n.
          std::vector<uint8_t> a(n + 1), b(n + 1);
          size_t ga = plain.ReadZeroed(a.data(), n), gb = s.ReadZeroed(b.data(), n);
          ASSERT_EQ(ga, gb);
          ASSERT_EQ(a, b);
        } else if (op == 1) {
          std::vector<uint8_t> data(n + 1, uint8_t(random()));
          ASSERT_EQ(plain.Write(data.data(), n), s.Write(data.data(), n));
        } else if (op == 2 || op == 3) {
          // The buffered stream clamps to the data, so the plain one is clamped the same way.
          int64_t target = int64_t(random() % uint32_t(plain.Size() + 1));
          ASSERT_EQ(s.Seek(target, SeekOrigin::Begin), plain.Seek(target, SeekOrigin::Begin));
        } else {
          int64_t size = int64_t(random() % 4000);
          // A size equal to the known one changes nothing, not even the position.
          if (size == plain.Size()) continue;
          plain.SetSize(size);
          s.SetSize(size);
          // Matches the wrapper, which stands at the new end after a resize.
          plain.Seek(size, SeekOrigin::Begin);
        }
        ASSERT_EQ(s.Position(), plain.Position());
        ASSERT_EQ(s.Size(), plain.Size());
      }
    }
    // Compared once the wrapper is gone, since writes it still held arrive only then.
    ASSERT_EQ(inner.Bytes(), plain.Bytes()) << round;
  }
}

}  // namespace
}  // namespace vocamo::id3
