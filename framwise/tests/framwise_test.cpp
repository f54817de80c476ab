// The library as the program sees it: loaded with dlopen, bound with dlsym through the types of
// FramwiseDefs.h, fed with synthetic files from the frame writer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "vocamo/FramwiseDefs.h"
#include "test_frames.h"
#include "test_library.h"
#include "test_support.h"
#include "vocamo/pump.h"

namespace vocamo::framwise::test {
namespace {

using vocamo::test::ReadFile;
using vocamo::test::TempDir;
using vocamo::test::Utf16Path;
using vocamo::test::WriteFile;

// One progress call as the callback saw it. Percentages come from divisions, so they are compared
// within 1e-9 instead of exactly.
struct Call {
  double percent;
  int32_t phase;
  int32_t userData;
  bool operator==(const Call& o) const {
    return std::abs(percent - o.percent) < 1e-9 && phase == o.phase && userData == o.userData;
  }
};

std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << "(" << c.percent << ", " << c.phase << ", " << c.userData << ")";
}

// The callback and the pump routine are plain functions that cannot carry a pointer to the test,
// so what they record is kept here. SetUp resets it, or one test would see the calls and hooks of
// the one before.
std::vector<Call> calls;
std::function<void(const Call&)> onCall;
std::atomic<int> pumps{0};
std::function<void()> onPump;

void RecordProgress(double percent, int32_t phase, int32_t userData) {
  calls.push_back({percent, phase, userData});
  // Recorded first, so an abort from onCall still leaves the call in the list. The hook gets a
  // reference into calls and may not add to or clear the list while it uses it.
  if (onCall) onCall(calls.back());
}

void CountPump() {
  // Counted before onPump runs, so the hook sees the number of the pump call it is in; the abort
  // from another thread relies on that.
  ++pumps;
  if (onPump) onPump();
}

class FramwiseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.Loaded()) << ::dlerror();
    calls.clear();
    onCall = nullptr;
    onPump = nullptr;
    pumps = 0;
    Pump_SetRoutine(CountPump);
  }
  // The routine is taken out again because onPump may still refer to locals of a test that has
  // finished.
  void TearDown() override { Pump_SetRoutine(nullptr); }

  TFramwiseResult Count(const std::filesystem::path& path, int32_t userData = 0) {
    return CountFile(lib, path, RecordProgress, userData);
  }
  TFramwiseResult Copy(const std::filesystem::path& source, const std::filesystem::path& dest, int64_t start,
                       int64_t count, bool append = false) {
    return CopyFile(lib, source, dest, start, count, append, RecordProgress);
  }
  TFramwiseAnalizeResult Analize(const std::filesystem::path& path) { return AnalizeFile(lib, path, RecordProgress); }

  const Library& lib = Library::Get(FRAMWISE_LIBRARY_PATH);
  TempDir dir;
};

TEST_F(FramwiseTest, CountsAThousandFramesWithProgressEvery256Steps) {
  MpegBytes().Frames(1000).Save(dir / "a.mp3");
  const TFramwiseResult r = Count(dir / "a.mp3", 77);
  EXPECT_EQ(r.Status, FramwiseStatusDone);
  EXPECT_EQ(r.Frames, 1000);
  EXPECT_EQ(r.Errors, 0);
  // A call comes after 256, 512 and 768 of 1000 equal frames, that is 25.6, 51.2 and 76.8 percent,
  // and a last one at 100.
  EXPECT_EQ(calls, (std::vector<Call>{{25.6, 1, 77}, {51.2, 1, 77}, {76.8, 1, 77}, {100, 1, 77}}));
  // Once before the search, after each progress call, once at the end.
  EXPECT_EQ(pumps, 5);
}

TEST_F(FramwiseTest, PumpsAlsoWithoutACallback) {
  MpegBytes().Frames(600).Save(dir / "a.mp3");
  const std::u16string name = Utf16Path(dir / "a.mp3");
  TFramwiseParams params{};
  params.FileName = name.c_str();
  TFramwiseResult r{};
  lib.CountFrames(&r, params);
  EXPECT_EQ(r.Frames, 600);
  // One before the search, one each after frames 256 and 512, one at the end.
  EXPECT_EQ(pumps, 4);
  EXPECT_TRUE(calls.empty());
}

