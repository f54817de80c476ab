// Audio into the waveform display: which frames the sampling keeps, the empty and the lying
// streams, and the boxes of a recording that cannot be shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "WaveformEvents.h"
#include "WaveformLoading.h"
#include "test_support.h"
#include "wav_image.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;
using wavoria::TWavoriaCore;

// 16-bit frames that carry their own index: left the low 15 bits, right the rest.
std::vector<int16_t> IndexedFrames(uint32_t frames) {
  // Two interleaved samples per frame, left then right, so frame f sits at 2f and 2f + 1.
  std::vector<int16_t> v(size_t(frames) * 2);
  for (uint32_t f = 0; f < frames; ++f) {
    // The mask keeps the left sample within 0 to 32767, so it never turns negative as an int16_t.
    // Frame 40000 becomes left 7232 and right 1.
    v[2 * f] = int16_t(f & 0x7FFF);
    v[2 * f + 1] = int16_t(f >> 15);
  }
  return v;
}

// Inverse of IndexedFrames after decoding to float. 16-bit samples come back divided by 32768,
// which a float holds exactly, so multiplying restores the integers without rounding: 7232 + (1 <<
// 15) = 40000.
uint32_t FrameIndex(float left, float right) { return uint32_t(left * 32768) + (uint32_t(right * 32768) << 15); }

// One call of the error callback, kept so that the tests can check the text and the cancel flag
// together.
struct Box {
  std::string text;
  bool cancel = false;
};

// Records every progress and error callback instead of showing anything, so a test can check both
// what was reported and in which order.
class WaveformLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Device 0 is the "no sound" device of BASS: streams decode and play in time without audio
    // hardware.
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    // The callbacks capture this and append to the members below, so they are valid only while the
    // fixture lives.
    progress_.show = [this](const std::string& label) { shown_.push_back(label); };
    progress_.bar = [this](int percent) { bars_.push_back(percent); };
    progress_.status = [this](const std::string& text) { status_.push_back(text); };
    progress_.hide = [this] { ++hidden_; };
    showError_ = [this](const std::string& text, bool cancel) { boxes_.push_back({text, cancel}); };
  }
  void TearDown() override { BASS_Free(); }

  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir_.Path() / name;
    test::WriteFile(p, bytes);
    return p;
  }

  test::TempDir dir_;
  SaveProgress progress_;
  ErrorBox showError_;
  std::vector<std::string> shown_, status_;
  std::vector<int> bars_;
  std::vector<Box> boxes_;
  int hidden_ = 0;
};

// The step is frames / budget + 0.5, rounded with halves to even and at least 1. 480000 / 250000
// gives 2.42, so 2; exactly 2 gives 2.5, which also goes to 2, while exactly 3 gives 3.5 and goes
// to 4. No frames or a zero budget still yield 1, so the step can always divide or advance.
TEST(SamplingStepTest, RoundsUpWithHalvesToEven) {
  struct Case {
    uint64_t frames, budget;
    int64_t step;
  };
  for (const Case& c : {Case{3, 10, 1}, Case{480000, 250000, 2}, Case{500000, 250000, 2}, Case{750000, 250000, 4},
                        Case{0, 250000, 1}, Case{10, 0, 1}}) {
    EXPECT_EQ(SamplingStep(c.frames, c.budget), c.step) << c.frames << " / " << c.budget;
  }
}

TEST_F(WaveformLoadingTest, TenSecondsOfStereoKeepEverySecondFrame) {
  const fs::path wav = Write("take.wav", test::WavImage(IndexedFrames(480000), 48000, 2));
  TWavoriaCore display;
  display.MaximumVertexCount = 250000;  // track bar 2 x 250000 for two channels
  AddWaveformItem(display, 2, 96);
  ASSERT_TRUE(SampleRecordingFile(display, wav.string(), progress_, showError_));
  EXPECT_TRUE(boxes_.empty());

  wavoria::TWavoriaItem* item = display.Items.GetItem(0);
  // Lengths are in bytes of the decoded float stream, not of the 16-bit file: 480000 frames x 2
  // channels x 4 bytes.
  EXPECT_EQ(item->Length(), 3840000.0);
  EXPECT_EQ(item->SelectionEnd, 3840000.0);
  ASSERT_EQ(item->GraphItems.Count(), 2);
  wavoria::TWavoriaGraphItem* left = item->GraphItems.GetItem(0);
  wavoria::TWavoriaGraphItem* right = item->GraphItems.GetItem(1);
  ASSERT_EQ(left->SampleCount, 240000u);
  ASSERT_EQ(right->SampleCount, 240000u);
  // Frames 2, 4, 6, ... counting from 1: the zero-based source frames 1, 3, 5, ...
  for (uint32_t k = 0; k < 240000; ++k) {
    // Both channels must come from the same source frame, or the combined index breaks. The last
    // point, k = 239999, is frame 479999, the final one of the file.
    ASSERT_EQ(FrameIndex(left->Values()[k], right->Values()[k]), 2 * k + 1) << k;
  }
  EXPECT_EQ(item->DisplayType, wavoria::wvtMulti);
  EXPECT_EQ(item->MultiCount, 2);
  EXPECT_EQ(item->Axis.AxisY.RangeType, wavoria::wviartCustom);
  EXPECT_EQ(item->Axis.AxisY.GridCount, 2);
  EXPECT_EQ(item->Axis.AxisX.Position, wavoria::wviapxBottom);
  EXPECT_EQ(left->Color, 0x227722u);
  EXPECT_EQ(right->Group, 1);

  EXPECT_EQ(shown_, std::vector<std::string>{"Loading..."});
  EXPECT_EQ(status_.front(), "Sampling...");
  EXPECT_EQ(status_.back(), "Ready.");
  EXPECT_NE(std::find(status_.begin(), status_.end(), "Sampling... 100%"), status_.end());
  EXPECT_EQ(bars_.back(), 100);
  // Exactly one hide for the one show, so the progress display is neither left open nor closed
  // twice.
  EXPECT_EQ(hidden_, 1);
}

