/*
 * Builds the main window in a fixed order, keeps its state in an INI file and shuts the audio
 * layer down when the window is destroyed. The recorder and manager views share one window, and a
 * separate height is remembered for the two of them. File opening is passed on to the manager
 * controller's workflow, whose busy state, joined with an optional outside test, refuses drops and
 * is handed to the browser and the properties panel. An event filter on the application steers
 * arrow keys, and the destructor undoes the creation in an order that lets render threads end
 * before the audio they read is freed.
 */
#include "FormMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <filesystem>

#include "AppConfig.h"
#include "FormHint.h"
#include "FormSettings.h"
#include "LibraryBindings.h"
#include "ManagerController.h"
#include "Messages.h"
#include "Overlay.h"
#include "WaveformDisplays.h"
#include "PropertiesPanel.h"
#include "Scaling.h"
#include "Utils.h"
#include "ui_FormHint.h"
#include "ui_FormMain.h"
#include "vocamo/bass.h"
#include "vocamo/ini_file.h"
#include "vocamo/lumivane.h"
#include "vocamo/text.h"

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

// LoadSettings and SaveSettings both use this section, so a key must be spelled the same in the
// two methods.
constexpr const char* kSection = "Settings";

// The image list's icon resources, in the order that gives the indices 0 to 13.
constexpr const char* kIconNames[] = {"08PLAY", "07STOP", "04PLAY", "03PAUSE", "05RECORD",
                                      "02FORWARD", "01EJECT", "10RECORDCONTINUE", "11RECORDINSERT",
                                      "12RECORDOVERWRITE", "13CUT", "14COPY", "15PASTE", "16SAVE"};

// Gives an empty string when there is no application data folder, so that the bare file name is
// not used relative to the current folder.
std::string NotesFilePath() {
  const std::string folder = GetAppDataFolder();
  return folder.empty() ? std::string() : folder + kNotesFileName;
}

// The error_code overload keeps fs::remove from throwing, so the destructor can call this for a
// file that is already gone.
void DeleteTemporaryFile(const std::string& name) {
  if (name.empty()) return;
  std::error_code ec;
  fs::remove(name, ec);
}

}  // namespace

