// The recorder: one temporary WAV recording made of takes (new, append, continue, insert,
// overwrite) through the recording library, the input gain, pause, playback, eject and the
// texts of the two timers. The main window owns one and forwards its buttons and timers; the
// class itself needs no window, so it runs in tests against the real library.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "vocamo/CapturoDefs.h"
#include "ViewPlayback.h"
#include "vocamo/bass.h"

namespace vocamo::app {

inline constexpr const char* kRecordingStartErrorText = "There was an error while starting the recording.";
inline constexpr const char* kRecordingStoppedByErrorText = "Recording stopped because of an error.";
inline constexpr const char* kRecordingNotSavedText = "The recording is not yet saved.\r\nSave the recording?";

static_assert(std::atomic<double>::is_always_lock_free);

// (maximum - position) / 10 + 1: position 30 of 30 gives 1.0, position 0 gives 4.0.
double AmplifyFactorForPosition(int position, int maximum);
// Trunc(factor x sample), limited to the 16-bit range, in place.
void AmplifySamples(int16_t* samples, size_t count, double factor);
// The DSP of every take: applies the program-wide AmplifyFactor, loaded once per buffer.
void AmplifyDSP(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);

// The file position of a take at the display's selection start (bytes of a 32-bit float
// decode): half of it rounded up to an even byte, limited to the data length, behind the header.
int64_t SelectionToFilePosition(double selectionStart, int64_t dataLength);

// "Remaining recording time: " + the time that the free bytes hold at bytesPerSecond (none
// when it is 0).
std::string RemainingRecordingTimeText(int64_t freeBytes, uint64_t bytesPerSecond);

// What the recorder needs of its window.
struct RecorderHost {
  std::function<void(int panel, const std::string& text)> setStatus;
  // An error box with a Cancel button.
  std::function<void(const std::string& text)> showError;
  // An error box with a Cancel button or an OK button.
  std::function<void(const std::string& text, bool cancelButton)> showBox;
  // The recorder display's selection, in its units (bytes of the float decode); the end
  // defaults to the item's length.
  std::function<double()> selectionStart;
  std::function<double()> selectionEnd;
  // The recorder display's item length in the same units.
  std::function<double()> displayLength;
  // After a stop: draw the recording (the playback stream is made before, 0 when it failed).
  std::function<void()> recordingStopped;
  // After an eject: show the instruction overlay and clear the display.
  std::function<void()> recordingEjected;
  // The save button of the group " Save Recording To File: ".
  std::function<void(bool enabled)> setSaveEnabled;
  // The save progress of the recording library (0 to 100), shown while above 0.
  std::function<void(int percent)> showSaveProgress;
  // Free bytes of the folder holding the recording.
  std::function<int64_t(const std::string& folder)> freeDiskSpace;
};

// The settings of a new recording, from the settings window.
struct NewRecordingSettings {
  int32_t device = -1;
  int32_t sampleRate = 44100;
  int32_t channels = 2;
};

class RecordingWorkflow {
 public:
  RecordingWorkflow(CapturoHandle recorder, RecorderHost host);
  ~RecordingWorkflow();
  RecordingWorkflow(const RecordingWorkflow&) = delete;
  RecordingWorkflow& operator=(const RecordingWorkflow&) = delete;

  // "Start/continue recording.": the first take, or an appended one after a stop; nothing
  // while a take runs.
  void RecordClick(const NewRecordingSettings& settings);
  // The further takes, each only when there is a recording and no take runs.
  void ContinueClick();
  void InsertClick();
  void OverwriteClick();
  // Stops the take, or the playback when no take runs. True when a take was stopped.
  bool StopClick();
  // Pauses or resumes the take, or playback when no take runs.
  void PauseClick();
  // Playback from the beginning, of the selection, and at double rate (a second press returns
  // to the stream's own rate).
  void PlayClick();
  void PlaySelectionClick();
  void ForwardClick();
  void EjectRecording();

  // The 500 ms timer: elapsed time, a take that ended by itself, remaining time.
  void RecordingLengthTimer();
  // The 33 ms timer: library progress while saving, the save button.
  void RendererTimer();

  bool IsRecording() const { return isRecording_; }
  bool HasRecording() const { return hasRecording_; }
  // The recording as it stands has been saved; every take and every eject clears it.
  bool RecordingSaved() const { return recordingSaved_; }
  void MarkSaved() { recordingSaved_ = hasRecording_ && !isRecording_; }
  const std::string& FileName() const { return fileName_; }
  int64_t ContinuePosition() const { return continuePosition_; }
  std::chrono::system_clock::time_point StartTime() const { return startTime_; }
  HSTREAM PlaybackChannel() const { return recorderChannel_; }
  DWORD RecordChannel() const;

 private:
  // Writes the parameters and starts the take with the gain attached.
  bool Start(TCapturoParams& p);
  bool StartTake(int32_t continueType, int64_t position);
  // An append, continue, insert or overwrite take, reported when it does not start.
  void FurtherTake(int32_t continueType, int64_t position);
  // The file position at the display's selection start.
  int64_t SelectionPosition() const;
  void StopRecording();
  void OpenPlaybackStream();
  void FreePlaybackStream();
  int64_t DataLength() const;
  ViewSelection Selection() const;
  void Status(int panel, const std::string& text) const;

  CapturoHandle recorder_;
  RecorderHost host_;
  bool isRecording_ = false;
  bool hasRecording_ = false;
  bool recordingSaved_ = false;
  std::string fileName_;
  std::u16string fileName16_;
  int64_t continuePosition_ = 0;
  std::chrono::system_clock::time_point startTime_{};
  HSTREAM recorderChannel_ = 0;
  ViewPlayback playback_{[this] { return DWORD(recorderChannel_); }};
};

}  // namespace vocamo::app
