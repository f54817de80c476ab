// The about box as a component: its texts, colours, logo and licence are set on it, and it makes
// the window (FormAboutBox) on first use. It also carries the version check.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <array>
#include <chrono>
#include <functional>

#include "AppConfig.h"
#include "Links.h"
#include "VersionUpdate.h"

class QWidget;

namespace vocamo::app {

class FormAboutBox;
class FormMain;

// The modal results the window ends with.
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrNo = 7 };

class FormAbout : public QObject {
  Q_OBJECT

 public:
  // `owner` owns the component and is the window's parent.
  explicit FormAbout(QWidget* owner);
  ~FormAbout() override;

  // Shown large when DisplayProgramName; empty: the program's description.
  QString ProgramName;
  QString Copyright;
  QString HomePage;
  QString Email;
  // The three further lines, and the address each line links to (none when empty).
  std::array<QString, 3> AdditionalLine;
  std::array<QString, 3> AdditionalURL;
  bool AlphaBlendedClose = true;
  // Above 0 and not above the screen count: the window is shown on that screen.
  int MonitorNo = 0;
  QFont FontProgramName;
  QColor FontProgramNameColor{192, 192, 192};
  QString VersionString;
  QColor FontLinksColor{192, 192, 192};
  QColor FontLinksColorHot;
  QColor FontVersionColor{255, 255, 255};
  QImage Logo400x150;
  QStringList LicenseText;
  bool DisplayProgramName = true;
  bool DisplayDeclineButton = true;
  QString URLVersionFile;
  QString URLDownload;

  // Asked before a link is opened, with the address about to be opened; Allow starts true.
  std::function<void(FormAbout& sender, const QString& url, bool& allow)> OnOpenURL;
  std::function<void(FormAbout& sender)> OnDecline;

  // The running version, the wait of the version check and the opener of links and of the
  // download page; tests set their own.
  QString CurrentVersion = kFileVersion;
  std::chrono::milliseconds Timeout = kVersionFetchTimeout;
  UrlOpener OpenURL = [](const QUrl& url) { OpenExternalAddress(url); };

  // The window, made on first use; null before.
  FormAboutBox* Window() const;
  // Logo mode when asSplash, else about mode; the modal result, 0 on any error.
  int ShowModal(bool asSplash);
  void Show(bool asSplash);
  void Close();
  bool IsNewerVersionAvailable() const;
  // "Newer version available! ..." (Yes/No) or "No update available.".
  bool IsNewerVersionAvailableDialog() const;

 private:
  FormAboutBox& EnsureWindow(bool asSplash);

  QWidget* owner_;
  QPointer<FormAboutBox> window_;
};

// The program's 400 x 150 logo, decoded from its JPEG resource ":/about/logo.jpg".
QImage ProgramLogo();

// The main window's about box with the program's texts, addresses and logo, shown by
// Help > About....
FormAbout* CreateProgramAbout(FormMain& main);

}  // namespace vocamo::app
