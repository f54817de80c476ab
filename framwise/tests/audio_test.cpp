// The library on real MPEG audio made by lame and ffmpeg: counts checked against mp3val, cut,
// copy and paste results decoded with mpg123 and compared with the frames they came from.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "vocamo/FramwiseDefs.h"
#include "test_frames.h"
#include "test_library.h"
#include "test_support.h"

namespace vocamo::framwise::test {
namespace {

using vocamo::test::ReadFile;
using vocamo::test::TempDir;
using vocamo::test::WriteFile;

// How a fixture is made and what its frames must say.
struct Fixture {
  // Also the name of the file Make writes, so two fixtures may not share one; ffmpeg picks the
  // output format from its extension.
  const char* name;
  std::vector<std::string> command;  // "{in}" and "{out}" are replaced
  int inputRate;
  // Expected values in the numbering of DecodeFrameInfo, where version 3 stands for MPEG 2.5.
  int32_t version, layer, sampleRate;
};

const Fixture kFixtures[] = {
    {"cbr-tags.mp3", {"lame", "--quiet", "-b", "128", "--add-id3v2", "--tt", "Title", "--ta", "Artist", "{in}", "{out}"}, 44100, 1, 3, 44100},
    {"vbr-xing.mp3", {"lame", "--quiet", "-V", "2", "{in}", "{out}"}, 44100, 1, 3, 44100},
    {"crc.mp3", {"lame", "--quiet", "-p", "-b", "160", "{in}", "{out}"}, 48000, 1, 3, 48000},
    {"mpeg2.mp3", {"lame", "--quiet", "-b", "64", "{in}", "{out}"}, 22050, 2, 3, 22050},
    {"mpeg25.mp3", {"lame", "--quiet", "-b", "16", "{in}", "{out}"}, 8000, 3, 3, 8000},
    {"layer2.mp2", {"ffmpeg", "-v", "error", "-i", "{in}", "-c:a", "mp2", "-b:a", "192k", "{out}"}, 44100, 1, 2, 44100},
    {"layer2-lsf.mp2", {"ffmpeg", "-v", "error", "-i", "{in}", "-c:a", "mp2", "-b:a", "64k", "{out}"}, 24000, 2, 2, 24000},
    {"ffmpeg.mp3", {"ffmpeg", "-v", "error", "-i", "{in}", "-c:a", "libmp3lame", "-b:a", "96k", "{out}"}, 32000, 1, 3, 32000},
};

// Returns a reference into kFixtures, valid for the whole run; an unknown name throws, so a
// misspelt one fails the test instead of picking another fixture.
const Fixture& FixtureNamed(const std::string& name) {
  for (const Fixture& f : kFixtures)
    if (name == f.name) return f;
  throw std::runtime_error("no fixture " + name);
}

// An owned copy of an analysis: Analize has already given the library's array back, so tests can
// keep it without freeing anything.
struct Frames {
  int32_t status = -1;
  std::vector<TFramwiseFrameInfo> infos;
};

// Decoded audio as mpg123 gives it without gapless trimming, in frames of samples.
struct Decoded {
  std::vector<float> samples;
  // Stereo MPEG-1 Layer III has 2 * 1152 = 2304 values. While it is 0, FrameCount gives 0 instead
  // of dividing by it.
  size_t frameValues = 0;  // samples per frame times channels
  size_t FrameCount() const { return frameValues ? samples.size() / frameValues : 0; }
  const float* Frame(size_t i) const { return samples.data() + i * frameValues; }
};

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VOCAMO_REQUIRE_TOOLS("sox", "lame", "ffmpeg", "mpg123", "mp3val");
    ASSERT_TRUE(lib.Loaded()) << ::dlerror();
  }

