// The MPEG frame edits and the manager's edit dispatch against the real libFramwise.so, on MP3
// files made by Debian's lame: results compared frame for frame with the source and decoded by
// mpg123 to the expected number of samples.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LibraryBindings.h"
#include "MPEGFrameEdits.h"
#include "ManagerEditing.h"
#include "WAVRangeCopier.h"
#include "test_support.h"
#include "wav_image.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::ReadFile;
using test::WriteFile;

// Byte range of one frame in the file. Expected results are sliced from the source by these
// ranges, so a match means the edit moved whole frames without re-encoding them.
struct Frame {
  int64_t position;
  int32_t length;
};

// The frames the library finds, through its own analysis export.
std::vector<Frame> FramesOf(const fs::path& file) {
  // Held in a local because params keeps only a pointer to the characters, which must stay valid
  // during the call.
  std::u16string name = test::Utf16Path(file);
  TFramwiseParams params{};
  params.FileName = name.c_str();
  TFramwiseAnalizeResult result{};
  Framwise_Analize(&result, params);
  std::vector<Frame> frames;
  // A nonzero status yields an empty list, which SetUp then rejects by its frame count.
  if (result.Status == 0)
    for (int64_t i = 0; i < result.Frames; ++i) frames.push_back({result.FrameInfos[i].Position, result.FrameInfos[i].FrameLength});
  // Runs on both paths, and only after the frame infos have been copied out of the library's
  // result.
  Framwise_FreeAnalizeResult(&result);
  return frames;
}

// One encoded test file. samplesPerFrame follows from the rate: Layer III holds 1152 samples per
// frame in MPEG-1 (44100 Hz here) and 576 in MPEG-2 and 2.5 (22050 and 8000 Hz).
struct Source {
  const char* name;
  int rate;
  std::vector<std::string> lameOptions;
  int samplesPerFrame;
};

// lame's -t leaves out the Xing/Info frame, so vbr_xing is the one source that starts with it.
// cbr_id3v2 puts a tag before the first frame, and the expected results hold frame bytes only,
// without that tag.
const Source kSources[] = {
    {"cbr", 44100, {"-b", "128", "--cbr", "-t"}, 1152},
    {"vbr_xing", 44100, {"-V", "4"}, 1152},
    {"mpeg2", 22050, {"-b", "64", "-t"}, 576},
    {"mpeg25", 8000, {"-b", "16", "-t"}, 576},
    {"cbr_id3v2", 44100, {"-b", "96", "-t", "--add-id3v2", "--tt", "Dictation"}, 1152},
};

class MpegEdits : public ::testing::TestWithParam<Source> {
 protected:
  // Loads the library once for the suite. SetUp already depends on it, since FramesOf calls one of
  // its exports.
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadFramwiseDLL({REAL_LIBRARY_FOLDER_FRAMWISE}));
  }
  static void TearDownTestSuite() { UnloadFramwiseDLL(); }

  void SetUp() override {
    VOCAMO_REQUIRE_TOOLS("sox", "lame", "mpg123");
    const Source& s = GetParam();
    auto synth = test::Run({"sox", "-n", "-r", std::to_string(s.rate), "-c", "1", "-b", "16", (dir_ / "in.wav").string(),
                            "synth", "6", "sine", "300-900"});
    ASSERT_EQ(synth.exitCode, 0) << synth.errors;
    std::vector<std::string> lame = {"lame", "--quiet"};
    lame.insert(lame.end(), s.lameOptions.begin(), s.lameOptions.end());
    lame.push_back((dir_ / "in.wav").string());
    lame.push_back(Src().string());
    auto encoded = test::Run(lame);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.errors;
    src_ = ReadFile(Src());
    frames_ = FramesOf(Src());
    // The tests use fixed ranges such as frames 5 to 34, so a source must be long enough. The
    // shortest is the 8000 Hz one: 6 s * 8000 / 576 gives about 83 frames.
    ASSERT_GT(frames_.size(), 60u);
    // The full-disk test compares the whole folder listing, where a leftover in.wav would count as
    // a stray file.
    fs::remove(dir_ / "in.wav");
  }

  fs::path Src() const { return dir_ / "src.mp3"; }
  int64_t N() const { return int64_t(frames_.size()); }
  // Source bytes of count frames from index first. A count of 0 gives an empty result even at
  // first == N(), but the range itself is not checked, so first + count must not exceed N().
  Bytes Frames(int64_t first, int64_t count) const {
    Bytes out;
    for (int64_t i = first; i < first + count; ++i)
      out.insert(out.end(), src_.begin() + frames_[i].position, src_.begin() + frames_[i].position + frames_[i].length);
    return out;
  }
  Bytes Cat(std::initializer_list<Bytes> parts) const {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  // mpg123 decodes every frame but a leading Xing/Info frame, which it takes for a header.
  void ExpectDecodedFrames(const fs::path& file, int64_t frames) const {
    const Bytes bytes = ReadFile(file);
    // Capped at the file size, so a short or empty result does not read past its end.
    const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 200));
    const bool infoFirst = head.find("Xing") != std::string::npos || head.find("Info") != std::string::npos;
    // Without --no-gapless mpg123 may trim encoder delay and padding, and the sample count would
    // no longer be a multiple of the frame size.
    auto decoded = test::Run({"mpg123", "-q", "--no-gapless", "-s", file.string()});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.errors;
    // The output is 16-bit mono, hence two bytes per sample. For 100 frames of 1152 samples behind
    // no Info frame, 230400 bytes are expected.
    EXPECT_EQ(int64_t(decoded.output.size()) / 2, (frames - (infoFirst ? 1 : 0)) * GetParam().samplesPerFrame) << file;
  }

  test::TempDir dir_;
  Bytes src_;
  std::vector<Frame> frames_;
};

