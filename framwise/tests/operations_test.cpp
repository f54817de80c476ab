// Copies whose writes fail: the destination must stay exactly as it was.
#include "operations.h"

#include <gtest/gtest.h>

#include "test_frames.h"
#include "test_support.h"
#include "vocamo/faults.h"

namespace vocamo::framwise {
namespace {

using test::MpegBytes;
using vocamo::test::Utf16Path;
using vocamo::test::ReadFile;
using vocamo::test::TempDir;
using vocamo::test::WriteFile;

// Runs one whole-source copy (FrameCount -1) and hands back the result. Append is passed as -1 for
// true and 0 for false.
TFramwiseResult Copy(const std::filesystem::path& source, const std::filesystem::path& dest, bool append) {
  // Both strings must outlive CopyFrameRange, since params holds only raw pointers into them.
  const std::u16string from = Utf16Path(source), to = Utf16Path(dest);
  TFramwiseCopyParams params{};
  params.SourceFileName = from.c_str();
  params.DestFileName = to.c_str();
  params.FrameCount = -1;
  params.Append = append ? -1 : 0;
  TFramwiseResult result{};
  // This flag lives outside the helper, so it is cleared before each copy to keep earlier state
  // from stopping this one.
  AbortRequested = false;
  CopyFrameRange(result, params);
  return result;
}

TEST(CopyFrameRange, AFailedWriteLeavesTheDestinationAsItWas) {
  TempDir dir;
  MpegBytes source;
  source.Frames(3000);  // more than one block of writes
  source.Save(dir / "src.mp3");
  const std::vector<uint8_t> old = MpegBytes().Frames(3, test::kMpeg2Layer2).Bytes();
  for (bool append : {false, true}) {
    WriteFile(dir / "dest.mp3", old);
    vocamo::faults::Disarm();
    ASSERT_EQ(Copy(dir / "src.mp3", dir / "dest.mp3", append).Status, FramwiseStatusDone);
    // The copy without a fault tells how many writes there are; the loop below then fails write 1,
    // write 2 and so on up to that count, in both modes.
    const int64_t writes = vocamo::faults::FileWritesSeen();
    ASSERT_GE(writes, 2) << append;
    for (int64_t n = 1; n <= writes; ++n) {
      // Restores the known content, because the successful copy above has already changed the
      // destination.
      WriteFile(dir / "dest.mp3", old);
      vocamo::faults::FailFileWriteAt(n);
      const TFramwiseResult r = Copy(dir / "src.mp3", dir / "dest.mp3", append);
      vocamo::faults::Disarm();
      EXPECT_EQ(r.Status, FramwiseStatusDestinationNotWritable) << append << " write " << n;
      EXPECT_EQ(r.Errors, 1) << append << " write " << n;
      EXPECT_EQ(ReadFile(dir / "dest.mp3"), old) << append << " write " << n;
    }
    // Only src.mp3 and dest.mp3 may remain after all the failed copies.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 2u) << "a temporary file was left";
  }
}

}  // namespace
}  // namespace vocamo::framwise
