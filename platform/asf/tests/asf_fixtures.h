// Test fixtures for ASF files: WMA files made by ffmpeg, attributes read and written by mutagen,
// audio decoded by ffmpeg. Shared by the ASF editor's and the WMA tag's tests.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace vocamo::test {

// One second (or `seconds`) of a stereo sine as WMA by ffmpeg, with ffmpeg's own tags.
inline bool MakeWma(const std::filesystem::path& out, const std::string& codec = "wmav2",
                    const std::vector<std::pair<std::string, std::string>>& metadata = {}, int seconds = 1) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=frequency=440:duration=" + std::to_string(seconds), "-ac", "2", "-c:a", codec,
                                   "-b:a", "64k"};
  for (const auto& [key, value] : metadata) {
    argv.push_back("-metadata");
    argv.push_back(key + "=" + value);
  }
  argv.push_back(out.string());
  return Run(argv).exitCode == 0;
}

// Runs a Python script with mutagen imported as `m` and the file name in `path`.
inline RunResult Mutagen(const std::string& script, const std::filesystem::path& file) {
  std::string program = "import sys, uuid\nimport mutagen.asf as m\nimport mutagen.apev2 as ape\npath = sys.argv[1]\n" + script;
  return Run({kPython, "-c", program, file.string()});
}

// Every attribute as mutagen lists it: "name|type|value" per line, in mutagen's order.
inline std::string MutagenAsfDump(const std::filesystem::path& file) {
  return Mutagen(
             "f = m.ASF(path)\n"
             "for k, v in f.tags:\n"
             "    print('%s|%s|%r' % (k, type(v).__name__, v.value))\n",
             file)
      .output;
}

// The decoded audio as 16-bit PCM; empty when ffmpeg fails.
inline std::string DecodePcm(const std::filesystem::path& file) {
  RunResult r = Run({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "s16le", "-"});
  return r.exitCode == 0 ? r.output : std::string();
}

}  // namespace vocamo::test
