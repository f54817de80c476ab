// The two waveform displays of the main window, put into their panels with the window's
// settings, and the eight display events of each view bound to that view's playback channel:
// positions are byte offsets in the channel's 32-bit float stream. The amplitude scroll bars
// set the drawing gain. Both stop drawing before the audio layer goes.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

#include "vocamo/bass.h"
#include "vocamo/wavoria.h"

class QScrollBar;
class QWidget;

namespace vocamo::app {

class FormMain;

class WaveformDisplays : public QObject {
  Q_OBJECT

 public:
  explicit WaveformDisplays(FormMain* main);
  wavoria::TWavoria* WavoriaRecorder() const { return recorder_; }
  wavoria::TWavoria* WavoriaManager() const { return manager_; }
  // The recorder view's channel (its playback stream), asked for on the window thread.
  void SetRecorderChannel(std::function<HSTREAM()> channel);
  // Stops both render threads (they ask the audio layer for positions).
  void StopRendering();

 private:
  struct View {
    wavoria::TWavoria* display;
    std::function<HSTREAM()> channel;
    // The channel as the render thread reads it: copied on the window thread.
    std::atomic<HSTREAM> drawn{0};
  };
  void Bind(View& view, QScrollBar* amplitude);
  void Feed();

  FormMain* main_;
  wavoria::TWavoria* recorder_;
  wavoria::TWavoria* manager_;
  View recorderView_, managerView_;
  QTimer timer_;
};

}  // namespace vocamo::app
