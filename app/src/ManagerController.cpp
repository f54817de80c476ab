#include "ManagerController.h"

#include <QAction>
#include <QFileDialog>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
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
#include "WaveformLoading.h"
#include "vocamo/wavoria.h"

namespace vocamo::app {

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
    return answer == QMessageBox::Yes ? SaveAnswer::Yes : answer == QMessageBox::No ? SaveAnswer::No : SaveAnswer::Cancel;
  };
  host.showView = [this] {
    if (!main_->ManagerViewActive()) main_->SwitchToManager1Click();
  };
  PlaceDisplay();
  host.showAudio = [this](DWORD decode, DWORD channels, double) { return ShowAudio(decode, channels); };
  host.clearDisplay = [this] { ClearDisplay(); };
  host.selection = [this](ViewSelection& selection) {
    std::lock_guard lock(display_->CriticalSection);
    if (display_->Items.Count() < 1) return false;
    const wavoria::TWavoriaItem* item = display_->Items.GetItem(0);
    selection = {item->SelectionStart, item->SelectionEnd, item->Length()};
    return true;
  };
  host.progress = ProgressWindow();
  host.save = [this] { return ToolButtonSaveChangesClick(); };
  host.setSaveEnabled = [ui](bool save, bool saveAs) {
    ui->Save1->setEnabled(save);
    ui->ToolButtonSaveChanges->setEnabled(save);
    ui->SaveAs1->setEnabled(saveAs);
  };
  workflow_ = std::make_unique<ManagerWorkflow>(std::move(host));

  ManagerWorkflow* w = workflow_.get();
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
  connect(ui->SelectAll1, &QAction::triggered, this, [this] {
    if (main_->ManagerViewActive()) display_->SelectAll();
  });
  connect(ui->SaveAs1, &QAction::triggered, this, [this] { Command([this] { SaveAs1Click(); }); });
}

ManagerController::~ManagerController() = default;

void ManagerController::PlaceDisplay() {
  QWidget* panel = main_->ui()->WavoriaManager;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  display_ = new wavoria::TWavoria(panel);
  display_->setObjectName("WavoriaManagerDisplay");
  layout->addWidget(display_);
  display_->SetBackgroundColor(Qt::black);
  display_->ControlsFontColor = Qt::white;
  display_->Animate = true;
  display_->SetScrollBarHeight(16);
  display_->ShowCursor = true;
  // The instruction overlay stays above the display's picture.
  main_->Image32Manager()->raise();
  // The render thread asks these; they only query the audio layer.
  display_->OnNeedPlaybackPosition = [](wavoria::TWavoriaItem*) {
    const QWORD position = BASS_ChannelGetPosition(ManagerChannel.load(), BASS_POS_BYTE);
    return position == QWORD(-1) ? 0.0 : double(position);
  };
  display_->OnNeedPlayStatus = [](wavoria::TWavoriaItem*) {
    switch (BASS_ChannelIsActive(ManagerChannel.load())) {
      case BASS_ACTIVE_PLAYING:
        return wavoria::wvpsPlaying;
      case BASS_ACTIVE_STALLED:
      case BASS_ACTIVE_PAUSED:
        return wavoria::wvpsPaused;
      default:
        return wavoria::wvpsStoped;
    }
  };
  display_->OnPause = [this](wavoria::TWavoriaItem*) { workflow_->Playback().Pause(); };
  display_->OnPlay = [this](wavoria::TWavoriaItem*, double position) { workflow_->Playback().PlayFrom(position); };
  connect(main_->ui()->ScrollBarAmplitudeManager, &QScrollBar::valueChanged, this,
          &ManagerController::ScrollBarAmplitudeManagerChange);
}

bool ManagerController::ShowAudio(DWORD decode, DWORD channels) {
  display_->StopRendering();
  display_->Items.Clear();
  display_->ShowCursor = true;
  display_->SolidCursor = true;
  display_->AllowQuickPlay = true;
  QFont font = display_->ControlsFont();
  font.setPointSize(MulDiv(8, UIScalingDPI, 96));
  display_->SetControlsFont(font);
  auto* settings = main_->findChild<FormSettings*>();
  display_->MaximumVertexCount = uint32_t(settings ? settings->MaximumVertexCount() : 500000) / channels;
  AddWaveformItem(*display_, int(channels), UIScalingDPI);
  bool filled = false;
  std::string failure;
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
  main_->Image32Manager()->hide();
  ScrollBarAmplitudeManagerChange();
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

void ManagerController::ScrollBarAmplitudeManagerChange() {
  if (display_->Items.Count() < 1) return;
  display_->Items.GetItem(0)->SampleAmplitude = 11 - main_->ui()->ScrollBarAmplitudeManager->value();
  display_->UpdateCaptions(0, false, false, true);
}

template <typename F>
void ManagerController::Command(F&& f) {
  if (!main_->Busy()) f();
}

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
  QString selected = filters.value(saveFilterIndex_ - 1);
  const QString chosen =
      QFileDialog::getSaveFileName(main_, QString(), FromStd(ManagerFileName), filters.join(";;"), &selected);
  if (chosen.isEmpty()) return false;
  saveFilterIndex_ = int(filters.indexOf(selected)) + 1;
  if (saveFilterIndex_ < 1) saveFilterIndex_ = 4;
  return workflow_->RunLongCommand([&] {
    // A decode the save needs has failed; an MPEG file without the frame library is copied or
    // converted all the same (its frame count is not needed for that).
    if (!workflow_->CheckToLoadAudioFile(ManagerFileName) && ManagerFileType != mftMPEG) return false;
    return SaveManagerFileAs(SaveState(), CurrentSaveSettings(), ManagerSaveFormat(saveFilterIndex_),
                             ToStd(chosen), SaveHost()) == ManagerSaveResult::Saved;
  });
}

SaveProgress ManagerController::ProgressWindow() const {
  SaveProgress p;
  FormMain* main = main_;
  p.show = [main](const std::string& label) {
    auto* progress = main->findChild<FormProgress*>();
    if (!progress) return;
    progress->ui()->LabelStatus->setText(FromStd(label));
    progress->ui()->ProgressBar->setValue(0);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->show();
  };
  p.bar = [main](int percent) {
    if (auto* progress = main->findChild<FormProgress*>()) {
      progress->ui()->ProgressBar->setValue(percent);
      progress->repaint();
    }
  };
  p.status = [main](const std::string& text) {
    if (QLabel* label = main->StatusPanel(0)) label->setText(FromStd(text));
  };
  p.hide = [main] {
    if (auto* progress = main->findChild<FormProgress*>()) progress->hide();
  };
  return p;
}

}  // namespace vocamo::app
