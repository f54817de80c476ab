// The windows on the offscreen platform: settings file round trips, the settings window's
// handlers, the hint window and the main window's own keys and notes file.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "FormHint.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "vocamo/ini_file.h"
#include "Program.h"
#include "Scaling.h"
#include "app_fixture.h"
#include "ui_FormHint.h"
#include "ui_FormMain.h"
#include "ui_FormSettings.h"
#include "vocamo/text.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;
using testing::FreshHome;
using testing::MessageBoxWatcher;

// Plays whole program runs inside one test process: Start creates the windows, which read the
// settings folder, and destroying the main window ends the run and writes its own keys and the
// notes. A restart is therefore a closed scope followed by another Start, and a check on a saved
// file has to come after that scope. The settings window's keys take a different path, through a
// click on Button3. The hint flags are globals that outlive the windows, so tests that change them
// set them back. The environment is registered during static initialisation, and GoogleTest takes
// ownership of it and sets it up before the first test.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment("offscreen"));

class Forms : public FreshHome {
 protected:
  // The windows as the program creates them.
  std::unique_ptr<FormMain> Start() {
    // The caller owns the main window through this pointer, and the moment it is destroyed is the
    // end of the simulated run.
    std::unique_ptr<FormMain> main(CreateWindows());
    // The settings window is found as a child of the main window, so it dies with it. The pointer
    // is renewed here at each start.
    settings_ = main->findChild<FormSettings*>();
    return main;
  }
  // Returns the first .ini file met in the settings folder, in no defined order, so it relies on
  // there being just one. A missing folder makes the iterator throw; a folder without such a file
  // gives an empty path.
  fs::path IniPath() const {
    for (const auto& e : fs::directory_iterator(SettingsFolder()))
      if (e.path().extension() == ".ini") return e.path();
    return {};
  }
  // Borrowed from the main window and stale once that is destroyed; use it only while the result
  // of the latest Start is alive.
  FormSettings* settings_ = nullptr;
};

TEST_F(Forms, FirstStartCreatesTheSettingsFileTheRecordingsFolderAndShowsDefaults) {
  // Created before the windows, so that boxes raised during start-up are recorded as well.
  MessageBoxWatcher boxes;
  auto main = Start();
  const fs::path ini = IniPath();
  ASSERT_FALSE(ini.empty());
  // Right after the start the file holds nothing but the UTF-16LE byte order mark; no key is
  // written until something is saved.
  EXPECT_EQ(test::ReadFile(ini), (std::vector<uint8_t>{0xFF, 0xFE}));
  EXPECT_TRUE(fs::is_directory(home_ / "Music/Dictations"));
  auto& u = *main->ui();
  EXPECT_EQ(u.EditSaveFileName->text(), "New recording.mp3");
  EXPECT_EQ(u.EditTitle->text(), "Title of the recording");
  EXPECT_EQ(main->StatusPanel(0)->text(), "Ready.");
  EXPECT_EQ(main->StatusPanel(1)->text(), "00:00:00.00");
  EXPECT_EQ(main->ImageListControlIcons().size(), 14);
  EXPECT_EQ(u.LabelAmplifyLevel->text(), "x 1.0");
  // The MP3 default of the settings window ticks the title and notes boxes.
  EXPECT_TRUE(u.CheckBoxTitle->isChecked());
  EXPECT_TRUE(u.EditTitle->isEnabled());
  EXPECT_EQ(settings_->ui()->ComboBoxFrequency->currentText(), "44100");
  // The trackbar counts in steps of 250,000 vertices: the default position 2 gives 500,000, shown
  // as 0.5 million.
  EXPECT_EQ(settings_->ui()->LabelVertexCountValue->text(), "0.5 million");
  EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("|").toStdString();
  // Ends the run while the test goes on, because the file can be checked only after the window has
  // written it. settings_ must not be used from here on.
  main.reset();
  // The window's own keys are written at the end.
  settings::IniFile written(ini);
  EXPECT_EQ(written.ReadString("Settings", "WindowState", ""), "wsNormal");
  // The fallback of -1 differs from the expected 30, so a key that was never written fails the
  // check instead of passing by default.
  EXPECT_EQ(written.ReadInteger("Settings", "AmplifyLevel", -1), 30);
}

