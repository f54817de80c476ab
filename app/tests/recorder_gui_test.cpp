// The recorder in the live main window on a real X server (run under xvfb-run), with the real
// recording library and the audio layer capturing from an ALSA file device that delivers a known
// ramp: the buttons are clicked as a person would, and the recording's samples are checked.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QFileDialog>
#include <QMenuBar>
#include <QProgressBar>
#include <QWindow>
#include <QDir>
#include <QScreen>

#include <cmath>
#include <future>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "FormMain.h"
#include "FormSettings.h"
#include "LibraryBindings.h"
#include "Program.h"
#include "FormHint.h"
#include "RecorderController.h"
#include "RecorderWaveform.h"
#include "RecordingWorkflow.h"
#include "Utils.h"
#include "SaveRecording.h"
#include "app_fixture.h"
#include "audio_devices.h"
#include "vocamo/bass.h"
#include "ui_FormMain.h"
#include "ui_FormProgress.h"
#include "ui_FormSettings.h"
#include "vocamo/flac_tag.h"
#include "vocamo/pump.h"


namespace vocamo::app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment(nullptr));

// The close request a window manager sends when its close button is clicked, as the platform
// window hands it on.
void SendCloseRequest(QWidget* window) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  window->windowHandle()->close();
}

int16_t SampleAt(const Bytes& b, size_t at) { return int16_t(uint16_t(b[at] | (b[at + 1] << 8))); }

class LiveRecorder : public testing::FreshHome {
 protected:
  void SetUp() override {
    FreshHome::SetUp();
    // The private temporary folder is decided once per process.
    static test::TempDir temporary;
    ::setenv("TMPDIR", temporary.Path().c_str(), 1);
    input_.resize(48000 * 2 * 2 / 2);
    for (size_t i = 0; i < input_.size() / 2; ++i) {
      const uint16_t v = uint16_t(i % 12000 + 1);
      input_[2 * i] = uint8_t(v);
      input_[2 * i + 1] = uint8_t(v >> 8);
    }
    test::WriteFile(dir_ / "cap.raw", input_);
    // The program's output device has no clock either: what it plays goes nowhere.
    alsa_ = std::make_unique<test::AlsaFileDevice>(dir_.Path(), dir_ / "cap.raw", "/dev/null");
    alsa_->UseForSdl();
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(LoadCapturoDLL({REAL_LIBRARY_FOLDER_CAPTURO}));
  }
  void TearDown() override { UnloadCapturoDLL(); }

  // The program's windows, shown, without the hint after a stop.
  static std::unique_ptr<FormMain> OpenMainWindow() {
    std::unique_ptr<FormMain> main(CreateWindows());
    main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    ShowNewRecordingHint = false;
    return main;
  }
  void Click(QAbstractButton* button) {
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Records one take from the button until the whole input is in, then stops it.
  void Take(FormMain& main, RecorderController& recorder, QAbstractButton* button) {
    Click(button);
    ASSERT_TRUE(recorder.Workflow().IsRecording());
    EXPECT_EQ(main.StatusPanel(0)->text(), "Recording...");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (BASS_ChannelGetPosition(recorder.Workflow().RecordChannel(), BASS_POS_BYTE) < QWORD(input_.size())) {
      ASSERT_LT(std::chrono::steady_clock::now(), until);
      QTest::qWait(5);
    }
    // The file device has no clock, so the take is stopped at once; the 500 ms timer's work is
    // run here rather than waited for.
    recorder.Workflow().RecordingLengthTimer();
    EXPECT_NE(main.StatusPanel(1)->text(), "00:00:00.00");
    EXPECT_TRUE(main.StatusPanel(2)->text().startsWith("Remaining recording time: "));
    Click(main.ui()->ToolButtonStop);
    EXPECT_FALSE(recorder.Workflow().IsRecording());
    EXPECT_EQ(main.StatusPanel(0)->text(), "Stopped.");
  }
  ::testing::AssertionResult IsTake(const Bytes& file, size_t at) const {
    if (file.size() < at + input_.size()) return ::testing::AssertionFailure() << "file of " << file.size() << " bytes";
    for (size_t i = 0; i < input_.size(); i += 2) {
      const int expected = std::clamp(2 * int(SampleAt(input_, i)), -32768, 32767);
      if (SampleAt(file, at + i) != expected)
        return ::testing::AssertionFailure() << "sample at " << at + i << " is " << SampleAt(file, at + i);
    }
    return ::testing::AssertionSuccess();
  }
  static void ExpectHeader(const Bytes& wav) {
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(uint32_t(wav[40] | wav[41] << 8 | wav[42] << 16 | uint32_t(wav[43]) << 24), wav.size() - 44);
  }

  // Answers every message box with `answer_` and keeps its text, for as long as the test runs.
  void WatchBoxes() {
    QObject::connect(&boxTimer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts_.append(box->text());
        if (QAbstractButton* button = box->button(answer_)) button->click();
        else box->reject();
      }
    });
    boxTimer_.start(20);
  }
  // The texts of the `count` boxes that `ask` brings up, each answered with `answer`.
  QStringList Answer(QMessageBox::StandardButton answer, const std::function<void()>& ask, int count = 1) {
    answer_ = answer;
    const qsizetype before = texts_.size();
    ask();
    EXPECT_TRUE(QTest::qWaitFor([&] { return texts_.size() >= before + count; }, 10000));
    QTest::qWait(100);
    return texts_.mid(before);
  }
  QTimer boxTimer_;
  QStringList texts_;
  QMessageBox::StandardButton answer_ = QMessageBox::Cancel;
  static fs::path Dictations(const fs::path& home) { return home / "Music" / "Dictations"; }
  static size_t FilesIn(const fs::path& folder) {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file() || entry.is_directory();
    return n;
  }

  Bytes input_;
  std::unique_ptr<test::AlsaFileDevice> alsa_;
};

