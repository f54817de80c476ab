/*
 * Builds the two waveform displays inside their panels and connects each one's callbacks to the
 * playback channel of its view. Callbacks on the window thread ask the view's getter for the
 * channel at the moment of the event. The two on the render thread read an atomic copy instead,
 * which a 33 ms timer refreshes from the getter. Quitting the application stops the timer and both
 * renderers, since drawing keeps asking the audio layer for positions.
 */
#include "WaveformDisplays.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QVBoxLayout>

#include "FormMain.h"
#include "Messages.h"
#include "Utils.h"
#include "ViewPlayback.h"
#include "WaveformEvents.h"
#include "ui_FormMain.h"

namespace vocamo::app {

using wavoria::TWavoria;
using wavoria::TWavoriaItem;

namespace {

// The panel owns the layout and the display through Qt parenting, so the returned pointer needs no
// delete and is valid only while the panel lives.
TWavoria* Place(QWidget* panel, const QString& name) {
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* display = new TWavoria(panel);
  display->setObjectName(name);
  // The window's definition: black with white Tahoma, animated, a 16-pixel Windows bar, the
  // cursor and the control bar on, the amplitude keys off.
  display->SetBackgroundColor(Qt::black);
  QFont font("Tahoma");
  display->setFont(font);
  display->Animate = true;
  display->Animations = wavoria::kAllAnimations;
  display->SetScrollBarHeight(16);
  display->SetScrollBarType(wavoria::wvsbtWindows);
  display->ShowCursor = true;
  display->SetShowControls(true);
  display->AllowAmplitudeChangeWithKey = false;
  display->SamplesVertexBufferUsageType = wavoria::wvsvbutStatic;
  display->SetCaption("WavoriaRecorder");
  QFont controls("Tahoma");
  controls.setPixelSize(13);
  display->SetControlsFont(controls);
  display->ControlsFontColor = Qt::green;
  // The parent window is looked up when a message appears, not while the display is being built.
  display->ShowMessage = [panel](const QString& text) { ShowMessage(panel->window(), QMessageBox::Critical, text); };
  layout->addWidget(display);
  return display;
}

}  // namespace

WaveformDisplays::WaveformDisplays(FormMain* main)
    : QObject(main),
      main_(main),
      recorder_(Place(main->ui()->WavoriaRecorder, "WavoriaRecorderDisplay")),
      manager_(Place(main->ui()->WavoriaManager, "WavoriaManagerDisplay")) {
  recorderView_.display = recorder_;
  // Handle 0 names no stream; the recorder view keeps it until SetRecorderChannel supplies a
  // getter.
  recorderView_.channel = [] { return HSTREAM(0); };
  managerView_.display = manager_;
  managerView_.channel = [] { return HSTREAM(ManagerChannel); };
  // Bind reads view.display, so both displays must be assigned before this.
  Bind(recorderView_, main->ui()->ScrollBarAmplitudeRecorder);
  Bind(managerView_, main->ui()->ScrollBarAmplitudeManager);
  connect(&timer_, &QTimer::timeout, this, &WaveformDisplays::Feed);
  connect(qApp, &QCoreApplication::aboutToQuit, this, &WaveformDisplays::StopRendering);
  timer_.start(33);
  Feed();
}

void WaveformDisplays::SetRecorderChannel(std::function<HSTREAM()> channel) {
  recorderView_.channel = std::move(channel);
  // Publishes the new handle at once instead of leaving the render thread on the old one until the
  // next tick.
  Feed();
}

void WaveformDisplays::StopRendering() {
  timer_.stop();
  recorder_->StopRendering();
  manager_->StopRendering();
}

void WaveformDisplays::Feed() {
  // The getters may touch window-thread state, so they are called here and only their result
  // crosses threads. The copy can trail the getter by about one timer interval.
  for (View* view : {&recorderView_, &managerView_}) view->drawn = view->channel();
}

void WaveformDisplays::Bind(View& view, QScrollBar* amplitude) {
  TWavoria* display = view.display;
  // Captures the view, not its getter, so a getter replaced later takes effect without binding
  // again. The view must therefore stay at the same address for as long as the display can raise
  // events.
  auto channel = [&view] { return view.channel(); };
  display->OnCursorPositionTextNeeded = [channel](TWavoriaItem*, wavoria::TWavoriaGraphItem*, double position,
                                                  std::string& text) {
    text = CursorPositionText(channel(), position);
  };
  display->OnNeedAxisXText = [channel](TWavoriaItem*, double value) { return PositionTimeText(channel(), value); };
  // These two run on the render thread: they read the copy of the channel and ask only the
  // audio layer, which checks its handles under its own lock.
  display->OnNeedPlaybackPosition = [&view](TWavoriaItem*) {
    return double(BASS_ChannelGetPosition(view.drawn.load(), BASS_POS_BYTE));
  };
  display->OnNeedPlayStatus = [&view](TWavoriaItem*) { return PlayStatusOf(view.drawn.load()); };
  display->OnPause = [channel](TWavoriaItem*) { PauseOrResume(channel()); };
  display->OnPlay = [channel](TWavoriaItem*, double position) { PlayFrom(channel(), position); };
  display->OnSelection = [this, channel](TWavoriaItem* item, wavoria::TWavoriaGraphItem*) {
    const HSTREAM h = channel();
    if (QLabel* panel = main_->StatusPanel(0))
      panel->setText(QString::fromStdString(SelectionStartStatusText(h, item ? item->SelectionStart : 0)));
    if (QLabel* panel = main_->StatusPanel(1)) panel->setText(QString::fromStdString(ChannelLengthStatusText(h)));
  };
  display->OnSelectionTextNeeded = [channel](TWavoriaItem* item, wavoria::TWavoriaGraphItem*, std::string& start,
                                             std::string& end, std::string& length, std::string& total) {
    if (!item) return;
    const SelectionTexts t = SelectionTextsOf(channel(), item->SelectionStart, item->SelectionEnd);
    start = t.start;
    end = t.end;
    length = t.length;
    total = t.total;
  };
  // Position 10 (the initial value) draws at gain 1, position 1 at gain 10.
  connect(amplitude, &QScrollBar::valueChanged, display, [display, amplitude] {
    if (display->Items.Count() < 1) return;
    {
      // The lock keeps the render thread from meeting a gain change in the middle of its work on
      // the items. It covers only the write and is released before the captions are marked for
      // redrawing.
      std::lock_guard lock(display->CriticalSection);
      display->Items.GetItem(0)->SampleAmplitude = 11 - amplitude->value();
    }
    display->FCaptionsXNeedUpdating = true;
    display->FCaptionsYNeedUpdating = true;
  });
}

}  // namespace vocamo::app