TEST_F(Forms, MainWindowKeysSurviveARestart) {
  MessageBoxWatcher boxes;
  {
    // This inner scope is the first run; its closing brace saves what is set here.
    auto main = Start();
    auto& u = *main->ui();
    u.EditTitle->setText("Zweite Sitzung ☃");
    u.EditSaveFileName->setText("/tmp/x/Diktat.mp3");
    u.TrackBarAmplify->setValue(12);
    u.ScrollBarAmplitudeRecorder->setValue(4);
    u.ScrollBarAmplitudeManager->setValue(7);
    u.MemoNotes->setPlainText("Notizen ☃\nzweite Zeile");
    // Set before show, so that this run starts with the hint switched off and saves it that way.
    ShowNewRecordingHint = false;
    main->show();
    main->resize(1100, 650);
    // A window system may apply a resize later, so this waits for the new height before the scope
    // ends and the geometry is saved.
    QTRY_COMPARE(main->height(), 650);
  }
  // The global survives the destroyed window. Turning it back on proves that the false seen
  // further down was read from the file and is not left over from the first run.
  ShowNewRecordingHint = true;
  const fs::path notes = SettingsFolder() / "ID3v2 Notes.txt";
  EXPECT_EQ(test::ReadFile(notes), text::ToUtf16LE(u"Notizen ☃\nzweite Zeile", true));
  auto main = Start();
  auto& u = *main->ui();
  EXPECT_EQ(u.EditTitle->text(), "Zweite Sitzung ☃");
  EXPECT_EQ(u.TrackBarAmplify->value(), 12);
  // Lower positions amplify more: 30 shows x 1.0 and 12 shows x 2.8, which is 1.0 plus 18 steps of
  // 0.1.
  EXPECT_EQ(u.LabelAmplifyLevel->text(), "x 2.8");
  EXPECT_EQ(u.ScrollBarAmplitudeRecorder->value(), 4);
  EXPECT_EQ(u.ScrollBarAmplitudeManager->value(), 7);
  EXPECT_EQ(u.MemoNotes->toPlainText(), "Notizen ☃\nzweite Zeile");
  EXPECT_FALSE(ShowNewRecordingHint);
  EXPECT_EQ(main->width(), 1100);
  EXPECT_EQ(main->height(), 650);
  EXPECT_EQ(u.EditSaveFileName->text(), "/tmp/x/Diktat.mp3");
}

TEST_F(Forms, EmptiedNotesEmptyTheNotesFileAndNoneIsCreatedForEmptyNotes) {
  MessageBoxWatcher boxes;
  const fs::path notes = SettingsFolder() / "ID3v2 Notes.txt";
  // A complete run with untouched notes: the window is created and destroyed at once, and that
  // must leave no notes file behind.
  Start().reset();
  EXPECT_FALSE(fs::exists(notes));
  {
    auto main = Start();
    main->ui()->MemoNotes->setPlainText("alt");
  }
  {
    auto main = Start();
    EXPECT_EQ(main->ui()->MemoNotes->toPlainText(), "alt");
    main->ui()->MemoNotes->clear();
  }
  // Once the file exists, cleared notes cut it down to the byte order mark and do not delete it.
  // Otherwise the old text "alt" would come back at the next start.
  EXPECT_EQ(test::ReadFile(notes), (std::vector<uint8_t>{0xFF, 0xFE}));
  auto main = Start();
  EXPECT_EQ(main->ui()->MemoNotes->toPlainText(), "");
}

TEST_F(Forms, WindowStateOtherThanExactlyMaximisedIsNormal) {
  MessageBoxWatcher boxes;
  fs::create_directories(SettingsFolder());
  // The two spellings differ only in the case of one letter, which shows that the value is
  // compared case-sensitively and that an unknown value falls back to normal.
  for (const char* state : {"wsmaximized", "wsMaximized"}) {
    std::u16string content = u"[Settings]\r\nWindowState=" + text::FromUtf8(state) + u"\r\n";
    // Replaces the whole file in each pass, since the window of the pass before has saved its own
    // state on destruction. The file name has to be the one the program reads, or the seeded text
    // has no effect.
    test::WriteFile(SettingsFolder() / "app_forms_test.ini", text::ToUtf16LE(content, true));
    auto main = Start();
    // The window is never shown here, so the requested state flag is accepted as well as
    // isMaximized.
    EXPECT_EQ(main->isMaximized() || (main->windowState() & Qt::WindowMaximized), std::string(state) == "wsMaximized")
        << state;
  }
}