TEST_F(FramwiseTest, CountsEveryLegalFrameAndReportsGaps) {
  struct Case {
    const char* what;
    MpegBytes bytes;
    int32_t status;
    int64_t frames, errors;
  };
  std::mt19937 random(7);
  std::vector<uint8_t> junk(5000);
  for (auto& b : junk) b = uint8_t(random() & 0x7F);
  // A gap counts as one error however long it is, but only when a frame follows: trailing bytes, a
  // cut-off frame and an ID3v1 tag give none. In the first case the header with its invalid
  // bit-rate index and 413 zeros take 417 bytes, one frame's room, so 999 frames and one error
  // remain. Free format has bit-rate index 0, from which no length follows, so it counts as no
  // frame and the status is 4, nothing found.
  const Case cases[] = {
      {"bad header where a frame should be",
       MpegBytes().Frames(500).Raw(HeaderBytes(0xFFFBF000)).Zeros(413).Frames(499), 0, 999, 1},
      {"bad header as the last four bytes", MpegBytes().Frames(1000).Raw(HeaderBytes(0xFFFBF000)), 0, 1000, 0},
      {"cut-off last frame", MpegBytes().Frames(100).CutFrame(416), 0, 100, 0},
      {"trailing ID3v1 tag", MpegBytes().Frames(10).Id3v1(), 0, 10, 0},
      {"leading ID3v2 tag", MpegBytes().Id3v2(1000).Frames(10), 0, 10, 0},
      {"junk between frames", MpegBytes().Frames(10).Raw(junk).Frames(10).Raw(junk).Frames(5), 0, 25, 2},
      {"all versions and layers, with and without CRC",
       MpegBytes()
           .Frames(3, kMpeg1Layer1Crc)
           .Frames(3, kMpeg1Layer2)
           .Frames(3, kMpeg2Layer2)
           .Frames(3, kMpeg25Layer3Crc)
           .Frames(3),
       0, 15, 0},
      {"free format only", MpegBytes().Raw(HeaderBytes(0xFFFB0000)).Zeros(1000), 4, 0, 0},
      {"zeros", MpegBytes().Zeros(1 << 20), 4, 0, 0},
      {"empty", MpegBytes(), 4, 0, 0},
  };
  for (const Case& c : cases) {
    c.bytes.Save(dir / "c.mp3");
    const TFramwiseResult r = Count(dir / "c.mp3");
    EXPECT_EQ(r.Status, c.status) << c.what;
    EXPECT_EQ(r.Frames, c.frames) << c.what;
    EXPECT_EQ(r.Errors, c.errors) << c.what;
  }
}

TEST_F(FramwiseTest, BadNamesAndFilesGiveStatusCodes) {
  std::filesystem::create_directory(dir / "folder.mp3");
  const std::u16string missing = Utf16Path(dir / "missing.mp3");
  const std::u16string folder = Utf16Path(dir / "folder.mp3");
  const char16_t loneSurrogate[] = {u'/', 0xD800, u'x', 0};
  const char16_t empty[] = {0};
  // A name that is missing, a folder, unconvertible, empty or null gives the same status. A lone
  // surrogate is half a UTF-16 pair and has no UTF-8 form.
  for (const char16_t* name : {missing.c_str(), folder.c_str(), loneSurrogate, empty, static_cast<const char16_t*>(nullptr)}) {
    TFramwiseParams params{};
    params.FileName = name;
    TFramwiseResult r{};
    lib.CountFrames(&r, params);
    EXPECT_EQ(r.Status, FramwiseStatusSourceMissing);
    EXPECT_EQ(r.Frames, 0);
    TFramwiseAnalizeResult a{};
    lib.Analize(&a, params);
    EXPECT_EQ(a.Status, FramwiseStatusSourceMissing);
  }
  // Random bytes: whatever is found, every walk agrees and nothing crashes.
  std::mt19937 random(99);
  std::vector<uint8_t> noise(1 << 20);
  for (auto& b : noise) b = uint8_t(random());
  WriteFile(dir / "noise.mp3", noise);
  const TFramwiseResult r = Count(dir / "noise.mp3");
  EXPECT_TRUE(r.Status == FramwiseStatusDone || r.Status == FramwiseStatusNothingFound);
  TFramwiseAnalizeResult a = Analize(dir / "noise.mp3");
  EXPECT_EQ(a.Frames, r.Frames);
  lib.FreeAnalizeResult(&a);
}