const QString kQuestion = "The recording is not yet saved.\nSave the recording?";

TEST_F(LiveRecorder, ClosingOrEjectingAnUnsavedRecordingAsksFirst) {
  std::unique_ptr<FormMain> main = OpenMainWindow();
  auto* recorder = main->findChild<RecorderController*>();
  auto& u = *main->ui();
  auto& s = *main->findChild<FormSettings*>()->ui();
  s.RadioButtonWAVPCM->click();
  Take(*main, *recorder, u.ToolButtonRecord);
  const std::string file = recorder->Workflow().FileName();
  const Bytes recorded = test::ReadFile(file);
  EXPECT_FALSE(recorder->Workflow().RecordingSaved());
  WatchBoxes();

  // Cancel keeps the window and the recording, whichever way the close came.
  const QList<std::pair<const char*, std::function<void()>>> closes = {
      {"close button", [&] { SendCloseRequest(main.get()); }},
      {"Ctrl+Q", [&] {
         // A shortcut reaches the active window only, as the window a person types into is.
         main->activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
         QTest::keyClick(main.get(), Qt::Key_Q, Qt::ControlModifier);
       }},
      {"File > Exit", [&] {
         QMenuBar* bar = main->menuBar();
         QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(u.File1->menuAction()).center());
         ASSERT_TRUE(QTest::qWaitFor([&] { return u.File1->isVisible(); }));
         QTest::mouseClick(u.File1, Qt::LeftButton, {}, u.File1->actionGeometry(u.Exit1).center());
       }}};
  for (const auto& [way, close] : closes) {
    EXPECT_EQ(Answer(QMessageBox::Cancel, close), QStringList{kQuestion}) << way;
    EXPECT_TRUE(main->isVisible()) << way;
    EXPECT_EQ(test::ReadFile(file), recorded) << way;
  }

  // Yes with an empty name: the save says why it cannot, writes nothing, and the window stays.
  u.EditSaveFileName->setText("");
  EXPECT_EQ(Answer(QMessageBox::Yes, [&] { SendCloseRequest(main.get()); }, 2),
            (QStringList{kQuestion, kEmptySaveNameText}));
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(FilesIn(Dictations(home_)), 0u);
  EXPECT_EQ(main->StatusPanel(0)->text(), "Ready.");

  // Eject: Cancel keeps the recording; Yes saves it and only then ejects.
  EXPECT_EQ(Answer(QMessageBox::Cancel, [&] { Click(u.ToolButtonEject); }), QStringList{kQuestion});
  EXPECT_TRUE(recorder->Workflow().HasRecording());
  EXPECT_TRUE(fs::exists(file));
  u.EditSaveFileName->setText("Kept.wav");
  EXPECT_EQ(Answer(QMessageBox::Yes, [&] { Click(u.ToolButtonEject); }), QStringList{kQuestion});
  EXPECT_FALSE(recorder->Workflow().HasRecording());
  EXPECT_FALSE(fs::exists(file));
  const Bytes saved = test::ReadFile(Dictations(home_) / "Kept.wav");
  ASSERT_EQ(saved.size(), recorded.size());
  EXPECT_TRUE(std::equal(recorded.begin() + 44, recorded.end(), saved.begin() + 44));

  // A saved recording goes without a question; a new take clears that.
  Take(*main, *recorder, u.ToolButtonRecord);
  u.EditSaveFileName->setText("Second.wav");
  ASSERT_TRUE(QTest::qWaitFor([&] { return u.ButtonSaveRecordingToFile->isEnabled(); }));
  Click(u.ButtonSaveRecordingToFile);
  EXPECT_TRUE(recorder->Workflow().RecordingSaved());
  Click(u.ToolButtonRecord);
  EXPECT_FALSE(recorder->Workflow().RecordingSaved());
  // A close during a take stops it first; No then closes and the recording goes with the window.
  ASSERT_TRUE(recorder->Workflow().IsRecording());
  const std::string second = recorder->Workflow().FileName();
  EXPECT_EQ(Answer(QMessageBox::No, [&] { SendCloseRequest(main.get()); }), QStringList{kQuestion});
  EXPECT_FALSE(recorder->Workflow().IsRecording());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }));
  main.reset();
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(LiveRecorder, WindowStaysAliveWhileASlowEncoderSavesAndIgnoresAClose) {
  std::unique_ptr<FormMain> main = OpenMainWindow();
  auto* recorder = main->findChild<RecorderController*>();
  auto& u = *main->ui();
  auto& s = *main->findChild<FormSettings*>()->ui();
  Take(*main, *recorder, u.ToolButtonRecord);
  const fs::path slow = dir_ / "slow encoder";
  test::WriteFile(slow, Bytes{});
  {
    const std::string script = "#!/bin/sh\nsleep 1.5\nexec cat > \"$1\"\n";
    test::WriteFile(slow, Bytes(script.begin(), script.end()));
    fs::permissions(slow, fs::perms::owner_all);
  }
  s.RadioButtonEncoder->click();
  s.EditEncoderCommandLine->setText("\"" + QString::fromStdString(slow.string()) + "\" \"{o}\"");
  s.EditEncoderExtension->setText(".raw");
  u.EditSaveFileName->setText("Slow");
  ASSERT_TRUE(QTest::qWaitFor([&] { return u.ButtonSaveRecordingToFile->isEnabled(); }));

  // While the encoder takes its time, timers run, the progress window is up and painted, and a
  // close request is ignored without a question.
  int ticks = 0;
  bool progressShown = false, closeSent = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    auto* progress = main->findChild<FormProgress*>();
    if (progress && progress->isVisible() && !progressShown) {
      progressShown = true;
      fs::create_directories(SCREENSHOT_FOLDER);
      progress->grab().save(QString(SCREENSHOT_FOLDER) + "/progress_during_slow_save.png", "PNG");
      SendCloseRequest(main.get());
      closeSent = true;
    }
  });
  timer.start(50);
  testing::MessageBoxWatcher boxes(QMessageBox::No);
  Pump_SetRoutine(ProcessWindowEvents);
  Click(u.ButtonSaveRecordingToFile);
  Pump_SetRoutine(nullptr);
  timer.stop();
  EXPECT_GE(ticks, 10);
  EXPECT_TRUE(progressShown);
  EXPECT_TRUE(closeSent);
  QTest::qWait(200);
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("|").toStdString();
  EXPECT_EQ(main->StatusPanel(0)->text(), "Recording successfully saved.");
  // The ID3v2 tag of the ticked title and notes, then the raw samples the encoder copied.
  const Bytes raw = test::ReadFile(Dictations(home_) / "Slow.raw");
  const Bytes recorded = test::ReadFile(recorder->Workflow().FileName());
  ASSERT_GT(raw.size(), recorded.size() - 44);
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 3), "ID3");
  EXPECT_TRUE(std::equal(recorded.begin() + 44, recorded.end(), raw.end() - std::ptrdiff_t(recorded.size() - 44)));
}

