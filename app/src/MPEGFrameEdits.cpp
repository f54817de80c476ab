#include "MPEGFrameEdits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "LibraryBindings.h"
#include "vocamo/text.h"

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

// The library calls back without a pointer of ours (its UserData is ignored), so the routine
// running on this thread publishes its progress here for the callback.
thread_local const SaveProgress* currentProgress = nullptr;
thread_local int32_t currentPhase = 0;

constexpr int32_t kNotBound = -1;

class ProgressScope {
 public:
  explicit ProgressScope(const SaveProgress& progress) : previous_(currentProgress), phase_(currentPhase) {
    currentProgress = &progress;
    currentPhase = 0;
    if (progress.show) progress.show(std::string());
  }
  ~ProgressScope() {
    if (currentProgress->hide) currentProgress->hide();
    currentProgress = previous_;
    currentPhase = phase_;
  }

 private:
  const SaveProgress* previous_;
  int32_t phase_;
};

std::u16string LibraryPath(const fs::path& path) { return text::FromUtf8(path.native()); }

// One Framwise_CopyFrames call with a fresh record; the library's status.
int32_t CopyFrames(const fs::path& source, const fs::path& dest, int64_t startFrame, int64_t frameCount,
                   bool append) {
  if (!FramwiseLoaded || !Framwise_CopyFrames) return kNotBound;
  const std::u16string sourceName = LibraryPath(source), destName = LibraryPath(dest);
  TFramwiseCopyParams params{};
  params.SourceFileName = sourceName.c_str();
  params.DestFileName = destName.c_str();
  params.StartFrame = startFrame;
  params.FrameCount = frameCount;
  params.Append = append ? -1 : 0;
  params.Callback = EditProgressCallback;
  params.UserData = 0;
  TFramwiseResult result{};
  result.Status = FramwiseStatusNotRun;
  Framwise_CopyFrames(&result, params);
  return result.Status;
}

// The first frame after the selection; a selection reaching past the largest number ends at it.
int64_t FrameAfter(int64_t startFrame, int64_t selectedFrames) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  return selectedFrames > max - startFrame ? max : startFrame + selectedFrames;
}

// A negative frame count would mean "to the end" to the library, so a negative or reversed
// selection is refused before it gets there.
bool ValidSelection(int64_t selectedFrames, int64_t startFrame) {
  return FramwiseLoaded && startFrame >= 0 && selectedFrames >= 0;
}

// False when the file is still there.
bool Remove(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  return !ec;
}

}  // namespace

extern "C" void EditProgressCallback(double Percent, int32_t Phase, int32_t /*UserData*/) {
  const SaveProgress* progress = currentProgress;
  if (!progress) return;
  const int percent = std::isfinite(Percent) ? int(std::trunc(std::clamp(Percent, -1e9, 1e9))) : 0;
  if (progress->status) progress->status("Processing... " + std::to_string(percent) + "%");
  if (Phase != currentPhase && Phase >= FramwisePhaseCounting && Phase <= FramwisePhaseCopying) {
    static const char* const labels[] = {"Counting frames...", "Seeking...", "Copying..."};
    currentPhase = Phase;
    if (progress->show) progress->show(labels[Phase - 1]);
  }
  if (progress->bar) progress->bar(percent);
}

bool CopyMPEGFrames(const fs::path& SourceFileName, const fs::path& ClipboardFileName, int64_t SelectedFrames,
                    int64_t StartFrame, const SaveProgress& progress) {
  if (!ValidSelection(SelectedFrames, StartFrame)) return false;
  ProgressScope scope(progress);
  if (CopyFrames(SourceFileName, ClipboardFileName, StartFrame, SelectedFrames, false) == FramwiseStatusDone)
    return true;
  Remove(ClipboardFileName);
  return false;
}

bool CutMPEGFrames(const fs::path& SourceFileName, const fs::path& DestFileName, const fs::path& ClipboardFileName,
                   int64_t SelectedFrames, int64_t StartFrame, const SaveProgress& progress) {
  if (!ValidSelection(SelectedFrames, StartFrame)) return false;
  ProgressScope scope(progress);
  bool done = CopyFrames(SourceFileName, ClipboardFileName, StartFrame, SelectedFrames, false) == FramwiseStatusDone;
  // With nothing before the selection the result starts with the appends below, so whatever the
  // destination held must go first.
  done = done && (StartFrame == 0 ? Remove(DestFileName) :
              CopyFrames(SourceFileName, DestFileName, 0, StartFrame, false) == FramwiseStatusDone);
  if (done) {
    // Nothing left after the selection is no failure.
    int32_t tail = CopyFrames(SourceFileName, DestFileName, FrameAfter(StartFrame, SelectedFrames), -1, true);
    done = tail == FramwiseStatusDone || tail == FramwiseStatusNothingFound;
  }
  if (done) return true;
  Remove(DestFileName);
  Remove(ClipboardFileName);
  return false;
}

bool PasteMPEGFrames(const fs::path& SourceFileName, const fs::path& DestFileName, const fs::path& ClipboardFileName,
                     int64_t SelectedFrames, int64_t StartFrame, const SaveProgress& progress) {
  if (!ValidSelection(SelectedFrames, StartFrame)) return false;
  ProgressScope scope(progress);
  if ((StartFrame == 0 ? Remove(DestFileName)
                       : CopyFrames(SourceFileName, DestFileName, 0, StartFrame, false) == FramwiseStatusDone) &&
      CopyFrames(ClipboardFileName, DestFileName, 0, -1, true) == FramwiseStatusDone &&
      CopyFrames(SourceFileName, DestFileName, FrameAfter(StartFrame, SelectedFrames), -1, true) == FramwiseStatusDone)
    return true;
  Remove(DestFileName);
  return false;
}

int32_t CountMPEGFrames(const fs::path& FileName, int64_t& Frames, const SaveProgress& progress) {
  if (!FramwiseLoaded || !Framwise_CountFrames) return kNotBound;
  ProgressScope scope(progress);
  const std::u16string name = LibraryPath(FileName);
  TFramwiseParams params{};
  params.FileName = name.c_str();
  params.Callback = EditProgressCallback;
  params.UserData = 0;
  TFramwiseResult result{};
  result.Status = FramwiseStatusNotRun;
  Framwise_CountFrames(&result, params);
  if (result.Status == FramwiseStatusDone) Frames = result.Frames;
  return result.Status;
}

}  // namespace vocamo::app
