// The recorder in the live main window (run on a real X server) recording from a private
// PulseAudio daemon whose pipe source carries a counting signal in real time: what the file
// holds is compared, sample by sample, with what was fed between the presses of the buttons.
#include <QLabel>
#include <QSpinBox>
#include <QComboBox>
#include <QTest>
#include <QToolButton>
#include <csignal>

#include "FormMain.h"
#include "FormSettings.h"
#include "LibraryBindings.h"
#include "Program.h"
#include "RecorderController.h"
#include "app_fixture.h"
#include "audio_devices.h"
#include "vocamo/bass.h"
#include "ui_FormMain.h"
#include "ui_FormSettings.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment(nullptr));

// A run of consecutive values of the counting signal in the recording.
struct Stretch {
  size_t frames = 0;
  int16_t first = 0;
};

std::vector<Stretch> Stretches(const std::vector<uint8_t>& wav) {
  std::vector<Stretch> all;
  int16_t previous = 0;
  for (size_t at = 44; at + 1 < wav.size(); at += 2) {
    const int16_t v = int16_t(uint16_t(wav[at] | wav[at + 1] << 8));
    if (all.empty() || int16_t(v - previous) != 1) all.push_back({0, v});
    ++all.back().frames;
    previous = v;
  }
  return all;
}

double Milliseconds(int64_t frames) { return double(frames) * 1000.0 / kRate; }

class PulseRecorder : public testing::FreshHome {
 protected:
  void SetUp() override {
    FreshHome::SetUp();
    static test::TempDir temporary;
    ::setenv("TMPDIR", temporary.Path().c_str(), 1);
    std::signal(SIGPIPE, SIG_IGN);
    daemon_ = std::make_unique<test::PulseDaemon>(dir_ / "pulse", kRate, 1);
    ASSERT_TRUE(daemon_->Ready());
    daemon_->UseForSdl();
    daemon_->FeedCounting();
    ASSERT_TRUE(daemon_->RecordWithPacat(dir_ / "pacat.raw"));
    ASSERT_TRUE(LoadCapturoDLL({REAL_LIBRARY_FOLDER_CAPTURO}));
    main_.reset(CreateWindows());
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    ShowNewRecordingHint = false;
    recorder_ = main_->findChild<RecorderController*>();
    auto& s = *main_->findChild<FormSettings*>()->ui();
    s.ComboBoxRecDevice->setCurrentIndex(0);
    s.ComboBoxFrequency->setCurrentIndex(s.ComboBoxFrequency->findText(QString::number(kRate)));
    s.SpinEditNoOfChannels->setValue(1);
    // At x 1.0 the file holds the signal itself.
    EXPECT_EQ(main_->ui()->LabelAmplifyLevel->text(), "x 1.0");
  }
  void TearDown() override {
    main_.reset();
    UnloadCapturoDLL();
    daemon_.reset();
  }

  // Presses the button and gives the frames fed up to the press.
  uint64_t Press(QAbstractButton* button) {
    const uint64_t fed = daemon_->Fed();
    QTest::mouseClick(button, Qt::LeftButton);
    return fed;
  }
  // Waits until the signal has gone on for `ms` since `from` (frames fed).
  bool WaitFed(uint64_t from, int ms) {
    return QTest::qWaitFor([&] { return daemon_->Fed() >= from + uint64_t(kRate) * uint64_t(ms) / 1000; }, 20000);
  }

  std::unique_ptr<test::PulseDaemon> daemon_;
  std::unique_ptr<FormMain> main_;
  RecorderController* recorder_ = nullptr;
};

