// The recorder's takes through the real recording library and the audio layer's capture from an
// ALSA file device that delivers a known ramp; every take is checked sample by sample.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <thread>

#include "LibraryBindings.h"
#include "ProgramState.h"
#include "RecordingWorkflow.h"
#include "Utils.h"
#include "audio_devices.h"
#include "vocamo/bass.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace vocamo::app;
using vocamo::test::ReadFile;
using vocamo::test::TempDir;
using Bytes = std::vector<uint8_t>;

// The factor falls in a straight line from 4.0 at position 0 to 1.0 at the last position, so 15 of
// 30 gives 2.5.
TEST(RecorderGain, FactorAndSamples) {
  EXPECT_DOUBLE_EQ(AmplifyFactorForPosition(30, 30), 1.0);
  EXPECT_DOUBLE_EQ(AmplifyFactorForPosition(15, 30), 2.5);
  EXPECT_DOUBLE_EQ(AmplifyFactorForPosition(0, 30), 4.0);
  struct Case {
    int position;
    int16_t in, out;
  } cases[] = {{0, 20000, 32767}, {0, -20000, -32768}, {15, 1000, 2500}, {30, -7, -7}, {15, -3, -7}};
  for (const Case& c : cases) {
    int16_t sample = c.in;
    AmplifySamples(&sample, 1, AmplifyFactorForPosition(c.position, 30));
    EXPECT_EQ(sample, c.out) << c.position << " " << c.in;
  }
}

// A selection is twice the byte offset into the data. 1001 gives 500.5, cut to 500, plus 44 is
// 544; 1002 gives 501, which would split a 16-bit sample, so it moves up to 502 and gives 546.
// Values outside the data end at 44 or at 10044.
TEST(RecorderPositions, SelectionCountsTheHeader) {
  struct Case {
    double selection;
    int64_t dataLength, position;
  } cases[] = {{0, 10000, 44}, {1001.0, 10000, 544}, {1002.0, 10000, 546}, {20000.0, 10000, 10044},
               {90000.0, 10000, 10044}, {-5.0, 10000, 44}};
  for (const Case& c : cases) EXPECT_EQ(SelectionToFilePosition(c.selection, c.dataLength), c.position) << c.selection;
  // 100000000 / 192000 is 520.8 seconds, shown as 8 minutes 40. A rate of 0 must give zero time
  // rather than a division by zero.
  EXPECT_EQ(RemainingRecordingTimeText(100000000, 192000), "Remaining recording time: 00:08:40");
  EXPECT_EQ(RemainingRecordingTimeText(100000000, 0), "Remaining recording time: 00:00:00");
}

// 16-bit ramp 1, 2, 3, ... (every channel counted), wrapping at 16 bits.
Bytes RampInput(size_t samples) {
  Bytes b(samples * 2);
  for (size_t i = 0; i < samples; ++i) {
    // Values run from 1 to 20000 and start over, so no input sample is silence, and the ones above
    // 16383 reach the clamp once the gain doubles them.
    const uint16_t v = uint16_t(i % 20000 + 1);
    b[2 * i] = uint8_t(v);
    b[2 * i + 1] = uint8_t(v >> 8);
  }
  return b;
}

// Reads a little-endian sample at a byte offset, not a sample index; the caller must make sure
// that at + 1 is inside the buffer.
int16_t SampleAt(const Bytes& b, size_t at) { return int16_t(uint16_t(b[at] | (b[at + 1] << 8))); }

class RecorderTakes : public ::testing::Test {
 protected:
  static constexpr int kRate = 48000, kChannels = 2;
  void SetUp() override {
    ASSERT_TRUE(LoadCapturoDLL({REAL_LIBRARY_FOLDER_CAPTURO}));
    // Half a second of stereo: 48000 samples, 96000 bytes.
    input_ = RampInput(size_t(kRate * kChannels) / 2);
    vocamo::test::WriteFile(dir_ / "in.raw", input_);
    alsa_ = std::make_unique<vocamo::test::AlsaFileDevice>(dir_.Path(), dir_ / "in.raw", dir_ / "out.raw");
    alsa_->UseForSdl();
    // The private temporary folder is decided once per process: one folder for all tests here.
    static TempDir temporary;
    setenv("TMPDIR", temporary.Path().c_str(), 1);
    // With SIGPIPE ignored, writing to a closed pipe returns an error instead of ending the test
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    recorder_ = vocamo::app::Capturo_Create();
    RecorderHost host;
    host.setStatus = [this](int panel, const std::string& text) { status_[panel] = text; };
    host.showError = [this](const std::string& text) { errors_.push_back(text); };
    // Read through the fixture when it is called, so a test sets selection_ before it clicks
    // Insert, Overwrite or Continue.
    host.selectionStart = [this] { return selection_; };
    host.displayLength = [] { return 0.0; };
    host.recordingStopped = [this] { ++stops_; };
    host.recordingEjected = [this] { ++ejects_; };
    host.setSaveEnabled = [this](bool enabled) { saveEnabled_ = enabled; };
    // A fixed amount, so that the remaining time in FinishTake doesn't depend on the machine's
    // disk.
    host.freeDiskSpace = [](const std::string&) { return int64_t(100000000); };
    workflow_ = std::make_unique<RecordingWorkflow>(recorder_, host);
    // IsTake expects exactly this gain. The factor outlives the fixture, so TearDown puts it back
    // to 1.0.
    AmplifyFactor.store(2.0);
  }
  void TearDown() override {
    // The workflow was built on the recorder handle, so it goes before the handle is freed, and
    // BASS goes last.
    workflow_.reset();
    vocamo::app::Capturo_Free(recorder_);
    BASS_Free();
    AmplifyFactor.store(1.0);
  }

