/*
 * Builds one spectrum display in each of two panels, then keeps both supplied by polling. The
 * constructor starts a timer whose ticks run Feed, which reads the current channels and amplitude
 * afresh, so no other code has to announce a change. When the application is about to quit, Close
 * stops the timer before it closes the displays, so that no later tick feeds a closed one.
 */
#include "SpectrumDisplays.h"

#include <QCoreApplication>
#include <QSet>
#include <QVBoxLayout>

#include "FormMain.h"
#include "Messages.h"
#include "RecorderController.h"
#include "ui_FormMain.h"

namespace vocamo::app {

namespace {

// The panel becomes the Qt parent of the display and deletes it, so callers keep the returned
// pointer without owning it.
lumivane::TLumivane* Place(QWidget* panel, const QString& name) {
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* display = new lumivane::TLumivane(panel);
  display->setObjectName(name);
  display->SetShowText(false);
  display->SetGFXZoom(4.0);
  display->SetGFXAmplitude(1.0);
  // Without OpenGL every resize of both displays fails its set-up: the program says so once.
  display->ShowMessage = [panel](lumivane::MessageKind kind, const QString& text) {
    // Being static, the set is shared by both displays: a set-up text shown for one is not
    // repeated for the other.
    static QSet<QString> shownSetUpTexts;
    if (kind == lumivane::MessageKind::Warning && text.startsWith("Error: Creating")) {
      if (shownSetUpTexts.contains(text)) return;
      shownSetUpTexts.insert(text);
    }
    ShowMessage(panel->window(), kind == lumivane::MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Critical,
                text);
  };
  layout->addWidget(display);
  return display;
}

}  // namespace

SpectrumDisplays::SpectrumDisplays(FormMain* main, RecorderController* recorder)
    : QObject(main),
      main_(main),
      controller_(recorder),
      recorder_(Place(main->ui()->LumivaneRecorder, "LumivaneRecorderDisplay")),
      manager_(Place(main->ui()->LumivaneManager, "LumivaneManagerDisplay")) {
  connect(&timer_, &QTimer::timeout, this, &SpectrumDisplays::Feed);
  connect(qApp, &QCoreApplication::aboutToQuit, this, &SpectrumDisplays::Close);
  timer_.start(33);
}

void SpectrumDisplays::Feed() {
  const RecordingWorkflow& w = controller_->Workflow();
  recorder_->SetChannel(w.IsRecording() ? w.RecordChannel() : w.PlaybackChannel());
  recorder_->SetGFXAmplitude(AmplifyFactor.load());
  manager_->SetChannel(ManagerChannel.load());
}

void SpectrumDisplays::Close() {
  timer_.stop();
  recorder_->Close();
  manager_->Close();
}

}  // namespace vocamo::app
