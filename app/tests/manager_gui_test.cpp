// The manager view in the live main window on a real X server (run under xvfb-run), with the
// real frame library and the audio layer playing to SDL's disk device: files are dropped on the
// window, selections cut, copied, pasted and played, and every result is read back by ffprobe
// and compared sample by sample (WAV) or byte by byte (MPEG frames) with what it must hold. The
// user's own files are checked byte for byte after every sequence, and the temporary folder for
// what the program left in it.
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <future>

#include "FormMain.h"
#include "FormSettings.h"
#include "LibraryBindings.h"
#include "ManagerController.h"
#include "ManagerEditing.h"
#include "Overlay.h"
#include "Program.h"
#include "ProgramState.h"
#include "Utils.h"
#include "app_fixture.h"
#include "ui_FormMain.h"
#include "ui_FormSettings.h"
#include "vocamo/bass.h"
#include "vocamo/tempfiles.h"
#include "vocamo/wavoria.h"
#include "wav_image.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;


const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment(nullptr));

constexpr uint32_t kRate = 44100;
constexpr double kFloatFrame = 2 * 4;  // display units (bytes of the float stream) per stereo frame

// One second of stereo: a ramp on the left, its negation on the right, so that every frame and
// both channels are told apart.
std::vector<int16_t> Ramp(size_t frames) {
  std::vector<int16_t> s(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    s[2 * i] = int16_t(i % 20000 + 1);
    s[2 * i + 1] = int16_t(-int(i % 20000) - 1);
  }
  return s;
}

std::vector<int16_t> Frames(const std::vector<int16_t>& s, size_t from, size_t to) {
  return {s.begin() + std::ptrdiff_t(from * 2), s.begin() + std::ptrdiff_t(to * 2)};
}

std::vector<int16_t> Join(std::vector<int16_t> a, const std::vector<int16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The samples of a 16-bit WAV file's data chunk.
std::vector<int16_t> WavSamples(const fs::path& file) {
  const Bytes b = test::ReadFile(file);
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = uint32_t(b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24);
    if (std::string(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 4)) == "data") {
      std::vector<int16_t> s(std::min<size_t>(size, b.size() - at - 8) / 2);
      std::memcpy(s.data(), b.data() + at + 8, s.size() * 2);
      return s;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

class LiveManager : public testing::FreshHome {
 protected:
  void SetUp() override {
    FreshHome::SetUp();
    // The private temporary folder is decided once per process.
    static test::TempDir temporary;
    ::setenv("TMPDIR", temporary.Path().c_str(), 1);
    ASSERT_TRUE(LoadCapturoDLL({REAL_LIBRARY_FOLDER_CAPTURO}));
    LoadFramwiseDLL({REAL_LIBRARY_FOLDER_FRAMWISE});
    ASSERT_TRUE(FramwiseLoaded);
    ASSERT_TRUE(TemporaryFiles().empty());
    main_.reset(CreateWindows());
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    ShowFirstManagerHint = false;
  }
  void TearDown() override {
    main_.reset();
    // Nothing of the manager's is left once the program has ended.
    EXPECT_TRUE(TemporaryFiles().empty());
    ShowFirstManagerHint = true;
    UnloadFramwiseDLL();
    UnloadCapturoDLL();
  }

  static std::vector<fs::path> TemporaryFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(PrivateTempFolder(), ec))
      if (e.path().filename().string().rfind("VocamoTMP", 0) == 0) files.push_back(e.path());
    return files;
  }
  ManagerWorkflow& W() { return main_->Manager()->Workflow(); }
  Ui::FormMain& U() { return *main_->ui(); }

  // Drops the paths on the window as a file manager would.
  void Drop(const std::vector<fs::path>& paths) {
    QList<QUrl> urls;
    for (const auto& p : paths) urls.append(QUrl::fromLocalFile(QString::fromStdString(p.string())));
    QMimeData mime;
    mime.setUrls(urls);
    // Qt hands a drop on only after the drag was let in.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main_.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main_.get(), &drop);
  }
  // The boxes a step brings up, each answered with `answer`.
  QStringList Boxes(QMessageBox::StandardButton answer, const std::function<void()>& step, int count) {
    boxes_.SetAnswer(answer);
    const qsizetype before = texts_.size();
    step();
    EXPECT_TRUE(QTest::qWaitFor([&] { return texts_.size() >= before + count; }, 60000));
    // The last box has closed and what it answered has run.
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 60000));
    return texts_.mid(before);
  }
  void Click(QAbstractButton* button) {
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // The display's selection, as the mouse sets it, in its units.
  void Select(double from, double to) { main_->Manager()->WavoriaManager()->SetSelection(0, from, to, false); }
  void SelectFrames(double from, double to) { Select(from * kFloatFrame, to * kFloatFrame); }
  fs::path WriteWav(const std::string& name, const std::vector<int16_t>& samples) {
    const fs::path p = dir_ / name;
    test::WriteFile(p, test::WavImage(samples, kRate, 2));
    return p;
  }
  // The display's next frame holds the series' green.
  static void ExpectDrawnWaveform(wavoria::TWavoria& display, const std::string& name) {
    std::future<QImage> frame = display.RequestFrameImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                                60000));
    const QImage image = frame.get();
    ASSERT_FALSE(image.isNull());
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        green += c.green() > c.red() + 40 && c.green() > c.blue() + 40;
      }
    EXPECT_GT(green, 100);
    fs::create_directories(SCREENSHOT_FOLDER);
    image.save(QString(SCREENSHOT_FOLDER) + "/" + QString::fromStdString(name), "PNG");
  }
  // The screen as a person sees it (the display draws into a window of its own, which a
  // widget grab leaves out).
  void Screenshot(const std::string& name) {
    fs::create_directories(SCREENSHOT_FOLDER);
    const fs::path shot = fs::path(SCREENSHOT_FOLDER) / name;
    if (test::HaveTool("import")) EXPECT_EQ(test::Run({"import", "-window", "root", shot.string()}).exitCode, 0);
    else main_->grab().save(QString::fromStdString(shot.string()), "PNG");
  }

  std::unique_ptr<FormMain> main_;
  testing::MessageBoxWatcher boxes_;
  const QStringList& texts_ = boxes_.Texts();
};