TEST_F(FramwiseTest, CountCopyAndAnalysisAgreeOnDamagedFiles) {
  std::mt19937 random(3);
  std::vector<uint8_t> garbage(3000);
  // With the top bit set, about 1 byte in 128 is 0xFF and 1 in 4 passes the rest of the sync, so
  // 3000 bytes hold about 6 false syncs.
  for (auto& b : garbage) b = uint8_t(random() | 0x80);  // rich in false syncs
  // This header announces 417 bytes, but only 100 are written, so a walk that accepts it takes the
  // first 317 bytes of the next frame as part of it.
  std::vector<uint8_t> falseSync = HeaderBytes(0xFFFB9000);
  falseSync.resize(100, 0x22);  // a "frame" that swallows the start of the next real one
  MpegBytes bytes;
  bytes.Raw(garbage).Frames(20).Raw(falseSync).Frames(10, kMpeg1Layer2).Raw(garbage).Frames(7, kMpeg2Layer2).CutFrame(300);
  bytes.Save(dir / "d.mp3");
  const std::vector<uint8_t> file = bytes.Bytes();

  const TFramwiseResult count = Count(dir / "d.mp3");
  ASSERT_EQ(count.Status, FramwiseStatusDone);
  TFramwiseAnalizeResult analysis = Analize(dir / "d.mp3");
  ASSERT_EQ(analysis.Status, FramwiseStatusDone);
  ASSERT_EQ(analysis.Frames, count.Frames);
  // 37 whole frames are written; false frames can hide a few and add others, so only a lower bound
  // is fixed.
  ASSERT_GE(count.Frames, 35);
  for (int64_t k = 0; k < count.Frames; ++k) {
    const TFramwiseFrameInfo& info = analysis.FrameInfos[k];
    // A single-frame copy for each k makes the copy's search number the frames by itself; its
    // bytes must be those at the analysed position.
    const TFramwiseResult one = Copy(dir / "d.mp3", dir / "one.mp3", k, 1);
    ASSERT_EQ(one.Status, FramwiseStatusDone) << k;
    ASSERT_EQ(one.Frames, 1) << k;
    const std::vector<uint8_t> expected(file.begin() + info.Position, file.begin() + info.Position + info.FrameLength);
    ASSERT_EQ(ReadFile(dir / "one.mp3"), expected) << "frame " << k;
  }
  EXPECT_EQ(lib.FreeAnalizeResult(&analysis), -1);
}

// A copy to the end takes its frames from its own count, while a copy of the same range with
// an explicit count searches the file. Both give the same result and the same bytes, also where
// the count's record reaches its bound (a file with more gaps than it keeps) and the copy searches on.
TEST_F(FramwiseTest, CopyToTheEndAgreesWithTheSearchingCopy) {
  std::mt19937 random(5);
  std::vector<uint8_t> garbage(3000);
  for (auto& b : garbage) b = uint8_t(random() | 0x80);
  std::vector<uint8_t> falseSync = HeaderBytes(0xFFFB9000);
  falseSync.resize(100, 0x22);
  MpegBytes gappy;
  // Each frame is followed by one zero, which makes 70000 gaps. The starts 65535, 65536 and 65537
  // used below lie around 2^16 gaps into the file.
  for (int i = 0; i < 70000; ++i) gappy.Frames(1, kMpeg25Layer3Crc).Zeros(1);
  struct File {
    const char* what;
    MpegBytes bytes;
    std::vector<int64_t> starts;
  };
  const File files[] = {
      {"damaged",
       MpegBytes().Raw(garbage).Frames(20).Raw(falseSync).Frames(10, kMpeg1Layer2).Raw(garbage).Frames(7, kMpeg2Layer2).CutFrame(300),
       {0, 1, 19, 20, 21, 30, 36}},
      {"tagged, every layer",
       MpegBytes().Id3v2(500).Frames(3, kMpeg1Layer1Crc).Frames(3, kMpeg1Layer2).Frames(3, kMpeg2Layer2).Frames(3, kMpeg25Layer3Crc).Frames(100).Id3v1(),
       {0, 5, 63, 64, 65, 111}},
      {"bad header", MpegBytes().Frames(500).Raw(HeaderBytes(0xFFFBF000)).Zeros(413).Frames(499), {0, 300, 499, 500, 998}},
      {"more gaps than the record keeps", gappy, {65535, 65536, 65537, 69999}},
  };
  // A copy to the end reports its own count first, which a copy with an explicit count does not,
  // so those calls are taken out before the two lists are compared.
  auto copyPhases = [] {
    std::vector<Call> kept;
    for (const Call& c : calls)
      if (c.phase != FramwisePhaseCounting) kept.push_back(c);
    return kept;
  };
  for (const File& f : files) {
    f.bytes.Save(dir / "src.mp3");
    const TFramwiseResult count = Count(dir / "src.mp3");
    ASSERT_EQ(count.Status, FramwiseStatusDone) << f.what;
    TFramwiseAnalizeResult analysis = Analize(dir / "src.mp3");
    ASSERT_EQ(analysis.Frames, count.Frames) << f.what;
    const std::vector<uint8_t>& file = f.bytes.Bytes();
    for (int64_t start : f.starts) {
      ASSERT_LT(start, count.Frames) << f.what;
      calls.clear();
      const TFramwiseResult toEnd = Copy(dir / "src.mp3", dir / "to-end.mp3", start, -1);
      const std::vector<Call> toEndCalls = copyPhases();
      calls.clear();
      const TFramwiseResult searched = Copy(dir / "src.mp3", dir / "searched.mp3", start, count.Frames - start);
      EXPECT_EQ(toEnd.Status, FramwiseStatusDone) << f.what << " from " << start;
      EXPECT_EQ(toEnd.Status, searched.Status) << f.what << " from " << start;
      EXPECT_EQ(toEnd.Frames, count.Frames - start) << f.what << " from " << start;
      EXPECT_EQ(toEnd.Frames, searched.Frames) << f.what << " from " << start;
      EXPECT_EQ(toEnd.Errors, searched.Errors) << f.what << " from " << start;
      EXPECT_EQ(toEndCalls, calls) << f.what << " from " << start;
      EXPECT_EQ(ReadFile(dir / "to-end.mp3"), ReadFile(dir / "searched.mp3")) << f.what << " from " << start;
      std::vector<uint8_t> expected;
      for (int64_t k = start; k < count.Frames; ++k) {
        const TFramwiseFrameInfo& info = analysis.FrameInfos[k];
        expected.insert(expected.end(), file.begin() + info.Position, file.begin() + info.Position + info.FrameLength);
      }
      EXPECT_EQ(ReadFile(dir / "to-end.mp3"), expected) << f.what << " from " << start;
    }
    lib.FreeAnalizeResult(&analysis);
  }
}

