/*
 * Turns byte positions of a BASS stream into time texts and passes play and pause requests on to
 * it. Every text goes through PositionTimeText, which relies on Seconds to reduce failures to
 * zero. No state is kept here, so each call asks BASS afresh.
 */
#include "WaveformEvents.h"

#include <algorithm>
#include <cmath>

#include "Utils.h"
#include "vocamo/numbers.h"

namespace vocamo::app {

namespace {

// Seconds of a byte count on the channel; 0 when the channel cannot answer.
double Seconds(DWORD channel, double bytes) {
  const int64_t whole = TruncToInt64(bytes, 0);
  if (whole < 0) return 0;
  const double s = BASS_ChannelBytes2Seconds(channel, QWORD(whole));
  // BASS reports failure as a negative number; the comparison rejects that and NaN, and isfinite
  // rejects infinity.
  return s > 0 && std::isfinite(s) ? s : 0;
}

double LengthBytes(DWORD channel) {
  const QWORD length = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
  // The error value would otherwise become a length of about 1.8e19 bytes.
  return length == QWORD(-1) ? 0 : double(length);
}

}  // namespace

std::string PositionTimeText(DWORD channel, double position) {
  // For 44.1 kHz stereo, 441000 bytes at 352800 per second are 1.25 s, so 1250 ms and
  // "00:00:01.25".
  return MillisecondsToTimeString(TruncToInt64(Seconds(channel, position) * 1000, 0));
}

std::string CursorPositionText(DWORD channel, double position) { return "Position: " + PositionTimeText(channel, position); }

SelectionTexts SelectionTextsOf(DWORD channel, double selectionStart, double selectionEnd) {
  return {"Start: " + PositionTimeText(channel, selectionStart), "End: " + PositionTimeText(channel, selectionEnd),
          "Selection: " + PositionTimeText(channel, selectionEnd - selectionStart),
          "Total: " + PositionTimeText(channel, LengthBytes(channel))};
}

wavoria::TWavoriaPlayStatus PlayStatusOf(DWORD channel) {
  switch (BASS_ChannelIsActive(channel)) {
    case BASS_ACTIVE_PLAYING:
      return wavoria::wvpsPlaying;
    case BASS_ACTIVE_STALLED:
    case BASS_ACTIVE_PAUSED:
      return wavoria::wvpsPaused;
    default:
      return wavoria::wvpsStoped;
  }
}

void PlayFrom(DWORD channel, double position) {
  // Clamping comes before the cast, as a negative position would wrap to a huge unsigned one.
  BASS_ChannelSetPosition(channel, QWORD(std::max<int64_t>(TruncToInt64(position, 0), 0)), BASS_POS_BYTE);
  // FALSE means no restart, which keeps the position just set.
  BASS_ChannelPlay(channel, FALSE);
}

void PauseOrResume(DWORD channel) {
  if (BASS_ChannelIsActive(channel) == BASS_ACTIVE_PAUSED) {
    BASS_ChannelPlay(channel, FALSE);
  } else {
    BASS_ChannelPause(channel);
  }
}

}  // namespace vocamo::app