  std::filesystem::path Make(const Fixture& f) {
    const std::filesystem::path out = dir / f.name;
    if (std::filesystem::exists(out)) return out;
    const std::filesystem::path in = dir / ("in" + std::to_string(f.inputRate) + ".wav");
    // The WAV is shared by rate: cbr-tags.mp3, vbr-xing.mp3 and layer2.mp2 are encoded from the
    // same in44100.wav.
    if (!std::filesystem::exists(in)) {
      // Three seconds of a sweep on one channel and a steady 660 Hz tone on the other. The sweep
      // changes from frame to frame, so a piece compared with the wrong source frames differs. The
      // exit code is checked with EXPECT because ASSERT would need a function that returns void.
      const auto r = vocamo::test::Run({"sox", "-n", "-r", std::to_string(f.inputRate), "-c", "2", in.string(), "synth", "3", "sine",
                          "200-4000", "sine", "660", "remix", "1", "2"});
      EXPECT_EQ(r.exitCode, 0) << r.errors;
    }
    std::vector<std::string> argv;
    for (std::string arg : f.command) argv.push_back(arg == "{in}" ? in.string() : arg == "{out}" ? out.string() : arg);
    const auto r = vocamo::test::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return out;
  }

  TFramwiseResult Count(const std::filesystem::path& path) { return CountFile(lib, path); }
  TFramwiseResult Copy(const std::filesystem::path& source, const std::filesystem::path& dest, int64_t start,
                       int64_t count, bool append = false) {
    return CopyFile(lib, source, dest, start, count, append);
  }

  Frames Analize(const std::filesystem::path& path) {
    TFramwiseAnalizeResult result = AnalizeFile(lib, path);
    Frames frames;
    frames.status = result.Status;
    // Copied before FreeAnalizeResult, which releases the array these pointers point into. Without
    // an array, infos stays empty.
    if (result.FrameInfos) frames.infos.assign(result.FrameInfos, result.FrameInfos + result.Frames);
    lib.FreeAnalizeResult(&result);
    return frames;
  }

  // mp3val's own frame count; its complaints about broken frames go to `problems`.
  static int64_t Mp3valFrames(const std::filesystem::path& path, std::string* problems = nullptr) {
    const auto r = vocamo::test::Run({"mp3val", path.string()});
    if (problems) {
      problems->clear();
      std::istringstream lines(r.output);
      for (std::string line; std::getline(lines, line);)
        if (line.find("stream error") != std::string::npos || line.find("truncated") != std::string::npos ||
            line.find("garbage") != std::string::npos)
          *problems += line + "\n";
    }
    // The first "<n> MPEG frames" of its report.
    for (size_t words = r.output.find(" MPEG frames"); words != std::string::npos && words > 0;
         words = r.output.find(" MPEG frames", words + 1)) {
      // Walks back over the digits before the match: in "x: 115 MPEG frames" they start at 3 and
      // give 115. With no digit directly before it, start equals words and the next match is
      // tried.
      const size_t before = r.output.find_last_not_of("0123456789", words - 1);
      const size_t start = before == std::string::npos ? 0 : before + 1;
      if (start < words) return std::stoll(r.output.substr(start, words - start));
    }
    return -1;
  }

  static Decoded Decode(const std::filesystem::path& path, const TFramwiseFrameInfo& anyFrame) {
    const auto r = vocamo::test::Run({"mpg123", "-q", "--no-gapless", "-e", "f32", "-s", path.string()});
    Decoded d;
    // Takes one frame as the measure for the whole file, so channel mode, layer and version may
    // not change within it. Channel mode 6 is mono in DecodeFrameInfo's numbering.
    const size_t channels = anyFrame.ChannelMode == 6 ? 1 : 2;
    const size_t perFrame = anyFrame.Layer == 1 ? 384 : (anyFrame.Layer == 3 && anyFrame.Version != 1) ? 576 : 1152;
    d.frameValues = channels * perFrame;
    d.samples.resize(r.output.size() / sizeof(float));
    // mpg123 writes raw 32-bit floats to its output; copying the bytes avoids reading floats
    // through a char buffer that need not be aligned for them.
    std::memcpy(d.samples.data(), r.output.data(), d.samples.size() * sizeof(float));
    return d;
  }