  // Waits until the take has captured the whole input, then stops it.
  void FinishTake() {
    // A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_TRUE(workflow_->IsRecording());
    EXPECT_EQ(status_[0], "Recording...");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The position counts captured bytes, so it compares directly with the input size. The take
    // may run on past that before the stop.
    while (BASS_ChannelGetPosition(workflow_->RecordChannel(), BASS_POS_BYTE) < QWORD(input_.size())) {
      ASSERT_LT(std::chrono::steady_clock::now(), until);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    workflow_->RecordingLengthTimer();
    EXPECT_EQ(status_[2], "Remaining recording time: 00:08:40");
    EXPECT_TRUE(workflow_->StopClick());
    EXPECT_FALSE(workflow_->IsRecording());
    EXPECT_EQ(status_[0], "Stopped.");
    workflow_->RendererTimer();
    EXPECT_TRUE(saveEnabled_);
  }

  // The take at `at` is the input doubled by the gain, for the input's length.
  ::testing::AssertionResult IsTake(const Bytes& file, size_t at) const {
    // This check keeps the loop inside the file. A longer file is fine: whatever follows the
    // input's length is not looked at.
    if (file.size() < at + input_.size()) return ::testing::AssertionFailure() << "file of " << file.size() << " bytes";
    for (size_t i = 0; i < input_.size(); i += 2) {
      // An input of 16384 doubles to 32768 and is expected as 32767.
      const int expected = std::clamp(2 * int(SampleAt(input_, i)), -32768, 32767);
      if (SampleAt(file, at + i) != expected)
        return ::testing::AssertionFailure() << "sample at " << at + i << " is " << SampleAt(file, at + i) << ", not "
                                             << expected;
    }
    return ::testing::AssertionSuccess();
  }
  static void ExpectHeader(const Bytes& wav) {
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    const uint32_t data = uint32_t(wav[40] | wav[41] << 8 | wav[42] << 16 | uint32_t(wav[43]) << 24);
    // The length field has to match the file after every take, including those that append, insert
    // or cut.
    EXPECT_EQ(data, wav.size() - 44);
  }

  // Declared first and so destroyed last, after the members that use files in it.
  TempDir dir_;
  Bytes input_;
  std::unique_ptr<vocamo::test::AlsaFileDevice> alsa_;
  CapturoHandle recorder_ = nullptr;
  std::unique_ptr<RecordingWorkflow> workflow_;
  std::map<int, std::string> status_;
  std::vector<std::string> errors_;
  double selection_ = 0;
  int stops_ = 0, ejects_ = 0;
  bool saveEnabled_ = false;
};

TEST_F(RecorderTakes, EveryKindOfTakeCarriesTheGainAndLandsWhereItShould) {
  workflow_->RecordClick({-1, kRate, kChannels});
  ASSERT_TRUE(errors_.empty()) << errors_[0];
  const std::string file = workflow_->FileName();
  EXPECT_NE(fs::path(file).filename().string().rfind("Vocamo recording", 0), std::string::npos);
  // Record while a take runs does nothing.
  workflow_->RecordClick({-1, kRate, kChannels});
  FinishTake();
  Bytes wav = ReadFile(file);
  ExpectHeader(wav);
  EXPECT_TRUE(IsTake(wav, 44));
  EXPECT_NE(workflow_->PlaybackChannel(), 0u);

  // Record after a stop appends.
  const size_t firstEnd = wav.size();
  // The different format must not take effect: FinishTake still expects 00:08:40, which is 192000
  // bytes per second, and the appended take must match the same stereo ramp.
  workflow_->RecordClick({-1, 8000, 1});
  FinishTake();
  wav = ReadFile(file);
  ExpectHeader(wav);
  EXPECT_TRUE(IsTake(wav, 44));
  EXPECT_TRUE(IsTake(wav, firstEnd));

  // Insert at a selection: the take, then the old remainder.
  Bytes old = wav;
  selection_ = 2.0 * 4000;
  workflow_->InsertClick();
  EXPECT_EQ(workflow_->ContinuePosition(), 44 + 4000);
  FinishTake();
  wav = ReadFile(file);
  ExpectHeader(wav);
  EXPECT_TRUE(std::equal(old.begin() + 44, old.begin() + 4044, wav.begin() + 44));
  EXPECT_TRUE(IsTake(wav, 4044));
  // The old remainder is located from the end of the file, because the inserted take can be longer
  // than the input.
  EXPECT_TRUE(std::equal(old.begin() + 4044, old.end(), wav.end() - std::ptrdiff_t(old.size() - 4044)));

  // Overwrite at selection 0 starts behind the header, which stays whole.
  old = wav;
  selection_ = 0;
  workflow_->OverwriteClick();
  FinishTake();
  wav = ReadFile(file);
  ExpectHeader(wav);
  EXPECT_TRUE(IsTake(wav, 44));

  // Continue cuts at the selection and records on from there.
  selection_ = 2.0 * 1000;
  workflow_->ContinueClick();
  FinishTake();
  wav = ReadFile(file);
  ExpectHeader(wav);
  EXPECT_TRUE(IsTake(wav, 1044));
  // old dates from before the overwrite, but that take began with the same doubled ramp, so these
  // 1000 bytes are unchanged.
  EXPECT_TRUE(std::equal(old.begin() + 44, old.begin() + 1044, wav.begin() + 44));
  // One stop for each of the five finished takes; the ignored second Record adds none.
  EXPECT_EQ(stops_, 5);
  EXPECT_TRUE(errors_.empty());

  // Eject deletes the temporary recording and leaves the recorder empty.
  workflow_->EjectRecording();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(workflow_->HasRecording());
  EXPECT_EQ(workflow_->PlaybackChannel(), 0u);
  EXPECT_EQ(workflow_->RecordChannel(), 0u);
  EXPECT_EQ(status_[1], "00:00:00.00");
  workflow_->RendererTimer();
  EXPECT_FALSE(saveEnabled_);
  EXPECT_EQ(ejects_, 1);
}

TEST_F(RecorderTakes, EjectDuringATakeAndAFailedLaterStart) {
  workflow_->RecordClick({-1, kRate, kChannels});
  ASSERT_TRUE(workflow_->IsRecording());
  const std::string file = workflow_->FileName();
  workflow_->EjectRecording();
  EXPECT_FALSE(workflow_->IsRecording());
  EXPECT_FALSE(fs::exists(file));

  // A later take whose start fails: the recording file has become a folder.
  workflow_->RecordClick({-1, kRate, kChannels});
  FinishTake();
  const std::string second = workflow_->FileName();
  fs::remove(second);
  // A folder at the recording's path can't be opened for writing, so the start has to fail.
  fs::create_directory(second);
  workflow_->InsertClick();
  EXPECT_FALSE(workflow_->IsRecording());
  // Exactly one error also shows that ejecting during the first take reported none.
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "There was an error while starting the recording.");
  fs::remove(second);
}

