// Cut, copy and paste of MPEG audio in whole frames, without decoding, through the frame
// editing library's Framwise_CopyFrames. The frames are copied as they are; no Xing, Info or
// VBRI frame and no tag is rewritten.
#pragma once

#include <cstdint>
#include <filesystem>

#include "SaveRecording.h"

namespace vocamo::app {

// Each routine refuses without calling the library while it is not bound (FramwiseLoaded),
// shows the progress window, hides it on every way out, and on a failure deletes the file it
// was building (for a cut also the clipboard file).
bool CopyMPEGFrames(const std::filesystem::path& SourceFileName, const std::filesystem::path& ClipboardFileName,
                    int64_t SelectedFrames, int64_t StartFrame, const SaveProgress& progress = {});
bool CutMPEGFrames(const std::filesystem::path& SourceFileName, const std::filesystem::path& DestFileName,
                   const std::filesystem::path& ClipboardFileName, int64_t SelectedFrames, int64_t StartFrame,
                   const SaveProgress& progress = {});
// The selected frames are replaced by every frame of the clipboard (inserted when none is
// selected).
bool PasteMPEGFrames(const std::filesystem::path& SourceFileName, const std::filesystem::path& DestFileName,
                     const std::filesystem::path& ClipboardFileName, int64_t SelectedFrames, int64_t StartFrame,
                     const SaveProgress& progress = {});

// The library's progress callback while it counts or copies: status panel 0 "Processing... N%",
// the label by phase ("Counting frames...", "Seeking...", "Copying..."), the bar. It reaches the
// progress of the routine running on this thread; UserData is ignored.
extern "C" void EditProgressCallback(double Percent, int32_t Phase, int32_t UserData);

// Counts the valid frames of an MPEG file through Framwise_CountFrames, with the progress window
// shown meanwhile. The library's status (0 done), or -1 when the library is not bound.
int32_t CountMPEGFrames(const std::filesystem::path& FileName, int64_t& Frames, const SaveProgress& progress = {});

}  // namespace vocamo::app