TEST_F(FramwiseTest, CopiesRangesAsTheTableSays) {
  MpegBytes source;
  source.Frames(1000);
  source.Save(dir / "src.mp3");
  MpegBytes().Save(dir / "empty.mp3");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  struct Case {
    const char* what;
    const char* source;
    int64_t start, count;
    bool append, destExists;
    int32_t status;
    int64_t frames, errors;
    std::vector<uint8_t> expected;  // the destination afterwards; empty: must not exist
  };
  auto frames = [&](size_t first, size_t n) { return source.FrameBytes(first, n); };
  auto withOld = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> all = old;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  // Start 1000 of 1000 frames to the end is done with 0 frames, while 1001 finds nothing and keeps
  // the old file. An explicit count is answered with fewer frames and one error: 995 plus 10 gives
  // 5 frames. In the last case start plus count would pass INT64_MAX, so the end has to saturate.
  // Sources that are missing or hold no frame leave an existing destination alone.
  const Case cases[] = {
      {"negative start", "src.mp3", -5, 10, false, false, 0, 10, 0, frames(0, 10)},
      {"to the end from the middle", "src.mp3", 600, -1, false, false, 0, 400, 0, frames(600, 400)},
      {"to the end from 0", "src.mp3", 0, -1, false, true, 0, 1000, 0, frames(0, 1000)},
      {"start at the count", "src.mp3", 1000, -1, false, false, 0, 0, 0, {}},
      {"start beyond the count", "src.mp3", 1001, -1, false, true, 4, 0, 0, old},
      {"start beyond the end, explicit count", "src.mp3", 2000, 5, false, false, 0, 0, 1, {}},
      {"append, destination missing", "src.mp3", 0, 5, true, false, 0, 5, 0, frames(0, 5)},
      {"append to an existing file", "src.mp3", 10, 5, true, true, 0, 5, 0, withOld(frames(10, 5))},
      {"replace an existing file", "src.mp3", 10, 5, false, true, 0, 5, 0, frames(10, 5)},
      {"source without frames", "empty.mp3", 0, 5, false, true, 4, 0, 0, old},
      {"source without frames, appending", "empty.mp3", 0, 5, true, true, 4, 0, 0, old},
      {"count of a source without frames", "empty.mp3", 0, -1, false, true, 4, 0, 0, old},
      {"missing source", "missing.mp3", 0, 5, false, true, 2, 0, 0, old},
      {"missing source, to the end", "missing.mp3", 0, -1, false, true, 2, 0, 0, old},
      {"range past the end", "src.mp3", 995, 10, false, false, 0, 5, 1, frames(995, 5)},
      {"huge count saturates", "src.mp3", 990, INT64_MAX, false, false, 0, 10, 1, frames(990, 10)},
  };
  for (const Case& c : cases) {
    const std::filesystem::path dest = dir / "dest.mp3";
    std::filesystem::remove(dest);
    if (c.destExists) WriteFile(dest, old);
    const TFramwiseResult r = Copy(dir / c.source, dest, c.start, c.count, c.append);
    EXPECT_EQ(r.Status, c.status) << c.what;
    EXPECT_EQ(r.Frames, c.frames) << c.what;
    EXPECT_EQ(r.Errors, c.errors) << c.what;
    if (c.status == FramwiseStatusDone && c.frames == 0 && !c.destExists) {
      EXPECT_TRUE(ReadFile(dest).empty()) << c.what;
    } else {
      EXPECT_EQ(ReadFile(dest), c.expected) << c.what;
    }
  }
  // No temporary file is left beside the destination.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find("~fw"), std::string::npos) << entry.path();
}

