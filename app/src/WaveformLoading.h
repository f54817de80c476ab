// Audio into a waveform display: the layout of the one item both views show, and the sampling
// that fills its series from a float decode stream with every N-th sample frame, so that a
// recording of any length fits the display's vertex budget.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "SaveRecording.h"
#include "vocamo/bass.h"
#include "vocamo/wavoria_core.h"

namespace vocamo::app {

inline constexpr uint32_t kWaveformSeriesColor = 0x227722;

// Adds the item both views show: one row per channel (wvtMulti), the vertical axis fixed to
// +-1.0 with two grid steps, the time axis at the bottom, both axis fonts 6 points at the given
// screen resolution; series i has the dark green colour and the group i.
wavoria::TWavoriaItem* AddWaveformItem(wavoria::TWavoriaCore& display, int channels, int dpi);

// The decimation step of F sample frames for a budget of M points per series: F / M rounded up
// the way the display always has (Round(F / M + 0.5), halves to even), at least 1.
int64_t SamplingStep(uint64_t frames, uint64_t maximumVertexCount);

// What the sampling reads from; the audio layer's decode stream in the program.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual uint32_t Channels() = 0;
  // Bytes of 32-bit float data; BASS's failure value when the length is unknown.
  virtual QWORD Length() = 0;
  virtual bool Active() = 0;
  // Whole frames of float data, at most `bytes`; (DWORD)-1 on an error.
  virtual DWORD Read(float* buffer, DWORD bytes) = 0;
  virtual QWORD Position() = 0;
};

// A decode stream of the audio layer with float samples (not freed here).
class BassSampleSource : public SampleSource {
 public:
  explicit BassSampleSource(DWORD channel) : channel_(channel) {}
  uint32_t Channels() override;
  QWORD Length() override;
  bool Active() override;
  DWORD Read(float* buffer, DWORD bytes) override;
  QWORD Position() override;

 private:
  DWORD channel_;
};

// Fills item 0 of the display (which holds one series per channel) from the decode stream:
// each series gets the frames N, 2N, 3N, ... (counting from 1) of its channel, never more than
// it was sized for, and the item's Length becomes the stream's byte length. Shows "Loading..."
// in the progress window and "Sampling... <p>%" in the status panel, serving the window's
// events at every whole percent. A stream of length 0 gives an empty item. False, with the
// display's items cleared, when the stream's length cannot be had (the caller reports it as
// a decoding failure); nothing for channel 0 (true). The progress window is hidden and the
// status set back to "Ready." on every way out; a failed allocation propagates as
// std::runtime_error with the display's own text.
bool SampleAudioStream(wavoria::TWavoriaCore& display, HSTREAM channel, const SaveProgress& progress);
bool SampleAudioStream(wavoria::TWavoriaCore& display, SampleSource& source, const SaveProgress& progress);

// An error box: its text, and whether it has a Cancel button rather than OK.
using ErrorBox = std::function<void(const std::string& text, bool cancelButton)>;

// The playback stream of a stopped recording (float samples): 0 after the box "Error displaying
// recording. File not found:" (Cancel) when the file is gone, or "Error opening audio file!"
// with the audio layer's error code (OK) when it cannot be opened.
HSTREAM OpenRecordingChannel(const std::string& fileName, const ErrorBox& showError);

// Fills the display's item 0 (laid out already) from a decode stream of the file: false after
// the box "Error opening audio file for decoding!" with the audio layer's error code (OK) when
// the file cannot be decoded or its length is unknown; the display is then left without items.
bool SampleRecordingFile(wavoria::TWavoriaCore& display, const std::string& fileName, const SaveProgress& progress,
                         const ErrorBox& showError);

}  // namespace vocamo::app