  // Frames [first, first + count) of a result must sound like frames [from, from + count) of
  // the source once the decoder has warmed up again: a cut starts without the bit reservoir and
  // the overlap of the frames before it. The decoder skips an Info frame at a stream's start
  // (`skipped` of them), and its rounding differs in the last bit between runs.
  static void ExpectSameAudio(const Decoded& result, size_t first, const Decoded& source, int64_t sourceSkipped,
                              int64_t from, size_t count, const std::string& what) {
    constexpr size_t kWarmUp = 6;
    ASSERT_EQ(result.frameValues, source.frameValues);
    // With 6 frames or fewer the loop would compare nothing and pass. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    ASSERT_GT(count, kWarmUp) << what;
    for (size_t j = kWarmUp; j < count; ++j) {
      // Turns a frame number of the library into an index of decoded audio: from 38, j 6 and one
      // skipped frame give 38 + 6 - 1 = 43.
      const int64_t sourceFrame = from + static_cast<int64_t>(j) - sourceSkipped;
      ASSERT_GE(sourceFrame, 0) << what;
      ASSERT_LT(static_cast<size_t>(sourceFrame), source.FrameCount()) << what;
      ASSERT_LT(first + j, result.FrameCount()) << what;
      const float* a = result.Frame(first + j);
      const float* b = source.Frame(static_cast<size_t>(sourceFrame));
      float worst = 0;
      for (size_t v = 0; v < result.frameValues; ++v) worst = std::max(worst, std::fabs(a[v] - b[v]));
      ASSERT_LT(worst, 1e-6f) << what << ": frame " << j << " of the piece";
    }
  }

  const Library& lib = Library::Get(FRAMWISE_LIBRARY_PATH);
  TempDir dir;
};

TEST_F(AudioTest, CountsEveryFixtureAsMp3valDoes) {
  for (const Fixture& f : kFixtures) {
    const std::filesystem::path path = Make(f);
    const TFramwiseResult r = Count(path);
    EXPECT_EQ(r.Status, FramwiseStatusDone) << f.name;
    EXPECT_EQ(r.Errors, 0) << f.name;
    // mp3val counts the frames on its own, so an error shared by the library's count and analysis
    // still shows here.
    EXPECT_EQ(r.Frames, Mp3valFrames(path)) << f.name;
    const Frames frames = Analize(path);
    ASSERT_EQ(frames.status, FramwiseStatusDone) << f.name;
    ASSERT_EQ(static_cast<int64_t>(frames.infos.size()), r.Frames) << f.name;
    for (const TFramwiseFrameInfo& info : frames.infos) {
      ASSERT_EQ(info.Version, f.version) << f.name;
      ASSERT_EQ(info.Layer, f.layer) << f.name;
      ASSERT_EQ(info.SampleRate, f.sampleRate) << f.name;
      // Only crc.mp3 is encoded with lame's -p, which adds the checksum; true is -1 in these
      // records.
      ASSERT_EQ(info.Protected, std::string(f.name) == "crc.mp3" ? -1 : 0) << f.name;
    }
  }
  // The leading ID3v2 tag is skipped: the first frame follows it directly.
  const std::vector<uint8_t> tagged = ReadFile(dir / "cbr-tags.mp3");
  ASSERT_EQ(std::string(tagged.begin(), tagged.begin() + 3), "ID3");
  const Frames frames = Analize(dir / "cbr-tags.mp3");
  // An ID3v2 size has 7 bits in each of its four bytes and leaves out the 10-byte header: bytes 0,
  // 0, 1, 35 give 128 + 35 = 163 and a first frame at 173.
  const int64_t tagSize = 10 + (int64_t{tagged[6]} << 21 | int64_t{tagged[7]} << 14 | int64_t{tagged[8]} << 7 | tagged[9]);
  EXPECT_EQ(frames.infos.front().Position, tagSize);
  // And the trailing ID3v1 tag is no frame and no error.
  const TFramwiseFrameInfo& last = frames.infos.back();
  // An ID3v1 tag takes the last 128 bytes, so the last frame must end right before them.
  EXPECT_EQ(last.Position + last.FrameLength, static_cast<int64_t>(tagged.size()) - 128);
}

