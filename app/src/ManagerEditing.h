// The manager's edits below the window: the type of an opened file by its extension, and Cut,
// Copy and Paste dispatched by that type to the WAV range copier or the MPEG frame edits.
#pragma once

#include <cstdint>
#include <filesystem>

#include "SaveRecording.h"

namespace vocamo::app {

// ManagerFileType values; 0 before the first classification.
enum : uint8_t {
  mftNone = 0,
  mftWAV = 1,
  mftMPEG = 2,   // ".mp3", ".mp2", ".mpa", ".mpg": edited frame by frame
  mftOther = 3,  // ".wma" and every other type: edited as a decoded WAV
  mftOpus = 4,   // edited as a decoded WAV
};

// By the extension, compared without regard to ASCII case.
uint8_t ManagerFileTypeOf(const std::filesystem::path& FileName);

// The selection scaled to the frame count: StartFrame = Trunc(S / L x N), SelectedFrames =
// Trunc(N x ((E - S) / L)). False without frames or display length, where the scaling would
// divide by zero, and for values no 64-bit integer holds.
bool SelectedFrameRange(int64_t frameCount, double length, double selectionEnd, double selectionStart,
                        int64_t& startFrame, int64_t& selectedFrames);

// Length, SelectionStart and SelectionEnd are the waveform display's positions; FrameCount is
// the MPEG file's frame count. WAV types get the truncated positions, MPEG the selection scaled
// to frames. False for another type, positions that are not finite, an empty display or frame
// count (MPEG), and whenever the routine fails.
bool CutAudio(uint8_t FileType, const std::filesystem::path& SourceFileName, const std::filesystem::path& DestFileName,
              int64_t FrameCount, double Length, double SelectionEnd, double SelectionStart,
              const std::filesystem::path& ClipboardFileName, const SaveProgress& progress = {});
bool CopyAudio(uint8_t FileType, const std::filesystem::path& SourceFileName,
               const std::filesystem::path& ClipboardFileName, int64_t FrameCount, double Length, double SelectionEnd,
               double SelectionStart, const SaveProgress& progress = {});
bool PasteAudio(uint8_t FileType, const std::filesystem::path& SourceFileName,
                const std::filesystem::path& DestFileName, int64_t FrameCount, double Length, double SelectionEnd,
                double SelectionStart, const std::filesystem::path& ClipboardFileName,
                const SaveProgress& progress = {});

}  // namespace vocamo::app
