/*
 * Holds the about box's content and manages its window, which is made on first use and kept for
 * later ones. Show and ShowModal both pass through EnsureWindow, which sets the mode each time
 * before the window appears. The version check hands URLVersionFile and CurrentVersion to
 * CheckVersion and needs no window. CreateProgramAbout fills in the program's own values and ties
 * the box to the menu.
 */
#include "FormAbout.h"

#include <QAction>
#include <QApplication>
#include <QPalette>
#include <exception>

#include "FormAboutBox.h"
#include "FormMain.h"
#include "ui_FormMain.h"

// The resource is compiled into the program's static library, so it is registered by hand.
static void InitAboutResource() { Q_INIT_RESOURCE(about); }

namespace vocamo::app {

QImage ProgramLogo() {
  InitAboutResource();
  return QImage(":/about/logo.jpg");
}

FormAbout::FormAbout(QWidget* owner)
    : QObject(owner), FontProgramName("Verdana", 14, QFont::Bold), owner_(owner) {
  FontLinksColorHot = QApplication::palette().color(QPalette::Highlight);
}

// The window is a child of the owner, not of this object, yet it refers back to this object, so it
// must go first. The QPointer is null if the owner has already deleted the window, and deleting
// null does nothing.
FormAbout::~FormAbout() { delete window_.data(); }

FormAboutBox* FormAbout::Window() const { return window_; }

FormAboutBox& FormAbout::EnsureWindow(bool asSplash) {
  if (!window_) window_ = new FormAboutBox(*this, owner_);
  window_->SetMode(asSplash ? AboutMode::Logo : AboutMode::About);
  return *window_;
}

int FormAbout::ShowModal(bool asSplash) {
  try {
    return EnsureWindow(asSplash).exec();
  } catch (const std::exception&) {
    return mrNone;
  }
}

void FormAbout::Show(bool asSplash) {
  try {
    EnsureWindow(asSplash).show();
  } catch (const std::exception&) {
  }
}

void FormAbout::Close() {
  // Closing a visible dialog calls its reject, so the window ends with mrCancel, after the fade if
  // that is switched on.
  if (window_) window_->close();
}

bool FormAbout::IsNewerVersionAvailable() const {
  return CheckVersion(URLVersionFile, CurrentVersion, Timeout).newer;
}

bool FormAbout::IsNewerVersionAvailableDialog() const {
  const VersionCheck check = CheckVersion(URLVersionFile, CurrentVersion, Timeout);
  const QString question = "Newer version available!\r\nCurrent version: " + CurrentVersion + "\r\n" +
                           "Newer version: " + check.text + "\r\n" + "Do you want to download the update now?";
  return OfferNewerVersion(window_ ? static_cast<QWidget*>(window_.data()) : owner_, check, question, URLDownload,
                           OpenURL);
}

FormAbout* CreateProgramAbout(FormMain& main) {
  auto* about = new FormAbout(&main);
  about->setObjectName("FormAbout1");
  about->ProgramName = "Vocamo";
  about->Copyright = QString("Copyright \u00A9 2026 ") + kCompanyName;
  about->HomePage = kHomePageURL;
  about->Email = "vocamo@orvanta.example";
  about->AdditionalLine[0] = "3D displays: Wavoria and Lumivane by Orvanta";
  about->AdditionalURL[0] = "https://www.orvanta.example/wavoria/";
  about->AdditionalLine[1] = "File browser: Quenmar by Orvanta";
  about->AdditionalURL[1] = "https://www.orvanta.example/quenmar/";
  about->VersionString = QString("Version ") + kFileVersion;
  about->FontProgramName = QFont("Tahoma");
  about->FontProgramName.setPixelSize(19);
  about->FontProgramName.setBold(true);
  about->FontProgramNameColor = Qt::white;
  about->FontLinksColorHot = Qt::yellow;
  about->Logo400x150 = ProgramLogo();
  // The logo picture already carries the name, so the label would repeat it.
  about->DisplayProgramName = false;
  // Queued, so that the menu has closed and let go of the keyboard before the box waits.
  QObject::connect(main.ui()->About1, &QAction::triggered, about, [about] { about->ShowModal(false); },
                   Qt::QueuedConnection);
  return about;
}

}  // namespace vocamo::app