TEST_F(AudioTest, JunkBetweenFramesAndATruncatedTail) {
  const std::filesystem::path clean = Make(FixtureNamed("vbr-xing.mp3"));
  const std::vector<uint8_t> bytes = ReadFile(clean);
  const Frames frames = Analize(clean);
  const int64_t n = static_cast<int64_t>(frames.infos.size());
  std::mt19937 random(5);
  std::vector<uint8_t> junk(1000);
  // No byte reaches 0xFF, so no sync can start inside the junk and it stays one single gap.
  for (auto& b : junk) b = uint8_t(random() & 0x7F);
  // Inserted right before the frame with index 10, so the frames on both sides stay whole: the
  // count is still n, with one error for the gap.
  std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + frames.infos[10].Position);
  damaged.insert(damaged.end(), junk.begin(), junk.end());
  damaged.insert(damaged.end(), bytes.begin() + frames.infos[10].Position, bytes.end());
  WriteFile(dir / "junk.mp3", damaged);
  const TFramwiseResult r = Count(dir / "junk.mp3");
  EXPECT_EQ(r.Frames, n);
  EXPECT_EQ(r.Errors, 1);
  // Copying every frame drops the junk again.
  EXPECT_EQ(Copy(dir / "junk.mp3", dir / "mended.mp3", 0, -1).Frames, n);
  EXPECT_EQ(ReadFile(dir / "mended.mp3"), bytes);

  // Eight bytes of the last frame are left: too few to hide even the shortest false frame.
  WriteFile(dir / "cut.mp3", std::vector<uint8_t>(bytes.begin(), bytes.begin() + frames.infos.back().Position + 8));
  std::string problems;
  Mp3valFrames(dir / "cut.mp3", &problems);
  // Shows that mp3val does complain about a cut-off frame, which gives the empty report for
  // whole.mp3 below its meaning.
  EXPECT_NE(problems, "");
  const TFramwiseResult cut = Count(dir / "cut.mp3");
  // The cut-off frame is not counted, and with no frame after it, it is no error either.
  EXPECT_EQ(cut.Frames, n - 1);
  EXPECT_EQ(cut.Errors, 0);
  EXPECT_EQ(Copy(dir / "cut.mp3", dir / "whole.mp3", 0, -1).Frames, n - 1);
  EXPECT_EQ(Mp3valFrames(dir / "whole.mp3", &problems), n - 1);
  EXPECT_EQ(problems, "");
}

TEST_F(AudioTest, CopiedRangesDecodeToTheSourceSamples) {
  for (const Fixture& f : kFixtures) {
    const std::filesystem::path path = Make(f);
    const Frames frames = Analize(path);
    const int64_t n = static_cast<int64_t>(frames.infos.size());
    // Keeps n / 3 above the 6 warm-up frames that ExpectSameAudio leaves out: 31 frames still give
    // pieces of 10.
    ASSERT_GT(n, 30) << f.name;
    const Decoded source = Decode(path, frames.infos.back());
    // The library counts an Info frame that mpg123 does not decode, so the difference is 1 with
    // such a frame and 0 without.
    const int64_t skipped = n - static_cast<int64_t>(source.FrameCount());
    ASSERT_TRUE(skipped == 0 || skipped == 1) << f.name;
    struct Range {
      int64_t start, count;
    };
    // One range with an explicit count and one to the end: 115 frames give 38 from frame 38, and
    // 58 from frame 57.
    for (const Range range : {Range{n / 3, n / 3}, Range{n / 2, -1}}) {
      const std::string what = std::string(f.name) + " from " + std::to_string(range.start);
      const TFramwiseResult r = Copy(path, dir / "piece.mp3", range.start, range.count);
      const int64_t expected = range.count < 0 ? n - range.start : range.count;
      ASSERT_EQ(r.Status, FramwiseStatusDone) << what;
      ASSERT_EQ(r.Frames, expected) << what;
      std::string problems;
      EXPECT_EQ(Mp3valFrames(dir / "piece.mp3", &problems), expected) << what;
      EXPECT_EQ(problems, "") << what;
      const Decoded piece = Decode(dir / "piece.mp3", frames.infos.back());
      // The piece starts in mid-stream, without an Info frame, so here the decoder skips nothing.
      EXPECT_EQ(static_cast<int64_t>(piece.FrameCount()), expected) << what;
      ExpectSameAudio(piece, 0, source, skipped, range.start, static_cast<size_t>(expected), what);
    }
  }
}