TEST_F(WaveformLoadingTest, AShortRecordingKeepsEveryFrame) {
  const fs::path wav = Write("short.wav", test::WavImage(IndexedFrames(1000), 44100, 2));
  TWavoriaCore display;
  AddWaveformItem(display, 2, 144);
  ASSERT_TRUE(SampleRecordingFile(display, wav.string(), progress_, showError_));
  wavoria::TWavoriaItem* item = display.Items.GetItem(0);
  EXPECT_EQ(item->Axis.AxisX.Font.Size, 9);
  ASSERT_EQ(item->GraphItems.GetItem(0)->SampleCount, 1000u);
  // With a step of 1 the point number and the frame index are the same.
  for (uint32_t k = 0; k < 1000; ++k)
    ASSERT_EQ(FrameIndex(item->GraphItems.GetItem(0)->Values()[k], item->GraphItems.GetItem(1)->Values()[k]), k);
}

// No audio data is a success, not an error: the item stays with zero length and empty series, and
// the "Loading..." progress is never shown. Compare the unknown length below, which removes the
// item.
TEST_F(WaveformLoadingTest, AHeaderOnlyRecordingGivesAnEmptyItem) {
  const fs::path wav = Write("empty.wav", test::WavImage({}, 44100, 1));
  TWavoriaCore display;
  AddWaveformItem(display, 1, 96);
  ASSERT_TRUE(SampleRecordingFile(display, wav.string(), progress_, showError_));
  ASSERT_EQ(display.Items.Count(), 1);
  EXPECT_EQ(display.Items.GetItem(0)->Length(), 0.0);
  EXPECT_EQ(display.Items.GetItem(0)->GraphItems.GetItem(0)->SampleCount, 0u);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(status_.back(), "Ready.");
}

// A decoder that delivers more than the length it reports.
class LyingSource : public SampleSource {
 public:
  // The excess scales the frames really delivered, while reported is the byte length claimed to
  // the caller; the two are independent.
  LyingSource(uint64_t frames, double excess, QWORD reported) : total_(uint64_t(double(frames) * excess)), reported_(reported) {}
  uint32_t Channels() override { return 1; }
  QWORD Length() override { return reported_; }
  bool Active() override { return delivered_ < total_; }
  DWORD Read(float* buffer, DWORD bytes) override {
    // Mono floats, so one frame is 4 bytes. The minimum keeps the last read within what remains,
    // and a read after the end returns 0.
    const uint64_t n = std::min<uint64_t>(bytes / 4, total_ - delivered_);
    for (uint64_t i = 0; i < n; ++i) buffer[i] = float(delivered_ + i) / float(total_);
    delivered_ += n;
    return DWORD(n * 4);
  }
  // Counts delivered bytes, so it can pass Length(): 13000 frames end at 52000 against a reported
  // 40000.
  QWORD Position() override { return delivered_ * 4; }

 private:
  uint64_t total_, delivered_ = 0;
  QWORD reported_;
};

TEST_F(WaveformLoadingTest, AStreamLongerThanItsLengthNeverOverrunsTheSeries) {
  TWavoriaCore display;
  display.MaximumVertexCount = 1000;
  AddWaveformItem(display, 1, 96);
  LyingSource source(10000, 1.3, 10000 * 4);  // 13000 frames behind a length of 10000
  ASSERT_TRUE(SampleAudioStream(display, source, progress_));
  // N = Round(10 + 0.5) = 10, sized Round(1000 x 1.2) = 1200, and no point beyond.
  wavoria::TWavoriaGraphItem* series = display.Items.GetItem(0)->GraphItems.GetItem(0);
  // Keeping every 10th of 13000 frames would give 1300 points, 100 more than the series has room
  // for.
  EXPECT_EQ(series->SampleCount, 1200u);
  // The item keeps the reported length, not the 52000 bytes delivered.
  EXPECT_EQ(display.Items.GetItem(0)->Length(), 40000.0);
}