TEST_F(LiveManager, WavCutPastePlaySelectionAndEjectKeepTheOriginal) {
  VOCAMO_REQUIRE_TOOLS("ffprobe");
  const auto ramp = Ramp(kRate);
  const fs::path a = WriteWav("A.wav", ramp);
  const Bytes original = test::ReadFile(a);
  Drop({a});
  ASSERT_EQ(ManagerFileName, a.string());
  EXPECT_TRUE(main_->ManagerViewActive());
  EXPECT_FALSE(main_->Image32Manager()->isVisible());
  EXPECT_NE(ManagerChannel.load(), 0u);
  // The display shows one item with a row per channel, all of it selected, and draws it.
  wavoria::TWavoria* display = main_->Manager()->WavoriaManager();
  ASSERT_EQ(display->Items.Count(), 1);
  wavoria::TWavoriaItem* item = display->Items.GetItem(0);
  EXPECT_EQ(item->GraphItems.Count(), 2);
  EXPECT_EQ(item->Length(), double(kRate) * kFloatFrame);
  EXPECT_EQ(item->SelectionEnd, item->Length());
  ExpectDrawnWaveform(*display, "manager_open_waveform.png");
  Screenshot("manager_open.png");
  const auto lastTimeCaption = [display] {
    const auto& labels = display->CaptionLabelsX();
    return labels.empty() ? std::string() : labels.back()->text().toStdString();
  };
  const std::string lastTimeOfTheOpenedFile = lastTimeCaption();
  EXPECT_FALSE(lastTimeOfTheOpenedFile.empty());
  // The status bar gives the opened file's length.
  EXPECT_EQ(main_->StatusPanel(1)->text().toStdString(), "00:00:01.00");
  // Edit > Zoom Selection shows the selected quarter, View All all of it again.
  SelectFrames(11025, 22050);
  U().ZoomSelection1->trigger();
  EXPECT_NEAR(item->Zoom(), 4.0, 0.01);
  U().ViewAll1->trigger();
  EXPECT_NEAR(item->Zoom(), 1.0, 0.01);

  // Cut a quarter second out of the middle.
  SelectFrames(11025, 22050);
  Click(U().ToolButtonCut);
  EXPECT_TRUE(texts_.empty()) << texts_.join("|").toStdString();
  EXPECT_EQ(ManagerFileName, a.string());
  EXPECT_TRUE(WorkFileIsTemporary);
  EXPECT_NE(ManagerWorkFileName, a.string());
  EXPECT_TRUE(ManagerModified);
  // The time captions and the status bar follow the shorter file.
  EXPECT_FALSE(lastTimeCaption().empty());
  EXPECT_NE(lastTimeCaption(), lastTimeOfTheOpenedFile);
  EXPECT_NE(lastTimeCaption(), "00:00:00.00");
  EXPECT_EQ(main_->StatusPanel(1)->text().toStdString(), "00:00:00.75");
  EXPECT_EQ(ManagerFileType, mftWAV);
  EXPECT_EQ(ClipboardFileType, mftWAV);
  EXPECT_NE(ManagerChannel.load(), 0u);
  EXPECT_EQ(WavSamples(ManagerWorkFileName), Join(Frames(ramp, 0, 11025), Frames(ramp, 22050, kRate)));
  EXPECT_EQ(WavSamples(ClipboardFileName), Frames(ramp, 11025, 22050));
  const auto cut = test::ProbeAudio(ManagerWorkFileName);
  EXPECT_EQ(cut.codec, "pcm_s16le");
  EXPECT_EQ(cut.rate, 44100);
  EXPECT_EQ(cut.channels, 2);
  EXPECT_NEAR(cut.duration, 0.75, 0.001);
  const std::string firstResult = ManagerWorkFileName;

  // Paste it in front: the display's new item is selected whole, so select its start first.
  SelectFrames(0, 0);
  Click(U().ToolButtonPaste);
  EXPECT_TRUE(texts_.empty()) << texts_.join("|").toStdString();
  EXPECT_FALSE(fs::exists(firstResult));  // the replaced result is deleted
  EXPECT_EQ(WavSamples(ManagerWorkFileName),
            Join(Join(Frames(ramp, 11025, 22050), Frames(ramp, 0, 11025)), Frames(ramp, 22050, kRate)));
  EXPECT_EQ(TemporaryFiles().size(), 2u);  // the work file and the clipboard
  ExpectDrawnWaveform(*display, "manager_after_paste_waveform.png");
  Screenshot("manager_after_paste.png");

  // Play selection stops at the selection's end; Play then runs from the start past it.
  SelectFrames(4410, 8820);
  Click(U().ToolButtonPlaySelectionManager);
  const DWORD channel = ManagerChannel;
  ASSERT_TRUE(QTest::qWaitFor([&] { return BASS_ChannelIsActive(channel) == BASS_ACTIVE_PAUSED; }, 60000));
  const QWORD paused = BASS_ChannelGetPosition(channel, BASS_POS_BYTE);
  EXPECT_GE(paused, QWORD(8820 * kFloatFrame));
  EXPECT_LT(paused, QWORD(8820 * kFloatFrame + kRate * kFloatFrame / 2));
  // Pause resumes a paused play.
  Click(U().ToolButtonPauseManager);
  EXPECT_EQ(BASS_ChannelIsActive(channel), BASS_ACTIVE_PLAYING);
  Click(U().ToolButtonPlayManager);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return BASS_ChannelGetPosition(channel, BASS_POS_BYTE) > QWORD(20000 * kFloatFrame); }, 60000));
  // Fast forward toggles the double rate while playing on.
  Click(U().ToolButtonForwardManager);
  EXPECT_TRUE(W().Playback().FastForwarding());
  Click(U().ToolButtonForwardManager);
  EXPECT_FALSE(W().Playback().FastForwarding());
  Click(U().ToolButtonStopManager);
  EXPECT_NE(BASS_ChannelIsActive(channel), BASS_ACTIVE_PLAYING);

  // Eject asks about the edit: Cancel keeps it all, No closes and deletes the work file.
  const std::string work = ManagerWorkFileName;
  const QStringList cancelled = Boxes(QMessageBox::Cancel, [&] { Click(U().ToolButtonEjectManager); }, 1);
  ASSERT_EQ(cancelled.size(), 1);
  EXPECT_EQ(cancelled[0], "The file opened is modified and not yet saved.\nSave the changes?");
  EXPECT_EQ(ManagerWorkFileName, work);
  EXPECT_TRUE(ManagerModified);
  EXPECT_TRUE(fs::exists(work));
  Boxes(QMessageBox::No, [&] { Click(U().ToolButtonEjectManager); }, 1);
  EXPECT_TRUE(ManagerFileName.empty());
  EXPECT_EQ(ManagerChannel.load(), 0u);
  EXPECT_FALSE(fs::exists(work));
  EXPECT_TRUE(main_->Image32Manager()->isVisible());
  // Without a file the commands that act on one show disabled.
  for (QToolButton* b : {U().ToolButtonPlayManager, U().ToolButtonEjectManager, U().ToolButtonCut,
                         U().ToolButtonPaste, U().ToolButtonSaveChanges})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_FALSE(U().Paste1->isEnabled());
  // The clipboard outlives the file; the program's end deletes it (checked in TearDown).
  EXPECT_EQ(TemporaryFiles(), std::vector<fs::path>{fs::path(ClipboardFileName)});
  EXPECT_EQ(test::ReadFile(a), original);
}