TEST_F(FramwiseTest, ZeroFramesTouchesNothing) {
  MpegBytes().Frames(10).Save(dir / "src.mp3");
  TFramwiseResult r;
  // A pattern other than zero shows which bytes CopyFrames writes: the three fields must come out
  // 0 even with no frame asked for.
  std::memset(&r, 0x55, sizeof r);
  const std::u16string from = Utf16Path(dir / "src.mp3"), to = Utf16Path(dir / "dest.mp3");
  TFramwiseCopyParams params{};
  params.SourceFileName = from.c_str();
  params.DestFileName = to.c_str();
  params.StartFrame = 3;
  params.FrameCount = 0;
  params.Callback = RecordProgress;
  lib.CopyFrames(&r, params);
  EXPECT_EQ(r.Frames, 0);
  EXPECT_EQ(r.Errors, 0);
  EXPECT_EQ(r.Status, 0);
  const auto* raw = reinterpret_cast<const uint8_t*>(&r);
  EXPECT_EQ(raw[20], 0x55);  // the padding is never written
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "dest.mp3"));
}

TEST_F(FramwiseTest, NeverCopiesAFileIntoItself) {
  MpegBytes().Frames(50).Save(dir / "src.mp3");
  const std::vector<uint8_t> before = ReadFile(dir / "src.mp3");
  std::filesystem::create_hard_link(dir / "src.mp3", dir / "hard.mp3");
  std::filesystem::create_symlink(dir / "src.mp3", dir / "soft.mp3");
  // Hard and symbolic links reach the same file under another name, so comparing paths would not
  // be enough. Writing would destroy the frames still to be read, so the copy is refused for both
  // append settings and both kinds of count, 12 combinations in all.
  for (const char* dest : {"src.mp3", "hard.mp3", "soft.mp3"}) {
    for (bool append : {false, true}) {
      for (int64_t count : {int64_t{5}, int64_t{-1}}) {
        const TFramwiseResult r = Copy(dir / "src.mp3", dir / dest, 0, count, append);
        EXPECT_EQ(r.Status, FramwiseStatusDestinationNotWritable) << dest << " " << append;
        EXPECT_EQ(ReadFile(dir / "src.mp3"), before) << dest << " " << append;
      }
    }
  }
}