TEST_P(MpegEdits, CutCopyPasteAreFrameExact) {
  const int64_t n = N();
  const fs::path clip = dir_ / "clip.mp3", dest = dir_ / "dest.mp3";

  // The edit functions take the count before the start, while Frames takes the start first. With n
  // = 120 this copies 30 frames beginning at frame 40.
  ASSERT_TRUE(CopyMPEGFrames(Src(), clip, n / 4, n / 3));
  EXPECT_EQ(ReadFile(clip), Frames(n / 3, n / 4));
  ExpectDecodedFrames(clip, n / 4);

  struct Cut {
    int64_t start, count;
  };
  // A cut in the middle, at the very start, up to the last frame, and an empty one that must
  // reproduce all frames.
  for (Cut c : {Cut{10, 20}, Cut{0, 5}, Cut{n - 7, 7}, Cut{n / 2, 0}}) {
    SCOPED_TRACE("cut " + std::to_string(c.start) + "+" + std::to_string(c.count));
    WriteFile(dest, {'s', 't', 'a', 'l', 'e'});  // a result replaces what the destination held
    ASSERT_TRUE(CutMPEGFrames(Src(), dest, clip, c.count, c.start));
    EXPECT_EQ(ReadFile(dest), Cat({Frames(0, c.start), Frames(c.start + c.count, n - c.start - c.count)}));
    ExpectDecodedFrames(dest, n - c.count);
    // For an empty cut the clipboard's content is left unchecked.
    if (c.count > 0) {
      EXPECT_EQ(ReadFile(clip), Frames(c.start, c.count));
    }
  }

  // The whole file cut out (the selection after opening) leaves an empty result.
  fs::remove(dest);
  // The destination was removed first, so either outcome accepted below comes from this call and
  // not from an earlier cut.
  ASSERT_TRUE(CutMPEGFrames(Src(), dest, clip, n, 0));
  EXPECT_TRUE(!fs::exists(dest) || fs::file_size(dest) == 0);
  EXPECT_EQ(ReadFile(clip), Frames(0, n));

  // The clipboard now holds frames 10..29 of a fresh cut; paste it at four places.
  ASSERT_TRUE(CutMPEGFrames(Src(), dest, clip, 20, 10));
  const Bytes clipFrames = Frames(10, 20);
  // count is the number of frames the clipboard replaces from start on; 0 makes it a pure
  // insertion.
  struct Paste {
    int64_t start, count;
  };
  for (Paste p : {Paste{n / 2, 0}, Paste{0, 3}, Paste{n - 4, 4}, Paste{0, 0}}) {
    SCOPED_TRACE("paste " + std::to_string(p.start) + "+" + std::to_string(p.count));
    WriteFile(dest, {'s', 't', 'a', 'l', 'e'});
    ASSERT_TRUE(PasteMPEGFrames(Src(), dest, clip, p.count, p.start));
    EXPECT_EQ(ReadFile(dest), Cat({Frames(0, p.start), clipFrames, Frames(p.start + p.count, n - p.start - p.count)}));
    // The clipboard adds 20 frames and the replaced ones go: with n = 120, Paste{0, 3} gives 137.
    ExpectDecodedFrames(dest, n - p.count + 20);
  }
  EXPECT_EQ(ReadFile(Src()), src_);
}

