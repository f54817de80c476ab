// Tagged audio fixtures made and read back by outside tools: a short tone encoded by sox, lame,
// opusenc, flac or ffmpeg (by the extension: .mp3 .wav .aif .opus .flac .wma), its tags written
// and read by mutagen, so that the program's own tag classes are checked against a peer.
#pragma once

#include <filesystem>
#include <string>

namespace vocamo::app::testing {

// UTF-8 texts; an empty one is no field. `extra` is the artist (TPE1, ARTIST, Author).
struct TagValues {
  std::string title, notes, date, extra;
  bool operator==(const TagValues&) const = default;
};

// Throws when a tool fails.
void MakeTaggedFile(const std::filesystem::path& path, const TagValues& values);
// Only the audio, no tag at all.
void MakeUntaggedFile(const std::filesystem::path& path);
// What mutagen reads; `date` is the date field's text ("" for WMA).
TagValues ReadWithMutagen(const std::filesystem::path& path);

}  // namespace vocamo::app::testing
