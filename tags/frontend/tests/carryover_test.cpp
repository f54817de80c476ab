// Tags carried from an opened file to a newly saved file of another format, as the program does
// (load the source, save the new file with ttID3v2 for MP3 and WAV, ttAutomatic for the others):
// every field both formats hold arrives, as mutagen reads the result.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>

#include "test_support.h"
#include "vocamo/tags.h"

namespace vocamo::tags {
namespace {

namespace fs = std::filesystem;
// Tests every ordered pair of the formats whose encoder is installed. One untagged tone is encoded
// to a source file, which the Python script tags and reads back; that reading is the expectation
// for all targets. For each other format a new file is encoded from the same tone, a TTags set
// loads the source and saves into it, and the script reads the result. A field that differs must
// match a row of kRenamed, or the test fails.
const std::string kFields = VOCAMO_SOURCE_DIR "/tags/frontend/tests/carry_fields.py";

struct Format {
  const char* ext;
  const char* family;  // the tag format: id3, vorbis, mp4, asf
  std::vector<std::string> encode;  // {in} and {out} stand for the WAV source and the new file
  const char* tool;
};

// A row whose tool is not installed drops out as source and as target. For WAV, cp gives each file
// its own copy, so tagging a source leaves the tone itself untouched.
const Format kFormats[] = {
    {"mp3", "id3", {"lame", "--quiet", "{in}", "{out}"}, "lame"},
    {"wav", "id3", {"cp", "{in}", "{out}"}, "cp"},
    {"flac", "vorbis", {"flac", "-s", "-f", "-o", "{out}", "{in}"}, "flac"},
    {"opus", "vorbis", {"opusenc", "--quiet", "{in}", "{out}"}, "opusenc"},
    {"ogg", "vorbis", {"oggenc", "-Q", "-o", "{out}", "{in}"}, "oggenc"},
    {"m4a", "mp4", {"ffmpeg", "-loglevel", "error", "-i", "{in}", "-c:a", "aac", "{out}"}, "ffmpeg"},
    {"wma", "asf", {"ffmpeg", "-loglevel", "error", "-i", "{in}", "-c:a", "wmav2", "{out}"}, "ffmpeg"},
};

// A field that the name maps carry under another name of the target format (or, with no name,
// not at all), and why.
struct Renamed {
  // An empty arrivesAs means that the field is lost; otherwise it is the key under which the
  // script reports the value in the target.
  std::string from, to, field, arrivesAs, reason;
};
// Rows go by family, so one row serves several file pairs: id3 to vorbis covers MP3 and WAV to
// FLAC, Opus and Ogg, six in all. Pairs without a row, such as asf to id3, must carry every field
// under its own name.
const Renamed kRenamed[] = {
    {"id3", "vorbis", "date", "recordingdate", "TDRC is the recording date; the common name RECORDINGDATE is written as is"},
    {"id3", "mp4", "date", "freeform:RECORDINGDATE", "MP4 has no recording-date atom; the name goes to a free-form item"},
    {"asf", "vorbis", "date", "recordingdate", "WM/Year is the recording date, written as RECORDINGDATE"},
    {"asf", "mp4", "date", "freeform:RECORDINGDATE", "WM/Year is the recording date, which MP4 keeps free-form"},
    {"vorbis", "id3", "date", "txxx:DATE", "the common name DATE has no ID3v2 frame and goes to a user-defined text"},
    {"vorbis", "mp4", "date", "freeform:DATE", "the common name DATE has no MP4 atom and goes to a free-form item"},
    {"vorbis", "asf", "date", "", "the common name DATE has no WMA attribute, and WMA writes only the names it maps"},
    {"mp4", "id3", "date", "releasedate", "\u00a9day is the release date, written as TDRL"},
    {"mp4", "vorbis", "date", "releasedate", "\u00a9day is the release date, written as RELEASEDATE"},
    {"mp4", "asf", "date", "asf:WM/ReleaseYear", "\u00a9day is the release date, written as WM/ReleaseYear"},
};

std::map<std::string, std::string> Read(const fs::path& file) {
  test::RunResult r = test::Run({test::kPython, kFields, "read", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  std::map<std::string, std::string> fields;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    // The split is at the first equals sign, so a value may contain more of them: "a=b=c" gives
    // the field a with the value "b=c".
    size_t eq = line.find('=');
    fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

TEST(CarryOver, EveryFieldBothFormatsHoldArrives) {
  VOCAMO_REQUIRE_TOOLS("sox", test::kPython);
  test::TempDir dir;
  const fs::path wav = dir / "tone.wav";
  ASSERT_EQ(test::Run({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", wav.string(), "synth", "0.5", "sine", "440"})
                .exitCode,
            0);
  auto encode = [&](const Format& f, const fs::path& out) {
    std::vector<std::string> argv;
    // A placeholder is replaced only where it is the whole argument.
    for (const auto& a : f.encode) argv.push_back(a == "{in}" ? wav.string() : a == "{out}" ? out.string() : a);
    return test::Run(argv).exitCode == 0;
  };
  std::vector<const Format*> formats;
  for (const auto& f : kFormats)
    if (test::HaveTool(f.tool)) formats.push_back(&f);
  // With fewer than two formats there is no pair, and the test would pass without comparing
  // anything.
  ASSERT_GE(formats.size(), 2u);

  int carried = 0;
  for (const Format* from : formats) {
    const fs::path source = dir / (std::string("source.") + from->ext);
    ASSERT_TRUE(encode(*from, source)) << from->ext;
    ASSERT_EQ(test::Run({test::kPython, kFields, "tag", source.string()}).exitCode, 0) << from->ext;
    const std::map<std::string, std::string> expected = Read(source);
    // A source that was tagged only in part would shorten the comparison below without any
    // failure.
    ASSERT_EQ(expected.size(), 8u) << from->ext;
    for (const Format* to : formats) {
      if (to == from) continue;
      const fs::path target = dir / (std::string(from->ext) + "-to." + to->ext);
      // The target is new for each pair, so no value from an earlier save can be mistaken for a
      // carried one.
      ASSERT_TRUE(encode(*to, target)) << to->ext;
      TTags set;
      ASSERT_EQ(set.LoadFromFile(source), 0);
      ASSERT_GT(set.Count(), 0);
      const std::string ext = to->ext;
      // ttAutomatic would give a WAV target its own chunks after the ID3v2 tag; ttID3v2 keeps the
      // save to that one tag.
      TTagType type = ext == "mp3" || ext == "wav" ? ttID3v2 : ttAutomatic;
      ASSERT_EQ(set.SaveToFile(target, type), 0) << from->ext << " to " << to->ext;
      std::map<std::string, std::string> got = Read(target);
      for (const auto& [field, value] : expected) {
        // Looking up a missing field adds it as an empty string, so absent and empty count as the
        // same from here on.
        if (got[field] == value) continue;
        const Renamed* renamed = nullptr;
        for (const auto& r : kRenamed)
          if (r.from == from->family && r.to == to->family && r.field == field) renamed = &r;
        // A known loss is accepted only if the field is really empty; a wrong value under the old
        // name still fails.
        if (renamed && renamed->arrivesAs.empty() && got[field].empty()) {
          std::cout << "not carried (known): " << from->ext << " to " << to->ext << ": " << field << " -- "
                    << renamed->reason << "\n";
          continue;
        }
        if (renamed && !renamed->arrivesAs.empty() && got[renamed->arrivesAs] == value) {
          std::cout << "renamed (known): " << from->ext << " to " << to->ext << ": " << field << " arrives as "
                    << renamed->arrivesAs << " -- " << renamed->reason << "\n";
          continue;
        }
        // This does not end the test, so one run lists every bad field of every pair.
        ADD_FAILURE() << from->ext << " to " << to->ext << ": " << field << " is \"" << got[field] << "\", not \""
                      << value << "\"";
      }
      ++carried;
    }
  }
  // Only the pair of a format with itself is skipped: all seven formats give 7 * 6 = 42 pairs.
  EXPECT_EQ(carried, int(formats.size() * (formats.size() - 1)));
}

}  // namespace
}  // namespace vocamo::tags