// Frames are moved as they are: the cut's result and clipboard put together give back the
// original's bytes exactly.
TEST_F(LiveManager, Mp3CutAndPasteMoveWholeFramesByteForByte) {
  VOCAMO_REQUIRE_TOOLS("ffprobe", "lame");
  const fs::path wav = WriteWav("source.wav", Ramp(kRate * 3));
  const fs::path mp3 = dir_ / "B.mp3";
  ASSERT_EQ(test::Run({"lame", "--quiet", "--cbr", "-b", "128", wav.string(), mp3.string()}).exitCode, 0);
  const Bytes original = test::ReadFile(mp3);
  Drop({mp3});
  ASSERT_EQ(ManagerFileName, mp3.string());
  ASSERT_TRUE(W().CheckToLoadAudioFile(ManagerFileName));
  const int64_t frames = MPEGFrameCount;
  ASSERT_GT(frames, 100);
  ViewSelection all;
  ASSERT_TRUE(W().Selection(all));
  // Frames 10 to 29: positions inside the frames, so that the truncation lands on them.
  Select(all.length * 10.5 / double(frames), all.length * 30.5 / double(frames));
  Click(U().ToolButtonCut);
  EXPECT_TRUE(texts_.empty()) << texts_.join("|").toStdString();
  EXPECT_EQ(ManagerFileType, mftMPEG);
  EXPECT_EQ(ClipboardFileType, mftMPEG);
  EXPECT_EQ(MPEGFrameCount, frames - 20);  // counted again on the result
  const Bytes result = test::ReadFile(ManagerWorkFileName), clip = test::ReadFile(ClipboardFileName);
  ASSERT_FALSE(clip.empty());
  ASSERT_EQ(result.size() + clip.size(), original.size());
  // The cut point: where the result first differs from the original, or a few bytes before
  // (the next frame's header bytes match those of the cut's first frame).
  size_t first = 0;
  while (first < result.size() && result[first] == original[first]) ++first;
  bool rejoined = false;
  for (size_t at = first; !rejoined && at + 16 > first && at <= first; --at) {
    Bytes joined(result.begin(), result.begin() + std::ptrdiff_t(at));
    joined.insert(joined.end(), clip.begin(), clip.end());
    joined.insert(joined.end(), result.begin() + std::ptrdiff_t(at), result.end());
    rejoined = joined == original;
    if (at == 0) break;
  }
  EXPECT_TRUE(rejoined);
  const auto p = test::ProbeAudio(ManagerWorkFileName);
  EXPECT_EQ(p.codec, "mp3");
  EXPECT_EQ(p.rate, 44100);

  // Pasting the frames back where they were gives the original's bytes again.
  ASSERT_TRUE(W().Selection(all));
  Select(all.length * 10.5 / double(frames - 20), all.length * 10.5 / double(frames - 20));
  Click(U().ToolButtonPaste);
  EXPECT_TRUE(texts_.empty()) << texts_.join("|").toStdString();
  EXPECT_EQ(test::ReadFile(ManagerWorkFileName), original);
  EXPECT_EQ(MPEGFrameCount, frames);

  // An empty MPEG selection changes neither the clipboard nor the file.
  const std::string clipboard = ClipboardFileName, work = ManagerWorkFileName;
  Select(all.length * 0.5, all.length * 0.5);
  Click(U().ToolButtonCut);
  Click(U().ToolButtonCopy);
  EXPECT_EQ(ClipboardFileName, clipboard);
  EXPECT_EQ(ManagerWorkFileName, work);
  EXPECT_TRUE(fs::exists(clipboard));

  // Cutting all of it leaves an empty result: nothing to show or play, the further commands do
  // nothing, and Eject still lets go of it.
  U().SelectAll1->trigger();
  const QStringList boxes = Boxes(QMessageBox::Ok, [&] { Click(U().ToolButtonCut); }, 3);
  ASSERT_EQ(boxes.size(), 3);
  EXPECT_TRUE(boxes[0].startsWith("Error opening audio file for decoding!")) << boxes[0].toStdString();
  EXPECT_EQ(boxes[1], "Error while counting MPEG frames, error code: 4");
  EXPECT_TRUE(boxes[2].startsWith("Error creating audio channel: \n")) << boxes[2].toStdString();
  EXPECT_EQ(fs::file_size(ManagerWorkFileName), 0u);
  EXPECT_EQ(test::ReadFile(ClipboardFileName), original);
  EXPECT_TRUE(ManagerModified);
  EXPECT_FALSE(W().Selection(all));
  const qsizetype shown = texts_.size();
  for (QToolButton* b : {U().ToolButtonCut, U().ToolButtonCopy, U().ToolButtonPlaySelectionManager,
                         U().ToolButtonForwardManager, U().ToolButtonPlayManager})
    Click(b);  // a box would have been shown and answered inside the click
  EXPECT_EQ(texts_.size(), shown);
  const std::string empty = ManagerWorkFileName;
  Boxes(QMessageBox::No, [&] { Click(U().ToolButtonEjectManager); }, 1);
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_EQ(test::ReadFile(mp3), original);
}

