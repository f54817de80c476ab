// The recorder view's waveform display: placed in its panel, answering its events from the
// recording's playback stream, filled with the whole recording after every stop (with the
// "Loading..." window for long takes), cleared at eject, and the source of the selection the
// further takes start at.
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
  // Item 0's selection start and length in the display's units (bytes of the float decode);
  // 0 without an item.
  double SelectionStart() const;
  double SelectionEnd() const;
  double Length() const;

 private:
  void ScrollBarAmplitudeRecorderChange();
  wavoria::TWavoriaItem* Item() const;

  FormMain* main_;
  FormSettings* settings_;
  const RecordingWorkflow& workflow_;
  wavoria::TWavoria* display_;
};

}  // namespace vocamo::app
