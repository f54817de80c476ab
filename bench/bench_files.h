// The files the benchmarks share: the large sources of the process-against-process runs, made once
// under /tmp/vocamo-bench and kept for later runs, with the one way a file is put into the page
// cache before it is timed; and the tone and cover the tag benchmarks build their files from.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace vocamo::bench {

inline const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f = std::filesystem::temp_directory_path() / "vocamo-bench";
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

// `name` in the folder, written by `make` the first time under a name of its own (with the same
// extension, for tools that go by it) and then renamed; empty when it cannot be made.
inline std::filesystem::path MadeOnce(const std::string& name,
                                      const std::function<bool(const std::filesystem::path&)>& make) {
  const std::filesystem::path file = Folder() / name;
  if (std::filesystem::exists(file)) return file;
  const std::filesystem::path partial = Folder() / (std::to_string(::getpid()) + "." + name);
  if (!make(partial)) return {};
  std::filesystem::rename(partial, file);
  return file;
}

// The same made by a command in which "{o}" stands for the file to write.
inline std::filesystem::path MadeBy(const std::string& name, const std::vector<std::string>& command) {
  return MadeOnce(name, [&](const std::filesystem::path& out) {
    std::vector<std::string> argv = command;
    for (auto& a : argv)
      if (a == "{o}") a = out.string();
    return test::Run(argv).exitCode == 0;
  });
}

// One hour of a beeping 440 Hz sine from LAME (through ffmpeg) at 128 kbit/s, 44.1 kHz stereo,
// with its Info frame.
inline const std::filesystem::path& OneHourMp3() {
  static const std::filesystem::path file =
      MadeBy("framwise-one-hour-128k.mp3",
             {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
              "sine=frequency=440:beep_factor=4:sample_rate=44100:duration=3600", "-ac", "2", "-c:a", "libmp3lame",
              "-b:a", "128k", "-f", "mp3", "{o}"});
  return file;
}

// Puts a file into the page cache the same way for every side: written back, dropped, then
// read once. How a file came into the cache (written in small pieces, or read ahead in large
// ones) changes the cost of copying from it by a third. False when it cannot be read.
inline bool Warm(const std::filesystem::path& path) {
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  static char block[1 << 20];
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) > 0) {
  }
  ::close(fd);
  return n == 0;
}

// Runs a command that makes a benchmark's files; throws when it fails, which ends the run.
inline void RunOrThrow(const std::vector<std::string>& argv) {
  if (test::Run(argv).exitCode != 0) throw std::runtime_error(argv[0] + " failed");
}

// Ten seconds of a 440 Hz sine, stereo 16-bit (sox), and a 96x96 PNG picture (ImageMagick), in `dir`.
struct ToneAndCover {
  std::filesystem::path wav, picture;
};
inline ToneAndCover MakeToneAndCover(const std::filesystem::path& dir, int sampleRate) {
  ToneAndCover made{dir / "tone.wav", dir / "cover.png"};
  RunOrThrow({"convert", "-size", "96x96", "plasma:fractal", made.picture.string()});
  RunOrThrow({"sox", "-D", "-n", "-r", std::to_string(sampleRate), "-c", "2", "-b", "16", made.wav.string(), "synth",
              "10", "sine", "440"});
  return made;
}

}  // namespace vocamo::bench
