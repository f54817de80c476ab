// The main window: the recorder and manager views, their tool bars, the menus and the status
// bar. This file holds its creation, settings, icons, overlays and shutdown.
#pragma once

#include <QImage>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>

#include "ManagerBrowser.h"
#include "ProgramState.h"

namespace Ui {
class FormMain;
}

namespace vocamo::app {

class OverlayWidget;
class WaveformDisplays;
class FormSettings;
class PropertiesPanel;
class ManagerController;

class FormMain : public QMainWindow {
  Q_OBJECT

 public:
  // Runs the window's creation: settings file, sizes, icons, audio output, recorder, settings.
  explicit FormMain(QWidget* parent = nullptr);
  // Saves the settings and frees the recorder and the audio layer.
  ~FormMain() override;

  Ui::FormMain* ui() { return ui_.get(); }
  void SetSettingsWindow(FormSettings* settings) { settings_ = settings; }

  void LoadSettings();
  void SaveSettings();
  void LoadIcons();
  // The image list: 32 x 32 icons with the indices 0 to 13.
  const QList<QIcon>& ImageListControlIcons() const { return imageList_; }
  void Error(const QString& message);
  void OpenHomePage();
  // Sets the output name's extension and enables and ticks (or disables and clears) the title
  // and notes boxes; used by the settings window's format handler.
  void ApplyOutputFormat(const QString& extension, bool tagsEnabled);
  void CheckBoxTitleClick();
  void CheckBoxNotesClick();
  bool ManagerViewActive() const;
  OverlayWidget* Image32Recorder() const { return image32Recorder_; }
  OverlayWidget* Image32Manager() const { return image32Manager_; }
  WaveformDisplays* Waveforms() const { return waveforms_; }
  QLabel* StatusPanel(int index) const { return statusPanels_.value(index); }
  PropertiesPanel* Properties() const { return properties_; }
  // What refuses the browser's open events, drops and the properties save while a save or a
  // conversion runs.
  void SetBusyTest(std::function<bool()> busy) { busy_ = std::move(busy); }
  // A save, conversion, count, decode or edit runs.
  bool Busy() const;
  ManagerController* Manager() const { return manager_; }

  // Opens a file into the manager view: false when it is not a regular file or no playback
  // stream can be made of it (after the error boxes); the previous file then stays open.
  bool OpenFile(const std::string& fileName);
  // The same for a file the user chose (browser, drop): asks first about unsaved changes, and
  // makes it the manager's file.
  bool OpenUserFile(const std::string& fileName);
  void CreateManagerChannel();
  void FreeManagerChannel();
  // Brings the other view to the front.
  void SwitchToManager1Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void InitBASS();
  void DrawImage32RecorderLayer();
  void DrawImage32ManagerLayer();
  void ScaleMainWindow();
  void TrackBarAmplifyChange();

  std::unique_ptr<Ui::FormMain> ui_;
  FormSettings* settings_ = nullptr;
  QList<QIcon> imageList_;
  QList<QLabel*> statusPanels_;
  WaveformDisplays* waveforms_ = nullptr;
  OverlayWidget* image32Recorder_ = nullptr;
  OverlayWidget* image32Manager_ = nullptr;
  QTimer timerSplash_;
  PropertiesPanel* properties_ = nullptr;
  ManagerController* manager_ = nullptr;
  std::function<bool()> busy_;
  BrowserHost browserHost_;
  bool forwardingKey_ = false;
  bool audioInitialised_ = false;
};

}  // namespace vocamo::app