// Types without an editor of their own are decoded to a WAV work file once; each edit result
// stays of the opened file's type, so clipboards move between files of the same type only.
TEST_F(LiveManager, FlacOpusAndWmaAreEditedThroughADecodedWorkFile) {
  VOCAMO_REQUIRE_TOOLS("ffprobe", "ffmpeg", "flac");
  const auto ramp = Ramp(kRate);
  const fs::path wav = WriteWav("source.wav", ramp);
  struct Case {
    const char* name;
    std::vector<std::string> encode;
    uint8_t type;
    int rate;
  };
  const fs::path flac = dir_ / "C.flac", opus = dir_ / "D.opus", wma = dir_ / "E.wma", flac2 = dir_ / "F.flac";
  const std::vector<Case> cases = {
      {"C.flac", {"flac", "-s", "-o", flac.string(), wav.string()}, mftOther, 44100},
      {"D.opus", {"ffmpeg", "-v", "error", "-i", wav.string(), "-c:a", "libopus", opus.string()}, mftOpus, 48000},
      {"E.wma", {"ffmpeg", "-v", "error", "-i", wav.string(), "-c:a", "wmav2", "-b:a", "128k", wma.string()},
       mftOther, 44100},
  };
  ASSERT_EQ(test::Run({"flac", "-s", "-o", flac2.string(), wav.string()}).exitCode, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(test::Run(c.encode).exitCode, 0);
    const fs::path file = dir_ / c.name;
    const Bytes original = test::ReadFile(file);
    boxes_.SetAnswer(QMessageBox::No);  // the previous case's edit is let go of
    Drop({file});
    ASSERT_EQ(ManagerFileName, file.string());
    ViewSelection all;
    ASSERT_TRUE(W().Selection(all));
    Select(all.length / 4, all.length / 2);
    Click(U().ToolButtonCut);
    EXPECT_EQ(ManagerFileType, c.type);
    EXPECT_EQ(ClipboardFileType, c.type);
    EXPECT_TRUE(WorkFileIsTemporary);
    const auto p = test::ProbeAudio(ManagerWorkFileName);
    EXPECT_EQ(p.codec, "pcm_s16le");
    EXPECT_EQ(p.rate, c.rate);
    EXPECT_EQ(p.channels, 2);
    const auto before = test::ProbeAudio(file);
    EXPECT_NEAR(p.duration, before.duration * 0.75, 0.06);
    // FLAC decodes exactly: the work file holds the cut samples.
    if (std::string(c.name) == "C.flac") {
      EXPECT_EQ(WavSamples(ManagerWorkFileName), Join(Frames(ramp, 0, 11025), Frames(ramp, 22050, kRate)));
    }
    EXPECT_EQ(test::ReadFile(file), original);
    EXPECT_EQ(TemporaryFiles().size(), 2u);  // the work file and the clipboard
  }
  // A WMA clipboard (type 3) goes into a FLAC file; into an Opus file it does not.
  boxes_.SetAnswer(QMessageBox::No);
  Drop({flac2});
  ViewSelection all;
  ASSERT_TRUE(W().Selection(all));
  Select(0, 0);
  const QStringList none = texts_;
  Click(U().ToolButtonPaste);
  EXPECT_EQ(texts_, none);
  EXPECT_TRUE(ManagerModified);
  Drop({opus});
  EXPECT_EQ(ManagerFileName, opus.string());
  const QStringList refused = Boxes(QMessageBox::Cancel, [&] { Click(U().ToolButtonPaste); }, 1);
  ASSERT_EQ(refused.size(), 1);
  EXPECT_EQ(refused[0], "Audio file format in the clipboard is a different type.\nCannot perform paste.");
}

