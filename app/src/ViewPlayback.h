// The playback controls of one view (recorder or manager) on its channel: Stop, Pause that
// resumes, Play from the beginning, Play selection that pauses at the selection's end, and Fast
// forward at twice the stream's rate. Also the texts and play state the view's display asks for.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "vocamo/bass.h"

namespace vocamo::app {

// A selection in the display's units (bytes of the 32-bit float stream).
struct ViewSelection {
  double start = 0, end = 0, length = 0;
};

class ViewPlayback {
 public:
  // `channel` gives the view's playback stream (0 when none).
  explicit ViewPlayback(std::function<DWORD()> channel) : channel_(std::move(channel)) {}

  void Stop();
  // Pauses; when the channel is already paused, resumes it where it stood.
  void Pause();
  // From the beginning at the stream's own rate; a pending selection end no longer stops it.
  void Play();
  // Plays [start, end): a pause point at the end replaces any earlier one.
  void PlaySelection(const ViewSelection& selection);
  // The stream's own rate again; the fast-forward flag goes with it.
  void ResetRate();
  // Toggles double rate; starts the selection's playback when nothing plays. False when the
  // channel's format cannot be read.
  bool FastForward(const ViewSelection& selection);
  bool FastForwarding() const { return fastForward_; }
  // The channel was freed: its sync went with it.
  void ChannelFreed() { selectionSync_ = 0; }

 private:
  std::function<DWORD()> channel_;
  HSYNC selectionSync_ = 0;
  bool fastForward_ = false;
};

// The selection-end sync: pauses the channel it fires on (on the audio layer's sync thread).
void PauseAtSelectionEnd(HSYNC handle, DWORD channel, DWORD data, void* user);

// The status bar's texts of a selection: its start and the channel's whole length, rounded to
// milliseconds; both of 0 without a channel.
std::string SelectionStartStatusText(DWORD channel, double selectionStart);
std::string ChannelLengthStatusText(DWORD channel);

}  // namespace vocamo::app
