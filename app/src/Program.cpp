#include "Program.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "FormAbout.h"
#include "FormHint.h"
#include "FormMain.h"
#include "FormSettings.h"
#include "vocamo/ini_file.h"
#include "LibraryBindings.h"
#include "ManagerController.h"
#include "Messages.h"
#include "RecorderController.h"
#include "SpectrumDisplays.h"
#include "WaveformDisplays.h"
#include "Utils.h"
#include "vocamo/bass.h"
#include "vocamo/pump.h"
#include "vocamo/tempfiles.h"

namespace vocamo::app {

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// A session's end (SIGTERM) or Ctrl+C closes the main window the ordinary way, so the settings
// are written and the temporary files removed.
void CloseOnTermination(FormMain* main) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, main);
  QObject::connect(notifier, &QSocketNotifier::activated, main, [main] {
    char byte;
    [[maybe_unused]] ssize_t got = ::read(signalPipe[0], &byte, 1);
    main->close();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

void ProcessWindowEvents() {
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) QCoreApplication::processEvents();
}

void LoadLibraries(const std::vector<std::filesystem::path>& folders) {
  LoadCapturoDLL(folders);
  LoadQuenmarDLL(folders);
  LoadFramwiseDLL(folders);
}

void UnloadLibraries() {
  UnloadCapturoDLL();
  UnloadQuenmarDLL();
  UnloadFramwiseDLL();
}

QString StartUpFailure() {
  if ((BASS_GetVersion() >> 16) != BASSVERSION) return "An incorrect version of libvocamo_bass.so was loaded";
  if (!CapturoLoaded) return QString("Error loading ") + kCapturoLibraryName + "!";
  return {};
}

int InitialScalingDPI() {
  const settings::IniFile ini(GetSettingsFileName());
  int dpi = int(ini.ReadInteger("Display", "Scaling", 0));
  if (dpi <= 0) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    dpi = int(std::lround(96 * (screen ? screen->devicePixelRatio() : 1.0)));
  }
  return dpi;
}

FormMain* CreateWindows() {
  UIScalingDPI = InitialScalingDPI();
  auto* main = new FormMain;
  auto* settings = new FormSettings(main, main);
  main->SetSettingsWindow(settings);
  new FormHint(main);
  new FormProgress(main);
  auto* recorder = new RecorderController(main, settings);
  // While a save runs, the browser's open events, drops and the properties save wait.
  main->SetBusyTest([recorder] { return recorder->Busy(); });
  ManagerWorkflow* manager = &main->Manager()->Workflow();
  recorder->SetManagerHooks([manager] { return manager->Busy(); }, [manager] { return manager->MayLetGoOfManagerFile(); });
  new SpectrumDisplays(main, recorder);
  main->Waveforms()->SetRecorderChannel([recorder] { return recorder->Workflow().PlaybackChannel(); });
  CreateProgramAbout(*main);
  return main;
}

int RunVocamo(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Vocamo");
  Pump_SetRoutine(ProcessWindowEvents);
  LoadLibraries(ProgramLibraryFolders());
  int status = 0;
  const QString failure = StartUpFailure();
  if (!failure.isEmpty()) {
    ShowMessage(nullptr, QMessageBox::Critical, failure);
    status = 1;
  } else {
    const auto mark = DeleteTemporaryFilesOfEndedRuns(PrivateTempFolder());
    FormMain* main = CreateWindows();
    CloseOnTermination(main);
    main->show();
    status = application.exec();
    delete main;
  }
  Pump_SetRoutine(nullptr);
  UnloadLibraries();
  return status;
}

}  // namespace vocamo::app
