// The settings window: recording device, rate and channels, the output format of new
// recordings with its options, and the vertex budget of the displays. Its controls are the
// program's live settings; OK writes them to the settings file.
#pragma once

#include <QDialog>
#include <memory>

#include "RecordingWorkflow.h"
#include "SaveRecording.h"

namespace Ui {
class FormSettings;
}

namespace vocamo::app {

class FormMain;

inline constexpr const char* kDefaultEncoderCommandLine =
    "flac -o \"{o}\" -8 --verify --endian=little --channels={c} --bps={b} --sample-rate={s} --sign=signed -";

class FormSettings : public QDialog {
  Q_OBJECT

 public:
  FormSettings(FormMain* main, QWidget* parent = nullptr);
  ~FormSettings() override;
  Ui::FormSettings* ui() { return ui_.get(); }

  void ListDevices();
  void ListWMAParams();
  void LoadSettings();
  void SaveSettings();
  void RadioButtonWAVPCMClick();
  void ButtonFillForFlacClick();
  void TrackBar1Change();
  void EditEncoderExtensionExit();
  int MaximumVertexCount() const;
  // What the controls hold now: the device, rate and channels of a new recording, and the
  // output format with its options (the title and notes of a save come from the main window).
  NewRecordingSettings RecordingSettings() const;
  app::SaveSettings OutputSettings() const;  // the type, not the member that writes the file
  // Gives the one-line hint under the encoder's command line the width of its text, in the current font.
  void FitEncoderHint();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::FormSettings> ui_;
  FormMain* main_;
};

}  // namespace vocamo::app