TEST_F(LiveRecorder, TheSaveDialogOpensWhereTheFileWouldGoWithItsName) {
  std::unique_ptr<FormMain> main = OpenMainWindow();
  auto* recorder = main->findChild<RecorderController*>();
  auto& u = *main->ui();
  main->findChild<FormSettings*>()->ui()->RadioButtonMP3->click();
  fs::create_directories(dir_ / "elsewhere");
  const QList<std::pair<QString, fs::path>> cases = {{"Meeting.wav", Dictations(home_)},
                                                     {QString::fromStdString((dir_ / "elsewhere" / "Notes").string()),
                                                      dir_ / "elsewhere"}};
  for (const auto& [text, folder] : cases) {
    u.EditSaveFileName->setText(text);
    QString directory, name;
    QTimer::singleShot(0, [&] {
      if (!QTest::qWaitFor([&] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; })) return;
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        directory = dialog->directory().absolutePath();
        name = dialog->selectedFiles().value(0);
        dialog->reject();
      }
    });
    recorder->ButtonSpecifyOutputFileNameClick();
    EXPECT_EQ(directory.toStdString(), fs::canonical(folder).string());
    EXPECT_EQ(fs::path(name.toStdString()).filename(), fs::path(u.EditSaveFileName->text().toStdString()).filename());
    EXPECT_TRUE(u.EditSaveFileName->text().endsWith(".mp3"));
  }
}

