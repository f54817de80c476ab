// Saving the recording: the output name, the overwrite question, the audio written by the
// recording library or one of the program's encode routines, then the tags. The output is
// made inside a private folder next to the target and renamed over it only when every step
// succeeded, so a failed save leaves an existing file as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vocamo/CapturoDefs.h"

namespace vocamo::app {

inline constexpr const char* kEmptySaveNameText = "Enter a file name to save the recording.";

// The settings window's output choices, numbered as the save dialog's filters.
enum class OutputFormat { WAV = 1, Opus = 2, WMA = 3, MP3 = 4, Encoder = 5 };

struct SaveSettings {
  OutputFormat format = OutputFormat::WAV;
  std::string encoderExtension = ".flac";
  std::u16string encoderCommandLine;
  int mp3BitRate = 128;
  bool mp3VBR = false;
  int opusBitRate = 64;
  bool opusVBR = true;
  std::string wmaListText;  // the WMA list's text: a number, or "Select..." or "Error"
  bool wmaVBR = false;
  bool tdrc = false;  // "Add recording date time to output files (ID3v2 TDRC)"
  bool titleTicked = false;
  std::u16string title;
  bool notesTicked = false;
  std::u16string notes;
};

// The progress window and status panel 0 of a long operation.
struct SaveProgress {
  std::function<void(const std::string& label)> show;  // label, bar 0, window shown
  std::function<void(int percent)> bar;
  std::function<void(const std::string& text)> status;
  std::function<void()> hide;
};

// The extension of the chosen format (".wav", ".opus", ".wma", ".mp3" or the encoder's).
std::string OutputExtension(const SaveSettings& settings);
// The edit's text with its extension replaced.
std::string ReplaceExtension(const std::string& text, const std::string& extension);
// The text itself when it names a folder, else the recordings folder followed by it.
std::string OutputFileName(const std::string& text, const std::string& recordingsFolder);
// The WMA rate: with VBR the list's number as a quality (90 when it is not a non-zero number),
// otherwise that number x 1000 bits per second (256000 when it is not).
uint32_t WMARate(bool vbr, const std::string& listText);

// The encode routines. Each reads Source as 16-bit audio and is false when Source cannot be
// opened, the encoder does not start, a read or write fails or the encoder cannot be completed.
bool DecodeToWAV(const std::filesystem::path& source, const std::filesystem::path& dest, const SaveProgress& progress);
bool EncodeWMA(const std::filesystem::path& source, const std::filesystem::path& dest, int channels,
               const std::u16string& notes, const std::u16string& title, int sampleRate, bool vbr,
               const std::string& wmaListText, const SaveProgress& progress);
// Opus gets TITLE and COMMENT (an empty value writes none) and, with a date, RECORDINGDATE.
bool EncodeOpus(const std::filesystem::path& source, const std::filesystem::path& dest, int bitRate,
                std::optional<std::chrono::system_clock::time_point> recordingDate, const std::u16string& notes,
                const std::u16string& title, bool vbr, const SaveProgress& progress);
bool EncodeMP3(const std::filesystem::path& source, const std::filesystem::path& dest, int bitRate, bool vbr,
               const SaveProgress& progress);

// The sample rate and channel count of a WAV recording, from a decode stream of it.
bool RecordingFormat(const std::filesystem::path& recording, int& sampleRate, int& channels);

struct SaveRequest {
  CapturoHandle recorder = nullptr;
  std::string recordingFileName;
  std::chrono::system_clock::time_point recordingStartTime{};
  std::string editText;  // EditSaveFileName
  std::string recordingsFolder;
  SaveSettings settings;
};

struct SaveHost {
  // "Recording already exists: ... Overwrite?" with Yes and Cancel; true for Yes.
  std::function<bool(const std::string& text)> askOverwrite;
  // An error box; `cancelButton` for the boxes that carry Cancel instead of OK.
  std::function<void(const std::string& text, bool cancelButton)> showError;
  // The edit gets the name with the format's extension.
  std::function<void(const std::string& text)> setEditText;
  SaveProgress progress;
};

enum class SaveResult { Saved, Cancelled, Failed };

// The save button: the whole save, its questions and its messages.
SaveResult SaveRecordingToFile(const SaveRequest& request, const SaveHost& host);

}  // namespace vocamo::app
