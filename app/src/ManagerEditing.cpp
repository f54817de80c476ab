/*
 * Turns the display's selection into the units each editor takes and calls that editor by file
 * type. Types edited as WAV get the positions cut to integers, while MPEG gets a first frame and a
 * frame count scaled from the same positions. In each edit the conversion stands before the editor
 * in an && chain, so a selection that cannot be converted returns false before a file is touched.
 * Nothing is kept between calls.
 */
#include "ManagerEditing.h"

#include <cmath>
#include <string>

#include "MPEGFrameEdits.h"
#include "WAVRangeCopier.h"

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

// Only the extension's letters are folded, so `upper` must be given in capitals, dot included.
// Bytes outside a to z have to match exactly, whatever the locale.
bool ExtensionIs(const std::string& extension, const char* upper) {
  if (extension.size() != std::char_traits<char>::length(upper)) return false;
  for (size_t i = 0; i < extension.size(); ++i) {
    char c = extension[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Trunc of a display position; false for a value that no 64-bit integer holds.
bool Truncate(double value, int64_t& out) {
  // The limit lies just under 2^63 (about 9.223e18), so the cast below is defined; casting NaN,
  // infinity or a larger value would not be.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return false;
  out = int64_t(std::trunc(value));
  return true;
}

struct WAVSelection {
  int64_t total = 0, length = 0, start = 0;
};

// The length is cut from the difference, not from the two ends: a selection from 1.6 to 4.4 gives
// start 1 and length 2, where cut ends would give 3.
bool WAVArguments(double length, double selectionEnd, double selectionStart, WAVSelection& out) {
  return Truncate(length, out.total) && Truncate(selectionEnd - selectionStart, out.length) &&
         Truncate(selectionStart, out.start);
}

struct FrameSelection {
  int64_t startFrame = 0, selectedFrames = 0;
};

bool FrameArguments(int64_t frameCount, double length, double selectionEnd, double selectionStart,
                    FrameSelection& out) {
  return SelectedFrameRange(frameCount, length, selectionEnd, selectionStart, out.startFrame, out.selectedFrames);
}

bool EditedAsWAV(uint8_t type) { return type == mftWAV || type == mftOther || type == mftOpus; }

}  // namespace

bool SelectedFrameRange(int64_t frameCount, double length, double selectionEnd, double selectionStart,
                        int64_t& startFrame, int64_t& selectedFrames) {
  // Written as a negation so that a NaN length is refused too.
  if (!(length > 0) || frameCount <= 0) return false;
  const double n = double(frameCount);
  // With 1000 frames over a length of 400, a selection from 100 to 150 starts at frame 250 and has
  // 125 frames. One narrower than a frame gives a count of 0 and still returns true.
  return Truncate(selectionStart / length * n, startFrame) &&
         Truncate(n * ((selectionEnd - selectionStart) / length), selectedFrames);
}

uint8_t ManagerFileTypeOf(const fs::path& FileName) {
  // The extension keeps its dot and is empty for a name without one, which ends as mftOther.
  const std::string extension = FileName.extension().string();
  for (const char* mpeg : {".MPG", ".MPA", ".MP2", ".MP3"})
    if (ExtensionIs(extension, mpeg)) return mftMPEG;
  if (ExtensionIs(extension, ".WAV")) return mftWAV;
  if (ExtensionIs(extension, ".OPUS")) return mftOpus;
  return mftOther;
}

bool CutAudio(uint8_t FileType, const fs::path& SourceFileName, const fs::path& DestFileName, int64_t FrameCount,
              double Length, double SelectionEnd, double SelectionStart, const fs::path& ClipboardFileName,
              const SaveProgress& progress) {
  if (EditedAsWAV(FileType)) {
    WAVSelection w;
    return WAVArguments(Length, SelectionEnd, SelectionStart, w) &&
           CutWAVRange(SourceFileName, DestFileName, ClipboardFileName, w.total, w.length, w.start, progress);
  }
  FrameSelection f;
  // The frame routines take the count before the start. Both are int64_t, so swapped arguments
  // would compile unnoticed.
  return FileType == mftMPEG && FrameArguments(FrameCount, Length, SelectionEnd, SelectionStart, f) &&
         CutMPEGFrames(SourceFileName, DestFileName, ClipboardFileName, f.selectedFrames, f.startFrame, progress);
}

bool CopyAudio(uint8_t FileType, const fs::path& SourceFileName, const fs::path& ClipboardFileName,
               int64_t FrameCount, double Length, double SelectionEnd, double SelectionStart,
               const SaveProgress& progress) {
  if (EditedAsWAV(FileType)) {
    WAVSelection w;
    return WAVArguments(Length, SelectionEnd, SelectionStart, w) &&
           CopyWAVRange(SourceFileName, ClipboardFileName, w.total, w.length, w.start, progress);
  }
  FrameSelection f;
  return FileType == mftMPEG && FrameArguments(FrameCount, Length, SelectionEnd, SelectionStart, f) &&
         CopyMPEGFrames(SourceFileName, ClipboardFileName, f.selectedFrames, f.startFrame, progress);
}

// The clipboard file must be of the kind FileType stands for; ToolButtonPasteClick compares the
// types before the call gets here.
bool PasteAudio(uint8_t FileType, const fs::path& SourceFileName, const fs::path& DestFileName, int64_t FrameCount,
                double Length, double SelectionEnd, double SelectionStart, const fs::path& ClipboardFileName,
                const SaveProgress& progress) {
  if (EditedAsWAV(FileType)) {
    WAVSelection w;
    return WAVArguments(Length, SelectionEnd, SelectionStart, w) &&
           PasteWAVRange(SourceFileName, DestFileName, ClipboardFileName, w.total, w.length, w.start, progress);
  }
  FrameSelection f;
  return FileType == mftMPEG && FrameArguments(FrameCount, Length, SelectionEnd, SelectionStart, f) &&
         PasteMPEGFrames(SourceFileName, DestFileName, ClipboardFileName, f.selectedFrames, f.startFrame, progress);
}

}  // namespace vocamo::app
