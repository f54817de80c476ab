// Connects the recorder view's buttons, timers, settings and windows to the recording workflow
// and the save. While a save runs the program is busy: the progress window is modal and every
// recorder command, and closing the window, waits until it is done.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "RecordingWorkflow.h"
#include "SaveRecording.h"

namespace vocamo::app {

class FormMain;
class FormSettings;
class FormProgress;
class FormHint;
class RecorderWaveform;

class RecorderController : public QObject {
  Q_OBJECT

 public:
  RecorderController(FormMain* main, FormSettings* settings);
  ~RecorderController() override;

  RecordingWorkflow& Workflow() { return *workflow_; }
  RecorderWaveform& Waveform() { return *waveform_; }
  bool Busy() const { return busy_; }
  // The save settings as the settings window and the recorder view hold them now.
  SaveSettings CurrentSaveSettings() const;
  SaveResult ButtonSaveRecordingToFileClick();
  void ButtonSpecifyOutputFileNameClick();
  // Before the recording is let go of (the window's close, eject): stops a running take and,
  // when the recording is not saved, asks whether to save it. False when it is to be kept:
  // Cancel, a save that failed or was cancelled, or a save or question already running.
  bool MayLetGoOfRecording();
  // What the close also waits for and asks (the manager's long commands and its modified file).
  void SetManagerHooks(std::function<bool()> busy, std::function<bool()> mayLetGo) {
    managerBusy_ = std::move(busy);
    managerMayLetGo_ = std::move(mayLetGo);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CloseRequested();
  NewRecordingSettings CurrentRecordingSettings() const;
  // The progress window and status panel 0 of a long operation.
  SaveProgress ProgressWindow();
  // The stopped recording into the waveform display, as one long operation.
  void ShowStoppedRecording();
  // Runs a command unless a save or a long manager command is in progress.
  template <typename F>
  void Command(F&& f) {
    if (!busy_ && !(managerBusy_ && managerBusy_())) f();
  }

  FormMain* main_;
  FormSettings* settings_;
  FormProgress* progress_;
  FormHint* hint_;
  std::unique_ptr<RecordingWorkflow> workflow_;
  RecorderWaveform* waveform_ = nullptr;
  QTimer lengthTimer_, rendererTimer_;
  bool busy_ = false;
  bool asking_ = false;
  bool closing_ = false;  // the close was agreed to
  std::function<bool()> managerBusy_, managerMayLetGo_;
};

}  // namespace vocamo::app
