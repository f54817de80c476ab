/*
 * Turns the view's buttons into BASS calls and byte positions into status texts. Each control asks
 * channel_ for the stream again, so it acts on whichever one is current. Two members link the
 * calls: selectionSync_ holds the pause point that PlaySelection sets and Play removes, and
 * fastForward_ tells Play and FastForward whether the rate must be put back.
 */
#include "ViewPlayback.h"

#include <cmath>

#include "Utils.h"

namespace vocamo::app {

namespace {

// Negative, infinite and NaN positions become 0, since converting them to an unsigned integer
// would be meaningless or undefined.
QWORD Bytes(double position) { return position > 0 && std::isfinite(position) ? QWORD(std::trunc(position)) : 0; }

int64_t Milliseconds(DWORD channel, QWORD bytes, bool round) {
  if (!channel) return 0;
  const double seconds = BASS_ChannelBytes2Seconds(channel, bytes);
  // Written as a negation so that NaN is caught along with BASS's negative error value.
  if (!(seconds > 0)) return 0;
  return int64_t(round ? std::nearbyint(seconds * 1000) : std::trunc(seconds * 1000));
}

}  // namespace

void PauseAtSelectionEnd(HSYNC, DWORD channel, DWORD, void*) { BASS_ChannelPause(channel); }

void ViewPlayback::Stop() { BASS_ChannelStop(channel_()); }

void ViewPlayback::Pause() {
  const DWORD channel = channel_();
  if (!BASS_ChannelPause(channel) && BASS_ErrorGetCode() == BASS_ERROR_ALREADY) BASS_ChannelPlay(channel, FALSE);
}

void ViewPlayback::ResetRate() {
  // For BASS a frequency of 0 means the stream's original rate.
  BASS_ChannelSetAttribute(channel_(), BASS_ATTRIB_FREQ, 0);
  fastForward_ = false;
}

void ViewPlayback::Play() {
  const DWORD channel = channel_();
  if (fastForward_) ResetRate();
  // A selection play's pause point would otherwise stop the whole play there.
  if (selectionSync_) BASS_ChannelRemoveSync(channel, selectionSync_);
  selectionSync_ = 0;
  BASS_ChannelPlay(channel, TRUE);
}

void ViewPlayback::PlaySelection(const ViewSelection& selection) {
  const DWORD channel = channel_();
  if (selectionSync_) BASS_ChannelRemoveSync(channel, selectionSync_);
  // The pause point is set before playback starts, so even a very short selection cannot run past
  // it unnoticed.
  selectionSync_ = BASS_ChannelSetSync(channel, BASS_SYNC_POS | BASS_SYNC_ONETIME, Bytes(selection.end),
                                       PauseAtSelectionEnd, nullptr);
  BASS_ChannelSetPosition(channel, Bytes(selection.start), BASS_POS_BYTE);
  BASS_ChannelPlay(channel, FALSE);
}

bool ViewPlayback::FastForward(const ViewSelection& selection) {
  const DWORD channel = channel_();
  ChannelInfo info{};
  if (!BASS_ChannelGetInfo(channel, &info)) return false;
  if (fastForward_) {
    ResetRate();
    return true;
  }
  // A 44100 Hz stream is played at 88200 Hz.
  BASS_ChannelSetAttribute(channel, BASS_ATTRIB_FREQ, float(uint32_t(info.freq * 2u)));
  if (BASS_ChannelIsActive(channel) != BASS_ACTIVE_PLAYING) PlaySelection(selection);
  fastForward_ = true;
  return true;
}

std::string SelectionStartStatusText(DWORD channel, double selectionStart) {
  return MillisecondsToTimeString(Milliseconds(channel, Bytes(selectionStart), true));
}

std::string ChannelLengthStatusText(DWORD channel) {
  // BASS reports a failed length query as QWORD(-1), which would otherwise be shown as an enormous
  // length.
  const QWORD length = channel ? BASS_ChannelGetLength(channel, BASS_POS_BYTE) : 0;
  return MillisecondsToTimeString(length == QWORD(-1) ? 0 : Milliseconds(channel, length, true));
}

}  // namespace vocamo::app
