#include "RecorderWaveform.h"

#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <cmath>

#include "FormMain.h"
#include "FormSettings.h"
#include "Messages.h"
#include "RecordingWorkflow.h"
#include "ViewPlayback.h"
#include "Utils.h"
#include "WaveformEvents.h"
#include "WaveformLoading.h"
#include "ui_FormMain.h"

namespace vocamo::app {

using wavoria::TWavoria;
using wavoria::TWavoriaItem;

RecorderWaveform::RecorderWaveform(FormMain* main, FormSettings* settings, const RecordingWorkflow& workflow)
    : QObject(main), main_(main), settings_(settings), workflow_(workflow) {
  QWidget* panel = main->ui()->WavoriaRecorder;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  display_ = new TWavoria(panel);
  display_->setObjectName("WavoriaRecorderDisplay");
  layout->addWidget(display_);
  // As the window definition gives both displays.
  display_->Animate = true;
  display_->SetScrollBarHeight(16);
  display_->ShowCursor = true;
  display_->SetShowControls(true);
  display_->AllowAmplitudeChangeWithKey = false;
  display_->SetScrollBarType(wavoria::wvsbtWindows);
  display_->SetCaption("WavoriaRecorder");
  QFont font("Tahoma");
  font.setPixelSize(13);
  display_->SetControlsFont(font);

  // The eight events, answered from the recording's playback stream.
  auto channel = [this] { return workflow_.PlaybackChannel(); };
  display_->OnSelection = [this, channel](TWavoriaItem* item, wavoria::TWavoriaGraphItem*) {
    main_->StatusPanel(0)->setText(FromStd(SelectionStartStatusText(channel(), item ? item->SelectionStart : 0)));
    main_->StatusPanel(1)->setText(FromStd(ChannelLengthStatusText(channel())));
  };
  display_->OnPlay = [channel](TWavoriaItem*, double position) { PlayFrom(channel(), position); };
  display_->OnPause = [channel](TWavoriaItem*) { PauseOrResume(channel()); };
  // These two also run on the render thread: they only ask the audio layer.
  display_->OnNeedPlaybackPosition = [channel](TWavoriaItem*) {
    const QWORD p = BASS_ChannelGetPosition(channel(), BASS_POS_BYTE);
    return p == QWORD(-1) ? 0.0 : double(p);
  };
  display_->OnNeedPlayStatus = [channel](TWavoriaItem*) { return PlayStatusOf(channel()); };
  display_->OnNeedAxisXText = [channel](TWavoriaItem*, double value) { return PositionTimeText(channel(), value); };
  display_->OnSelectionTextNeeded = [channel](TWavoriaItem* item, wavoria::TWavoriaGraphItem*, std::string& start,
                                              std::string& end, std::string& length, std::string& total) {
    const SelectionTexts t = SelectionTextsOf(channel(), item->SelectionStart, item->SelectionEnd);
    start = t.start;
    end = t.end;
    length = t.length;
    total = t.total;
  };
  display_->OnCursorPositionTextNeeded = [channel](TWavoriaItem*, wavoria::TWavoriaGraphItem*, double position,
                                                   std::string& text) { text = CursorPositionText(channel(), position); };

  connect(main->ui()->ScrollBarAmplitudeRecorder, &QScrollBar::valueChanged, this,
          &RecorderWaveform::ScrollBarAmplitudeRecorderChange);
}

TWavoriaItem* RecorderWaveform::Item() const {
  return display_->Items.Count() > 0 ? display_->Items.GetItem(0) : nullptr;
}

double RecorderWaveform::SelectionStart() const {
  const TWavoriaItem* item = Item();
  return item ? item->SelectionStart : 0;
}

double RecorderWaveform::SelectionEnd() const {
  const TWavoriaItem* item = Item();
  return item ? item->SelectionEnd : 0;
}

double RecorderWaveform::Length() const {
  const TWavoriaItem* item = Item();
  return item ? item->Length() : 0;
}

void RecorderWaveform::ScrollBarAmplitudeRecorderChange() {
  TWavoriaItem* item = Item();
  if (!item) return;
  {
    std::lock_guard lock(display_->CriticalSection);
    item->SampleAmplitude = 11 - main_->ui()->ScrollBarAmplitudeRecorder->value();
  }
  display_->UpdateCaptions();
}

void RecorderWaveform::Clear() {
  display_->StopRendering();
  display_->Items.Clear();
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
  QFont font = display_->ControlsFont();
  font.setPointSize(MulDiv(8, UIScalingDPI, 96));
  display_->SetControlsFont(font);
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
  ScrollBarAmplitudeRecorderChange();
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
  display_->StartRendering();
  return true;
}

}  // namespace vocamo::app
