// The two spectrum displays of the main window, put into their panels and fed every 33 ms: the
// recorder's shows the recording channel while a take runs and the playback stream otherwise,
// the manager's shows the manager's playback stream. Both stop when the program quits.
#pragma once

#include <QObject>
#include <QTimer>

#include "vocamo/lumivane.h"

namespace vocamo::app {

class FormMain;
class RecorderController;

class SpectrumDisplays : public QObject {
  Q_OBJECT

 public:
  SpectrumDisplays(FormMain* main, RecorderController* recorder);
  lumivane::TLumivane* LumivaneRecorder() const { return recorder_; }
  lumivane::TLumivane* LumivaneManager() const { return manager_; }

 private:
  void Feed();
  void Close();

  FormMain* main_;
  RecorderController* controller_;
  lumivane::TLumivane* recorder_;
  lumivane::TLumivane* manager_;
  QTimer timer_;
};

}  // namespace vocamo::app