// The dispatch scales the display's selection to frames.
TEST_P(MpegEdits, DispatchScalesTheSelectionToFrames) {
  const int64_t n = N();
  const fs::path clip = dir_ / "clip.mp3", dest = dir_ / "dest.mp3";
  // The arguments after the frame count are the display length, the selection's end and its start,
  // so this selects the middle half.
  ASSERT_TRUE(CopyAudio(mftMPEG, Src(), clip, n, 1000, 750, 250));
  // The count is scaled from the selection's width, not taken as the difference of two scaled
  // ends. With n = 231 the start is 57 and the count 115, whereas the end 750 would scale to 173
  // and give 116.
  const int64_t f = int64_t(std::trunc(250.0 / 1000 * double(n))), k = int64_t(std::trunc(double(n) * (500.0 / 1000)));
  EXPECT_EQ(ReadFile(clip), Frames(f, k));
  ASSERT_TRUE(CutAudio(mftMPEG, Src(), dest, n, 1000, 750, 250, clip));
  EXPECT_EQ(ReadFile(dest), Cat({Frames(0, f), Frames(f + k, n - f - k)}));
  // Start equal to end is an insertion. The clipboard still holds the frames just cut, so they
  // appear twice in a row in the result.
  ASSERT_TRUE(PasteAudio(mftMPEG, Src(), dest, n, 1000, 250, 250, clip));
  EXPECT_EQ(ReadFile(dest), Cat({Frames(0, f), Frames(f, k), Frames(f, n - f)}));
  int64_t counted = 0;
  EXPECT_EQ(CountMPEGFrames(Src(), counted), 0);
  EXPECT_EQ(counted, n);
}

// A full disk at any point of a cut or paste: reported, the source untouched, nothing left.
TEST_P(MpegEdits, AFullDiskLeavesNothingBehind) {
  const fs::path clip = dir_ / "clip.mp3", dest = dir_ / "dest.mp3", other = dir_ / "other.mp3";
  ASSERT_TRUE(CopyMPEGFrames(Src(), other, 30, 5));
  const Bytes otherBytes = ReadFile(other);
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error as on a full disk.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  const size_t size = src_.size();
  // The limit applies to each file's size, so the larger values let a small clipboard file succeed
  // before the destination fails; that clipboard must then go as well.
  for (rlim_t limit : {rlim_t(0), rlim_t(size / 8), rlim_t(size / 2), rlim_t(size * 9 / 10)}) {
    SCOPED_TRACE(limit);
    rlimit lowered = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    lowered.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    const bool cut = CutMPEGFrames(Src(), dest, clip, 5, N() / 2);
    const bool paste = PasteMPEGFrames(Src(), dest, other, 0, N() - 2);
    // Restored before the checks, so that the limit cannot affect what the test itself writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(cut);
    EXPECT_FALSE(paste);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_.Path())) left.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"other.mp3", "src.mp3"}));
  }
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(ReadFile(Src()), src_);
  EXPECT_EQ(ReadFile(other), otherBytes);
}

INSTANTIATE_TEST_SUITE_P(Files, MpegEdits, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

// Loads the library for each test rather than once, because one test unloads it; TearDown then
// unloads a second time.
class MpegEditFailures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadFramwiseDLL({REAL_LIBRARY_FOLDER_FRAMWISE})); }
  void TearDown() override { UnloadFramwiseDLL(); }
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempDir dir_;
};