TEST_F(LiveRecorder, RecordAppendInsertOverwritePlaySaveAndEject) {
  testing::MessageBoxWatcher boxes(QMessageBox::Yes);
  std::unique_ptr<FormMain> main = OpenMainWindow();
  auto* recorder = main->findChild<RecorderController*>();
  ASSERT_NE(recorder, nullptr);
  auto& u = *main->ui();
  auto& s = *main->findChild<FormSettings*>()->ui();
  s.ComboBoxFrequency->setCurrentIndex(s.ComboBoxFrequency->findText("48000"));
  s.SpinEditNoOfChannels->setValue(2);
  u.TrackBarAmplify->setValue(20);
  EXPECT_EQ(u.LabelAmplifyLevel->text(), "x 2.0");
  EXPECT_FALSE(u.ButtonSaveRecordingToFile->isEnabled());

  Take(*main, *recorder, u.ToolButtonRecord);
  const std::string file = recorder->Workflow().FileName();
  Bytes wav = test::ReadFile(file);
  ExpectHeader(wav);
  EXPECT_TRUE(IsTake(wav, 44));
  EXPECT_TRUE(QTest::qWaitFor([&] { return u.ButtonSaveRecordingToFile->isEnabled(); }, 20000));

  // Playback of the recording (the output device has no clock, so it runs through at once), then
  // stopped.
  const HSTREAM playback = recorder->Workflow().PlaybackChannel();
  Click(u.ToolButtonPlay);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (BASS_ChannelGetPosition(playback, BASS_POS_BYTE) == 0 && std::chrono::steady_clock::now() < until)
    QTest::qWait(5);
  EXPECT_GT(BASS_ChannelGetPosition(playback, BASS_POS_BYTE), 0u);
  Click(u.ToolButtonStop);
  EXPECT_EQ(BASS_ChannelIsActive(playback), BASS_ACTIVE_STOPPED);

  // Record again appends; pause and resume inside the take.
  const size_t firstEnd = wav.size();
  Click(u.ToolButtonRecord);
  Click(u.ToolButtonPause);
  EXPECT_EQ(BASS_ChannelIsActive(recorder->Workflow().RecordChannel()), BASS_ACTIVE_PAUSED);
  Click(u.ToolButtonPause);
  EXPECT_EQ(BASS_ChannelIsActive(recorder->Workflow().RecordChannel()), BASS_ACTIVE_PLAYING);
  Click(u.ToolButtonStop);
  Take(*main, *recorder, u.ToolButtonRecord);
  wav = test::ReadFile(file);
  ExpectHeader(wav);
  EXPECT_TRUE(IsTake(wav, 44));
  // The short paused take may end before its first buffer; the full take always lands after it.
  EXPECT_GE(wav.size(), firstEnd + input_.size());

  // Insert and overwrite at the selection (the start): the header stays in front.
  const Bytes old = wav;
  Take(*main, *recorder, u.ToolButtonRecordInsert);
  wav = test::ReadFile(file);
  ExpectHeader(wav);
  EXPECT_TRUE(IsTake(wav, 44));
  EXPECT_TRUE(std::equal(old.begin() + 44, old.end(), wav.end() - std::ptrdiff_t(old.size() - 44)));
  Take(*main, *recorder, u.ToolButtonRecordOverwrite);
  wav = test::ReadFile(file);
  ExpectHeader(wav);
  EXPECT_TRUE(IsTake(wav, 44));
  EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("|").toStdString();

  ASSERT_TRUE(QTest::qWaitFor([&] { return u.ButtonSaveRecordingToFile->isEnabled(); }, 20000));
  // Save as FLAC through the command-line encoder, with title and notes; the settings changed
  // since the recording was made do not change its rate and channels.
  s.ComboBoxFrequency->setCurrentIndex(s.ComboBoxFrequency->findText("22050"));
  s.SpinEditNoOfChannels->setValue(1);
  s.RadioButtonEncoder->click();
  EXPECT_EQ(s.EditEncoderCommandLine->text().left(5), "flac ");
  u.EditSaveFileName->setText("Take one.wav");
  u.CheckBoxTitle->setChecked(true);
  u.EditTitle->setText("Live take");
  u.CheckBoxNotes->setChecked(true);
  u.MemoNotes->setPlainText("Said twice");
  Click(u.ButtonSaveRecordingToFile);
  EXPECT_EQ(u.EditSaveFileName->text(), "Take one.flac");
  EXPECT_EQ(main->StatusPanel(0)->text(), "Recording successfully saved.");
  const fs::path flac = home_ / "Music" / "Dictations" / "Take one.flac";
  ASSERT_TRUE(fs::is_regular_file(flac));
  flac::TFlacTag tag;
  ASSERT_EQ(tag.LoadFromFile(flac, true), 0);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"TITLE"), u"Live take");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"COMMENT"), u"Said twice");
  const auto probe = test::Run({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of",
                                "csv=p=0", flac.string()});
  EXPECT_EQ(probe.output, "48000,2\n");

  // Saving again under the same name asks first; Yes replaces the file.
  Click(u.ButtonSaveRecordingToFile);
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_EQ(boxes.Texts()[0], "Recording already exists:\n" + QString::fromStdString(flac.string()) + "\nOverwrite?");
  EXPECT_EQ(main->StatusPanel(0)->text(), "Recording successfully saved.");

  fs::create_directories(SCREENSHOT_FOLDER);
  main->grab().save(QString(SCREENSHOT_FOLDER) + "/recorder_after_save.png", "PNG");

  // Eject deletes the temporary recording and empties the view.
  Click(u.ToolButtonEject);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(recorder->Workflow().HasRecording());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !u.ButtonSaveRecordingToFile->isEnabled(); }, 20000));
  EXPECT_EQ(main->StatusPanel(1)->text(), "00:00:00.00");
}