TEST_F(PulseRecorder, EveryFrameBetweenThePressesIsInTheFile) {
  testing::MessageBoxWatcher boxes;
  auto& u = *main_->ui();
  // Record, pause, resume, pause, resume, stop: each stretch ends inside a capture period, so
  // each pause and the stop leave a part-filled period that must reach the file.
  const int lengths[] = {730, 610, 480};
  std::vector<std::pair<uint64_t, uint64_t>> pressed;
  uint64_t start = Press(u.ToolButtonRecord);
  ASSERT_TRUE(recorder_->Workflow().IsRecording());
  for (size_t i = 0; i < std::size(lengths); ++i) {
    ASSERT_TRUE(WaitFed(start, lengths[i]));
    const bool last = i + 1 == std::size(lengths);
    const uint64_t end = Press(last ? u.ToolButtonStop : u.ToolButtonPause);
    pressed.emplace_back(start, end);
    if (last) break;
    EXPECT_EQ(BASS_ChannelIsActive(recorder_->Workflow().RecordChannel()), BASS_ACTIVE_PAUSED);
    // What is said while paused is not recorded.
    ASSERT_TRUE(WaitFed(end, 300));
    start = Press(u.ToolButtonPause);
  }
  EXPECT_FALSE(recorder_->Workflow().IsRecording());
  EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("|").toStdString();

  const std::vector<uint8_t> wav = test::ReadFile(recorder_->Workflow().FileName());
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(uint32_t(wav[40] | wav[41] << 8 | wav[42] << 16 | uint32_t(wav[43]) << 24), wav.size() - 44);
  const std::vector<Stretch> stretches = Stretches(wav);
  ASSERT_EQ(stretches.size(), pressed.size());
  for (size_t i = 0; i < pressed.size(); ++i) {
    const int64_t fed = int64_t(pressed[i].second - pressed[i].first);
    const double lost = Milliseconds(fed - int64_t(stretches[i].frames));
    // Where the stretch starts against the press (the way through the sound server included).
    const double late = Milliseconds(int16_t(uint16_t(stretches[i].first) - uint16_t(pressed[i].first)));
    std::printf("stretch %zu: %zu frames of %lld fed, %.1f ms lost, starts %.1f ms after the press\n", i,
                stretches[i].frames, static_cast<long long>(fed), lost, late);
    if (i == 0 && late > 0) {
      // Record opens the capture stream at the sound server: what was fed before the stream was
      // connected never reached the device (about 40 ms under the sanitizers on a busy machine).
      // From the device's first frame on nothing may go missing; a dropped period (250 ms) at the
      // start would still show as a late start.
      EXPECT_LE(late, 150.0) << "the take starts late";
      EXPECT_LE(std::abs(lost - late), 50.0) << "stretch " << i;
    } else {
      EXPECT_LE(std::abs(lost), 50.0) << "stretch " << i;
    }
  }
}

TEST_F(PulseRecorder, LostInputEndsTheTakeAndKeepsWhatWasRecorded) {
  testing::MessageBoxWatcher boxes(QMessageBox::Cancel);
  auto& u = *main_->ui();
  const uint64_t start = Press(u.ToolButtonRecord);
  ASSERT_TRUE(recorder_->Workflow().IsRecording());
  ASSERT_TRUE(WaitFed(start, 700));
  daemon_->Kill();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Texts().isEmpty(); }, 20000));
  EXPECT_EQ(boxes.Texts(), QStringList{"Recording stopped because of an error."});
  EXPECT_FALSE(recorder_->Workflow().IsRecording());
  EXPECT_TRUE(recorder_->Workflow().HasRecording());
  EXPECT_EQ(main_->StatusPanel(0)->text(), "Stopped.");
  // The part recorded before the loss is kept, and no silence came after it.
  const std::vector<uint8_t> wav = test::ReadFile(recorder_->Workflow().FileName());
  const std::vector<Stretch> stretches = Stretches(wav);
  ASSERT_EQ(stretches.size(), 1u);
  EXPECT_GE(Milliseconds(int64_t(stretches[0].frames)), 500.0);
  EXPECT_TRUE(u.ButtonSaveRecordingToFile->isEnabled() || QTest::qWaitFor([&] {
    return u.ButtonSaveRecordingToFile->isEnabled();
  }));
}

}  // namespace
}  // namespace vocamo::app