TEST_F(Forms, GarbageSettingsFileGivesDefaults) {
  MessageBoxWatcher boxes;
  fs::create_directories(SettingsFolder());
  std::vector<uint8_t> garbage(3000);
  // A fixed pattern keeps failures repeatable. The factor 37 is odd, so the bytes run through all
  // 256 values before repeating; they start with 11, 48, 85, which is no byte order mark.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
  test::WriteFile(SettingsFolder() / "app_forms_test.ini", garbage);
  auto main = Start();
  EXPECT_EQ(main->ui()->EditTitle->text(), "Title of the recording");
  EXPECT_EQ(main->ui()->TrackBarAmplify->value(), 30);
  EXPECT_EQ(settings_->ui()->TrackBar1->value(), 2);
}

TEST_F(Forms, UnusableSettingsFolderWritesNothingAnywhere) {
  MessageBoxWatcher boxes;
  // A plain file takes the place of the data folder, so no settings folder can be created beneath
  // it.
  test::WriteFile(dir_ / "datafile", {'x'});
  ::setenv("XDG_DATA_HOME", (dir_ / "datafile").c_str(), 1);
  const fs::path before = fs::current_path();
  fs::create_directories(dir_ / "cwd");
  // An empty working directory would expose a fallback to a relative path, because a file written
  // that way would land here.
  fs::current_path(dir_ / "cwd");
  {
    auto main = Start();
    main->ui()->MemoNotes->setPlainText("nirgends");
    // Button3 covers the settings window's way of saving, and the end of the scope covers the main
    // window's keys and the notes.
    QTest::mouseClick(settings_->ui()->Button3, Qt::LeftButton);
  }
  // The working directory belongs to the whole process. It is restored only after the scope has
  // closed, so that writes made at the end of the run are still caught in cwd.
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(dir_ / "cwd"));
  EXPECT_EQ(test::ReadFile(dir_ / "datafile"), (std::vector<uint8_t>{'x'}));
}

TEST_F(Forms, NoAudioAtAllReportsTheOutputAndListsOnlyTheDefaultDevice) {
  MessageBoxWatcher boxes;
  ::setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
  {
    auto main = Start();
    // Asserted, because the next line reads the first text and would run past the end of an empty
    // list.
    ASSERT_FALSE(boxes.Texts().isEmpty());
    // Only the beginning is compared, since the error code that follows depends on the audio
    // library.
    EXPECT_TRUE(boxes.Texts()[0].startsWith("Error initializing audio!\n(Error code: ")) << boxes.Texts()[0].toStdString();
    EXPECT_EQ(settings_->ui()->ComboBoxRecDevice->count(), 1);
    EXPECT_EQ(main->StatusPanel(0)->text(), "Ready.");
    // Shows that settings can still be changed and saved without working audio.
    settings_->ui()->SpinEditNoOfChannels->setValue(2);
    QTest::mouseClick(settings_->ui()->Button3, Qt::LeftButton);
  }
  settings::IniFile ini(IniPath());
  // The fallbacks 5 here and 0 below differ from the expected values, so a missing key cannot
  // pass.
  EXPECT_EQ(ini.ReadInteger("Settings", "ComboBoxRecDevice", 5), 0);
  EXPECT_EQ(ini.ReadInteger("Settings", "SpinEditNoOfChannels", 0), 2);
}

TEST_F(Forms, SettingsWindowListsTheRecordingDevices) {
  MessageBoxWatcher boxes;
  auto main = Start();
  // Device names and their number depend on the machine, so only the presence of a first, selected
  // and named entry is required.
  ASSERT_GE(settings_->ui()->ComboBoxRecDevice->count(), 1);
  EXPECT_EQ(settings_->ui()->ComboBoxRecDevice->currentIndex(), 0);
  EXPECT_FALSE(settings_->ui()->ComboBoxRecDevice->itemText(0).isEmpty());
}

