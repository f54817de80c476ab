/*
 * Joins the manager view's buttons, menus, waveform display and dialogs to a ManagerWorkflow,
 * which reaches the window through the ManagerHost callbacks filled in here. A click passes
 * through Command, which drops it while the main window is busy, then to a workflow method, which
 * calls back for messages, display filling and saving. Saving goes full circle: the workflow's
 * save callback ends in ToolButtonSaveChangesClick, which gathers the global file state and the
 * settings controls and hands them to SaveManagerFile. Save As instead asks for a name first and
 * then runs as a long command of the workflow.
 */
#include "ManagerController.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolButton>
#include <initializer_list>
#include <mutex>
#include <stdexcept>

#include "FormHint.h"
#include "FormSettings.h"
#include "LibraryBindings.h"
#include "ManagerEditing.h"
#include "FormMain.h"
#include "Messages.h"
#include "Overlay.h"
#include "ProgramState.h"
#include "ui_FormMain.h"
#include "ui_FormProgress.h"
#include "ui_FormSettings.h"
#include "Utils.h"
#include "ViewPlayback.h"
#include "WaveformDisplays.h"
#include "WaveformLoading.h"
#include "vocamo/wavoria.h"

namespace vocamo::app {

// The callbacks capture this object and read display_ and workflow_ when they run, so they can be
// set up before either is assigned; workflow_ is made from the finished host.
ManagerController::ManagerController(FormMain* main) : QObject(main), main_(main) {
  Ui::FormMain* ui = main->ui();
  ManagerHost host;
  host.showError = [this](const std::string& text) { ShowMessage(main_, QMessageBox::Critical, FromStd(text)); };
  host.showCancelError = [this](const std::string& text) {
    ShowMessage(main_, QMessageBox::Critical, FromStd(text), QMessageBox::Cancel);
  };
  host.askSave = [this](const std::string& text) {
    const auto answer = ShowMessage(main_, QMessageBox::Warning, FromStd(text),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Closing the box without a choice also ends as Cancel, since anything but Yes or No does.
    return answer == QMessageBox::Yes ? SaveAnswer::Yes : answer == QMessageBox::No ? SaveAnswer::No : SaveAnswer::Cancel;
  };
  host.showView = [this] {
    if (!main_->ManagerViewActive()) main_->SwitchToManager1Click();
  };
  display_ = main->Waveforms()->WavoriaManager();
  host.showAudio = [this](DWORD decode, DWORD channels, double) { return ShowAudio(decode, channels); };
  host.clearDisplay = [this] { ClearDisplay(); };
  // The times along the axis and in the status bar are the playback stream's, which an edit makes
  // anew after the display was filled. With the renderer kept from the file before, no set-up
  // lays the captions out either.
  host.channelChanged = [this] {
    display_->UpdateCaptions();
    if (QLabel* panel = main_->StatusPanel(1)) panel->setText(FromStd(ChannelLengthStatusText(ManagerChannel)));
  };
  host.selection = [this](ViewSelection& selection) {
    // Held over the count and the reads, so code taking the same lock cannot change or remove the
    // item in between. With no item the caller's selection stays untouched.
    std::lock_guard lock(display_->CriticalSection);
    if (display_->Items.Count() < 1) return false;
    const wavoria::TWavoriaItem* item = display_->Items.GetItem(0);
    selection = {item->SelectionStart, item->SelectionEnd, item->Length()};
    return true;
  };
  host.progress = ProgressWindow();
  host.save = [this] { return ToolButtonSaveChangesClick(); };
  // Save As is there exactly while a file is open; so are the commands that act on one, which
  // would otherwise do nothing when chosen.
  const auto fileCommands = [ui](bool open) {
    for (QWidget* button : std::initializer_list<QWidget*>{
             ui->ToolButtonStopManager, ui->ToolButtonPauseManager, ui->ToolButtonPlayManager,
             ui->ToolButtonPlaySelectionManager, ui->ToolButtonForwardManager, ui->ToolButtonEjectManager,
             ui->ToolButtonCut, ui->ToolButtonCopy, ui->ToolButtonPaste})
      button->setEnabled(open);
    for (QAction* item : {ui->Cut1, ui->Copy1, ui->Paste1}) item->setEnabled(open);
  };
  fileCommands(false);
  host.setSaveEnabled = [ui, fileCommands](bool save, bool saveAs) {
    ui->Save1->setEnabled(save);
    ui->ToolButtonSaveChanges->setEnabled(save);
    ui->SaveAs1->setEnabled(saveAs);
    fileCommands(saveAs);
  };
  workflow_ = std::make_unique<ManagerWorkflow>(std::move(host));

  ManagerWorkflow* w = workflow_.get();
  // Wraps a workflow method without arguments for both buttons and actions; the checked flag their
  // signals carry is dropped, as the lambda takes none.
  const auto on = [this](auto* sender, auto signal, void (ManagerWorkflow::*handler)()) {
    connect(sender, signal, this, [this, handler] { Command([this, handler] { (workflow_.get()->*handler)(); }); });
  };
  on(ui->ToolButtonStopManager, &QToolButton::clicked, &ManagerWorkflow::ToolButtonStopManagerClick);
  on(ui->ToolButtonPauseManager, &QToolButton::clicked, &ManagerWorkflow::ToolButtonPauseManagerClick);
  on(ui->ToolButtonPlayManager, &QToolButton::clicked, &ManagerWorkflow::ToolButtonPlayManagerClick);
  on(ui->ToolButtonPlaySelectionManager, &QToolButton::clicked, &ManagerWorkflow::ToolButtonPlaySelectionManagerClick);
  on(ui->ToolButtonForwardManager, &QToolButton::clicked, &ManagerWorkflow::ToolButtonForwardManagerClick);
  on(ui->ToolButtonCut, &QToolButton::clicked, &ManagerWorkflow::ToolButtonCutClick);
  on(ui->ToolButtonCopy, &QToolButton::clicked, &ManagerWorkflow::ToolButtonCopyClick);
  on(ui->ToolButtonPaste, &QToolButton::clicked, &ManagerWorkflow::ToolButtonPasteClick);
  on(ui->Cut1, &QAction::triggered, &ManagerWorkflow::ToolButtonCutClick);
  on(ui->Copy1, &QAction::triggered, &ManagerWorkflow::ToolButtonCopyClick);
  on(ui->Paste1, &QAction::triggered, &ManagerWorkflow::ToolButtonPasteClick);
  connect(ui->ToolButtonEjectManager, &QToolButton::clicked, this, [this, w] { Command([w] { w->EjectManager(); }); });
  connect(ui->ToolButtonSaveChanges, &QToolButton::clicked, this, [this, w] { Command([w] { w->SaveChanges(); }); });
  connect(ui->Save1, &QAction::triggered, this, [this, w] { Command([w] { w->SaveChanges(); }); });
  connect(ui->SaveAs1, &QAction::triggered, this, [this] { Command([this] { SaveAs1Click(); }); });
}

ManagerController::~ManagerController() = default;

// Refills the display from a decoding stream. True means the display holds the audio, even when
// drawing could not be set up; false means the display is empty and the user has been told.
bool ManagerController::ShowAudio(DWORD decode, DWORD channels) {
  // Rendering stops before the items go, so that no frame is drawn from an item being removed.
  display_->StopRendering();
  display_->Items.Clear();
  display_->ShowCursor = true;
  display_->SolidCursor = true;
  display_->AllowQuickPlay = true;
  QFont font = display_->ControlsFont();
  // 8 points at 96 DPI, so 144 DPI gives 12.
  font.setPointSize(MulDiv(8, UIScalingDPI, 96));
  display_->SetControlsFont(font);
  auto* settings = main_->findChild<FormSettings*>();
  // The budget is split over the channels: 500000 for stereo leaves 250000 each. channels must not
  // be 0.
  display_->MaximumVertexCount = uint32_t(settings ? settings->MaximumVertexCount() : 500000) / channels;
  AddWaveformItem(*display_, int(channels), UIScalingDPI);
  bool filled = false;
  std::string failure;
  // Either step may throw, and filled tells them apart: still false, the sampling failed and the
  // display is emptied; already true, only Initialize failed and the audio is kept.
  try {
    filled = SampleAudioStream(*display_, decode, ProgressWindow());
    if (filled) display_->Initialize(0);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!filled) {
    display_->Items.Clear();
    ShowMessage(main_, QMessageBox::Critical,
                "Error opening audio file for decoding!\r\nBASS error code: " + QString::number(BASS_ErrorGetCode()));
    return false;
  }
  // A display that cannot draw here still holds the audio the edits act on.
  if (!failure.empty()) ShowMessage(main_, QMessageBox::Critical, FromStd(failure));
  // The image stands in for the drawing while nothing is loaded; ClearDisplay brings it back.
  main_->Image32Manager()->hide();
  // The amplitude bar's gain for the new item (the bar's own changes are the display's).
  display_->Items.GetItem(0)->SampleAmplitude = 11 - main_->ui()->ScrollBarAmplitudeManager->value();
  display_->StartRendering();
  return true;
}

void ManagerController::ClearDisplay() {
  // The drawing's window hides while nothing renders, so the overlay shows.
  display_->StopRendering();
  display_->Items.Clear();
  main_->Image32Manager()->show();
  main_->Image32Manager()->raise();
}


// Asks Busy at the moment of the click, so a command arriving during a long one is dropped, not
// queued.
template <typename F>
void ManagerController::Command(F&& f) {
  if (!main_->Busy()) f();
}

// A snapshot of the globals. SaveAs1Click takes it after CheckToLoadAudioFile, so a work file set
// there is included.
ManagerSaveState ManagerController::SaveState() const {
  ManagerSaveState s;
  s.recorder = RecorderHandle;
  s.fileName = ManagerFileName;
  s.workFileName = ManagerWorkFileName;
  s.fileType = ManagerFileType;
  s.workFileIsTemporary = WorkFileIsTemporary;
  return s;
}

ManagerSaveSettings ManagerController::CurrentSaveSettings() const {
  ManagerSaveSettings r;
  auto* window = main_->findChild<FormSettings*>();
  // Without a settings window the defaults of ManagerSaveSettings are used.
  if (!window) return r;
  const Ui::FormSettings* u = window->ui();
  r.encoderExtension = ToStd(u->EditEncoderExtension->text());
  r.encoderCommandLine = u->EditEncoderCommandLine->text().toStdU16String();
  r.opusBitRateText = ToStd(u->ComboBoxOpusBitRate->currentText());
  r.opusVBR = u->CheckBoxOpusVBR->isChecked();
  r.wmaListText = ToStd(u->ComboBoxWMA->currentText());
  r.wmaVBR = u->CheckBoxWMAVBR->isChecked();
  return r;
}

ManagerSaveHost ManagerController::SaveHost() {
  ManagerSaveHost host;
  host.showError = [this](const std::string& text) { ShowMessage(main_, QMessageBox::Critical, FromStd(text)); };
  host.freeChannel = [this] { workflow_->FreeManagerChannel(); };
  host.createChannel = [this] { workflow_->CreateManagerChannel(); };
  host.progress = ProgressWindow();
  return host;
}

bool ManagerController::ToolButtonSaveChangesClick() {
  // Run by the workflow inside its busy scope.
  if (ManagerFileName.empty()) return false;
  return SaveManagerFile(SaveState(), CurrentSaveSettings(), SaveHost()) == ManagerSaveResult::Saved;
}

bool ManagerController::SaveAs1Click() {
  if (ManagerFileName.empty() || workflow_->Busy()) return false;
  const QStringList filters = {"WAV Audio Files (*.wav)", "Opus Audio Files (*.opus)", "WMA Audio Files (*.wma)",
                               "MP3 Audio Files (*.mp3)", "Flac Audio Files (*.flac)"};
  // saveFilterIndex_ counts from 1 in the order of the list above: 1 is WAV, 5 is Flac. The last
  // choice is preselected the next time.
  QString selected = filters.value(saveFilterIndex_ - 1);
  const QString chosen =
      QFileDialog::getSaveFileName(main_, QString(), FromStd(ManagerFileName), filters.join(";;"), &selected);
  if (chosen.isEmpty()) return false;
  // indexOf gives -1 for an unknown filter, which becomes 0 here and then falls back to 4, MP3.
  saveFilterIndex_ = int(filters.indexOf(selected)) + 1;
  if (saveFilterIndex_ < 1) saveFilterIndex_ = 4;
  // The dialog is over before this starts, so cancelling it begins no long command. The lambda
  // captures locals by reference, which relies on it being run before RunLongCommand returns.
  return workflow_->RunLongCommand([&] {
    // A decode the save needs has failed; an MPEG file without the frame library is copied or
    // converted all the same (its frame count is not needed for that).
    if (!workflow_->CheckToLoadAudioFile(ManagerFileName) && ManagerFileType != mftMPEG) return false;
    return SaveManagerFileAs(SaveState(), CurrentSaveSettings(), ManagerSaveFormat(saveFilterIndex_),
                             ToStd(chosen), SaveHost()) == ManagerSaveResult::Saved;
  });
}

// The callbacks look the progress window up on each call, so showing, moving and hiding it do
// nothing when there is none. They keep the main window's pointer, not this object's, and must not
// outlive that window.
SaveProgress ManagerController::ProgressWindow() const {
  SaveProgress p;
  FormMain* main = main_;
  p.show = [main](const std::string& label) {
    auto* progress = main->findChild<FormProgress*>();
    if (!progress) return;
    progress->ui()->LabelStatus->setText(FromStd(label));
    progress->ui()->ProgressBar->setValue(0);
    // Set before show, since Qt applies a changed modality only when the window is next shown.
    progress->setWindowModality(Qt::ApplicationModal);
    progress->show();
  };
  p.bar = [main](int percent) {
    if (auto* progress = main->findChild<FormProgress*>()) {
      progress->ui()->ProgressBar->setValue(percent);
      // Paints at once; the work reporting progress may not return to the event loop until it
      // ends.
      progress->repaint();
    }
  };
  p.status = [main](const std::string& text) {
    // The text goes to panel 0 of the status bar, not to the progress window, and hide does not
    // clear it.
    if (QLabel* label = main->StatusPanel(0)) label->setText(FromStd(text));
  };
  p.hide = [main] {
    if (auto* progress = main->findChild<FormProgress*>()) progress->hide();
  };
  return p;
}

}  // namespace vocamo::app