// One row per channel in one item, and the vertex budget shared among the rows.
TEST_F(LiveManager, ASixChannelFileGetsSixRows) {
  const fs::path file = dir_ / "six.wav";
  test::WriteFile(file, test::WavImage(std::vector<int16_t>(6 * 4410, 1000), kRate, 6));
  main_->findChild<FormSettings*>()->ui()->TrackBar1->setValue(3);
  Drop({file});
  ASSERT_EQ(ManagerFileName, file.string());
  wavoria::TWavoria* display = main_->Manager()->WavoriaManager();
  ASSERT_EQ(display->Items.Count(), 1);
  const wavoria::TWavoriaItem* item = display->Items.GetItem(0);
  EXPECT_EQ(item->DisplayType, wavoria::wvtMulti);
  EXPECT_EQ(item->MultiCount, 6);
  ASSERT_EQ(item->GraphItems.Count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(item->GraphItems.GetItem(i)->Group, i);
  EXPECT_EQ(display->MaximumVertexCount.load(), 3u * 250000u / 6u);
  // The amplitude bar scales the rows: position 3 gives 8.
  U().ScrollBarAmplitudeManager->setValue(3);
  EXPECT_EQ(item->SampleAmplitude, 8);
}

// Nothing a person drops or opens, and no eject or quit, takes the opened file with it.
TEST_F(LiveManager, FoldersVanishedAndUnplayableFilesLeaveTheOpenFileAlone) {
  const auto ramp = Ramp(kRate / 2);
  const fs::path a = WriteWav("A.wav", ramp);
  const Bytes original = test::ReadFile(a);
  Drop({a});
  ASSERT_EQ(ManagerFileName, a.string());
  fs::create_directories(dir_ / "folder");
  Drop({dir_ / "folder"});
  Drop({dir_ / "vanished.wav"});
  EXPECT_TRUE(texts_.empty());
  const fs::path bad = dir_ / "bad.wav";
  test::WriteFile(bad, Bytes(4000, 0x5A));
  const QStringList boxes = Boxes(QMessageBox::Ok, [&] { Drop({bad}); }, 2);
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(boxes[0].startsWith("Error creating audio channel: \n" + QString::fromStdString(bad.string()) +
                                  "\nBASS error code: "))
      << boxes[0].toStdString();
  EXPECT_TRUE(boxes[1].startsWith("Error opening audio file!\nError code: ")) << boxes[1].toStdString();
  // The file before stays open and playable.
  EXPECT_EQ(ManagerFileName, a.string());
  EXPECT_EQ(ManagerWorkFileName, a.string());
  ASSERT_NE(ManagerChannel.load(), 0u);
  Click(U().ToolButtonPlayManager);
  EXPECT_EQ(BASS_ChannelIsActive(ManagerChannel), BASS_ACTIVE_PLAYING);
  Click(U().ToolButtonEjectManager);
  EXPECT_TRUE(ManagerFileName.empty());
  EXPECT_EQ(test::ReadFile(a), original);
  // Opened again and the program ended: still there.
  Drop({a});
  main_.reset();
  EXPECT_EQ(test::ReadFile(a), original);
}

// An edit is not let go of without a question: opening another file or closing the window
// asks, and Cancel keeps the edit, its work file and the clipboard.
TEST_F(LiveManager, OpeningAnotherFileOrClosingAsksAboutTheEdit) {
  const auto ramp = Ramp(kRate / 2);
  const fs::path a = WriteWav("A.wav", ramp), b = WriteWav("B.wav", Frames(ramp, 0, 1000));
  const Bytes originalA = test::ReadFile(a), originalB = test::ReadFile(b);
  Drop({a});
  SelectFrames(100, 200);
  Click(U().ToolButtonCut);
  ASSERT_TRUE(ManagerModified);
  const std::string work = ManagerWorkFileName, clipboard = ClipboardFileName;
  Boxes(QMessageBox::Cancel, [&] { Drop({b}); }, 1);
  EXPECT_EQ(ManagerFileName, a.string());
  EXPECT_EQ(ManagerWorkFileName, work);
  EXPECT_TRUE(ManagerModified);
  EXPECT_TRUE(fs::exists(work));

  // The window's close: Cancel keeps the window and the edit.
  const QStringList asked = Boxes(QMessageBox::Cancel, [&] {
    main_->activateWindow();
    main_->windowHandle()->close();
  }, 1);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], "The file opened is modified and not yet saved.\nSave the changes?");
  EXPECT_TRUE(main_->isVisible());
  EXPECT_TRUE(fs::exists(work));

  // No: the other file opens and the edit's work file goes; the clipboard stays.
  Boxes(QMessageBox::No, [&] { Drop({b}); }, 1);
  EXPECT_EQ(ManagerFileName, b.string());
  EXPECT_FALSE(ManagerModified);
  EXPECT_FALSE(fs::exists(work));
  EXPECT_TRUE(fs::exists(clipboard));
  EXPECT_EQ(test::ReadFile(a), originalA);
  EXPECT_EQ(test::ReadFile(b), originalB);
}