TEST_F(MpegEditFailures, BadInputIsReportedAndRemovesWhatWasBuilt) {
  const fs::path garbage = dir_ / "garbage.mp3", clip = dir_ / "clip.mp3", dest = dir_ / "dest.mp3";
  Bytes noise(20000);
  // The mask keeps each byte at 127 or below, and a frame sync needs a 0xFF byte.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 7) & 0x7F);  // never a frame sync
  WriteFile(garbage, noise);
  // Old clipboard and destination files exist beforehand, and the failed cut is expected to remove
  // them too rather than leave outdated content.
  WriteFile(clip, {'o', 'l', 'd'});
  WriteFile(dest, {'o', 'l', 'd'});
  EXPECT_FALSE(CutMPEGFrames(garbage, dest, clip, 5, 5));
  EXPECT_EQ(Left(), std::vector<std::string>{"garbage.mp3"});
  EXPECT_FALSE(CopyMPEGFrames(dir_ / "missing.mp3", clip, 5, 5));
  EXPECT_FALSE(PasteMPEGFrames(garbage, dest, dir_ / "missing.mp3", 0, 0));
  // Negative and reversed selections never reach the library, where -1 means "to the end".
  EXPECT_FALSE(CopyMPEGFrames(garbage, clip, -1, 0));
  EXPECT_FALSE(CutMPEGFrames(garbage, dest, clip, 3, -2));
  EXPECT_EQ(Left(), std::vector<std::string>{"garbage.mp3"});
  EXPECT_EQ(ReadFile(garbage), noise);
}

TEST_F(MpegEditFailures, WithoutTheLibraryNothingIsCalledOrWritten) {
  UnloadFramwiseDLL();
  ASSERT_FALSE(FramwiseLoaded);
  const fs::path src = dir_ / "src.mp3", clip = dir_ / "clip.mp3", dest = dir_ / "dest.mp3";
  // The source exists, so the failures below cannot come from a missing file.
  WriteFile(src, {0xFF, 0xFB, 0x90, 0x00});
  int showCalls = 0;
  SaveProgress progress;
  progress.show = [&](const std::string&) { ++showCalls; };
  EXPECT_FALSE(CopyMPEGFrames(src, clip, 1, 0, progress));
  EXPECT_FALSE(CutMPEGFrames(src, dest, clip, 1, 0, progress));
  EXPECT_FALSE(PasteMPEGFrames(src, dest, clip, 0, 0, progress));
  EXPECT_FALSE(CutAudio(mftMPEG, src, dest, 10, 100, 50, 0, clip, progress));
  // An arbitrary start value that shows a failed count leaves the output argument untouched.
  int64_t frames = 77;
  EXPECT_EQ(CountMPEGFrames(src, frames, progress), -1);
  EXPECT_EQ(frames, 77);
  EXPECT_EQ(showCalls, 0);
  EXPECT_EQ(Left(), std::vector<std::string>{"src.mp3"});
}

TEST_F(MpegEditFailures, ProgressFollowsTheLibrarysPhases) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame");
  const fs::path wav = dir_ / "in.wav", src = dir_ / "src.mp3";
  ASSERT_EQ(test::Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav.string(), "synth", "5", "sine", "440"}).exitCode, 0);
  ASSERT_EQ(test::Run({"lame", "--quiet", "-b", "64", "-t", wav.string(), src.string()}).exitCode, 0);
  // show and hide write to one list, so their relative order is checked too.
  std::vector<std::string> calls;
  std::string lastStatus;
  int lastBar = -1;
  SaveProgress progress;
  progress.show = [&](const std::string& label) { calls.push_back("show " + label); };
  progress.bar = [&](int percent) { lastBar = percent; };
  progress.status = [&](const std::string& text) { lastStatus = text; };
  progress.hide = [&] { calls.push_back("hide"); };
  // 5 s at 44100 Hz make about 191 frames, so frames 50 to 149 exist. The nonzero start is what
  // brings in the seeking phase.
  ASSERT_TRUE(CopyMPEGFrames(src, dir_ / "clip.mp3", 100, 50, progress));
  // Shown first, then relabelled by phase: seeking up to the start frame, copying from it.
  EXPECT_EQ(calls, (std::vector<std::string>{"show ", "show Seeking...", "show Copying...", "hide"}));
  EXPECT_EQ(lastStatus, "Processing... 100%");
  EXPECT_EQ(lastBar, 100);
  calls.clear();
  int64_t frames = 0;
  EXPECT_EQ(CountMPEGFrames(src, frames, progress), 0);
  EXPECT_GT(frames, 100);
  EXPECT_EQ(calls, (std::vector<std::string>{"show ", "show Counting frames...", "hide"}));
}

