/*
 * Checks the file and memory streams against one shared set of expectations, then the points where
 * they differ: open modes and refused file types for files, the read-only view for memory.
 * CopyFrom is tested for its count rules and its blocks. The last tests arm injected faults and
 * compare return values, errno and the final file content, so they show how much of a failed write
 * reached the file. Fault state is global and is disarmed before the file is read back.
 */
#include "vocamo/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <numeric>

#include "test_support.h"
#include "vocamo/faults.h"

namespace vocamo {
namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // i * 7 alone repeats every 256 bytes, which would make all 1 MiB blocks alike; i / 251 shifts
  // them, so a block copied twice or out of order is noticed.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 251);
  return v;
}

// The same TStream behaviour, checked on both stream kinds.
void ExerciseStream(Stream& s) {
  // The steps build on each other: each starts from the size and position the one before left, and
  // the stream must be empty and writable at the start.
  const uint8_t abc[] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(s.Write(abc, 5), 5u);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Seek(-2, SeekOrigin::End), 3);
  uint8_t buf[8];
  EXPECT_EQ(s.Read(buf, 8), 2u);
  EXPECT_EQ(buf[0], 'd');
  // Both remaining bytes are gone, and ReadBuffer succeeds only when it gets the full count.
  EXPECT_FALSE(s.ReadBuffer(buf, 1));
  EXPECT_EQ(s.Seek(-1, SeekOrigin::Begin), -1);
  // Past the end: allowed; a write there fills the gap with zeros.
  EXPECT_EQ(s.Seek(3, SeekOrigin::End), 8);
  EXPECT_TRUE(s.WriteBuffer(abc, 1));
  EXPECT_EQ(s.Size(), 9);
  ASSERT_TRUE(s.SetPosition(4));
  // Five bytes lie between position 4 and the end at 9; the other three of the eight asked for
  // must be zeroed, as buf still holds old data.
  EXPECT_EQ(s.ReadZeroed(buf, 8), 5u);
  const uint8_t expected[8] = {'e', 0, 0, 0, 'a', 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), std::vector<uint8_t>(expected, expected + 8));
  // Truncate clamps the position; extend adds zeros.
  ASSERT_TRUE(s.SetSize(2));
  EXPECT_EQ(s.Position(), 2);
  // The two bytes added must read as zeros and not bring back the 'c' and 'd' that were cut off.
  ASSERT_TRUE(s.SetSize(4));
  EXPECT_EQ(s.Size(), 4);
  ASSERT_TRUE(s.SetPosition(0));
  EXPECT_TRUE(s.ReadBuffer(buf, 4));
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{'a', 'b', 0, 0}));
  EXPECT_FALSE(s.SetSize(-1));
  // 64-bit positions.
  EXPECT_EQ(s.Seek(int64_t(5) << 32, SeekOrigin::Begin), int64_t(5) << 32);
  EXPECT_EQ(s.Read(buf, 1), 0u);
}

TEST(Stream, MemoryStreamSemantics) {
  MemoryStream m;
  ExerciseStream(m);
}

TEST(Stream, FileStreamSemantics) {
  test::TempDir dir;
  auto f = FileStream::Open(dir / "f", FileStream::Mode::CreateExclusive);
  ASSERT_TRUE(f);
  ExerciseStream(*f);
  struct stat st;
  ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(FileStream::Open(dir / "f", FileStream::Mode::CreateExclusive));
  // errno comes from the failed open just above, so no other call may stand between them.
  EXPECT_EQ(errno, EEXIST);
}

TEST(Stream, OpenModes) {
  test::TempDir dir;
  test::WriteFile(dir / "f", {1, 2, 3});
  {
    auto r = FileStream::Open(dir / "f", FileStream::Mode::Read);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Size(), 3);
    EXPECT_EQ(r->OpenedSize(), 3);
    uint8_t b = 9;
    EXPECT_EQ(r->Write(&b, 1), 0u);
  }
  {
    auto rw = FileStream::Open(dir / "f", FileStream::Mode::ReadWrite);
    ASSERT_TRUE(rw);
    uint8_t b[5] = {9, 9, 9, 9, 9};
    EXPECT_TRUE(rw->WriteBuffer(b, 1));
    // The size at open stays what it was; Size() follows the writes.
    EXPECT_TRUE(rw->SetPosition(3));
    EXPECT_TRUE(rw->WriteBuffer(b, 2));
    EXPECT_EQ(rw->OpenedSize(), 3);
    EXPECT_EQ(rw->Size(), 5);
    // Cuts off the two bytes added above, so only the changed first byte remains in the final
    // content.
    EXPECT_TRUE(rw->SetSize(3));
  }
  EXPECT_EQ(test::ReadFile(dir / "f"), (std::vector<uint8_t>{9, 2, 3}));
  {
    // Create empties a file that already exists, hence an opened size of 0.
    auto created = FileStream::Open(dir / "f", FileStream::Mode::Create);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->OpenedSize(), 0);
  }
  EXPECT_EQ(test::ReadFile(dir / "f"), std::vector<uint8_t>{});
  EXPECT_EQ(FileStream(-1).OpenedSize(), -1);
  EXPECT_FALSE(FileStream::Open(dir / "missing", FileStream::Mode::Read));
  EXPECT_EQ(errno, ENOENT);
}

