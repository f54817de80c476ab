#include "RecorderWaveform.h"

#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <filesystem>

#include "FormMain.h"
#include "FormSettings.h"
#include "Messages.h"
#include "RecordingWorkflow.h"
#include "Utils.h"
#include "ViewPlayback.h"
#include "WaveformDisplays.h"
#include "WaveformLoading.h"
#include "ui_FormMain.h"

namespace vocamo::app {

using wavoria::TWavoriaItem;

RecorderWaveform::RecorderWaveform(FormMain* main, FormSettings* settings, const RecordingWorkflow& workflow)
    : QObject(main),
      main_(main),
      settings_(settings),
      workflow_(workflow),
      display_(main->Waveforms()->WavoriaRecorder()) {}

double RecorderWaveform::SelectionStart() const {
  std::lock_guard lock(display_->CriticalSection);
  return display_->Items.Count() ? display_->Items.GetItem(0)->SelectionStart : 0.0;
}

double RecorderWaveform::SelectionEnd() const {
  {
    std::lock_guard lock(display_->CriticalSection);
    if (display_->Items.Count()) return display_->Items.GetItem(0)->SelectionEnd;
  }
  // The float decode is twice the 16-bit data behind the header.
  std::error_code ec;
  const auto size = std::filesystem::file_size(workflow_.FileName(), ec);
  const auto header = uint64_t(kCapturoWAVHeaderSize16);
  return ec || size < header ? 0.0 : double(size - header) * 2;
}

double RecorderWaveform::Length() const {
  std::lock_guard lock(display_->CriticalSection);
  return display_->Items.Count() ? display_->Items.GetItem(0)->Length() : 0.0;
}

void RecorderWaveform::Clear() {
  display_->StopRendering();
  display_->Items.Clear();
  // Nothing of the last recording shows under the instructions: no captions, no control bar
  // (the next stop shows them again).
  display_->DeleteAllCaptionLabelsX();
  display_->DeleteAllCaptionLabelsY();
  display_->PanelControls->hide();
}

bool RecorderWaveform::LoadWAVMemoryStream(const std::string& fileName, const SaveProgress& progress) {
  ChannelInfo info{};
  if (!BASS_ChannelGetInfo(workflow_.PlaybackChannel(), &info) || info.chans == 0) return false;
  const int channels = int(info.chans);
  display_->StopRendering();
  display_->Items.Clear();
  display_->ShowCursor = true;
  display_->SolidCursor = true;
  display_->AllowQuickPlay = true;
  display_->ControlsFont().setPointSize(MulDiv(8, UIScalingDPI, 96));
  display_->MaximumVertexCount = uint32_t(settings_->MaximumVertexCount() / channels);
  AddWaveformItem(*display_, channels, UIScalingDPI);
  const ErrorBox box = [this](const std::string& text, bool cancel) {
    ShowMessage(main_, QMessageBox::Critical, FromStd(text), cancel ? QMessageBox::Cancel : QMessageBox::Ok);
  };
  try {
    if (!SampleRecordingFile(*display_, fileName, progress, box)) return false;
  } catch (const std::exception& e) {
    // A failed allocation: no item.
    display_->Items.Clear();
    box(e.what(), false);
    return false;
  }
  // The status bar's time is the last tick of the take's clock; the whole take is longer.
  if (QLabel* panel = main_->StatusPanel(1))
    panel->setText(FromStd(ChannelLengthStatusText(workflow_.PlaybackChannel())));
  // The amplitude scroll bar: position 10 draws at gain 1, position 1 at gain 10.
  display_->Items.GetItem(0)->SampleAmplitude = 11 - main_->ui()->ScrollBarAmplitudeRecorder->value();
  try {
    display_->Initialize(0);
  } catch (const std::exception& e) {
    // Without a renderer the display stays in its logo state; the item keeps the recording's
    // length for the takes. The program says so once, not after every stop.
    static QSet<QString> shown;
    const QString text = FromStd(e.what());
    if (!shown.contains(text)) {
      shown.insert(text);
      ShowMessage(main_, QMessageBox::Critical, text);
    }
    return false;
  }
  // After a further take the renderer is kept, and no set-up lays the captions out again.
  display_->UpdateCaptions();
  display_->StartRendering();
  return true;
}

}  // namespace vocamo::app
