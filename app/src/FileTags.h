// Title, notes and recording date of a file in the manager, read and written with the tag class
// its extension names: WMA attributes, Opus or FLAC comments, or ID3v2 frames for any other
// extension (MP3, WAV, AIFF, ...). Used by the browser's title column and the properties panel.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "vocamo/datetime.h"

namespace vocamo::app {

enum class TagKind { WMA, Opus, Flac, ID3v2 };
// By the extension, letter case ignored.
TagKind TagKindOf(const std::filesystem::path& file);

// The title as the browser's column shows it; "" for a file without one (load results are
// ignored). Not cut.
std::u16string ReadTitle(const std::filesystem::path& file);
// At most `units` UTF-16 units, one fewer when the cut would split a surrogate pair.
std::u16string CutTitle(std::u16string_view title, size_t units = 255);

struct FileInformation {
  std::u16string title;
  bool titleTicked = false;
  std::u16string notes;
  bool notesTicked = false;
  std::optional<datetime::TDateTime> recordingDate;  // in UTC
  // The text shown without a date: "Unknown" for ID3v2 files, else "unknown".
  std::u16string unknownDateText = u"unknown";
};
// Load results are ignored: a file without a tag gives empty fields.
FileInformation ReadFileInformation(const std::filesystem::path& file);

struct SaveOutcome {
  TagKind kind;
  int code;  // 0 saved; else the failed load's or save's code
};
// Writes title and notes back, only after a load that succeeded (0; for ID3v2 also 1, no tag):
// a failed load leaves the file alone and gives its code. WMA, Opus and FLAC: an unticked box
// deletes its field. ID3v2: an unticked box leaves its frame; a ticked notes box sets the first
// "COMM" frame (language "eng", description "Notes"); unsynchronisation is kept.
SaveOutcome SaveFileInformation(const std::filesystem::path& file, bool titleTicked, std::u16string_view title,
                                bool notesTicked, std::u16string_view notes);
// "Saved ID3v2 tags to file." and "Error while saving ID3v2 tags to file:\r\n" and so on.
std::string SaveSuccessText(TagKind kind);
std::string SaveErrorText(TagKind kind);

// Seconds of audio from a decoding stream of the file; negative when it cannot be decoded.
double GetAudioFileDuration(const std::filesystem::path& file);

}  // namespace vocamo::app