TEST(Stream, NonRegularFilesAreRefused) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  for (const char* name : {"fifo", "folder"}) {
    // A plain open of a fifo for reading waits for a writer, so a missing guard would show here as
    // a hang.
    for (auto mode : {FileStream::Mode::Read, FileStream::Mode::Create}) {
      errno = 0;
      EXPECT_FALSE(FileStream::Open(dir / name, mode)) << name;
      EXPECT_NE(errno, 0);
    }
  }
  errno = 0;
  EXPECT_FALSE(FileStream::Open("/dev/null", FileStream::Mode::Read));
  EXPECT_EQ(errno, EINVAL);
  std::vector<uint8_t> out;
  EXPECT_FALSE(ReadWholeFile(dir / "fifo", out));
}

TEST(Stream, MemoryViewIsReadOnly) {
  const uint8_t data[] = {1, 2, 3};
  auto v = MemoryStream::View(data, 3);
  EXPECT_EQ(v->Size(), 3);
  // The view points at the caller's bytes instead of copying them, so they must outlive it.
  EXPECT_EQ(v->Data(), data);
  uint8_t b = 0;
  EXPECT_EQ(v->Write(&b, 1), 0u);
  EXPECT_FALSE(v->SetSize(1));
  ASSERT_TRUE(v->SetPosition(2));
  EXPECT_EQ(v->Read(&b, 5), 1u);
  EXPECT_EQ(b, 3);
  auto empty = MemoryStream::View(nullptr, 0);
  EXPECT_EQ(empty->Write(&b, 1), 0u);
  EXPECT_EQ(empty->Read(&b, 1), 0u);
}

TEST(Stream, CopyFromInBlocks) {
  const auto source = Pattern((3 << 20) + 17);
  struct Case {
    int64_t start, count, expected;
  };
  const Case cases[] = {
      {100, 0, int64_t(source.size())},          // 0: the whole source from position 0
      {5, (2 << 20) + 3, (2 << 20) + 3},         // from the current position
      {int64_t(source.size()) - 4, 10, 4},       // short source
  };
  for (const auto& c : cases) {
    auto in = MemoryStream::View(source.data(), source.size());
    ASSERT_TRUE(in->SetPosition(c.start));
    MemoryStream out;
    EXPECT_EQ(out.CopyFrom(*in, c.count), c.expected);
    // A count of 0 ignores the start position: the first case is set to 100 but still copies from
    // byte 0.
    int64_t from = c.count == 0 ? 0 : c.start;
    EXPECT_EQ(out.Bytes(), std::vector<uint8_t>(source.begin() + from, source.begin() + from + c.expected));
  }
}

TEST(Stream, WritesReachTheFaultInjector) {
  test::TempDir dir;
  auto f = FileStream::Open(dir / "f", FileStream::Mode::CreateExclusive);
  ASSERT_TRUE(f);
  const auto data = Pattern((2 << 20) + 5);
  auto in = MemoryStream::View(data.data(), data.size());
  faults::Disarm();
  EXPECT_EQ(f->Write(data.data(), 0), 0u);  // nothing to write is no write
  EXPECT_EQ(f->CopyFrom(*in, 0), int64_t(data.size()));
  EXPECT_EQ(faults::FileWritesSeen(), 3);  // 1 MiB blocks
  EXPECT_FALSE(f->Failed());
  faults::FailFileWriteAt(2);
  // Moving the position isn't counted as a write, so the fault hits the second block and one full
  // MiB gets through.
  ASSERT_TRUE(f->SetPosition(0));
  EXPECT_EQ(f->CopyFrom(*in, 0), int64_t(1 << 20));
  errno = 0;
  // From the failing write on, every later operation fails too, Sync and SetSize included, until
  // the fault is disarmed.
  EXPECT_FALSE(f->Sync());
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(f->SetSize(0));
  EXPECT_TRUE(f->Failed());
  faults::Disarm();
  EXPECT_TRUE(f->Sync());
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadWholeFile(dir / "f", back));
  // The file is unchanged: the one block that got through held the same bytes, and the failed
  // SetSize cut nothing.
  EXPECT_EQ(back, data);
}

// The other two injected faults: a single transient failure, and a disk that is full at an
// offset (a write across it writes what fits; a reservation behind it fails and changes nothing).
TEST(Stream, TransientFailureAndFullDisk) {
  test::TempDir dir;
  auto f = FileStream::Open(dir / "f", FileStream::Mode::CreateExclusive);
  ASSERT_TRUE(f);
  const auto data = Pattern(100);
  faults::FailOnlyFileWriteAt(2);
  EXPECT_EQ(f->Write(data.data(), 10), 10u);
  // The failed write leaves the position at 10, so the same ten bytes can be written again by the
  // next call.
  EXPECT_EQ(f->Write(data.data() + 10, 10), 0u);
  EXPECT_EQ(f->Write(data.data() + 10, 10), 10u);
  faults::Disarm();
  faults::FillDiskAt(50);
  EXPECT_FALSE(f->Reserve(60));
  EXPECT_EQ(f->Size(), 20);
  // Reserving up to the limit succeeds but leaves the size at 20; only writes make the file
  // longer.
  EXPECT_TRUE(f->Reserve(50));
  EXPECT_EQ(f->Size(), 20);
  errno = 0;
  // From position 20 only 30 bytes fit below the limit of 50, and errno tells why the count is
  // short.
  EXPECT_EQ(f->Write(data.data() + 20, 80), 30u);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(f->SetSize(51));
  faults::Disarm();
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadWholeFile(dir / "f", back));
  EXPECT_EQ(back, std::vector<uint8_t>(data.begin(), data.begin() + 50));
}

}  // namespace
}  // namespace vocamo