// The order of the steps matters. The widgets exist after setupUi, the window is sized before it
// is scaled, the stored settings are read once the displays and the manager exist, and the browser
// opens after that because it is given the loaded file name.
FormMain::FormMain(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::FormMain>()) {
  ui_->setupUi(this);
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(this);
    panel->setObjectName(QString("StatusPanel%1").arg(i));
    panel->setMinimumWidth(i == 2 ? 260 : 160);
    statusPanels_.append(panel);
    // The first two panels keep their natural width, while the third has a stretch of 1 and takes
    // the rest of the bar.
    if (i < 2) ui_->StatusBar->addWidget(panel);
    else ui_->StatusBar->addWidget(panel, 1);
  }

  const std::string settingsFile = GetSettingsFileName();
  if (!settingsFile.empty()) CreateUnicodeTextFile(settingsFile);

  // Both views start with the same height. The values are set before ScaleMainWindow, which
  // multiplies them together with the window's size.
  RecorderViewHeight = ManagerViewHeight = 720;
  resize(width(), 720);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  if (UIScalingDPI != 96) ScaleMainWindow();

  LoadIcons();
  InitBASS();
  // A failure here is reported, while InitBASS goes on silently when the FLAC or Opus plugin does
  // not load.
  if (!BASS_PluginLoad(u"basswma.dll", BASS_UNICODE))
    ShowMessage(this, QMessageBox::Critical, "Error while loading Windows Media Audio plugin!");

  setAcceptDrops(true);
  // The start-up check in main() has made sure the recording library is bound.
  if (CapturoLoaded) RecorderHandle = Capturo_Create();

  image32Recorder_ = new OverlayWidget(
      ui_->WavoriaRecorder, "Image32Recorder",
      DrawOverlayImage({{"1. Select menu: Options/Settings to select device", 44},
                        {"2. Click the record button to start recording", 44},
                        {"3. Click the stop button to stop recording", 44},
                        {"4. Enter a file name and click save recording to save the recording", 44},
                        {"If the volume is low adjust amp. and in the desktop's sound settings set microphone boost higher.", 28}}));
  image32Manager_ = new OverlayWidget(ui_->WavoriaManager, "Image32Manager",
                                      DrawOverlayImage({{"Recordings manager", 44}}));
  waveforms_ = new WaveformDisplays(this);
  // The instructions lie over the displays; while no audio is drawn, no GL window covers them.
  image32Recorder_->raise();
  image32Manager_->raise();

  // QCheckBox::clicked comes from the user and not from setChecked. Code that ticks these boxes
  // must therefore call the two handlers itself, as the end of this constructor and
  // ApplyOutputFormat do.
  connect(ui_->CheckBoxTitle, &QCheckBox::clicked, this, &FormMain::CheckBoxTitleClick);
  connect(ui_->CheckBoxNotes, &QCheckBox::clicked, this, &FormMain::CheckBoxNotesClick);
  // Unlike clicked, valueChanged is also emitted by setValue, though not when the value stays the
  // same. The direct call after LoadSettings covers that case, so the factor and its label are set
  // in either event.
  connect(ui_->TrackBarAmplify, &QSlider::valueChanged, this, &FormMain::TrackBarAmplifyChange);
  connect(ui_->Exit1, &QAction::triggered, this, &QWidget::close);
  connect(ui_->Homepage1, &QAction::triggered, this, &FormMain::OpenHomePage);
  // The settings window is handed over later through SetSettingsWindow; until then the menu item
  // does nothing.
  connect(ui_->Settings1, &QAction::triggered, this, [this] {
    if (settings_) settings_->exec();
  });
  ui_->Debug1->menuAction()->setVisible(false);
  connect(ui_->op1, &QAction::triggered, this, [this] {
    ShowMessage(this, QMessageBox::Information, QString::number(ui_->ButtonSaveChanges->y()));
  });
  connect(ui_->SwitchToManager1, &QAction::triggered, this, &FormMain::SwitchToManager1Click);
  connect(ui_->PrivacyPolicy1, &QAction::triggered, this, [] { QDesktopServices::openUrl(QUrl(kPrivacyPolicyURL)); });
  // The view commands act on the display of the view in front.
  const auto front = [this] {
    // The view is looked up when a command is triggered, not when it is connected, so one
    // connection serves both displays.
    return ManagerViewActive() ? waveforms_->WavoriaManager() : waveforms_->WavoriaRecorder();
  };
  connect(ui_->SelectAll1, &QAction::triggered, this, [front] { front()->SelectAll(); });
  connect(ui_->ZoomSelection1, &QAction::triggered, this, [front] { front()->Zoom(); });
  connect(ui_->ViewAll1, &QAction::triggered, this, [front] { front()->ShowAll(); });
  // Saving a manager file waits for one to be open (Save As...) and edited (Save).
  for (QAction* a : {ui_->Save1, ui_->SaveAs1}) a->setEnabled(false);
  ui_->ToolButtonSaveChanges->setEnabled(false);
  // Busy() uses manager_ without a null test, so the controller must exist before the properties
  // panel, the browser or a drop can ask for the busy state.
  manager_ = new ManagerController(this);

  LoadSettings();
  // Loading ticks the boxes without emitting clicked, so the edit fields are enabled or disabled
  // to match here.
  CheckBoxNotesClick();
  CheckBoxTitleClick();
  TrackBarAmplifyChange();

  StatusPanel(1)->setText(FromStd(MillisecondsToTimeString(0)));
  StatusPanel(0)->setText("Ready.");
  ui_->Views->setCurrentWidget(ui_->GroupBoxRecorder);

  // Created before the browser host is filled, because showInformation uses properties_ when the
  // browser calls it.
  properties_ = new PropertiesPanel(this, [this] { return Busy(); });
  browserHost_.openFile = [this](const std::string& name) { return OpenUserFile(name); };
  browserHost_.showInformation = [this](const std::string& name) { properties_->ShowInformation(name); };
  browserHost_.busy = [this] { return Busy(); };
  // The browser gets a pointer to a member of this window, which the destructor withdraws before
  // the member goes away.
  SetBrowserHost(&browserHost_);
  SetRegistryQMFolder();
  OpenQuenmarIntegrated(ui_->PanelQuenmar, ToStd(ui_->EditSaveFileName->text()), UIScalingDPI);
  ui_->PanelQuenmar->installEventFilter(this);

  timerSplash_.setSingleShot(true);
  timerSplash_.start(2000);
  ClipboardFileType = 0;
  // Installed on the application so that eventFilter sees key presses for whichever widget has the
  // focus.
  qApp->installEventFilter(this);
}

