// The tags of a saved recording: title, notes and recording date, written into the output in
// the form its content takes (ID3v2 frames, FLAC or Ogg Vorbis comments).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vocamo::app {

struct RecordingTagValues {
  std::optional<std::u16string> title;  // only when "Title:" is ticked
  std::optional<std::u16string> notes;  // only when "Notes:" is ticked
  std::optional<std::chrono::system_clock::time_point> date;
  bool Empty() const { return !title && !notes && !date; }
};

// The instant as ISO 8601 text in UTC ("2026-01-05T09:00:00").
std::u16string RecordingDateText(std::chrono::system_clock::time_point instant);

enum class TagContent { FLAC, Ogg, Other };
// What the file holds by its first bytes: "fLaC" or "OggS".
TagContent SniffTagContent(const std::filesystem::path& file);

// "TIT2", "COMM" (language "eng", description "Notes") and "TDRC". The tag class's save result:
// 0 on success.
int WriteID3v2RecordingTags(const std::filesystem::path& file, const RecordingTagValues& values);
// "TITLE", "COMMENT" and "RECORDINGDATE" of a FLAC file, after a load that succeeded: the load's
// code when it failed, else the save's.
int WriteFlacRecordingTags(const std::filesystem::path& file, const RecordingTagValues& values);
// The same fields in an Ogg Opus or Vorbis file. A value not given removes its field.
int WriteOggRecordingTags(const std::filesystem::path& file, const RecordingTagValues& values);

}  // namespace vocamo::app