TEST_F(Forms, EverySettingsKeyIsWrittenInOrderAndReadBack) {
  MessageBoxWatcher boxes;
  {
    auto main = Start();
    auto& s = *settings_->ui();
    // Index 2 is 48000 Hz and has to be chosen before Opus is clicked. From the default 44100 Hz
    // the click would raise the sample rate message, and the final check for no boxes would fail.
    s.ComboBoxFrequency->setCurrentIndex(2);
    s.SpinEditNoOfChannels->setValue(3);
    // A click runs the button's click handler as a user's choice would, which setChecked alone
    // does not.
    s.RadioButtonOpus->click();
    s.ComboBoxOpusBitRate->setCurrentIndex(1);
    s.CheckBoxOpusVBR->setChecked(false);
    s.CheckBoxWMAVBR->setChecked(true);
    s.EditEncoderCommandLine->setText("lame -o \"{o}\" -");
    s.CheckBoxID3v2UseTDRC->setChecked(true);
    s.EditEncoderExtension->setText(".mp2");
    s.ComboBoxMP3BitRate->setCurrentIndex(5);
    s.CheckBoxMP3VBR->setChecked(false);
    // Position 7 is saved as the count itself, 7 x 250,000 = 1750000, as the last of the expected
    // keys shows.
    s.TrackBar1->setValue(7);
    QTest::mouseClick(s.Button3, Qt::LeftButton);
  }
  std::u16string content;
  ASSERT_TRUE(settings::ReadTextFile(IniPath(), content));
  // One unbroken string, so the search also proves the order of the keys and that no other key
  // lies between them. Other text may stand before or after it. ComboBoxWMA=-1 means that no entry
  // is selected.
  const std::u16string expected =
      u"ComboBoxRecDevice=0\r\nComboBoxFrequency=2\r\nSpinEditNoOfChannels=3\r\nRadioButtonWAVPCM=0\r\n"
      u"RadioButtonMP3=0\r\nRadioButtonCmdLineEncoder=0\r\nRadioButtonWMA=0\r\nComboBoxWMA=-1\r\nWMA VBR=1\r\n"
      u"EditEncoderCommandLine=lame -o \"{o}\" -\r\nCheckBoxID3v2UseTDRC=1\r\nOpus=1\r\nOpus bit rate=1\r\n"
      u"Opus VBR=0\r\nEncoder file extension=.mp2\r\nMP3 bit rate=5\r\nMP3 VBR=0\r\nMaximum vertex count=1750000\r\n";
  EXPECT_NE(content.find(expected), std::u16string::npos) << text::ToUtf8(content);

  auto main = Start();
  auto& s = *settings_->ui();
  EXPECT_EQ(s.ComboBoxFrequency->currentIndex(), 2);
  EXPECT_EQ(s.SpinEditNoOfChannels->value(), 3);
  EXPECT_TRUE(s.RadioButtonOpus->isChecked());
  EXPECT_FALSE(s.RadioButtonMP3->isChecked());
  EXPECT_EQ(s.ComboBoxOpusBitRate->currentIndex(), 1);
  EXPECT_FALSE(s.CheckBoxOpusVBR->isChecked());
  EXPECT_TRUE(s.CheckBoxWMAVBR->isChecked());
  EXPECT_EQ(s.EditEncoderCommandLine->text(), "lame -o \"{o}\" -");
  EXPECT_TRUE(s.CheckBoxID3v2UseTDRC->isChecked());
  EXPECT_EQ(s.EditEncoderExtension->text(), ".mp2");
  EXPECT_EQ(s.ComboBoxMP3BitRate->currentIndex(), 5);
  EXPECT_FALSE(s.CheckBoxMP3VBR->isChecked());
  EXPECT_EQ(s.TrackBar1->value(), 7);
  // The main window's file name follows the restored format without any click in this run.
  EXPECT_EQ(main->ui()->EditSaveFileName->text(), "New recording.opus");
  EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("|").toStdString();
}

TEST_F(Forms, EachFormatRadioButtonSurvivesARestart) {
  // These are object names, not file keys: RadioButtonEncoder, for one, is saved as
  // RadioButtonCmdLineEncoder. Opus is left to the test of all keys.
  for (const char* radio : {"RadioButtonWAVPCM", "RadioButtonMP3", "RadioButtonEncoder", "RadioButtonWMA"}) {
    MessageBoxWatcher boxes;
    {
      auto main = Start();
      // The result of findChild is used unchecked, so a renamed button crashes the test here.
      settings_->findChild<QRadioButton*>(radio)->click();
      QTest::mouseClick(settings_->ui()->Button3, Qt::LeftButton);
    }
    auto main = Start();
    EXPECT_TRUE(settings_->findChild<QRadioButton*>(radio)->isChecked()) << radio;
  }
}