TEST(ManagerEditing, FileTypesByExtension) {
  const std::pair<const char*, uint8_t> cases[] = {
      {"a.MP3", mftMPEG}, {"a.mpa", mftMPEG}, {"a.MPG", mftMPEG}, {"a.mp2", mftMPEG}, {"a.wav", mftWAV},
      {"a.WaV", mftWAV},  {"a.wma", mftOther}, {"a.opus", mftOpus}, {"a.OPUS", mftOpus}, {"a.flac", mftOther},
      {"a.aif", mftOther}, {"a.xyz", mftOther}, {"noextension", mftOther}, {"dir.mp3/a.wav", mftWAV},
  };
  // Case does not matter, and a dot in a folder name is not taken for an extension.
  for (auto [name, type] : cases) EXPECT_EQ(ManagerFileTypeOf(name), type) << name;
}

// WAV-edited types get the truncated positions; refusals change nothing.
TEST(ManagerEditing, DispatchArgumentsAndRefusals) {
  test::TempDir dir;
  std::vector<int16_t> samples(2000);
  // The largest value is 1999 * 13 = 25987, which fits 16 bits, so the samples all differ and a
  // shifted range would show.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 13);
  WriteFile(dir / "src.wav", test::WavImage(samples, 8000, 2));
  // These types share the WAV path, which accepts a frame count of 0; the MPEG path refuses it
  // below.
  for (uint8_t type : {mftWAV, mftOther, mftOpus}) {
    // 1000.7, 750.9 and 250.2 must act like length 1000, count 500 and start 250, the arguments of
    // the direct call that follows.
    ASSERT_TRUE(CopyAudio(type, dir / "src.wav", dir / "a.wav", 0, 1000.7, 750.9, 250.2));
    ASSERT_TRUE(CopyWAVRange(dir / "src.wav", dir / "b.wav", 1000, 500, 250));
    EXPECT_EQ(ReadFile(dir / "a.wav"), ReadFile(dir / "b.wav"));
    ASSERT_TRUE(CutAudio(type, dir / "src.wav", dir / "c.wav", 0, 1000.7, 750.9, 250.2, dir / "clip.wav"));
    // The cut left 500 of 1000 units, hence the shorter display. Inserting the clipboard back at
    // 250 must restore the source byte for byte.
    ASSERT_TRUE(PasteAudio(type, dir / "c.wav", dir / "d.wav", 0, 500.5, 250.2, 250.2, dir / "clip.wav"));
    EXPECT_EQ(ReadFile(dir / "d.wav"), ReadFile(dir / "src.wav"));
  }
  const double nan = std::nan("");
  EXPECT_FALSE(CopyAudio(mftNone, dir / "src.wav", dir / "x.wav", 0, 1000, 750, 250));
  EXPECT_FALSE(CopyAudio(9, dir / "src.wav", dir / "x.wav", 0, 1000, 750, 250));
  EXPECT_FALSE(CopyAudio(mftWAV, dir / "src.wav", dir / "x.wav", 0, nan, 750, 250));
  // Finite, but far beyond what a 64-bit integer can hold, so it cannot be truncated to a
  // position.
  EXPECT_FALSE(CopyAudio(mftWAV, dir / "src.wav", dir / "x.wav", 0, 1e300, 750, 250));
  // An empty display or frame count would divide by zero in the MPEG scaling.
  EXPECT_FALSE(CopyAudio(mftMPEG, dir / "src.wav", dir / "x.wav", 400, 0, 750, 250));
  EXPECT_FALSE(CopyAudio(mftMPEG, dir / "src.wav", dir / "x.wav", 0, 1000, 750, 250));
  EXPECT_FALSE(CutAudio(mftMPEG, dir / "src.wav", dir / "x.wav", 400, -5, 750, 250, dir / "y.wav"));
  EXPECT_FALSE(PasteAudio(mftMPEG, dir / "src.wav", dir / "x.wav", 400, nan, 750, 250, dir / "y.wav"));
  // The refused calls share these output names, so one check covers them all.
  EXPECT_FALSE(fs::exists(dir / "x.wav"));
  EXPECT_FALSE(fs::exists(dir / "y.wav"));
}

}  // namespace
}  // namespace vocamo::app