// QWORD(-1) is what BASS returns when a length can't be had. The item added beforehand is taken
// out again, and the progress still ends with "Ready." and one hide.
TEST_F(WaveformLoadingTest, AnUnknownLengthLeavesNoItem) {
  TWavoriaCore display;
  AddWaveformItem(display, 1, 96);
  LyingSource source(100, 1.0, QWORD(-1));
  EXPECT_FALSE(SampleAudioStream(display, source, progress_));
  EXPECT_EQ(display.Items.Count(), 0);
  EXPECT_EQ(status_.back(), "Ready.");
  EXPECT_EQ(hidden_, 1);
}

TEST_F(WaveformLoadingTest, AMissingOrUndecodableRecordingGivesItsBoxAndNoChannel) {
  const fs::path missing = dir_.Path() / "Vocamo recording7.wav";
  EXPECT_EQ(OpenRecordingChannel(missing.string(), showError_), 0u);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Error displaying recording. File not found:\r\n" + missing.string());
  EXPECT_TRUE(boxes_[0].cancel);

  const fs::path garbage = Write("garbage.wav", std::vector<uint8_t>(4000, 0x5A));
  EXPECT_EQ(OpenRecordingChannel(garbage.string(), showError_), 0u);
  ASSERT_EQ(boxes_.size(), 2u);
  // rfind from position 0 compares only the beginning. The error code itself is left open; the
  // size check below just demands that something follows the prefix.
  EXPECT_EQ(boxes_[1].text.rfind("Error opening audio file!\r\nError code: ", 0), 0u) << boxes_[1].text;
  EXPECT_GT(boxes_[1].text.size(), std::string("Error opening audio file!\r\nError code: ").size());
  EXPECT_FALSE(boxes_[1].cancel);

  TWavoriaCore display;
  AddWaveformItem(display, 1, 96);
  // Sampling opens the file on its own for decoding, hence a different text from the one above,
  // and the failure also removes the item prepared for it.
  EXPECT_FALSE(SampleRecordingFile(display, garbage.string(), progress_, showError_));
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[2].text.rfind("Error opening audio file for decoding!\r\nError code: ", 0), 0u) << boxes_[2].text;
  EXPECT_EQ(display.Items.Count(), 0);

  const fs::path good = Write("good.wav", test::WavImage(IndexedFrames(10), 44100, 2));
  const HSTREAM channel = OpenRecordingChannel(good.string(), showError_);
  EXPECT_NE(channel, 0u);
  EXPECT_EQ(boxes_.size(), 3u);
  // The caller owns the returned channel and has to free it.
  BASS_StreamFree(channel);
}

TEST_F(WaveformLoadingTest, TheDisplayEventsAnswerInTimesOfThePlaybackStream) {
  const fs::path wav = Write("three.wav", test::WavImage(IndexedFrames(44100 * 3), 44100, 2));
  const HSTREAM channel = OpenRecordingChannel(wav.string(), showError_);
  ASSERT_NE(channel, 0u);
  const double second = 44100 * 2 * 4;  // float bytes of one second
  EXPECT_EQ(CursorPositionText(channel, second * 1.5), "Position: 00:00:01.50");
  EXPECT_EQ(PositionTimeText(channel, second * 0.0099), "00:00:00.00");  // truncated
  // The length is the difference, 2.25 - 1 = 1.25 s; the total comes from the stream, not from the
  // selection.
  const SelectionTexts t = SelectionTextsOf(channel, second, second * 2.25);
  EXPECT_EQ(t.start, "Start: 00:00:01.00");
  EXPECT_EQ(t.end, "End: 00:00:02.25");
  EXPECT_EQ(t.length, "Selection: 00:00:01.25");
  EXPECT_EQ(t.total, "Total: 00:00:03.00");
  // Without a channel there is no format to convert with, and the answer is zero time.
  EXPECT_EQ(PositionTimeText(0, second), "00:00:00.00");

  EXPECT_EQ(PlayStatusOf(channel), wavoria::wvpsStoped);
  PlayFrom(channel, second * 2 + 3);  // whole frames: the audio layer aligns the position
  EXPECT_EQ(PlayStatusOf(channel), wavoria::wvpsPlaying);
  // A lower bound, because playback moves on between the two calls. Two seconds are 705600 bytes,
  // a whole number of 8-byte frames.
  EXPECT_GE(BASS_ChannelGetPosition(channel, BASS_POS_BYTE), QWORD(second * 2));
  // The same call toggles: it pauses a playing channel and resumes a paused one.
  PauseOrResume(channel);
  EXPECT_EQ(PlayStatusOf(channel), wavoria::wvpsPaused);
  PauseOrResume(channel);
  EXPECT_EQ(PlayStatusOf(channel), wavoria::wvpsPlaying);
  BASS_StreamFree(channel);
  // A freed handle counts as stopped, so the display can still ask after the stream is gone.
  EXPECT_EQ(PlayStatusOf(channel), wavoria::wvpsStoped);
}

}  // namespace
}  // namespace vocamo::app
