// Helpers every test suite shares: a private temporary folder and running Debian's tools
// (sox, ffmpeg, lame, flac, mutagen, ...) without a shell.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vocamo::test {

// A fresh folder under $TMPDIR (mkdtemp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exitCode = -1;  // -1 when the program could not be started or died from a signal
  std::string output; // standard output
  std::string errors; // standard error
};

// Runs argv[0] (looked up on PATH) with the arguments as they are, waits for it and collects
// its output. Standard input is /dev/null unless `input` is given.
RunResult Run(const std::vector<std::string>& argv, const std::string* input = nullptr);
// What ffprobe says of a file's container and first stream; the duration is the length ffmpeg
// decodes (encoder delay and padding dropped, as for gapless MP3 and Opus), 0 when unknown.
struct AudioProbe {
  std::string format, codec;
  int rate = 0, channels = 0;
  double duration = 0;
};
AudioProbe ProbeAudio(const std::filesystem::path& file);
// The interleaved 16-bit samples as ffmpeg decodes them (delay and padding dropped as above),
// resampled to `rate` when it is not 0.
std::vector<int16_t> FFmpegDecode(const std::filesystem::path& file, int rate = 0);

// True when `program` is found on PATH (or is an absolute path to an executable).
bool HaveTool(const std::string& program);
// Debian's Python, whose modules (mutagen, taglib) do not load under another python3 on PATH.
constexpr const char* kPython = "/usr/bin/python3";

// A path as the libraries' UTF-16 file name parameters take it (names on disk are UTF-8).
std::u16string Utf16Path(const std::filesystem::path& path);

// The shared folder of real-world files beside the checkout (a worktree sits one level deeper);
// empty when this machine has none.
std::filesystem::path CorpusDir();

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// The middle value (the mean of the two middle ones for an even count); 0 for none. For
// benchmarks that pair runs and report what a busy machine moves least.
double Median(std::vector<double> values);

// Polls `done` every millisecond until it holds (true) or `limit` has passed (false).
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
// Waits until `value` reads the same for `quiet` on end (what was under way has come to rest),
// at most `limit`; false when it never settled.
bool WaitForSettled(const std::function<uint64_t()>& value, std::chrono::milliseconds quiet,
                    std::chrono::milliseconds limit = std::chrono::seconds(20));

// Skips the current test unless every named program is on PATH.
#define VOCAMO_REQUIRE_TOOLS(...)                                                   \
  do {                                                                              \
    for (const char* tool_ : {__VA_ARGS__})                                         \
      if (!::vocamo::test::HaveTool(tool_)) GTEST_SKIP() << tool_ << " is missing"; \
  } while (0)

}  // namespace vocamo::test