TEST_F(AudioTest, CopyEdgesOnARealFile) {
  const std::filesystem::path path = Make(FixtureNamed("cbr-tags.mp3"));
  const int64_t n = Count(path).Frames;
  const std::vector<uint8_t> old = {'k', 'e', 'e', 'p'};
  WriteFile(dir / "dest.mp3", old);
  // Nothing at all for 0 frames, and nothing beyond the last frame.
  TFramwiseResult r = Copy(path, dir / "none.mp3", 10, 0);
  EXPECT_EQ(r.Status, FramwiseStatusDone);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.mp3"));
  // One past the count finds nothing and leaves the destination as it was; a start equal to the
  // count would still be Done with 0 frames.
  r = Copy(path, dir / "dest.mp3", n + 1, -1);
  EXPECT_EQ(r.Status, FramwiseStatusNothingFound);
  EXPECT_EQ(ReadFile(dir / "dest.mp3"), old);
  // Appending the whole file twice gives twice its frames, without its tags.
  ASSERT_EQ(Copy(path, dir / "twice.mp3", 0, -1, true).Frames, n);
  ASSERT_EQ(Copy(path, dir / "twice.mp3", 0, -1, true).Frames, n);
  const TFramwiseResult twice = Count(dir / "twice.mp3");
  EXPECT_EQ(twice.Frames, 2 * n);
  EXPECT_EQ(twice.Errors, 0);
  const std::vector<uint8_t> bytes = ReadFile(dir / "twice.mp3");
  // A first byte of 0xFF rules out a copied ID3v2 tag; an ID3v1 tag would show as TAG 128 bytes
  // before the end.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_NE(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");
}