TEST_F(RecorderTakes, StartWithoutADeviceIsReported) {
  workflow_->RecordClick({99, kRate, kChannels});
  EXPECT_FALSE(workflow_->IsRecording());
  EXPECT_FALSE(workflow_->HasRecording());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "There was an error while starting the recording.");
}

}  // namespace

namespace {

// A file-size limit ends the take from inside: the capture device and the recording both fail to
// write, and the 500 ms timer notices it.
TEST_F(RecorderTakes, ATakeThatEndsByItselfIsNoticed) {
  workflow_->RecordClick({-1, kRate, kChannels});
  ASSERT_TRUE(workflow_->IsRecording());
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
  // error.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Just the soft limit is lowered, so it can be raised again below. At 192000 bytes per second,
  // 20000 bytes last about a tenth of a second.
  small.rlim_cur = 20000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (workflow_->IsRecording() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    workflow_->RecordingLengthTimer();
  }
  // The limit covers the whole process, so it is lifted before any check can leave the test, and
  // before the signal gets its old handler back.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(workflow_->IsRecording());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Recording stopped because of an error.");
  EXPECT_EQ(status_[0], "Stopped.");
  // The part written before the failure still counts as a recording.
  EXPECT_TRUE(workflow_->HasRecording());
}

}  // namespace
