// What the main window answers to a waveform display's events, for the playback stream of the
// display's view: the time texts of positions and of the selection, the play status, play from
// a position and pause or resume. Positions are bytes of the stream's 32-bit float output, the
// units the display is filled in.
#pragma once

#include <string>

#include "vocamo/bass.h"
#include "vocamo/wavoria_core.h"

namespace vocamo::app {

// Trunc(p) bytes in seconds, times 1000 and truncated, as "HH:MM:SS.cc"; "00:00:00.00" on a
// channel that is not there.
std::string PositionTimeText(DWORD channel, double position);
// OnCursorPositionTextNeeded: "Position: " + the time text.
std::string CursorPositionText(DWORD channel, double position);

// OnSelectionTextNeeded: "Start: ", "End: ", "Selection: " and "Total: " (the stream's length).
struct SelectionTexts {
  std::string start, end, length, total;
};
SelectionTexts SelectionTextsOf(DWORD channel, double selectionStart, double selectionEnd);

// OnNeedPlayStatus: playing, paused (stalled counts as paused) or stopped. Safe on the render
// thread: it only asks the audio layer.
wavoria::TWavoriaPlayStatus PlayStatusOf(DWORD channel);
// OnPlay: plays from Trunc(position) bytes.
void PlayFrom(DWORD channel, double position);
// OnPause: resumes a paused stream, pauses any other.
void PauseOrResume(DWORD channel);

}  // namespace vocamo::app
