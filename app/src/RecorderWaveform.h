// The recorder view's waveform display (placed and bound by WaveformDisplays): filled with the
// whole recording after every stop (with the "Loading..." window for long takes), cleared at
// eject, and the source of the selection the further takes start at.
#pragma once

#include <QObject>

#include "SaveRecording.h"
#include "vocamo/wavoria.h"

namespace vocamo::app {

class FormMain;
class FormSettings;
class RecordingWorkflow;

class RecorderWaveform : public QObject {
  Q_OBJECT

 public:
  RecorderWaveform(FormMain* main, FormSettings* settings, const RecordingWorkflow& workflow);

  wavoria::TWavoria* WavoriaRecorder() const { return display_; }
  // The stopped recording into the display (the playback stream exists); false when it could
  // not be shown (after its box).
  bool LoadWAVMemoryStream(const std::string& fileName, const SaveProgress& progress);
  // Eject: no rendering, no items.
  void Clear();
  // Item 0's selection and length in the display's units (bytes of the float decode); without
  // an item the start is 0 and the length 0, and the selection ends at the recording's end.
  double SelectionStart() const;
  double SelectionEnd() const;
  double Length() const;

 private:
  FormMain* main_;
  FormSettings* settings_;
  const RecordingWorkflow& workflow_;
  wavoria::TWavoria* display_;
};

}  // namespace vocamo::app
