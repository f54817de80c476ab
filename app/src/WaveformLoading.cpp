/*
 * Fills a display with a thinned copy of an audio stream by decoding it to the end and keeping one
 * frame in every n. AddWaveformItem must have prepared an item first, because sampling writes into
 * that item's series and fails without one. SampleRecordingFile decodes through a stream of its
 * own, separate from the one OpenRecordingChannel opens for playback.
 */
#include "WaveformLoading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Utils.h"
#include "vocamo/numbers.h"
#include "vocamo/pump.h"
#include "vocamo/text.h"

namespace vocamo::app {

using wavoria::TWavoriaCore;
using wavoria::TWavoriaItem;

// Adds one series per channel, each in its own group; SampleAudioStream later fills series i from
// channel i. Font sizes scale with the screen: 6 at 96 dpi becomes 9 at 144 dpi.
TWavoriaItem* AddWaveformItem(TWavoriaCore& display, int channels, int dpi) {
  TWavoriaItem* item = display.Items.Add();
  item->DisplayType = wavoria::wvtMulti;
  item->MultiCount = channels;
  item->SelectionMode = wavoria::wvismGlobal;
  item->Axis.AxisY.RangeType = wavoria::wviartCustom;
  item->Axis.AxisY.CustomRangeMaximum = 1.0;
  item->Axis.AxisY.GridCount = 2;
  item->Axis.AxisX.Position = wavoria::wviapxBottom;
  item->Axis.AxisX.Font.Size = MulDiv(6, dpi, 96);
  item->Axis.AxisY.Font.Size = MulDiv(6, dpi, 96);
  for (int i = 0; i < channels; ++i) {
    wavoria::TWavoriaGraphItem* series = item->GraphItems.Add();
    series->Color = kWaveformSeriesColor;
    series->Group = i;
  }
  return item;
}

int64_t SamplingStep(uint64_t frames, uint64_t maximumVertexCount) {
  if (maximumVertexCount == 0) return 1;
  // Adding 0.5 before rounding pushes fractions up, so the points stay within the maximum: 1000
  // frames for 300 points give 3.83, a step of 4 and 250 points. The step is at least 1, so
  // callers can divide by it.
  return std::max<int64_t>(RoundToInt64(double(frames) / double(maximumVertexCount) + 0.5, 1), 1);
}

uint32_t BassSampleSource::Channels() {
  ChannelInfo info{};
  return BASS_ChannelGetInfo(channel_, &info) ? info.chans : 0;
}
QWORD BassSampleSource::Length() { return BASS_ChannelGetLength(channel_, BASS_POS_BYTE); }
bool BassSampleSource::Active() { return BASS_ChannelIsActive(channel_) != BASS_ACTIVE_STOPPED; }
DWORD BassSampleSource::Read(float* buffer, DWORD bytes) {
  // BASS takes the byte count and the float flag combined in one argument.
  return BASS_ChannelGetData(channel_, buffer, bytes | BASS_DATA_FLOAT);
}
QWORD BassSampleSource::Position() { return BASS_ChannelGetPosition(channel_, BASS_POS_BYTE); }

bool SampleAudioStream(TWavoriaCore& display, HSTREAM channel, const SaveProgress& progress) {
  // No channel counts as success and leaves both the display and the progress window untouched.
  if (channel == 0) return true;
  BassSampleSource source(channel);
  return SampleAudioStream(display, source, progress);
}

namespace {

// Hides the progress window and puts the status back however the sampling ends.
class SamplingScope {
 public:
  explicit SamplingScope(const SaveProgress& progress) : progress_(progress) {}
  ~SamplingScope() {
    if (progress_.status) progress_.status("Ready.");
    if (progress_.hide) progress_.hide();
  }
  SamplingScope(const SamplingScope&) = delete;
  SamplingScope& operator=(const SamplingScope&) = delete;