// The recorder's waveform display after a stop, selected with the mouse as a person would: the
// further takes land where the selection starts, header counted, sample for sample.
class LiveRecorderWaveform : public LiveRecorder {
 protected:
  void SetUp() override {
    LiveRecorder::SetUp();
    // Two seconds of a 440 Hz tone, 48000 Hz stereo (the file device keeps the first 512 KiB of
    // a take exact).
    input_.assign(size_t(kRate) * 2 * 4, 0);
    for (size_t f = 0; f < size_t(kRate) * 2; ++f) {
      const auto v = uint16_t(int16_t(std::lround(8000 * std::sin(2 * M_PI * 440 * double(f) / kRate))));
      for (size_t c = 0; c < 2; ++c) {
        input_[4 * f + 2 * c] = uint8_t(v);
        input_[4 * f + 2 * c + 1] = uint8_t(v >> 8);
      }
    }
    test::WriteFile(dir_ / "cap.raw", input_);
  }
  static constexpr int kRate = 48000;

  // The window, recording 48000 Hz stereo at x 2.0.
  static std::unique_ptr<FormMain> OpenStereoRecorder() {
    std::unique_ptr<FormMain> main = OpenMainWindow();
    auto& s = *main->findChild<FormSettings*>()->ui();
    s.ComboBoxFrequency->setCurrentIndex(s.ComboBoxFrequency->findText("48000"));
    s.SpinEditNoOfChannels->setValue(2);
    main->ui()->TrackBarAmplify->setValue(20);
    return main;
  }

