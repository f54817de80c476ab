// The settings window: recording device, rate and channels, the output format of new
// recordings with its options, and the vertex budget of the displays. Its controls are the
// program's live settings; OK writes them to the settings file.
#pragma once

#include <QDialog>
#include <memory>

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

 private:
  std::unique_ptr<Ui::FormSettings> ui_;
  FormMain* main_;
};

}  // namespace vocamo::app
