/*
 * Keeps one temporary WAV recording and switches between capturing into it and playing it.
 * RecordClick starts the first take; further takes go through FurtherTake, which frees the
 * playback stream, and StopRecording opens the file again for playback and drawing. The flags
 * isRecording_ and hasRecording_ decide what a button does: a further take needs a recording and
 * no running take. Two timer methods refresh the status texts, and the one for the length also
 * ends a take whose channel is no longer active.
 */
#include "RecordingWorkflow.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "LibraryBindings.h"
#include "ProgramState.h"
#include "Utils.h"
#include "WaveformLoading.h"
#include "vocamo/text.h"

namespace vocamo::app {

namespace fs = std::filesystem;

// Each step below the maximum adds 0.1, so position 25 of 30 gives 1.5.
double AmplifyFactorForPosition(int position, int maximum) { return double(maximum - position) / 10 + 1; }

void AmplifySamples(int16_t* samples, size_t count, double factor) {
  for (size_t i = 0; i < count; ++i) {
    // Clamped as a double first: converting an out-of-range double to an integer is undefined.
    const double v = std::clamp(std::trunc(factor * samples[i]), -32768.0, 32767.0);
    // At factor 4.0 a sample of 10000 would become 40000 and is stored as 32767.
    samples[i] = int16_t(v);
  }
}

void AmplifyDSP(HDSP, DWORD, void* buffer, DWORD length, void*) {
  // The length counts bytes and a 16-bit sample takes two, hence the halving.
  AmplifySamples(static_cast<int16_t*>(buffer), length / 2, AmplifyFactor.load());
}

// A float sample takes four bytes and a recorded one two, so a start of 1002 halves to 501 and is
// rounded up to 502, a sample boundary. The limit comes after the rounding, so a selection beyond
// the data lands at its end; a negative start counts as 0.
int64_t SelectionToFilePosition(double selectionStart, int64_t dataLength) {
  int64_t offset = selectionStart > 0 ? int64_t(std::trunc(selectionStart / 2)) : 0;
  if (offset % 2 != 0) ++offset;
  offset = std::clamp<int64_t>(offset, 0, std::max<int64_t>(dataLength, 0));
  return kCapturoWAVHeaderSize16 + offset;
}

std::string RemainingRecordingTimeText(int64_t freeBytes, uint64_t bytesPerSecond) {
  // A rate of 0 must be caught before the division, and negative free space counts as none. Part
  // of a second is dropped: 400000 bytes at 176400 per second give 2.
  const int64_t seconds = bytesPerSecond == 0 ? 0 : std::max<int64_t>(freeBytes, 0) / int64_t(bytesPerSecond);
  return "Remaining recording time: " + SecondsToTimeString(seconds);
}

RecordingWorkflow::RecordingWorkflow(CapturoHandle recorder, RecorderHost host)
    : recorder_(recorder), host_(std::move(host)) {
  // RecordingLengthTimer calls this callback without testing it, so it needs a default.
  if (!host_.freeDiskSpace) host_.freeDiskSpace = GetFreeDiskSpaceForPath;
}

// Only the playback stream is released; the recorder handle is not freed here.
RecordingWorkflow::~RecordingWorkflow() { FreePlaybackStream(); }

void RecordingWorkflow::Status(int panel, const std::string& text) const {
  if (host_.setStatus) host_.setStatus(panel, text);
}

DWORD RecordingWorkflow::RecordChannel() const {
  TCapturoHandles handles{};
  // The handle is asked for on each call because a new take changes it; 0 means there is none.
  if (!recorder_ || !Capturo_GetHandles || !Capturo_GetHandles(recorder_, &handles)) return 0;
  return handles.RecordChannel;
}

int64_t RecordingWorkflow::DataLength() const {
  std::error_code ec;
  const auto size = fs::file_size(fileName_, ec);
  // A missing file or one shorter than the header counts as empty, so the length is never
  // negative.
  if (ec || int64_t(size) < kCapturoWAVHeaderSize16) return 0;
  return int64_t(size) - kCapturoWAVHeaderSize16;
}

bool RecordingWorkflow::Start(TCapturoParams& p) {
  // The capture starts paused and runs only once the gain is attached, so that no buffer of the
  // take passes without it. Every take restarts the capture channel and gets the gain anew.
  p.StartPaused = kLongTrue;
  if (!Capturo_SetParams(recorder_, p) || !Capturo_Record(recorder_)) return false;
  const DWORD channel = RecordChannel();
  if (channel && BASS_ChannelSetDSP(channel, AmplifyDSP, nullptr, 0) && Capturo_Resume(recorder_) == 1) return true;
  // Reached when the gain or the resume failed after the capture had begun: the paused take must
  // not stay behind.
  Capturo_Stop(recorder_, kLongFalse, kLongFalse);
  return false;
}

bool RecordingWorkflow::StartTake(int32_t continueType, int64_t position) {
  if (!recorder_ || !CapturoLoaded) return false;
  TCapturoParams p{};
  // Starting from the recorder's current parameters means that only the kind of take, its position
  // and the paused start are set anew.
  if (!Capturo_GetParams(recorder_, &p)) return false;
  p.ContinueExistingType = continueType;
  if (continueType != cetAppend) p.ContinuePosition = position;
  return Start(p);
}

void RecordingWorkflow::FurtherTake(int32_t continueType, int64_t position) {
  // The playback stream lets go of the file while the take changes it.
  FreePlaybackStream();
  if (!StartTake(continueType, position)) {
    // The earlier recording stays playable after a failed start, and the flags keep their values.
    OpenPlaybackStream();
    if (host_.showError) host_.showError(kRecordingStartErrorText);
    return;
  }
  isRecording_ = true;
  recordingSaved_ = false;
  Status(0, "Recording...");
}

int64_t RecordingWorkflow::SelectionPosition() const {
  return SelectionToFilePosition(host_.selectionStart ? host_.selectionStart() : 0.0, DataLength());
}

void RecordingWorkflow::RecordClick(const NewRecordingSettings& settings) {
  if (isRecording_) return;
  if (hasRecording_) {
    // This is the length in the display's units, whereas InsertClick and OverwriteClick store a
    // file position. The append itself does not use it.
    continuePosition_ = host_.displayLength ? int64_t(std::trunc(host_.displayLength())) : 0;
    FurtherTake(cetAppend, 0);
    return;
  }

  std::error_code ec;
  // A name can be left over from a failed start or an eject; a file already gone is no error here.
  if (!fileName_.empty()) fs::remove(fileName_, ec);
  FreePlaybackStream();
  fileName_ = GetUniqueTempFileName("Vocamo recording", "wav");
  RecordingFileName = fileName_;
  // Kept as a member because OpenPlaybackStream needs the UTF-16 name long after this call.
  fileName16_ = text::FromUtf8(fileName_);
  bool started = false;
  if (!fileName_.empty() && recorder_ && CapturoLoaded) {
    TCapturoParams p{};
    if (Capturo_GetParams(recorder_, &p)) {
      p.Device = settings.device;
      p.SampleRate = settings.sampleRate;
      p.NoOfChannels = settings.channels;
      p.FileName = fileName16_.c_str();
      p.Format = cfWAV;
      p.RecordInMemory = kLongFalse;
      p.ContinueExistingType = cetNew;
      started = Start(p);
    }
  }
  if (!started) {
    // With hasRecording_ still false, the next press tries a new recording instead of appending.
    if (host_.showError) host_.showError(kRecordingStartErrorText);
    return;
  }
  isRecording_ = true;
  hasRecording_ = true;
  recordingSaved_ = false;
  // Set only for the first take, so further takes keep the time at which the recording began.
  startTime_ = std::chrono::system_clock::now();
  Status(0, "Recording...");
}

void RecordingWorkflow::ContinueClick() {
  // Continue cuts at the selection, as its button says, never at a stale stored position.
  if (hasRecording_ && !isRecording_) FurtherTake(cetContinue, SelectionPosition());
}

void RecordingWorkflow::InsertClick() {
  if (!hasRecording_ || isRecording_) return;
  continuePosition_ = SelectionPosition();
  FurtherTake(cetInsert, continuePosition_);
}

void RecordingWorkflow::OverwriteClick() {
  if (!hasRecording_ || isRecording_) return;
  continuePosition_ = SelectionPosition();
  FurtherTake(cetOverwrite, continuePosition_);
}

void RecordingWorkflow::StopRecording() {
  if (recorder_ && Capturo_Stop) Capturo_Stop(recorder_, kLongFalse, kLongFalse);
  isRecording_ = false;
  FreePlaybackStream();
  // The channel must be open before recordingStopped runs, since the waveform is loaded through
  // PlaybackChannel().
  recorderChannel_ = OpenRecordingChannel(fileName_, host_.showBox);
  if (host_.recordingStopped) host_.recordingStopped();
  Status(0, "Stopped.");
}

bool RecordingWorkflow::StopClick() {
  if (!isRecording_) {
    if (recorderChannel_) BASS_ChannelStop(recorderChannel_);
    return false;
  }
  StopRecording();
  return true;
}

void RecordingWorkflow::PauseClick() {
  if (isRecording_) {
    const DWORD channel = RecordChannel();
    // Pausing a channel that is already paused fails with BASS_ERROR_ALREADY, which makes the
    // second press resume. Other errors change nothing.
    if (!BASS_ChannelPause(channel) && BASS_ErrorGetCode() == BASS_ERROR_ALREADY) BASS_ChannelPlay(channel, FALSE);
    return;
  }
  // A second press resumes, as the manager's button does.
  if (recorderChannel_) playback_.Pause();
}

void RecordingWorkflow::PlayClick() {
  if (isRecording_ || !recorderChannel_) return;
  playback_.Play();
}

ViewSelection RecordingWorkflow::Selection() const {
  ViewSelection s;
  s.length = host_.displayLength ? host_.displayLength() : 0.0;
  s.start = host_.selectionStart ? host_.selectionStart() : 0.0;
  s.end = host_.selectionEnd ? host_.selectionEnd() : s.length;
  return s;
}

void RecordingWorkflow::PlaySelectionClick() {
  if (!hasRecording_ || isRecording_ || !recorderChannel_) return;
  playback_.ResetRate();
  playback_.PlaySelection(Selection());
}

void RecordingWorkflow::ForwardClick() {
  if (hasRecording_ && !isRecording_ && recorderChannel_) playback_.FastForward(Selection());
}

void RecordingWorkflow::OpenPlaybackStream() {
  FreePlaybackStream();
  if (fileName_.empty()) return;
  // Decoded as float to match the units of the display's selection. A failed open gives 0, which
  // the playback buttons test for.
  recorderChannel_ = BASS_StreamCreateFile(FALSE, fileName16_.c_str(), 0, 0, BASS_SAMPLE_FLOAT | BASS_UNICODE);
}

void RecordingWorkflow::FreePlaybackStream() {
  if (recorderChannel_) BASS_StreamFree(recorderChannel_);
  // Zeroed before playback_ is told, because playback_ reads this member through its lambda and
  // must not get the freed handle. With the handle at 0, a repeated call frees nothing twice.
  recorderChannel_ = 0;
  playback_.ChannelFreed();
}

void RecordingWorkflow::EjectRecording() {
  if (host_.recordingEjected) host_.recordingEjected();
  if (recorder_ && Capturo_Stop) Capturo_Stop(recorder_, kLongTrue, kLongTrue);
  Status(1, MillisecondsToTimeString(0));
  hasRecording_ = false;
  isRecording_ = false;
  recordingSaved_ = false;
  // The stream is closed before its file is removed. The name itself is kept, so the timer can
  // still find the folder for the remaining time.
  FreePlaybackStream();
  std::error_code ec;
  if (!fileName_.empty()) fs::remove(fileName_, ec);
}

void RecordingWorkflow::RecordingLengthTimer() {
  const DWORD channel = RecordChannel();
  if (isRecording_) {
    // BASS reports a failed position query as -1, which as a QWORD would be a huge length; it is
    // shown as 0.
    const QWORD position = BASS_ChannelGetPosition(channel, BASS_POS_BYTE);
    const double seconds = position == QWORD(-1) ? 0.0 : BASS_ChannelBytes2Seconds(channel, position);
    Status(1, MillisecondsToTimeString(std::llround(std::max(seconds, 0.0) * 1000)));
    // A take that ended by itself (a failed write, a lost device) is stopped and reported.
    const DWORD active = BASS_ChannelIsActive(channel);
    if (active != BASS_ACTIVE_PLAYING && active != BASS_ACTIVE_PAUSED) {
      // Stopping first clears isRecording_, so a timer tick while the error box is open does not
      // report the same take again.
      StopRecording();
      if (host_.showError) host_.showError(kRecordingStoppedByErrorText);
    }
  }
  uint64_t bytesPerSecond = 0;
  if (channel) {
    // One second in bytes follows the capture channel's own format. Without a channel the rate
    // stays 0 and the remaining time shows as none.
    const QWORD b = BASS_ChannelSeconds2Bytes(channel, 1.0);
    if (b != QWORD(-1)) bytesPerSecond = b;
  }
  const std::string folder = fileName_.empty() ? std::string() : fs::path(fileName_).parent_path().string();
  const int64_t freeBytes = folder.empty() ? 0 : host_.freeDiskSpace(folder);
  Status(2, RemainingRecordingTimeText(freeBytes, bytesPerSecond));
}

void RecordingWorkflow::RendererTimer() {
  const int percent = recorder_ && Capturo_Progress ? Capturo_Progress(recorder_) : 0;
  // At 0 the status text is left alone, so "Recording..." or "Stopped." is not overwritten on each
  // tick.
  if (percent > 0) {
    if (host_.showSaveProgress) host_.showSaveProgress(percent);
    Status(0, "Saving " + std::to_string(percent) + "%");
  }
  // Set on each tick from the flags, so the button handlers need not update it themselves.
  if (host_.setSaveEnabled) host_.setSaveEnabled(hasRecording_ && !isRecording_);
}

}  // namespace vocamo::app