TEST_F(Forms, VertexCountKeyGivesTheTrackBarPosition) {
  MessageBoxWatcher boxes;
  fs::create_directories(SettingsFolder());
  // The position is the count divided by 250,000: 1000000 gives 4 and 750000 gives 3. Without the
  // key the default of 500,000 gives 2.
  const std::pair<const char16_t*, int> cases[] = {{u"", 2}, {u"Maximum vertex count=1000000\r\n", 4},
                                                   {u"Maximum vertex count=750000\r\n", 3}};
  for (const auto& [line, position] : cases) {
    test::WriteFile(SettingsFolder() / "app_forms_test.ini",
                    text::ToUtf16LE(u"[Settings]\r\n" + std::u16string(line), true));
    auto main = Start();
    EXPECT_EQ(settings_->ui()->TrackBar1->value(), position);
  }
  auto main = Start();
  // Setting the value from code has to update the label too. A whole million is shown without
  // decimals, unlike 0.5 million.
  settings_->ui()->TrackBar1->setValue(4);
  EXPECT_EQ(settings_->ui()->LabelVertexCountValue->text(), "1 million");
}

TEST_F(Forms, FormatHandlerEnablesTheFormatsControlsAndSetsTheOutputName) {
  MessageBoxWatcher boxes;
  auto main = Start();
  auto& s = *settings_->ui();
  auto& m = *main->ui();
  // One format and what choosing it must lead to: the exact set of enabled controls, the output
  // name, and whether the title and notes controls can be used.
  struct Case {
    QRadioButton* radio;
    QList<QWidget*> enabled;
    const char* name;
    bool tags;
  };
  // The controls that depend on the format. ComboBoxMP3BitRate is left out because it stays
  // enabled throughout and is checked separately. The WMA controls are in the list although no
  // case selects WMA, so they must be disabled every time.
  const QList<QWidget*> all = {s.LabelMP3kbps, s.CheckBoxMP3VBR, s.EditEncoderCommandLine, s.ButtonFillForFlac,
                               s.LabelEncoderHint, s.CheckBoxID3v2UseTDRC, s.LabelExtension,
                               s.EditEncoderExtension, s.ComboBoxWMA, s.Labelkbps, s.CheckBoxWMAVBR,
                               s.ComboBoxOpusBitRate, s.LabelOpuskbps, s.CheckBoxOpusVBR};
  // The order matters: WAV switches the tag controls off, and Opus after it proves that they come
  // back on.
  const Case cases[] = {
      {s.RadioButtonMP3, {s.LabelMP3kbps, s.CheckBoxMP3VBR}, "New recording.mp3", true},
      {s.RadioButtonEncoder,
       {s.EditEncoderCommandLine, s.ButtonFillForFlac, s.LabelEncoderHint, s.CheckBoxID3v2UseTDRC, s.LabelExtension,
        s.EditEncoderExtension},
       "New recording.flac",
       true},
      {s.RadioButtonWAVPCM, {}, "New recording.wav", false},
      {s.RadioButtonOpus, {s.ComboBoxOpusBitRate, s.LabelOpuskbps, s.CheckBoxOpusVBR}, "New recording.opus", true},
  };
  for (const Case& c : cases) {
    c.radio->click();
    // Compares in both directions: a listed control must be enabled and an unlisted one disabled,
    // so leftovers from the previous format are caught.
    for (QWidget* w : all) EXPECT_EQ(w->isEnabled(), c.enabled.contains(w)) << c.name << " " << w->objectName().toStdString();
    EXPECT_TRUE(s.ComboBoxMP3BitRate->isEnabled());
    EXPECT_EQ(m.EditSaveFileName->text(), c.name);
    EXPECT_EQ(m.CheckBoxTitle->isChecked(), c.tags);
    EXPECT_EQ(m.CheckBoxNotes->isEnabled(), c.tags);
    EXPECT_EQ(m.EditTitle->isEnabled(), c.tags);
    EXPECT_EQ(m.MemoNotes->isEnabled(), c.tags);
  }
}

TEST_F(Forms, OpusAsksForAndSets48000Hz) {
  MessageBoxWatcher boxes;
  auto main = Start();
  auto& s = *settings_->ui();
  // The test needs a start at 44100 Hz, index 3; at 48000 Hz there would be nothing to change and
  // no message to expect.
  ASSERT_EQ(s.ComboBoxFrequency->currentIndex(), 3);
  s.RadioButtonOpus->click();
  EXPECT_EQ(s.ComboBoxFrequency->currentIndex(), 2);
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_EQ(boxes.Texts()[0], "Recording in Opus format requires sample rate of 48 000 Hz.");
}