// A cut that fails keeps the clipboard before it usable; a decode that fails keeps the opened
// file open and playing.
TEST_F(LiveManager, FailedCutsAndDecodesKeepTheClipboardAndThePlayback) {
  VOCAMO_REQUIRE_TOOLS("flac");
  const auto ramp = Ramp(kRate / 2);
  const fs::path a = WriteWav("A.wav", ramp);
  const Bytes original = test::ReadFile(a);
  Drop({a});
  SelectFrames(100, 300);
  Click(U().ToolButtonCopy);
  ASSERT_EQ(ClipboardFileType, mftWAV);
  const std::string clipboard = ClipboardFileName;
  // The file turns unreadable as a WAV behind the program's back.
  Bytes broken = original;
  std::memcpy(broken.data(), "RIFX", 4);
  test::WriteFile(a, broken);
  // (The playback stream made again after the command cannot be made of it either.)
  const QStringList boxes = Boxes(QMessageBox::Ok, [&] { Click(U().ToolButtonCut); }, 2);
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[0], "Error occured while cuting.");
  EXPECT_TRUE(boxes[1].startsWith("Error creating audio channel: \n")) << boxes[1].toStdString();
  EXPECT_EQ(ClipboardFileName, clipboard);
  EXPECT_EQ(WavSamples(clipboard), Frames(ramp, 100, 300));
  EXPECT_EQ(TemporaryFiles(), std::vector<fs::path>{fs::path(clipboard)});
  EXPECT_FALSE(ManagerModified);
  // Whole again, the old clipboard pastes.
  test::WriteFile(a, original);
  SelectFrames(0, 0);
  Click(U().ToolButtonPaste);
  EXPECT_EQ(WavSamples(ManagerWorkFileName), Join(Frames(ramp, 100, 300), ramp));
  EXPECT_EQ(test::ReadFile(a), original);

  // A FLAC file that is gone by the time the first edit decodes it.
  const fs::path flac = dir_ / "G.flac";
  ASSERT_EQ(test::Run({"flac", "-s", "-o", flac.string(), a.string()}).exitCode, 0);
  boxes_.SetAnswer(QMessageBox::No);
  Drop({flac});
  ASSERT_EQ(ManagerFileName, flac.string());
  fs::remove(flac);
  const QStringList decode = Boxes(QMessageBox::Ok, [&] { Click(U().ToolButtonCut); }, 1);
  ASSERT_EQ(decode.size(), 1);
  EXPECT_EQ(decode[0], "Error decoding audio file.");
  EXPECT_EQ(ManagerWorkFileName, flac.string());
  EXPECT_FALSE(WorkFileIsTemporary);
  ASSERT_NE(ManagerChannel.load(), 0u);
  Click(U().ToolButtonPlayManager);
  EXPECT_EQ(BASS_ChannelIsActive(ManagerChannel), BASS_ACTIVE_PLAYING);
  EXPECT_EQ(TemporaryFiles(), std::vector<fs::path>{fs::path(clipboard)});
}