 private:
  // Held by reference, so the caller's callbacks must outlive the scope.
  const SaveProgress& progress_;
};

}  // namespace

bool SampleAudioStream(TWavoriaCore& display, SampleSource& source, const SaveProgress& progress) {
  SamplingScope scope(progress);
  if (progress.status) progress.status("Sampling...");
  const uint32_t c = source.Channels();
  const QWORD length = source.Length();
  TWavoriaItem* item = display.Items.Count() > 0 ? display.Items.GetItem(0) : nullptr;
  // On failure the items are cleared so that no earlier waveform stays on show.
  if (c == 0 || length == QWORD(-1) || !item) {
    display.Items.Clear();
    return false;
  }
  // Four bytes per float sample: 352800 bytes of stereo are 44100 frames.
  const uint64_t frames = length / c / 4;
  const int64_t n = SamplingStep(frames, display.MaximumVertexCount.load());
  // Leaves a fifth more room than the reported length needs, for streams that deliver more: 44100
  // frames at step 4 give 11025 points and room for 13230.
  const uint64_t capacity = uint64_t(RoundToInt64(double(frames / uint64_t(n)) * 1.2, 0));

  // One write cursor per channel that has a series; a channel without one is read and dropped.
  const uint32_t rows = uint32_t(std::min<int64_t>(c, item->GraphItems.Count()));
  std::vector<float*> cursors(rows);
  for (uint32_t i = 0; i < rows; ++i) {
    wavoria::TWavoriaGraphItem* series = item->GraphItems.GetItem(int(i));
    // Sizing comes before Values(), since the cursor must point into the final storage.
    series->SetSamplesLength(int64_t(capacity));
    cursors[i] = series->Values();
  }

  uint64_t taken = 0;
  // An empty stream skips the loop, which also avoids dividing by a zero length, and ends as
  // success with no points.
  if (length > 0) {
    constexpr DWORD kFloatsPerChannel = 1048576;
    std::vector<float> buffer(size_t(c) * kFloatsPerChannel);
    if (progress.show) progress.show("Loading...");
    // Declared outside the read loop so the spacing carries on across buffers. With n = 4 the
    // frames kept are 3, 7, 11 and so on.
    int64_t counter = n;
    int lastPercent = -1;
    while (source.Active()) {
      const DWORD read = source.Read(buffer.data(), DWORD(buffer.size() * sizeof(float)));
      if (read == DWORD(-1) || read == 0) break;
      const uint64_t readFrames = read / (uint64_t(c) * 4);
      for (uint64_t f = 0; f < readFrames; ++f) {
        if (counter == 1) {
          // A decoder that delivers more than its length never writes past the series.
          if (taken < capacity) {
            const float* frame = buffer.data() + f * c;
            for (uint32_t i = 0; i < rows; ++i) cursors[i][taken] = frame[i];
            ++taken;
          }
          counter = n;
        } else {
          --counter;
        }
      }
      const QWORD position = source.Position();
      // A failed position query repeats the last percentage, so nothing is reported for it.
      const int percent = position == QWORD(-1) ? lastPercent
                                                : int(TruncToInt64(double(position) / double(length) * 100, 0));
      if (percent != lastPercent) {
        lastPercent = percent;
        if (progress.status) progress.status("Sampling... " + std::to_string(percent) + "%");
        if (progress.bar) progress.bar(percent);
        // Runs only when the percentage changes, not after every read. Whatever it handles must
        // leave the item and its series in place, as the cursors still point into them.
        Pump_ProcessEvents();
      }
    }
  }

  // The length is in bytes, not points, which makes the display's positions usable as stream
  // positions whatever the step.
  item->SetLength(double(length));
  // Cuts the spare room down to the points really written.
  for (uint32_t i = 0; i < rows; ++i) item->GraphItems.GetItem(int(i))->SetSamplesLength(int64_t(taken));
  return true;
}

HSTREAM OpenRecordingChannel(const std::string& fileName, const ErrorBox& showError) {
  std::error_code ec;
  // The error_code overload does not throw; a path that cannot be checked is treated as missing.
  if (fileName.empty() || !std::filesystem::exists(fileName, ec)) {
    if (showError) showError("Error displaying recording. File not found:\r\n" + fileName, true);
    return 0;
  }
  const std::u16string name = text::FromUtf8(fileName);
  const HSTREAM channel = BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, BASS_SAMPLE_FLOAT | BASS_UNICODE);
  if (!channel && showError)
    showError("Error opening audio file!\r\nError code: " + std::to_string(BASS_ErrorGetCode()), false);
  // The caller receives the open stream and has to free it; 0 means failure.
  return channel;
}

bool SampleRecordingFile(TWavoriaCore& display, const std::string& fileName, const SaveProgress& progress,
                         const ErrorBox& showError) {
  const std::u16string name = text::FromUtf8(fileName);
  const HSTREAM decoder =
      BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_UNICODE);
  bool sampled = false;
  int code = BASS_ErrorGetCode();
  if (decoder) {
    try {
      sampled = SampleAudioStream(display, decoder, progress);
    } catch (...) {
      // Progress callbacks may throw, and the decoder must not outlive this call.
      BASS_StreamFree(decoder);
      throw;
    }
    // Read before the stream is freed, because that call sets the BASS error code anew.
    code = BASS_ErrorGetCode();
    BASS_StreamFree(decoder);
  }
  if (!sampled) {
    display.Items.Clear();
    if (showError) showError("Error opening audio file for decoding!\r\nError code: " + std::to_string(code), false);
  }
  return sampled;
}

}  // namespace vocamo::app