TEST_F(Forms, WmaWithoutACodecForTheRateShowsTheErrorAndDisablesTheList) {
  MessageBoxWatcher boxes;
  auto main = Start();
  auto& s = *settings_->ui();
  s.ComboBoxFrequency->setCurrentIndex(0);  // 192000 Hz has no WMA codec
  s.RadioButtonWMA->click();
  EXPECT_EQ(main->ui()->EditSaveFileName->text(), "New recording.wma");
  ASSERT_FALSE(boxes.Texts().isEmpty());
  // Only the last box is compared, since other messages may come before it.
  EXPECT_EQ(boxes.Texts().last(),
            "Windows Media Audio error!\nCan't find codec or unsupported parameters.\nAdjust sampling frequency and channels!");
  EXPECT_FALSE(s.ComboBoxWMA->isEnabled());
  // Qt shows the placeholder only while no entry is selected, so the list has to be left without a
  // current index.
  EXPECT_EQ(s.ComboBoxWMA->placeholderText(), "Error");
}

TEST_F(Forms, WmaListsBitRatesOrQualitiesForTheRateAndChannels) {
  MessageBoxWatcher boxes;
  auto main = Start();
  auto& s = *settings_->ui();
  s.SpinEditNoOfChannels->setValue(2);
  s.RadioButtonWMA->click();
  EXPECT_TRUE(s.ComboBoxWMA->isEnabled());
  // Nothing is preselected; the placeholder asks the user to choose.
  EXPECT_EQ(s.ComboBoxWMA->currentIndex(), -1);
  EXPECT_EQ(s.ComboBoxWMA->placeholderText(), "Select...");
  EXPECT_EQ(s.Labelkbps->text(), "kbps");
  ASSERT_GT(s.ComboBoxWMA->count(), 0);
  for (int i = 0; i < s.ComboBoxWMA->count(); ++i) {
    // The rates come from the codec, so only a range is checked. Text that is not a number
    // converts to 0 and fails the lower limit.
    const int kbps = s.ComboBoxWMA->itemText(i).toInt();
    EXPECT_GE(kbps, 24);
    EXPECT_LE(kbps, 320);
  }
  // The click turns variable bit rate on and refills the same list with qualities in percent,
  // highest first.
  s.CheckBoxWMAVBR->click();
  EXPECT_EQ(s.Labelkbps->text(), "%");
  QStringList qualities;
  for (int i = 0; i < s.ComboBoxWMA->count(); ++i) qualities << s.ComboBoxWMA->itemText(i);
  EXPECT_EQ(qualities, (QStringList{"100", "90", "75", "50", "25", "10"}));
  EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("|").toStdString();
}

TEST_F(Forms, ClosingWhileMaximisedKeepsTheLastNormalGeometry) {
  MessageBoxWatcher boxes;
  {
    // The first run saves a normal size for the second one to keep.
    auto main = Start();
    main->show();
    main->resize(1100, 650);
    QTRY_COMPARE(main->height(), 650);
  }
  {
    auto main = Start();
    main->show();
    main->showMaximized();
    QTRY_VERIFY(main->isMaximized());
  }
  settings::IniFile ini(IniPath());
  EXPECT_EQ(ini.ReadString("Settings", "WindowState", ""), "wsMaximized");
  // The maximised run must save 1100 x 650 again and not the size of the screen; otherwise leaving
  // the maximised state after a restart would have no smaller size to return to.
  EXPECT_EQ(ini.ReadInteger("Settings", "WindowWidth", 0), 1100);
  EXPECT_EQ(ini.ReadInteger("Settings", "WindowHeight", 0), 650);
  auto main = Start();
  EXPECT_TRUE(main->windowState() & Qt::WindowMaximized);
  main->showNormal();
  QTRY_COMPARE(main->height(), 650);
  EXPECT_EQ(main->width(), 1100);
}