// Save writes the edit over the opened file, Save As into a new file of the chosen format; a
// close whose save fails keeps the window and the edit.
TEST_F(LiveManager, SaveAndSaveAsWriteTheEditAndAFailedSaveKeepsTheWindow) {
  VOCAMO_REQUIRE_TOOLS("ffprobe", "ffmpeg", "flac");
  const auto ramp = Ramp(kRate);
  const fs::path a = WriteWav("A.wav", ramp);
  Drop({a});
  EXPECT_FALSE(U().Save1->isEnabled());
  EXPECT_TRUE(U().SaveAs1->isEnabled());
  SelectFrames(0, 11025);
  Click(U().ToolButtonCut);
  ASSERT_TRUE(U().Save1->isEnabled());
  Click(U().ToolButtonSaveChanges);
  EXPECT_TRUE(texts_.empty()) << texts_.join("|").toStdString();
  EXPECT_FALSE(ManagerModified);
  EXPECT_EQ(WavSamples(a), Frames(ramp, 11025, kRate));
  EXPECT_EQ(main_->StatusPanel(0)->text(), "Successfuly saved file: A.wav");

  // Save As FLAC through the dialog.
  const fs::path flac = dir_ / "A copy.flac";
  QTimer::singleShot(0, [&] {
    if (!QTest::qWaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }))
      return;
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // The opened file's name and folder (the extension follows the dialog's format).
    const fs::path offered = dialog->selectedFiles().value(0).toStdString();
    EXPECT_EQ(offered.stem(), "A");
    EXPECT_EQ(offered.parent_path(), a.parent_path());
    dialog->selectNameFilter("Flac Audio Files (*.flac)");
    dialog->selectFile(QString::fromStdString(flac.string()));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  U().SaveAs1->trigger();
  EXPECT_TRUE(texts_.empty()) << texts_.join("|").toStdString();
  const auto p = test::ProbeAudio(flac);
  EXPECT_EQ(p.codec, "flac");
  EXPECT_EQ(p.rate, 44100);
  EXPECT_EQ(p.channels, 2);
  EXPECT_NEAR(p.duration, 0.75, 0.001);

  // An edit whose work file is gone by the close: Yes tries the save, which fails, and the
  // window stays with the edit.
  SelectFrames(0, 1000);
  Click(U().ToolButtonCut);
  ASSERT_TRUE(ManagerModified);
  const Bytes saved = test::ReadFile(a);
  fs::remove(ManagerWorkFileName);
  const QStringList asked = Boxes(QMessageBox::Yes, [&] {
    main_->activateWindow();
    main_->windowHandle()->close();
  }, 2);
  ASSERT_GE(asked.size(), 2);
  EXPECT_EQ(asked[0], "The file opened is modified and not yet saved.\nSave the changes?");
  EXPECT_TRUE(main_->isVisible());
  EXPECT_TRUE(ManagerModified);
  EXPECT_EQ(test::ReadFile(a), saved);
}

