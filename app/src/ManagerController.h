// Connects the manager view's tool bar, the Edit menu and the window's drops to the manager
// workflow, and supplies the workflow's boxes, progress window and display. While a count,
// decode or edit runs the program is busy: the progress window is modal and every command,
// drop, browser open and the window's close waits until it is done.
#pragma once

#include <QObject>
#include <memory>

#include "ManagerWorkflow.h"
#include "SaveManagerFile.h"

namespace vocamo::wavoria {
class TWavoria;
}

namespace vocamo::app {

class FormMain;

class ManagerController : public QObject {
  Q_OBJECT

 public:
  explicit ManagerController(FormMain* main);
  ~ManagerController() override;

  ManagerWorkflow& Workflow() { return *workflow_; }
  // Save (the tool button and File > Save) and File > Save As...; true only when saved.
  bool ToolButtonSaveChangesClick();
  bool SaveAs1Click();
  // The progress window and status panel 0 of a long command.
  SaveProgress ProgressWindow() const;
  // The manager's waveform display (placed by the window's WaveformDisplays).
  wavoria::TWavoria* WavoriaManager() const { return display_; }

 private:
  template <typename F>
  void Command(F&& f);
  // Fills the display from a decode stream: false, after the box, when it could not be.
  bool ShowAudio(DWORD decodeStream, DWORD channels);
  void ClearDisplay();
  ManagerSaveState SaveState() const;
  ManagerSaveSettings CurrentSaveSettings() const;
  ManagerSaveHost SaveHost();
  bool RunSave(const std::function<ManagerSaveResult()>& save);

  FormMain* main_;
  std::unique_ptr<ManagerWorkflow> workflow_;
  wavoria::TWavoria* display_ = nullptr;
  // The save dialog's filter (1 WAV ... 5 encoder), kept between uses; MP3 at first.
  int saveFilterIndex_ = 4;
};

}  // namespace vocamo::app