TEST_F(Forms, ExtensionGetsItsDotAndFillForFlacRestoresTheDefaults) {
  MessageBoxWatcher boxes;
  auto main = Start();
  auto& s = *settings_->ui();
  // A missing dot is added and an existing one is not doubled. Empty input stays empty and does
  // not become a lone dot.
  const std::pair<QString, QString> cases[] = {{"ogg", ".ogg"}, {".flac", ".flac"}, {"", ""}};
  for (const auto& [typed, result] : cases) {
    s.EditEncoderExtension->setText(typed);
    // The handler is called directly, so the test does not depend on moving the keyboard focus.
    settings_->EditEncoderExtensionExit();
    EXPECT_EQ(s.EditEncoderExtension->text(), result);
  }
  s.EditEncoderCommandLine->setText("x");
  // MP3 is the default format and leaves this button disabled, and a disabled widget ignores mouse
  // clicks.
  s.ButtonFillForFlac->setEnabled(true);
  QTest::mouseClick(s.ButtonFillForFlac, Qt::LeftButton);
  EXPECT_EQ(s.EditEncoderCommandLine->text(), kDefaultEncoderCommandLine);
  EXPECT_EQ(s.EditEncoderExtension->text(), ".flac");
}

TEST_F(Forms, CancelKeepsTheChangeForThisRunOnly) {
  MessageBoxWatcher boxes;
  {
    auto main = Start();
    settings_->ui()->ComboBoxFrequency->setCurrentIndex(1);
    // Button2 neither reverts the control nor saves it. The end of the run must not save it
    // either, so the next start is back at index 3.
    QTest::mouseClick(settings_->ui()->Button2, Qt::LeftButton);
    EXPECT_EQ(settings_->ui()->ComboBoxFrequency->currentIndex(), 1);
  }
  auto main = Start();
  EXPECT_EQ(settings_->ui()->ComboBoxFrequency->currentIndex(), 3);
}

TEST_F(Forms, HintOkClearsOnlyTheFlagOfTheHintShown) {
  auto main = Start();
  auto* hint = main->findChild<FormHint*>();
  ASSERT_NE(hint, nullptr);
  // The hint is identified by the text on its label: the cases change nothing but that text and
  // the tick. Unticked, OK leaves both flags alone.
  struct Case {
    const QString* text;
    bool tick;
    bool newRecording, firstManager;
  };
  const Case cases[] = {{&kNewRecordingHintText, true, false, true},
                        {&kNewRecordingHintText, false, true, true},
                        {&kFirstManagerHintText, true, true, false}};
  for (const Case& c : cases) {
    // Both flags are raised again in each pass, so a flag cleared by the previous case cannot hide
    // an error. It also leaves them on for the next pass.
    ShowNewRecordingHint = ShowFirstManagerHint = true;
    hint->ui()->LabelHintText->setText(*c.text);
    hint->ui()->CheckBoxDontShowHint->setChecked(c.tick);
    hint->ButtonOkClick();
    EXPECT_EQ(ShowNewRecordingHint, c.newRecording);
    EXPECT_EQ(ShowFirstManagerHint, c.firstManager);
    // The tick is cleared after use, so that it does not carry over to the next hint.
    EXPECT_FALSE(hint->ui()->CheckBoxDontShowHint->isChecked());
  }
}

TEST_F(Forms, OnlyMenuItemsAndToolButtonsThatActAreEnabled) {
  auto main = Start();
  auto& u = *main->ui();
  // What cannot act yet (saving before a file is open) is shown disabled rather than doing
  // nothing when chosen.
  const QList<QAction*> acting = {u.Exit1,  u.SwitchToManager1, u.Settings1,      u.Homepage1,
                                  u.PrivacyPolicy1, u.About1, u.SelectAll1, u.ZoomSelection1, u.ViewAll1};
  // Keeps the hint from appearing when the test switches to the manager view. The flag is global
  // and is set back after the loop.
  ShowFirstManagerHint = false;
  // The recorder view has to come first, since the loop only ever switches towards the manager.
  for (const bool manager : {false, true}) {
    if (manager) u.SwitchToManager1->trigger();
    ASSERT_EQ(main->ManagerViewActive(), manager);
    int items = 0;
    for (QAction* menu : u.MainMenu->actions()) {
      ASSERT_NE(menu->menu(), nullptr);
      if (!menu->isVisible()) continue;  // the hidden Debug menu
      for (QAction* a : menu->menu()->actions()) {
        if (a->isSeparator()) continue;
        ++items;
        // Hidden items (editing in the recorder view) count as disabled.
        EXPECT_EQ(a->isEnabled(), acting.contains(a) && a->isVisible())
            << a->objectName().toStdString() << " manager " << manager;
      }
    }
    // The fixed total shows that the loops really visited the items, and that hiding some of them
    // does not change the count.
    EXPECT_EQ(items, 14);
  }
  EXPECT_TRUE(u.Cut1->isVisible());
  ShowFirstManagerHint = true;
  // The same for the buttons of both tool bars: the manager's act on an open file only.
  QList<QToolButton*> actingButtons = u.ToolBarRecorder->findChildren<QToolButton*>();
  int buttons = 0;
  for (QWidget* bar : {u.ToolBarRecorder, u.ToolBarManager})
    for (QToolButton* b : bar->findChildren<QToolButton*>()) {
      ++buttons;
      EXPECT_EQ(b->isEnabled(), actingButtons.contains(b)) << b->objectName().toStdString();
    }
  EXPECT_EQ(buttons, 20);
}

