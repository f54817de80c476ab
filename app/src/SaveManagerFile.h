// Saving the manager's edited file: Save writes the work file back over the opened file in that
// file's own format, Save As to a new name in a chosen format. Both carry every tag of the
// opened file over to the written one. The output is made in a private folder beside the target
// and renamed over it only when the audio and the tags are complete, so a failed save leaves the
// old file as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "SaveRecording.h"
#include "vocamo/CapturoDefs.h"

namespace vocamo::app {

inline constexpr const char* kSaveOverItselfText = "Error: it's not possible to save a file over itself.";
inline constexpr const char* kNoOwnFormatText =
    "This file type cannot be saved in its own format.\r\nUse Save As... to choose a format.";

// The formats of the save dialog, numbered as its filter index.
enum class ManagerSaveFormat { WAV = 1, Opus = 2, WMA = 3, MPEG = 4, Encoder = 5 };

// The manager's state at the time of the command.
struct ManagerSaveState {
  CapturoHandle recorder = nullptr;  // the recording library's object (MP3 and encoder routes)
  std::string fileName;              // ManagerFileName: the opened file, whose tags are carried over
  std::string workFileName;          // ManagerWorkFileName: the audio that is written
  uint8_t fileType = 0;              // ManagerFileType (mftWAV, mftMPEG, mftOther, mftOpus)
  bool workFileIsTemporary = false;  // a decoded file or an edit result: what Save needs
};

// The settings window's values at the time of the command.
struct ManagerSaveSettings {
  std::string encoderExtension = ".flac";
  std::u16string encoderCommandLine;
  std::string opusBitRateText = "64";  // the Opus bit-rate box's text, kbit/s
  bool opusVBR = true;
  std::string wmaListText;  // EncodeWMA's rate: the WMA list's text and VBR box
  bool wmaVBR = false;
};

struct ManagerSaveHost {
  std::function<void(const std::string& text)> showError;  // an error box with OK
  // The playback channel of the work file: freed while the file is written and made again on
  // every way out once it was freed.
  std::function<void()> freeChannel;
  std::function<void()> createChannel;
  SaveProgress progress;  // `status` is status panel 0
};

enum class ManagerSaveResult { Saved, NotSaved, Failed };

// The MP3 line of the recording library route for a work file of that many channels: LAME reads
// raw 16-bit samples and writes mono; two channels are downmixed ("-a"). Empty above two.
std::u16string MP3CommandLine(int channels);

// Save: nothing (NotSaved) unless the work file is temporary; otherwise the work file written
// over the opened file in its own format, by the encoder alone when the opened file has the
// encoder's extension. The caller clears ManagerModified only after Saved.
ManagerSaveResult SaveManagerFile(const ManagerSaveState& state, const ManagerSaveSettings& settings,
                                  const ManagerSaveHost& host);

// Save As, after the dialog (and the classification of the opened file): the work file written
// to FileName in the chosen format.
ManagerSaveResult SaveManagerFileAs(const ManagerSaveState& state, const ManagerSaveSettings& settings,
                                    ManagerSaveFormat format, const std::filesystem::path& FileName,
                                    const ManagerSaveHost& host);

}  // namespace vocamo::app