TEST_F(FramwiseTest, RefusesDestinationsThatCannotBeWritten) {
  MpegBytes().Frames(50).Save(dir / "src.mp3");
  std::filesystem::create_directory(dir / "folder.mp3");
  const char16_t loneSurrogate[] = {u'/', 0xDC00, 0};
  for (bool append : {false, true}) {
    // A missing parent, an existing directory and a path that ends in a slash, none of which can
    // be written as a file.
    for (const std::filesystem::path& dest : {dir / "no" / "such" / "folder.mp3", dir / "folder.mp3", dir.Path() / ""}) {
      const TFramwiseResult r = Copy(dir / "src.mp3", dest, 0, 5, append);
      EXPECT_EQ(r.Status, FramwiseStatusDestinationNotWritable) << dest << " " << append;
      EXPECT_EQ(r.Frames, 0);
    }
    const std::u16string from = Utf16Path(dir / "src.mp3");
    TFramwiseCopyParams params{};
    params.SourceFileName = from.c_str();
    params.DestFileName = loneSurrogate;
    // StartFrame stays 0 and the source is good, so only the destination name can cause the
    // status: first a lone low surrogate, then null.
    params.FrameCount = 5;
    params.Append = append ? -1 : 0;
    TFramwiseResult r{};
    lib.CopyFrames(&r, params);
    EXPECT_EQ(r.Status, FramwiseStatusDestinationNotWritable);
    params.DestFileName = nullptr;
    lib.CopyFrames(&r, params);
    EXPECT_EQ(r.Status, FramwiseStatusDestinationNotWritable);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.mp3"));
}

TEST_F(FramwiseTest, ReplacingKeepsTheModeAndCopiesBehindATag) {
  MpegBytes tagged;
  tagged.Id3v2(2000).Frames(30, kMpeg2Layer2);
  tagged.Save(dir / "tagged.mp3");
  WriteFile(dir / "dest.mp3", {1, 2, 3});
  ::chmod((dir / "dest.mp3").c_str(), 0640);
  // The mode 0640 set above must survive the replacing, and the search must start behind the tag,
  // so the result has the 30 frames and none of the tag's bytes.
  const TFramwiseResult r = Copy(dir / "tagged.mp3", dir / "dest.mp3", 0, -1);
  EXPECT_EQ(r.Status, FramwiseStatusDone);
  EXPECT_EQ(r.Frames, 30);
  EXPECT_EQ(ReadFile(dir / "dest.mp3"), tagged.FrameBytes(0, 30));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "dest.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A name outside ASCII works both ways.
  const TFramwiseResult named = Copy(dir / "tagged.mp3", dir / "Zïel 音.mp3", 5, 5);
  EXPECT_EQ(named.Status, FramwiseStatusDone);
  EXPECT_EQ(ReadFile(dir / "Zïel 音.mp3"), tagged.FrameBytes(5, 5));
  EXPECT_EQ(Count(dir / "Zïel 音.mp3").Frames, 5);
}

TEST_F(FramwiseTest, CopyProgressSeeksThenCopiesAndEndsAt100) {
  MpegBytes().Frames(1000).Save(dir / "src.mp3");
  const TFramwiseResult r = Copy(dir / "src.mp3", dir / "dest.mp3", 100, 200);
  EXPECT_EQ(r.Status, FramwiseStatusDone);
  EXPECT_EQ(r.Frames, 200);
  std::vector<Call> expected;
  // 100 frames are passed over and 200 copied, 300 steps in all, with a call every 64: steps 0 and
  // 64 report phase 2, steps 128, 192 and 256 phase 3. Step 128 stands at 42.67 percent.
  for (int i = 0; i < 300; i += 64) expected.push_back({i / 300.0 * 100, i >= 100 ? 3 : 2, 0});
  expected.push_back({100, 3, 0});
  EXPECT_EQ(calls, expected);
  // One pump call before the search and one with each of the 6 progress calls, 7 in all.
  EXPECT_EQ(pumps, static_cast<int>(expected.size()) + 1);
}

TEST_F(FramwiseTest, AbortFromTheCopyCallbackKeepsWhatWasCopied) {
  MpegBytes source;
  source.Frames(1000);
  source.Save(dir / "src.mp3");
  onCall = [&](const Call& c) {
    // Steps run from frame 0 with a call every 64. Step 128 is the first in phase 3; the frame of
    // that step is still copied before the abort takes effect.
    if (c.phase == 3) lib.Abort();
  };
  const TFramwiseResult r = Copy(dir / "src.mp3", dir / "dest.mp3", 100, -1);
  EXPECT_EQ(r.Status, FramwiseStatusAborted);
  EXPECT_EQ(r.Frames, 29);  // steps 100 to 128
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), (Call{100, 3, 0}));
  EXPECT_EQ(ReadFile(dir / "dest.mp3"), source.FrameBytes(100, 29));
}

TEST_F(FramwiseTest, AbortFromTheCountCallbackStopsAtOnce) {
  MpegBytes().Frames(1000).Save(dir / "a.mp3");
  onCall = [&](const Call&) { lib.Abort(); };
  const TFramwiseResult r = Count(dir / "a.mp3");
  EXPECT_EQ(r.Status, FramwiseStatusAborted);
  // The abort comes with the first progress call, after 256 frames, and the result keeps that
  // number. The closing call at 100 percent is made all the same.
  EXPECT_EQ(r.Frames, 256);
  EXPECT_EQ(calls, (std::vector<Call>{{25.6, 1, 0}, {100, 1, 0}}));
  // The copy's own count hands over what it counted; the copy then stops after its first step.
  calls.clear();
  const TFramwiseResult copy = Copy(dir / "a.mp3", dir / "dest.mp3", 0, -1);
  EXPECT_EQ(copy.Status, FramwiseStatusAborted);
  EXPECT_EQ(copy.Frames, 1);
}

