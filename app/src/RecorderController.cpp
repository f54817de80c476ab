#include "RecorderController.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QProgressBar>

#include "FormHint.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "LibraryBindings.h"
#include "Messages.h"
#include "Overlay.h"
#include "RecorderWaveform.h"
#include "Utils.h"
#include "WaveformDisplays.h"
#include "ui_FormHint.h"
#include "ui_FormMain.h"
#include "ui_FormProgress.h"

namespace vocamo::app {

namespace fs = std::filesystem;

RecorderController::RecorderController(FormMain* main, FormSettings* settings)
    : QObject(main),
      main_(main),
      settings_(settings),
      progress_(main->findChild<FormProgress*>()),
      hint_(main->findChild<FormHint*>()) {
  Ui::FormMain* ui = main->ui();
  RecorderHost host;
  host.setStatus = [this](int panel, const std::string& text) {
    if (QLabel* label = main_->StatusPanel(panel)) label->setText(FromStd(text));
  };
  host.showError = [this](const std::string& text) {
    ShowMessage(main_, QMessageBox::Critical, FromStd(text), QMessageBox::Cancel);
  };
  host.showBox = [this](const std::string& text, bool cancelButton) {
    ShowMessage(main_, QMessageBox::Critical, FromStd(text), cancelButton ? QMessageBox::Cancel : QMessageBox::Ok);
  };
  // The further takes start where the user selected in the waveform display.
  host.selectionStart = [this] { return waveform_->SelectionStart(); };
  host.selectionEnd = [this] { return waveform_->SelectionEnd(); };
  host.displayLength = [this] { return waveform_->Length(); };
  host.recordingStopped = [this] {
    main_->Image32Recorder()->hide();
    ShowStoppedRecording();
  };
  host.recordingEjected = [this] {
    main_->Image32Recorder()->show();
    waveform_->Clear();
  };
  host.setSaveEnabled = [ui](bool enabled) { ui->ButtonSaveRecordingToFile->setEnabled(enabled); };
  host.showSaveProgress = [this](int percent) {
    if (progress_ && progress_->isVisible()) progress_->ui()->ProgressBar->setValue(percent);
  };
  workflow_ = std::make_unique<RecordingWorkflow>(RecorderHandle, std::move(host));
  waveform_ = new RecorderWaveform(main, settings, *workflow_);

  connect(ui->ToolButtonRecord, &QToolButton::clicked, this,
          [this] { Command([this] { workflow_->RecordClick(CurrentRecordingSettings()); }); });
  connect(ui->ToolButtonRecordContinue, &QToolButton::clicked, this, [this] { Command([this] { workflow_->ContinueClick(); }); });
  connect(ui->ToolButtonRecordInsert, &QToolButton::clicked, this, [this] { Command([this] { workflow_->InsertClick(); }); });
  connect(ui->ToolButtonRecordOverwrite, &QToolButton::clicked, this,
          [this] { Command([this] { workflow_->OverwriteClick(); }); });
  connect(ui->ToolButtonPause, &QToolButton::clicked, this, [this] { Command([this] { workflow_->PauseClick(); }); });
  connect(ui->ToolButtonPlay, &QToolButton::clicked, this, [this] { Command([this] { workflow_->PlayClick(); }); });
  connect(ui->ToolButtonPlaySelection, &QToolButton::clicked, this,
          [this] { Command([this] { workflow_->PlaySelectionClick(); }); });
  connect(ui->ToolButtonForward, &QToolButton::clicked, this, [this] { Command([this] { workflow_->ForwardClick(); }); });
  connect(ui->ToolButtonEject, &QToolButton::clicked, this, [this] {
    Command([this] {
      if (MayLetGoOfRecording()) workflow_->EjectRecording();
    });
  });
  connect(ui->ToolButtonStop, &QToolButton::clicked, this, [this] {
    Command([this] {
      if (workflow_->StopClick() && ShowNewRecordingHint && hint_) {
        hint_->ui()->LabelHintText->setText(kNewRecordingHintText);
        hint_->exec();
      }
    });
  });
  connect(ui->ButtonSaveRecordingToFile, &QPushButton::clicked, this, &RecorderController::ButtonSaveRecordingToFileClick);
  connect(ui->ButtonSpecifyOutputFileName, &QPushButton::clicked, this,
          &RecorderController::ButtonSpecifyOutputFileNameClick);
  // The program's end closes the recording, which deletes its temporary file.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { workflow_->EjectRecording(); });
  main->installEventFilter(this);

  connect(&lengthTimer_, &QTimer::timeout, this, [this] { workflow_->RecordingLengthTimer(); });
  connect(&rendererTimer_, &QTimer::timeout, this, [this] {
    if (!main_->ManagerViewActive()) workflow_->RendererTimer();
  });
  lengthTimer_.start(500);
  rendererTimer_.start(33);
  ui->ButtonSaveRecordingToFile->setEnabled(false);
}

RecorderController::~RecorderController() = default;

bool RecorderController::eventFilter(QObject* watched, QEvent* event) {
  // Every way of closing the window (its close button, File > Exit, Ctrl+Q, a session's end)
  // comes here first, so that no unsaved dictation is lost by it. The question is asked after
  // the request has been turned down, outside the close event; a yes closes again.
  if (watched == main_ && event->type() == QEvent::Close && !closing_) {
    event->ignore();
    if (!busy_ && !asking_ && !(managerBusy_ && managerBusy_()))
      QMetaObject::invokeMethod(this, &RecorderController::CloseRequested, Qt::QueuedConnection);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void RecorderController::CloseRequested() {
  if (!MayLetGoOfRecording()) return;
  if (managerMayLetGo_ && !managerMayLetGo_()) return;
  closing_ = true;
  main_->close();
  closing_ = false;
}

bool RecorderController::MayLetGoOfRecording() {
  if (busy_ || asking_) return false;
  if (workflow_->IsRecording()) workflow_->StopClick();
  if (!workflow_->HasRecording() || workflow_->RecordingSaved()) return true;
  asking_ = true;
  const auto answer = ShowMessage(main_, QMessageBox::Warning, kRecordingNotSavedText,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  asking_ = false;
  if (answer == QMessageBox::No) return true;
  return answer == QMessageBox::Yes && ButtonSaveRecordingToFileClick() == SaveResult::Saved;
}

NewRecordingSettings RecorderController::CurrentRecordingSettings() const { return settings_->RecordingSettings(); }

SaveSettings RecorderController::CurrentSaveSettings() const {
  const Ui::FormMain* m = main_->ui();
  SaveSettings r = settings_->OutputSettings();
  r.titleTicked = m->CheckBoxTitle->isChecked();
  r.title = m->EditTitle->text().toStdU16String();
  r.notesTicked = m->CheckBoxNotes->isChecked();
  r.notes = m->MemoNotes->toPlainText().toStdU16String();
  return r;
}

SaveResult RecorderController::ButtonSaveRecordingToFileClick() {
  if (busy_ || !workflow_->HasRecording() || workflow_->IsRecording()) return SaveResult::Cancelled;
  Ui::FormMain* ui = main_->ui();
  SaveRequest request;
  request.recorder = RecorderHandle;
  request.recordingFileName = workflow_->FileName();
  request.recordingStartTime = workflow_->StartTime();
  request.editText = ToStd(ui->EditSaveFileName->text());
  request.recordingsFolder = GetRecordingsFolder();
  request.settings = CurrentSaveSettings();
  const bool mp3 = request.settings.format == OutputFormat::MP3, opus = request.settings.format == OutputFormat::Opus;
  if ((mp3 && request.settings.mp3BitRate <= 0) || (opus && request.settings.opusBitRate <= 0)) {
    ShowMessage(main_, QMessageBox::Critical, "Error while saving audio to file:\r\n" + ui->EditSaveFileName->text());
    return SaveResult::Failed;
  }

  SaveHost host;
  host.askOverwrite = [this](const std::string& text) {
    return ShowMessage(main_, QMessageBox::Warning, FromStd(text), QMessageBox::Yes | QMessageBox::Cancel) ==
           QMessageBox::Yes;
  };
  host.showError = [this](const std::string& text, bool cancelButton) {
    ShowMessage(main_, QMessageBox::Critical, FromStd(text), cancelButton ? QMessageBox::Cancel : QMessageBox::Ok);
  };
  host.setEditText = [ui](const std::string& text) { ui->EditSaveFileName->setText(FromStd(text)); };
  host.progress = ProgressWindow();
  busy_ = true;
  const SaveResult result = SaveRecordingToFile(request, host);
  if (progress_) progress_->hide();
  busy_ = false;
  if (result == SaveResult::Saved) workflow_->MarkSaved();
  return result;
}

SaveProgress RecorderController::ProgressWindow() {
  SaveProgress p;
  p.show = [this](const std::string& label) {
    if (!progress_) return;
    progress_->ui()->LabelStatus->setText(FromStd(label));
    progress_->ui()->ProgressBar->setValue(0);
    progress_->show();
  };
  p.bar = [this](int percent) {
    if (progress_) progress_->ui()->ProgressBar->setValue(percent);
  };
  p.status = [this](const std::string& text) { main_->StatusPanel(0)->setText(FromStd(text)); };
  p.hide = [this] {
    if (progress_) progress_->hide();
  };
  return p;
}

void RecorderController::ShowStoppedRecording() {
  if (!workflow_->PlaybackChannel()) return;
  // The sampling serves the window's events: no other command may start meanwhile.
  busy_ = true;
  waveform_->LoadWAVMemoryStream(workflow_->FileName(), ProgressWindow());
  busy_ = false;
}

void RecorderController::ButtonSpecifyOutputFileNameClick() {
  if (busy_) return;
  Ui::FormMain* ui = main_->ui();
  const SaveSettings s = CurrentSaveSettings();
  const std::string extension = OutputExtension(s);
  ui->EditSaveFileName->setText(FromStd(ReplaceExtension(ToStd(ui->EditSaveFileName->text()), extension)));
  const QStringList filters = {"WAV Audio Files (*.wav)", "Opus Audio Files (*.opus)", "WMA Audio Files (*.wma)",
                               "MP3 Audio Files (*.mp3)", "Flac Audio Files (*.flac)"};
  QString selected = filters.value(int(s.format) - 1);
  // The dialog opens where the save would write the file, with its name selected.
  const QString where = FromStd(OutputFileName(ToStd(ui->EditSaveFileName->text()), GetRecordingsFolder()));
  const QString chosen = QFileDialog::getSaveFileName(main_, QString(), where, filters.join(";;"), &selected);
  if (!chosen.isEmpty()) ui->EditSaveFileName->setText(chosen);
}

}  // namespace vocamo::app
