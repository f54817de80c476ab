// Cut, copy and paste of WAV and RF64 audio without decoding: byte ranges of a file's audio
// data, moved up to whole sample frames, are copied into new files that keep the other chunks.
// Every output is written to a ".tmpwav" file beside its target and renamed over the target
// only when it is complete, so a failure at any point leaves every existing file as it was.
#pragma once

#include <cstdint>
#include <filesystem>

#include "SaveRecording.h"

namespace vocamo::app {

enum : int32_t {
  wcsDone = 0,
  wcsBadSource = 2,       // not RIFF/RF64 "WAVE", no fmt or data chunk, a chunk past the end,
                          // block align 0
  wcsBadDestination = 3,  // the same for the destination appended to
  wcsFormatDiffers = 4,   // channels, rate, bytes per second, block align, bits or sample type
  wcsSourceMissing = 5,
  wcsWriteFailed = 6,     // a file could not be opened, read, written or renamed
  wcsBadRange = 7,        // a negative or reversed range, or one that ends past Total
  wcsNotRun = 65535,
};

struct TWAVCopyResult {
  int32_t Status = wcsNotRun;
  int64_t Copied = 0;  // in the caller's units
};

// Copies the part RangeStart/Total to RangeEnd/Total of the source's audio (all of it when
// Total is 0) into a new destination (replacing a file of that name), or with Append onto the
// end of the destination's audio when that file exists. Outputs reaching RF64Threshold() bytes
// are written as RF64.
TWAVCopyResult CopyWAVRegion(const std::filesystem::path& SourceFileName, const std::filesystem::path& DestFileName,
                             bool Append, int64_t RangeStart, int64_t RangeEnd, int64_t Total,
                             const SaveProgress& progress = {});

// The manager's three edits on a selection of SelectionLength from SelectionStart, in units of
// which the whole file is Total. Each shows the progress window, hides it on every way out, and
// on a failure deletes what it was building (for a cut also the clipboard file).
bool CopyWAVRange(const std::filesystem::path& SourceFileName, const std::filesystem::path& ClipboardFileName,
                  int64_t Total, int64_t SelectionLength, int64_t SelectionStart, const SaveProgress& progress = {});
bool CutWAVRange(const std::filesystem::path& SourceFileName, const std::filesystem::path& DestFileName,
                 const std::filesystem::path& ClipboardFileName, int64_t Total, int64_t SelectionLength,
                 int64_t SelectionStart, const SaveProgress& progress = {});
// The selection is replaced by the clipboard's whole audio (inserted when it is empty).
bool PasteWAVRange(const std::filesystem::path& SourceFileName, const std::filesystem::path& DestFileName,
                   const std::filesystem::path& ClipboardFileName, int64_t Total, int64_t SelectionLength,
                   int64_t SelectionStart, const SaveProgress& progress = {});

// The output size from which RF64 is written: 0xFFFFFFFF; tests lower it to reach RF64 with
// small files.
int64_t RF64Threshold();
void SetRF64Threshold(int64_t bytes);

}  // namespace vocamo::app