// A copy to the end writes its range while its count passes it. An abort late in the count
// leaves only what the copy itself gets to: frame 0, or nothing from a later start.
TEST_F(FramwiseTest, AbortLateInTheCountKeepsOnlyWhatTheCopyReached) {
  const MpegBytes source = MpegBytes().Frames(3000);  // a megabyte: the count reads it in pieces
  source.Save(dir / "a.mp3");
  onCall = [&](const Call& c) {
    // Of 3000 frames, frame 2560 gives the first report above 80 percent, at 85.3. By then the
    // count is 1067520 bytes in, beyond four buffers of 262144 bytes, so it has long passed frames
    // that the result may not contain.
    if (c.phase == FramwisePhaseCounting && c.percent > 80) lib.Abort();
  };
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  for (bool append : {false, true}) {
    for (int64_t start : {0, 100}) {
      WriteFile(dir / "dest.mp3", old);
      const TFramwiseResult r = Copy(dir / "a.mp3", dir / "dest.mp3", start, -1, append);
      EXPECT_EQ(r.Status, FramwiseStatusAborted) << append << " from " << start;
      // The aborted copy still does its first step, frame 0. From start 100 that step only passes
      // over a frame, so nothing is copied, and without append the destination ends up empty.
      EXPECT_EQ(r.Frames, start == 0 ? 1 : 0) << append << " from " << start;
      std::vector<uint8_t> expected = append ? old : std::vector<uint8_t>{};
      if (start == 0) {
        const std::vector<uint8_t> first = source.FrameBytes(0, 1);
        expected.insert(expected.end(), first.begin(), first.end());
      }
      EXPECT_EQ(ReadFile(dir / "dest.mp3"), expected) << append << " from " << start;
    }
  }
}

TEST_F(FramwiseTest, AbortWhileNothingRunsIsIgnored) {
  MpegBytes().Frames(300).Save(dir / "a.mp3");
  // Abort gives -1 although nothing runs, but the request is not kept, so the count that follows
  // reaches its end.
  EXPECT_EQ(lib.Abort(), -1);
  const TFramwiseResult r = Count(dir / "a.mp3");
  EXPECT_EQ(r.Status, FramwiseStatusDone);
  EXPECT_EQ(r.Frames, 300);
}

TEST_F(FramwiseTest, AbortFromAnotherThreadEndsALongSearch) {
  MpegBytes bytes;
  // 50 MiB of zeros keep one single search busy, which calls its hook about once per MiB scanned
  // and so gives the abort its chance.
  bytes.Frames(1).Zeros(50 << 20).Frames(1);
  bytes.Save(dir / "gap.mp3");
  for (bool copy : {false, true}) {
    // Pumps are counted anew for each run: a count pumps once before it searches, a copy once more
    // after its progress call for step 0, so the first pump call from the gap is number 2 or 3.
    pumps = 0;
    // The first pump call inside the search through the gap; another thread aborts meanwhile.
    const int trigger = copy ? 3 : 2;
    onPump = [&] {
      // The join makes sure the abort is in before the pump call returns, so the test does not
      // depend on how the threads are scheduled.
      if (pumps == trigger) std::thread([&] { lib.Abort(); }).join();
    };
    const TFramwiseResult r = copy ? Copy(dir / "gap.mp3", dir / "dest.mp3", 0, 2) : Count(dir / "gap.mp3");
    EXPECT_EQ(r.Status, FramwiseStatusAborted) << copy;
    EXPECT_EQ(r.Frames, 1) << copy;
    EXPECT_LE(pumps, 4) << copy;  // a search through the whole gap would pump 50 times
  }
}