TEST_F(AudioTest, CutAndPasteResultsDecodeAndStayClean) {
  for (const char* name : {"cbr-tags.mp3", "vbr-xing.mp3", "mpeg2.mp3", "layer2.mp2"}) {
    const std::filesystem::path path = Make(FixtureNamed(name));
    const Frames frames = Analize(path);
    const int64_t n = static_cast<int64_t>(frames.infos.size());
    const Decoded source = Decode(path, frames.infos.back());
    const int64_t skipped = n - static_cast<int64_t>(source.FrameCount());
    const int64_t a = n / 4, b = n / 2, m = 20;

    // Cut [a, b): the frames before it, then the frames after it appended.
    ASSERT_EQ(Copy(path, dir / "cut.mp3", 0, a).Status, FramwiseStatusDone);
    ASSERT_EQ(Copy(path, dir / "cut.mp3", b, -1, true).Status, FramwiseStatusDone);
    // Paste m frames from the middle of the file at a.
    ASSERT_EQ(Copy(path, dir / "clip.mp3", b, m).Frames, m);
    ASSERT_EQ(Copy(path, dir / "paste.mp3", 0, a).Status, FramwiseStatusDone);
    ASSERT_EQ(Copy(dir / "clip.mp3", dir / "paste.mp3", 0, -1, true).Frames, m);
    ASSERT_EQ(Copy(path, dir / "paste.mp3", a, -1, true).Frames, n - a);

    struct Piece {
      int64_t sourceStart, count;
    };
    // With n = 115: a = 28 and b = 57, so the cut file has 28 + 58 = 86 frames and the pasted one
    // 28 + 20 + 87 = 135.
    const std::vector<std::pair<const char*, std::vector<Piece>>> results = {
        {"cut.mp3", {{0, a}, {b, n - b}}},
        {"paste.mp3", {{0, a}, {b, m}, {a, n - a}}},
    };
    for (const auto& [file, pieces] : results) {
      const std::string what = std::string(name) + " " + file;
      int64_t total = 0;
      for (const Piece& p : pieces) total += p.count;
      EXPECT_EQ(Count(dir / file).Frames, total) << what;
      std::string problems;
      EXPECT_EQ(Mp3valFrames(dir / file, &problems), total) << what;
      EXPECT_EQ(problems, "") << what;
      const Decoded result = Decode(dir / file, frames.infos.back());
      // The result starts with the source's first frame, so it skips what the source skipped.
      EXPECT_EQ(static_cast<int64_t>(result.FrameCount()), total - skipped) << what;
      size_t first = 0;
      for (const Piece& p : pieces) {
        // A piece from frame 0 opens with the frame the decoder skipped, so comparing starts one
        // later and covers one less. With 28 frames and one skipped, 27 are taken from source
        // frame 1, and the next piece starts at decoded frame 27.
        const int64_t lead = p.sourceStart == 0 ? skipped : 0;
        ExpectSameAudio(result, first, source, skipped, p.sourceStart + lead, static_cast<size_t>(p.count - lead),
                        what + " piece from " + std::to_string(p.sourceStart));
        first += static_cast<size_t>(p.count - lead);
      }
    }
  }
}

TEST_F(AudioTest, CorpusFilesAreWalkedSafelyAndAgree) {
  const std::filesystem::path root = vocamo::test::CorpusDir();
  std::vector<std::filesystem::path> files;
  if (!root.empty()) {
    // With the error code, a directory that cannot be opened gives an empty walk instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
      std::string ext = entry.path().extension().string();
      // std::tolower needs a value in unsigned char range; a negative char from a non-ASCII name
      // would be undefined.
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (entry.is_regular_file() && (ext == ".mp3" || ext == ".mp2" || ext == ".mpg" || ext == ".mpa")) files.push_back(entry.path());
    }
  }
  if (files.empty()) GTEST_SKIP() << "the corpus is not on this machine";
  for (const std::filesystem::path& file : files) {
    const TFramwiseResult count = Count(file);
    ASSERT_TRUE(count.Status == FramwiseStatusDone || count.Status == FramwiseStatusNothingFound) << file;
    const Frames frames = Analize(file);
    ASSERT_EQ(static_cast<int64_t>(frames.infos.size()), count.Frames) << file;
    if (count.Status != FramwiseStatusDone) continue;
    // The copy of every frame holds exactly the frames the analysis names, back to back.
    const TFramwiseResult copy = Copy(file, dir / "all.mp3", 0, -1);
    ASSERT_EQ(copy.Status, FramwiseStatusDone) << file;
    ASSERT_EQ(copy.Frames, count.Frames) << file;
    const std::vector<uint8_t> source = ReadFile(file), copied = ReadFile(dir / "all.mp3");
    std::vector<uint8_t> expected;
    for (const TFramwiseFrameInfo& info : frames.infos)
      expected.insert(expected.end(), source.begin() + info.Position, source.begin() + info.Position + info.FrameLength);
    ASSERT_EQ(copied, expected) << file;
    // Back to back, the copied frames leave no gap, so counting the copy must give the same number
    // and no errors, whatever junk the source had.
    const TFramwiseResult again = Count(dir / "all.mp3");
    EXPECT_EQ(again.Frames, count.Frames) << file;
    EXPECT_EQ(again.Errors, 0) << file;
  }
}

}  // namespace
}  // namespace vocamo::framwise::test