TEST_F(LiveManager, WithoutTheFrameLibraryMpegEditsAreRefused) {
  VOCAMO_REQUIRE_TOOLS("lame");
  const fs::path wav = WriteWav("source.wav", Ramp(kRate));
  const fs::path mp3 = dir_ / "B.mp3";
  ASSERT_EQ(test::Run({"lame", "--quiet", wav.string(), mp3.string()}).exitCode, 0);
  const Bytes original = test::ReadFile(mp3);
  UnloadFramwiseDLL();
  ASSERT_FALSE(FramwiseLoaded);
  Drop({mp3});
  ASSERT_EQ(ManagerFileName, mp3.string());
  SelectFrames(1000, 2000);
  for (QToolButton* button : {U().ToolButtonCut, U().ToolButtonCopy}) {
    const QStringList boxes = Boxes(QMessageBox::Ok, [&] { Click(button); }, 1);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], "Error loading libFramwise.so!");
  }
  EXPECT_EQ(ClipboardFileType, mftNone);
  EXPECT_FALSE(ManagerModified);
  EXPECT_EQ(ManagerWorkFileName, mp3.string());
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_NE(ManagerChannel.load(), 0u);
  EXPECT_EQ(test::ReadFile(mp3), original);
}

}  // namespace
}  // namespace vocamo::app