TEST_F(FramwiseTest, AnalysisDecodesEveryFrameTheCountFinds) {
  MpegBytes bytes;
  bytes.Id3v2(100).Frames(70, kMpeg1Layer1Crc).Frames(60, kMpeg25Layer3Crc);
  bytes.Save(dir / "a.mp3");
  TFramwiseAnalizeResult a = Analize(dir / "a.mp3");
  ASSERT_EQ(a.Status, FramwiseStatusDone);
  ASSERT_EQ(a.Frames, 130);
  for (int64_t i = 0; i < a.Frames; ++i) {
    EXPECT_EQ(a.FrameInfos[i].Position, bytes.Positions()[i]);
    EXPECT_EQ(a.FrameInfos[i].FrameLength, bytes.Lengths()[i]);
    EXPECT_EQ(a.FrameInfos[i].Layer, i < 70 ? 1 : 3);
    EXPECT_EQ(a.FrameInfos[i].Version, i < 70 ? 1 : 3);
    EXPECT_EQ(a.FrameInfos[i].Protected, -1);
  }
  // The count's calls, then one every 64 frames of the walk; no final call of its own.
  const double size = static_cast<double>(bytes.Bytes().size());
  // 312 and 72 are the lengths of the two kinds of frame: progress is the end of the 64th and
  // 128th frame as a share of the file, tag included. The count passes 130 frames, fewer than 256,
  // and so gives only its call at 100.
  const std::vector<Call> expected = {{100, 1, 0},
                                      {(bytes.Positions()[63] + 312) / size * 100, 2, 0},
                                      {(bytes.Positions()[127] + 72) / size * 100, 2, 0}};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(lib.FreeAnalizeResult(&a), -1);
  EXPECT_EQ(a.FrameInfos, nullptr);
  // Freeing sets the pointer to null, so a second call finds nothing to free and gives 0, as it
  // does for a null record.
  EXPECT_EQ(lib.FreeAnalizeResult(&a), 0);
  EXPECT_EQ(lib.FreeAnalizeResult(nullptr), 0);
}

TEST_F(FramwiseTest, FailedAnalysisLeavesTheRecordAlone) {
  MpegBytes().Zeros(5000).Save(dir / "zeros.mp3");
  TFramwiseFrameInfo sentinel{};
  for (const char* name : {"zeros.mp3", "missing.mp3"}) {
    const std::u16string file = Utf16Path(dir / name);
    TFramwiseParams params{};
    params.FileName = file.c_str();
    TFramwiseAnalizeResult a{};
    a.Frames = 42;
    a.FrameInfos = &sentinel;
    // Only Status may change. Frames and FrameInfos keep what the caller put there, so after a
    // failure they say nothing about the file, and this record may not be freed: it points at
    // sentinel, which the library did not allocate.
    lib.Analize(&a, params);
    EXPECT_EQ(a.Status, std::string(name) == "zeros.mp3" ? FramwiseStatusNothingFound : FramwiseStatusSourceMissing);
    EXPECT_EQ(a.Frames, 42);
    EXPECT_EQ(a.FrameInfos, &sentinel);
  }
}

TEST_F(FramwiseTest, AbortStopsTheAnalysisWithTheEntriesFilled) {
  MpegBytes().Frames(500).Save(dir / "a.mp3");
  onCall = [&](const Call& c) {
    // The count before the walk reports phase 1 and is left to finish. The walk's first report
    // comes after 64 frames, so entries 0 to 63 are filled and the last one lies at 63 * 417 =
    // 26271.
    if (c.phase == 2) lib.Abort();
  };
  TFramwiseAnalizeResult a = Analize(dir / "a.mp3");
  EXPECT_EQ(a.Status, FramwiseStatusAborted);
  EXPECT_EQ(a.Frames, 64);
  ASSERT_NE(a.FrameInfos, nullptr);
  EXPECT_EQ(a.FrameInfos[63].Position, 63 * 417);
  lib.FreeAnalizeResult(&a);
}

TEST_F(FramwiseTest, ExportsTheFiveFunctionsOnly) {
  VOCAMO_REQUIRE_TOOLS("nm");
  // -D lists the dynamic symbol table, what a program can bind with dlsym; --defined-only leaves
  // out the functions the library itself imports.
  const vocamo::test::RunResult nm = vocamo::test::Run({"nm", "-D", "--defined-only", FRAMWISE_LIBRARY_PATH});
  ASSERT_EQ(nm.exitCode, 0) << nm.errors;
  std::set<std::string> functions;
  std::istringstream lines(nm.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    // T is code, W a weak symbol, D and B are data, so an exported variable or a stray template
    // instance makes the set differ as well.
    if (type == "T" || type == "W" || type == "D" || type == "B") functions.insert(name);
  }
  EXPECT_EQ(functions, (std::set<std::string>{"Framwise_Abort", "Framwise_Analize", "Framwise_CopyFrames",
                                              "Framwise_CountFrames", "Framwise_FreeAnalizeResult"}));
}

}  // namespace
}  // namespace vocamo::framwise::test