// The order is deliberate. Callbacks are cut off first, the settings are saved while the widgets
// still exist, the displays stop, the manager's file is closed and then the audio layer is freed.
// The temporary clipboard and recording files are deleted last, when no audio code is left to use
// them.
FormMain::~FormMain() {
  qApp->removeEventFilter(this);
  SetBrowserHost(nullptr);
  SaveSettings();
  // The spectrum displays read the audio layer's channels until their render threads end.
  for (auto* display : findChildren<lumivane::TLumivane*>()) display->Close();
  // The waveform displays ask the audio layer for positions until their render threads end.
  waveforms_->StopRendering();
  // The close was agreed to (or there was nothing to ask): a temporary work file goes.
  manager_->Workflow().CloseManagerFile();
  // The flag is set by InitBASS, so nothing is freed here when the output could not be opened.
  if (audioInitialised_) BASS_RecordFree();
  // Capturo_Free is a function pointer, so it is tested as well as the handle. The handle stays
  // null when the recording library was not loaded.
  if (RecorderHandle && Capturo_Free) Capturo_Free(RecorderHandle);
  RecorderHandle = nullptr;
  if (audioInitialised_) BASS_Free();
  DeleteTemporaryFile(ClipboardFileName);
  ClipboardFileName.clear();
  ClipboardFileType = 0;
  DeleteTemporaryFile(RecordingFileName);
}

// Applies what is left of the UI scaling after the monitor fit. The factor is turned into a whole
// number of 96ths for MulDiv: a factor of 1.5 gives n = 144, and a view height of 720 becomes
// 1080. A factor within 0.01 of 1 changes nothing.
void FormMain::ScaleMainWindow() {
  UIScalingDPI = FitScalingToMonitor(this, UIScalingDPI);
  const double factor = RemainingScale(this, UIScalingDPI);
  if (std::abs(factor - 1.0) < 0.01) return;
  const int n = int(std::lround(factor * 96));
  QFont font = QApplication::font();
  // pointSizeF() is -1 for a font whose size was given in pixels; such a font keeps its size.
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * factor);
  QApplication::setFont(font);
  resize(MulDiv(width(), n, 96), MulDiv(height(), n, 96));
  RecorderViewHeight = MulDiv(RecorderViewHeight, n, 96);
  ManagerViewHeight = MulDiv(ManagerViewHeight, n, 96);
  ui_->PanelBottom->setFixedHeight(MulDiv(ui_->PanelBottom->height(), n, 96));
  ui_->GroupBoxProperties->setMinimumWidth(MulDiv(ui_->GroupBoxProperties->minimumWidth(), n, 96));
  ui_->GroupBoxProperties->setMaximumWidth(MulDiv(ui_->GroupBoxProperties->maximumWidth(), n, 96));
  ScaleToolBarImages(this, n, 96);
}

void FormMain::InitBASS() {
  BASS_PluginLoad(u"bassflac.dll", BASS_UNICODE);
  BASS_PluginLoad(u"bassopus.dll", BASS_UNICODE);
  // Device -1 is the system's default output. The result is kept because the destructor must know
  // whether there is anything to free; after a failure the error is shown and the window is still
  // built.
  audioInitialised_ = BASS_Init(-1, 44100, 0, reinterpret_cast<void*>(winId()), nullptr) != 0;
  if (!audioInitialised_) Error("Error initializing audio!");
}

// BASS_ErrorGetCode reports on the latest BASS call of this thread, so call this directly after
// the call that failed, with no other BASS call between them.
void FormMain::Error(const QString& message) {
  ShowMessage(this, QMessageBox::Critical,
              message + "\r\n(Error code: " + QString::number(BASS_ErrorGetCode()) + ")");
}