  // The column of the drawing window where the display's position lies (the display maps a
  // column x to x / (width - 2) of the visible length).
  static int Column(wavoria::TWavoria& d, double position) {
    const wavoria::TWavoriaItem* item = d.Items.GetItem(0);
    return int(std::lround(position / item->Length() * (d.PanelSample->width() - 2)));
  }
  // Left-drags the start to one position and right-clicks the end at the other.
  static void Select(wavoria::TWavoria& d, double start, double end) {
    QWindow* w = d.SampleWindow();
    const int y = w->height() / 2;
    // The pointer comes in over the drawing first, as a person's does.
    QTest::mouseMove(w, QPoint(Column(d, start) / 2, y));
    QTest::qWait(50);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(Column(d, start) / 2, y));
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(w, QPoint(Column(d, start) * (4 + step) / 8, y), 10);
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(Column(d, start), y));
    QTest::mousePress(w, Qt::RightButton, {}, QPoint(Column(d, end), y));
    QTest::mouseRelease(w, Qt::RightButton, {}, QPoint(Column(d, end), y));
  }
  // Where the take lands: the program's position (even, header counted), which the recording
  // library aligns down to whole frames of the data.
  static size_t TakePosition(wavoria::TWavoria& d, size_t fileSize) {
    const auto p = size_t(SelectionToFilePosition(d.Items.GetItem(0)->SelectionStart, int64_t(fileSize - 44)));
    EXPECT_EQ(p % 2, 0u);
    return 44 + (p - 44) / 4 * 4;
  }
  static bool Drawn(wavoria::TWavoria& d) {
    return QTest::qWaitFor([&] { return d.Drawing() && d.Items.Count() == 1; }, 20000);
  }
  // After two fresh frames of the display (when it draws within a few seconds: the screenshot is
  // for a person to look at) and the window's own repaint.
  void Shot(QWidget& window, wavoria::TWavoria& d, const QString& name) {
    for (int i = 0; i < 2; ++i) {
      std::future<QImage> frame = d.RequestFrameImage();
      if (!QTest::qWaitFor([&] { return frame.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 3000)) break;
    }
    QTest::qWait(200);
    QDir().mkpath(SCREENSHOT_FOLDER);
    const QPoint at = window.mapToGlobal(QPoint(0, 0));
    window.screen()->grabWindow(0, at.x(), at.y(), window.width(), window.height()).save(QString(SCREENSHOT_FOLDER) + "/" + name);
  }
};

