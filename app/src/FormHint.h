// The one-off hint window and the progress window of the long operations.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class FormHint;
class FormProgress;
}

namespace vocamo::app {

inline const QString kNewRecordingHintText =
    "  New recording is opened. You can select a starting point on the sample display with left mouse button, and "
    "click Recording again to continue to record from that position. Click Save Recording to save the recording.";
inline const QString kFirstManagerHintText =
    "  This is the Recordings Manager. You can edit the existing recordings here. Double click on a recording in "
    "the browser to open the recording. MP3 audio files are edited without decoding, other file types are "
    "re-encoded.";

class FormHint : public QDialog {
  Q_OBJECT

 public:
  explicit FormHint(QWidget* parent = nullptr);
  ~FormHint() override;
  Ui::FormHint* ui() { return ui_.get(); }
  // Clears the flag of the hint shown when "Don't show this hint any more" is ticked, closes
  // and clears the box for the next showing.
  void ButtonOkClick();
  // Wraps the hint's text and sizes the box and the window to it, in the current font.
  void FitToText();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::FormHint> ui_;
};

class FormProgress : public QDialog {
  Q_OBJECT

 public:
  explicit FormProgress(QWidget* parent = nullptr);
  ~FormProgress() override;
  Ui::FormProgress* ui() { return ui_.get(); }

 private:
  std::unique_ptr<Ui::FormProgress> ui_;
};

}  // namespace vocamo::app