// Can be called again, since the list is emptied first. It must run after setupUi, because it
// looks for the tool buttons among the window's children.
void FormMain::LoadIcons() {
  setWindowIcon(QIcon(":/icons/00MAINICON"));
  imageList_.clear();
  for (const char* name : kIconNames) {
    QPixmap pixmap(QString(":/icons/") + name);
    // Stopping at the first missing icon, rather than skipping it, keeps the indices right. If the
    // fourth were missing, the list would hold 0 to 2, and a button asking for index 5 would keep
    // the icon it had.
    if (pixmap.isNull()) break;
    imageList_.append(QIcon(pixmap.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  }
  for (QToolButton* button : findChildren<QToolButton*>()) {
    const QVariant index = button->property("imageIndex");
    if (index.isValid() && index.toInt() < imageList_.size()) button->setIcon(imageList_[index.toInt()]);
  }
}

// Nearly every default is the present value of the widget or variable, so a missing key leaves
// things as the form or the constructor set them. The window state is different: without its key
// the window is shown in normal state.
void FormMain::LoadSettings() {
  const std::string recordings = GetRecordingsFolder();
  std::error_code ec;
  // Creates missing parent folders too. A failure ends up in ec, which is not looked at, so
  // start-up goes on without the folder.
  if (!recordings.empty()) fs::create_directories(recordings, ec);
  const settings::IniFile ini(GetSettingsFileName());
  ui_->CheckBoxNotes->setChecked(ini.ReadBool(kSection, "CheckBoxNotes", ui_->CheckBoxNotes->isChecked()));
  ui_->CheckBoxTitle->setChecked(ini.ReadBool(kSection, "CheckBoxTitle", ui_->CheckBoxTitle->isChecked()));
  ui_->EditTitle->setText(FromStd(ini.ReadString(kSection, "EditTitle", ToStd(ui_->EditTitle->text()))));
  ui_->EditSaveFileName->setText(
      FromStd(ini.ReadString(kSection, "EditSaveFileName", ToStd(ui_->EditSaveFileName->text()))));
  const QRect g = geometry();
  const int top = int(ini.ReadInteger(kSection, "WindowTop", g.top()));
  const int left = int(ini.ReadInteger(kSection, "WindowLeft", g.left()));
  const int w = int(ini.ReadInteger(kSection, "WindowWidth", g.width()));
  const int h = int(ini.ReadInteger(kSection, "WindowHeight", g.height()));
  move(left, top);
  resize(std::max(w, minimumWidth()), std::max(h, minimumHeight()));
  // The stored WindowHeight belongs to the recorder view, the one in front at start. It is taken
  // from height() and not from h, so that it includes the limit of the minimum height.
  RecorderViewHeight = height();
  ManagerViewHeight = int(ini.ReadInteger(kSection, "ManagerWindowHeight", ManagerViewHeight));
  // Set after the size, so that leaving the maximised state can return to the normal size loaded
  // above.
  if (ini.ReadString(kSection, "WindowState", "wsNormal") == "wsMaximized")
    setWindowState(windowState() | Qt::WindowMaximized);
  else
    setWindowState(windowState() & ~Qt::WindowMaximized);
  ShowNewRecordingHint = ini.ReadBool(kSection, "ShowNewRecordingHint", ShowNewRecordingHint);
  ShowFirstManagerHint = ini.ReadBool(kSection, "ShowFirstManagerHint", ShowFirstManagerHint);
  ui_->ScrollBarAmplitudeRecorder->setValue(
      int(ini.ReadInteger(kSection, "ScrollBarAmplitudeRecorder", ui_->ScrollBarAmplitudeRecorder->value())));
  ui_->ScrollBarAmplitudeManager->setValue(
      int(ini.ReadInteger(kSection, "ScrollBarAmplitudeManager", ui_->ScrollBarAmplitudeManager->value())));
  ui_->TrackBarAmplify->setValue(int(ini.ReadInteger(kSection, "AmplifyLevel", ui_->TrackBarAmplify->value())));
  // The first pane gets the stored height and the second the remainder. With panes of 300 and 200,
  // a stored 350 gives 350 and 150. A stored 600 exceeds the total of 500, which is then raised to
  // 601 so that the second pane still gets 1. Zero or negative values are ignored.
  QList<int> sizes = ui_->dfsGrabBarManager->sizes();
  const int grabTop = int(ini.ReadInteger(kSection, "ManagerScrollBarTop", sizes.value(0, 0)));
  if (sizes.size() == 2 && grabTop > 0) {
    const int total = std::max(sizes[0] + sizes[1], grabTop + 1);
    ui_->dfsGrabBarManager->setSizes({grabTop, total - grabTop});
  }
  std::u16string notes;
  if (settings::ReadTextFile(NotesFilePath(), notes)) ui_->MemoNotes->setPlainText(QString::fromStdU16String(notes));
}

void FormMain::SaveSettings() {
  const std::string fileName = GetSettingsFileName();
  // Without a settings folder nothing is written, neither here nor into the current folder.
  if (fileName.empty()) return;
  settings::IniFile ini(fileName);
  ini.WriteBool(kSection, "CheckBoxNotes", ui_->CheckBoxNotes->isChecked());
  ini.WriteBool(kSection, "CheckBoxTitle", ui_->CheckBoxTitle->isChecked());
  ini.WriteString(kSection, "EditTitle", ToStd(ui_->EditTitle->text()));
  ini.WriteString(kSection, "EditSaveFileName", ToStd(ui_->EditSaveFileName->text()));
  ini.WriteBool(kSection, "ShowNewRecordingHint", ShowNewRecordingHint);
  ini.WriteBool(kSection, "ShowFirstManagerHint", ShowFirstManagerHint);
  // The size of a maximised window says nothing about the normal one, so in that state no
  // position, width or heights are written.
  if (isMaximized()) {
    ini.WriteString(kSection, "WindowState", "wsMaximized");
  } else {
    ini.WriteString(kSection, "WindowState", "wsNormal");
    ini.WriteInteger(kSection, "WindowTop", geometry().top());
    ini.WriteInteger(kSection, "WindowLeft", geometry().left());
    ini.WriteInteger(kSection, "WindowWidth", geometry().width());
    // The recorder's height is written even when the manager is in front. With the manager at 900
    // and the recorder last at 720, height() would wrongly give 900 for both.
    ini.WriteInteger(kSection, "WindowHeight", RecorderViewHeight);
    ini.WriteInteger(kSection, "ManagerWindowHeight", ManagerViewHeight);
  }
  ini.WriteInteger(kSection, "ScrollBarAmplitudeRecorder", ui_->ScrollBarAmplitudeRecorder->value());
  ini.WriteInteger(kSection, "ScrollBarAmplitudeManager", ui_->ScrollBarAmplitudeManager->value());
  ini.WriteInteger(kSection, "AmplifyLevel", ui_->TrackBarAmplify->value());
  ini.WriteInteger(kSection, "ManagerScrollBarTop", ui_->dfsGrabBarManager->sizes().value(0, 0));
  ini.Save();

  // An emptied memo empties the notes file too, so cleared notes do not come back.
  const std::string notesFile = NotesFilePath();
  const std::u16string notes = ui_->MemoNotes->toPlainText().toStdU16String();
  std::error_code ec;
  // With no notes and no file yet, none is created.
  if (!notes.empty() || fs::exists(notesFile, ec)) settings::WriteUnicodeTextFile(notesFile, notes);
}

// Replaces the last extension or adds one: with ".mp3", "take.1.wav" becomes "take.1.mp3" and
// "take" becomes "take.mp3". The two boxes follow the format and lose whatever was ticked before.
// Their handlers are called by hand because setChecked does not emit clicked.
void FormMain::ApplyOutputFormat(const QString& extension, bool tagsEnabled) {
  QString name = ui_->EditSaveFileName->text();
  const fs::path path(ToStd(name));
  name = FromStd(fs::path(path).replace_extension(ToStd(extension)).string());
  ui_->EditSaveFileName->setText(name);
  ui_->CheckBoxTitle->setEnabled(tagsEnabled);
  ui_->CheckBoxTitle->setChecked(tagsEnabled);
  ui_->CheckBoxNotes->setEnabled(tagsEnabled);
  ui_->CheckBoxNotes->setChecked(tagsEnabled);
  CheckBoxTitleClick();
  CheckBoxNotesClick();
}

void FormMain::CheckBoxTitleClick() { ui_->EditTitle->setEnabled(ui_->CheckBoxTitle->isChecked()); }

void FormMain::CheckBoxNotesClick() { ui_->MemoNotes->setEnabled(ui_->CheckBoxNotes->isChecked()); }

// The slider runs backwards: its maximum means no amplification, and ten steps below it add 1 to
// the factor. With a maximum of 100, the value 100 gives 1.0 and 75 gives 25 / 10 + 1 = 3.5. The
// label uses the decimal sign of the system's locale.
void FormMain::TrackBarAmplifyChange() {
  const QSlider* bar = ui_->TrackBarAmplify;
  const double factor = double(bar->maximum() - bar->value()) / 10 + 1;
  AmplifyFactor.store(factor);
  ui_->LabelAmplifyLevel->setText("x " + QLocale::system().toString(factor, 'f', 1));
}

bool FormMain::ManagerViewActive() const { return ui_->Views->currentWidget() == ui_->GroupBoxManager; }

void FormMain::OpenHomePage() { QDesktopServices::openUrl(QUrl(kHomePageURL)); }

// Accepts without asking. Drops are switched off so that no further file arrives, and saving and
// freeing are left to the destructor.
void FormMain::closeEvent(QCloseEvent* event) {
  timerSplash_.stop();
  setAcceptDrops(false);
  event->accept();
}

void FormMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  SendQuenmarMessage(QuenmarMessageResized);
  // Maximised and minimised sizes are not remembered, so both views keep their normal heights for
  // later switching and saving.
  if (isMaximized() || isMinimized()) return;
  if (ManagerViewActive()) ManagerViewHeight = height();
  else RecorderViewHeight = height();
}

// The outside test is optional and an empty function would throw when called, hence the check
// before it.
bool FormMain::Busy() const { return (busy_ && busy_()) || manager_->Workflow().Busy(); }

bool FormMain::OpenFile(const std::string& fileName) { return manager_->Workflow().OpenFile(fileName); }

bool FormMain::OpenUserFile(const std::string& fileName) { return manager_->Workflow().OpenUserFile(fileName); }

void FormMain::CreateManagerChannel() { manager_->Workflow().CreateManagerChannel(); }

void FormMain::FreeManagerChannel() { manager_->Workflow().FreeManagerChannel(); }

// The page is changed before the window is resized, because resizeEvent credits the new height to
// the view then in front. The height of the view being left must be read before the resize.
// Leaving a manager of 900 for a recorder of 720 stores 900 and then shrinks the window to 720. A
// maximised window keeps its size.
void FormMain::SwitchToManager1Click() {
  if (ManagerViewActive()) {
    ui_->Views->setCurrentWidget(ui_->GroupBoxRecorder);
    if (!isMaximized()) {
      ManagerViewHeight = height();
      resize(width(), RecorderViewHeight);
    }
    ui_->SwitchToManager1->setText("Switch To Manager");
    for (QAction* a : {ui_->Cut1, ui_->Copy1, ui_->Paste1}) a->setVisible(false);
    return;
  }
  ui_->Views->setCurrentWidget(ui_->GroupBoxManager);
  if (!isMaximized()) {
    RecorderViewHeight = height();
    resize(width(), ManagerViewHeight);
  }
  ui_->SwitchToManager1->setText("Switch To Recorder");
  SendQuenmarMessage(QuenmarMessageViewShown);
  for (QAction* a : {ui_->Cut1, ui_->Copy1, ui_->Paste1}) a->setVisible(true);
  // Lets the new view be laid out and painted before the modal hint opens over it.
  QCoreApplication::processEvents();
  // The hint window is looked up among this window's children, and without one no hint is shown.
  // The text is set before each showing because the same window serves other hints.
  auto* hint = findChild<FormHint*>();
  if (ShowFirstManagerHint && hint) {
    hint->ui()->LabelHintText->setText(kFirstManagerHintText);
    hint->exec();
  }
}

// Checks just for URLs; whether they are local files is decided in dropEvent.
void FormMain::dragEnterEvent(QDragEnterEvent* event) {
  if (!Busy() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void FormMain::dropEvent(QDropEvent* event) {
  // Refused while a save or conversion runs; each dropped file in turn, the last one stays.
  if (Busy()) {
    event->ignore();
    return;
  }
  // Web addresses are skipped, and a file that cannot be opened does not stop the ones after it.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) OpenUserFile(ToStd(url.toLocalFile()));
  event->acceptProposedAction();
}

bool FormMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->PanelQuenmar && event->type() == QEvent::Resize) SendQuenmarMessage(QuenmarMessageResized);
  // Arrow keys go to the focused control itself, so that the displays and lists step with them
  // instead of Qt moving the focus.
  if (event->type() == QEvent::KeyPress && !forwardingKey_ && watched->isWidgetType()) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int k = key->key();
    QWidget* focus = QApplication::focusWidget();
    if (focus && (k == Qt::Key_Left || k == Qt::Key_Up || k == Qt::Key_Right || k == Qt::Key_Down) &&
        watched == focus) {
      QKeyEvent copy(QEvent::KeyPress, k, key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                     key->nativeModifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
      // sendEvent passes through this same filter again. The flag lets the copy through; without
      // it the filter would forward its own copies without end.
      forwardingKey_ = true;
      QApplication::sendEvent(focus, &copy);
      forwardingKey_ = false;
      // Takes the focus back if handling the key moved it. Returning true then drops the original
      // event, so the key is not handled twice.
      focus->setFocus();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace vocamo::app
