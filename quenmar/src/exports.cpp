// The five exports of libQuenmar.so. Each catches every failure: nothing is thrown across the C
// boundary.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QVBoxLayout>

#include "FileBrowser.h"
#include "vocamo/QuenmarDefs.h"
#include "vocamo/ini_file.h"

// Keeps a function visible to the host even when the library is built with hidden symbols by
// default.
#define QUENMAR_EXPORT __attribute__((visibility("default")))

namespace vocamo::quenmar {
namespace {

// False both without an application object and with a plain QCoreApplication. Creating a widget
// then would abort the process, which the catch blocks could not stop.
bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// "Name (*.a *.b)" for Qt's dialogs.
QString DialogFilter(const BrowserOptions& o) {
  // An empty filter makes the dialog show every file. Otherwise name "Audio" with *.wav and *.MP3
  // gives "Audio (*.wav *.MP3)".
  if (o.patterns.isEmpty()) return {};
  return (o.filterName.isEmpty() ? QString("Files") : o.filterName) + " (" + o.patterns.join(' ') + ")";
}

// Runs a modal chooser and returns once it closes: 0 when it was cancelled, -1 when a path was
// chosen. The path itself travels as a posted event, with the application as context because no
// browser widget exists here.
QuenmarBool ChooseWith(const TQuenmarParams& params, QString (*choose)(const BrowserOptions&, QWidget*)) {
  if (!HaveWidgets()) return 0;
  const BrowserOptions options = BrowserOptions::FromParams(params);
  const QString chosen = choose(options, static_cast<QWidget*>(params.ParentWindow));
  if (chosen.isEmpty()) return 0;
  PostOpenedFiles(qApp, options.eventCallback, {chosen});
  return -1;
}

}  // namespace
}  // namespace vocamo::quenmar

using namespace vocamo::quenmar;

extern "C" {

// Needs a parent widget, which then owns the browser. The call returns without waiting for a
// choice; the new widget's pointer reaches the host later, through the posted window event.
QUENMAR_EXPORT QuenmarBool Quenmar_OpenDialog(TQuenmarParams params, TQuenmarResult* result) {
  try {
    // Cleared before the checks, so the host finds a defined record even when the call returns 0.
    if (result) *result = TQuenmarResult{};
    auto* parent = static_cast<QWidget*>(params.ParentWindow);
    if (!HaveWidgets() || !parent) return 0;
    auto* browser = new FileBrowser(BrowserOptions::FromParams(params), parent);
    QLayout* layout = parent->layout();
    if (!layout) {
      layout = new QVBoxLayout(parent);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(browser);
    // With the browser as context, the event is dropped if the widget is destroyed before it is
    // delivered, so the host is not handed a dead pointer.
    PostEvent(browser, params.EventCallback, QuenmarEventWindow, browser);
    return -1;
  } catch (...) {
    return 0;
  }
}

QUENMAR_EXPORT QuenmarBool Quenmar_SaveDialog(TQuenmarParams params, TQuenmarResult* result) {
  try {
    if (result) *result = TQuenmarResult{};
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // ChooseWith takes.
    return ChooseWith(params, [](const BrowserOptions& o, QWidget* parent) {
      return QFileDialog::getSaveFileName(parent, o.caption, o.initialFolder, DialogFilter(o), nullptr,
                                          QFileDialog::DontUseNativeDialog);
    });
  } catch (...) {
    return 0;
  }
}

QUENMAR_EXPORT QuenmarBool Quenmar_FolderDialog(TQuenmarParams params, TQuenmarResult* result) {
  try {
    if (result) *result = TQuenmarResult{};
    return ChooseWith(params, [](const BrowserOptions& o, QWidget* parent) {
      return QFileDialog::getExistingDirectory(parent, o.caption, o.initialFolder,
                                               QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    });
  } catch (...) {
    return 0;
  }
}

// Edits the key FileBrowser reads in its constructor, so a change shows in browsers created
// afterwards. The result is -1 only when a changed value was saved.
QUENMAR_EXPORT QuenmarBool Quenmar_SettingsWindow(TQuenmarParams params) {
  try {
    if (!HaveWidgets()) return 0;
    const BrowserOptions options = BrowserOptions::FromParams(params);
    const QString file = BrowserOptions::SettingsFile();
    if (file.isEmpty()) return 0;
    vocamo::settings::IniFile ini(file.toStdString());
    const std::string section = options.applicationID.toStdString();
    const bool detailed = ini.ReadBool(section, "Detailed mode", true);
    QDialog dialog(static_cast<QWidget*>(params.ParentWindow));
    dialog.setWindowTitle(options.caption.isEmpty() ? QString("File browser") : options.caption);
    auto* box = new QCheckBox("Detailed mode", &dialog);
    box->setChecked(detailed);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(box);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted || box->isChecked() == detailed) return 0;
    ini.WriteBool(section, "Detailed mode", box->isChecked());
    return ini.Save() ? -1 : 0;
  } catch (...) {
    return 0;
  }
}

// Answers 0 for null, for a pointer that is not a result block and for a block already freed.
QUENMAR_EXPORT QuenmarBool Quenmar_FreeDialogResults(void* results) {
  try {
    return FreeOpenResult(results) ? -1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