TEST_F(Forms, ArrowKeysReachTheFocusedControlOnce) {
  MessageBoxWatcher boxes;
  auto main = Start();
  main->show();
  // Only a window that is on screen and active can give its controls the keyboard focus.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  QSlider* bar = main->ui()->TrackBarAmplify;
  bar->setFocus();
  QTRY_VERIFY(bar->hasFocus());
  const int before = bar->value();
  QTest::keyClick(bar, Qt::Key_Down);
  // The distance must be exactly one step; a key press handled both by the window and by the
  // slider would move it by two. The direction is left open here.
  EXPECT_EQ(std::abs(bar->value() - before), bar->singleStep());
  EXPECT_TRUE(bar->hasFocus());
  QTest::keyClick(bar, Qt::Key_Up);
  EXPECT_EQ(bar->value(), before);
}

TEST_F(Forms, ScalingFromTheSettingsFileFitsTheWindowsToTheScreen) {
  MessageBoxWatcher boxes;
  fs::create_directories(SettingsFolder());
  // 96 DPI is the unscaled size and 192 doubles it.
  const std::pair<int, bool> cases[] = {{96, false}, {192, true}};
  for (const auto& [dpi, scaled] : cases) {
    test::WriteFile(SettingsFolder() / "app_forms_test.ini",
                    text::ToUtf16LE(u"[Display]\r\nScaling=" + text::FromInt(dpi) + u"\r\n", true));
    // The value is read from the file before any window exists, because the windows are built at
    // that scale.
    EXPECT_EQ(InitialScalingDPI(), dpi);
    auto main = Start();
    const QSize size = settings_->size();
    if (!scaled) {
      EXPECT_EQ(size, QSize(482, 497));
      continue;
    }
    // The doubled main window does not fit the screen; the largest DPI at which it fits is
    // used for every window.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(UIScalingDPI, FitScalingToMonitor(QSize(1024, 720), screen, 192)) << screen.width() << "x" << screen.height();
    // The design size is multiplied by DPI / 96, so at 135 DPI 482 becomes about 677.8; the
    // tolerance allows for rounding to whole pixels.
    EXPECT_NEAR(size.width(), 482.0 * UIScalingDPI / 96, 1.0);
    EXPECT_NEAR(size.height(), 497.0 * UIScalingDPI / 96, 1.0);
  }
}

TEST(FitScalingToMonitor, ScaledWindowThatDoesNotFitGetsTheLargestDpiThatFits) {
  const QSize window(1024, 720);
  // The height decides: (1080 - 64) x 96 / 720 = 135.5, rounded down to 135. The width alone would
  // allow 180.
  EXPECT_EQ(FitScalingToMonitor(window, QSize(1920, 1080), 192), 135);
  // 720 x 1.5 = 1080 leaves no 64 pixels to spare.
  EXPECT_EQ(FitScalingToMonitor(window, QSize(1920, 1080), 144), 135);
  // At 144 DPI the window is 1536 x 1080, which leaves 120 pixels of height, so the requested
  // value stands.
  EXPECT_EQ(FitScalingToMonitor(window, QSize(1920, 1200), 144), 144);
  // The result may drop below 96: (600 - 64) x 96 / 720 = 71.5 gives 71. The 64 pixels are not
  // taken off the width, or 800 would allow only 69.
  EXPECT_EQ(FitScalingToMonitor(window, QSize(800, 600), 96), 71);
  // A large screen does not raise the requested DPI; the function only ever lowers it.
  EXPECT_EQ(FitScalingToMonitor(window, QSize(3840, 2160), 96), 96);
}

}  // namespace
}  // namespace vocamo::app