TEST_F(LiveRecorderWaveform, TheMiddleSecondSelectedWithTheMouseTakesTheInsertedTake) {
  if (!render::OpenGLAvailable(4)) GTEST_SKIP() << "no OpenGL 3.3 core here";
  std::unique_ptr<FormMain> main = OpenStereoRecorder();
  auto* recorder = main->findChild<RecorderController*>();
  auto& u = *main->ui();
  wavoria::TWavoria& display = *recorder->Waveform().WavoriaRecorder();

  Take(*main, *recorder, u.ToolButtonRecord);
  ASSERT_TRUE(Drawn(display));
  const std::string file = recorder->Workflow().FileName();
  const Bytes old = test::ReadFile(file);
  ExpectHeader(old);
  // The whole take is shown: the float decode is twice the 16-bit data.
  wavoria::TWavoriaItem* item = display.Items.GetItem(0);
  EXPECT_EQ(item->Length(), double(old.size() - 44) * 2);
  EXPECT_EQ(item->Zoom(), 1);
  ASSERT_FALSE(display.CaptionLabelsX().empty());
  const std::string lastTimeOfTheFirstTake = display.CaptionLabelsX().back()->text().toStdString();
  // The status bar gives the whole take's length, not the take clock's last tick.
  EXPECT_EQ(main->StatusPanel(1)->text().toStdString(),
            MillisecondsToTimeString(std::llround(double(old.size() - 44) / (kRate * 4) * 1000)));
  Shot(*main, display, "recorder_take_shown.png");

  // The middle second: from 1 s to 2 s, within a column.
  const double second = kRate * 2 * 4;
  Select(display, second, 2 * second);
  const double column = item->Length() / (display.PanelSample->width() - 2);
  EXPECT_NEAR(item->SelectionStart, second, column);
  EXPECT_NEAR(item->SelectionEnd, 2 * second, column);
  EXPECT_EQ(main->StatusPanel(0)->text().toStdString(),
            MillisecondsToTimeString(std::llround(item->SelectionStart / second * 1000)));
  Shot(*main, display, "recorder_middle_second_selected.png");

  const size_t position = TakePosition(display, old.size());
  EXPECT_NEAR(double(position), 44 + second / 2, column / 2 + 2);
  Take(*main, *recorder, u.ToolButtonRecordInsert);
  ASSERT_TRUE(Drawn(display));
  const Bytes wav = test::ReadFile(file);
  ExpectHeader(wav);
  ASSERT_GT(wav.size(), old.size());
  const size_t taken = wav.size() - old.size();
  // Before the selection as it was, the take, then the rest as it was: sample for sample.
  EXPECT_TRUE(std::equal(old.begin() + 44, old.begin() + std::ptrdiff_t(position), wav.begin() + 44));
  EXPECT_TRUE(IsTake(wav, position));
  EXPECT_TRUE(std::equal(old.begin() + std::ptrdiff_t(position), old.end(),
                         wav.begin() + std::ptrdiff_t(position + taken)));
  // The display shows the new whole recording, its time captions too.
  EXPECT_EQ(display.Items.GetItem(0)->Length(), double(wav.size() - 44) * 2);
  ASSERT_FALSE(display.CaptionLabelsX().empty());
  EXPECT_NE(display.CaptionLabelsX().back()->text().toStdString(), lastTimeOfTheFirstTake);
}

TEST_F(LiveRecorderWaveform, OverwriteAndContinueStartWhereTheMouseSelected) {
  if (!render::OpenGLAvailable(4)) GTEST_SKIP() << "no OpenGL 3.3 core here";
  std::unique_ptr<FormMain> main = OpenStereoRecorder();
  auto* recorder = main->findChild<RecorderController*>();
  auto& u = *main->ui();
  wavoria::TWavoria& display = *recorder->Waveform().WavoriaRecorder();
  Take(*main, *recorder, u.ToolButtonRecord);
  Take(*main, *recorder, u.ToolButtonRecord);  // appended: six seconds
  ASSERT_TRUE(Drawn(display));
  const std::string file = recorder->Workflow().FileName();
  const double second = kRate * 2 * 4;

  // Overwrite from 1.5 s: the take replaces what follows (the file device's takes run on for as
  // long as the take is not stopped, so the file may grow).
  Bytes old = test::ReadFile(file);
  Select(display, 1.5 * second, 2 * second);
  size_t position = TakePosition(display, old.size());
  EXPECT_NEAR(double(position), 44 + 0.75 * second, second / 100);
  Take(*main, *recorder, u.ToolButtonRecordOverwrite);
  ASSERT_TRUE(Drawn(display));
  Bytes wav = test::ReadFile(file);
  ExpectHeader(wav);
  EXPECT_TRUE(std::equal(old.begin() + 44, old.begin() + std::ptrdiff_t(position), wav.begin() + 44));
  EXPECT_TRUE(IsTake(wav, position));

  // Continue from 0.5 s: what was behind the selection goes, the take follows it.
  old = wav;
  Select(display, 0.5 * second, second);
  position = TakePosition(display, old.size());
  Take(*main, *recorder, u.ToolButtonRecordContinue);
  ASSERT_TRUE(Drawn(display));
  wav = test::ReadFile(file);
  ExpectHeader(wav);
  EXPECT_TRUE(std::equal(old.begin() + 44, old.begin() + std::ptrdiff_t(position), wav.begin() + 44));
  EXPECT_TRUE(IsTake(wav, position));
  EXPECT_EQ(display.Items.GetItem(0)->Length(), double(wav.size() - 44) * 2);
}

}  // namespace
}  // namespace vocamo::app
