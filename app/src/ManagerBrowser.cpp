/*
 * Connects the program to the embedded browser library in both directions. OpenQuenmarIntegrated
 * passes in a parameter record with two callbacks; the event callback then reports opened and
 * selected files to the BrowserHost and stores the browser's widget, which SendQuenmarMessage
 * needs before it can deliver anything. The host pointer is borrowed, and SetBrowserHost must come
 * first for file events to have an effect.
 */
#include "ManagerBrowser.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <system_error>

#include "FileTags.h"
#include "LibraryBindings.h"
#include "Utils.h"
#include "vocamo/ini_file.h"
#include "vocamo/text.h"

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

const BrowserHost* browserHost = nullptr;

// Paths from the browser are UTF-16; a non-UTF-16 or empty one is no file.
std::string PathText(const char16_t* path) { return path ? text::ToUtf8(path) : std::string(); }

bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// Files holds names one after another, each ending in a zero, with an empty name closing the list:
// for "a.wav" and "b.mp3" the pointer moves 6 characters to the second name and 6 more to the
// final zero. Busy is asked once, before the first file.
void FilesOpened(const TQuenmarOpenResult* block) {
  if (!block || !block->Files || !browserHost || !browserHost->openFile) return;
  if (browserHost->busy && browserHost->busy()) return;
  for (const char16_t* p = block->Files; *p; p += std::char_traits<char16_t>::length(p) + 1) {
    const std::string path = PathText(p);
    if (IsFile(path) && browserHost->openFile(path)) ManagerFileName = path;
  }
}

}  // namespace

void SetBrowserHost(const BrowserHost* host) { browserHost = host; }

int32_t QuenmarEventCallback(intptr_t, int32_t event, void* data, intptr_t) {
  // No failure reaches the library's event loop.
  try {
    if (event == QuenmarEventFilesOpened) FilesOpened(static_cast<const TQuenmarOpenResult*>(data));
    if (event == QuenmarEventFileSelected && data && browserHost && browserHost->showInformation) {
      const std::string path = PathText(static_cast<const TQuenmarSelection*>(data)->FileName);
      if (IsFile(path)) browserHost->showInformation(path);
    }
    if (event == QuenmarEventFreeResults && Quenmar_FreeDialogResults) Quenmar_FreeDialogResults(data);
    // Null data clears it, and the QPointer also becomes null by itself when the widget is
    // destroyed.
    if (event == QuenmarEventWindow) QuenmarWindow = static_cast<QWidget*>(data);
  } catch (...) {
  }
  return 1;
}

QuenmarBool QuenmarTitleCallback(const char16_t* fileName, intptr_t, char16_t** title, intptr_t) {
  try {
    const std::string path = PathText(fileName);
    if (!title || !*title || !IsFile(path)) return 0;
    // One place of the buffer is kept for the closing zero written after the copy.
    const std::u16string text = CutTitle(ReadTitle(path), QuenmarTitleBufferLength - 1);
    std::copy(text.begin(), text.end(), *title);
    (*title)[text.size()] = 0;
    return -1;
  } catch (...) {
    return 0;
  }
}

std::string InitialBrowserFolder(const std::string& editSaveFileName) {
  const fs::path folder = fs::path(editSaveFileName).parent_path();
  std::error_code ec;
  if (!folder.empty() && fs::is_directory(folder, ec)) return folder.string();
  return GetRecordingsFolder();
}

std::u16string BrowserOptionsText(int dpi) { return u"UIDPIScaling=" + text::FromUtf8(std::to_string(dpi)); }

void SetRegistryQMFolder() {
  const std::string folder = GetAppDataFolder();
  if (folder.empty()) return;
  settings::IniFile ini(folder + "Quenmar.ini");
  // Comes back as the default when a key is missing; unlike an empty default, it cannot be
  // mistaken for a key stored without a value.
  const char* absent = "\x01";
  bool changed = false;
  if (ini.ReadString(kQuenmarSection, "Folder", absent) == absent) {
    ini.WriteString(kQuenmarSection, "Folder", GetRecordingsFolder());
    changed = true;
  }
  if (ini.ReadString(kQuenmarSection, "Detailed mode", absent) == absent) {
    ini.WriteBool(kQuenmarSection, "Detailed mode", true);
    changed = true;
  }
  // The file is left untouched when both keys already exist.
  if (changed) ini.Save();
}

bool OpenQuenmarIntegrated(QWidget* panel, const std::string& editSaveFileName, int dpi) {
  if (!QuenmarLoaded || !panel) return false;
  // These strings are named locals because params holds bare pointers into them, which must stay
  // valid through the Quenmar_OpenDialog call.
  const std::u16string folder = text::FromUtf8(InitialBrowserFolder(editSaveFileName));
  const std::u16string caption = u"Open files from", titleCaption = u"Title", options = BrowserOptionsText(dpi);
  TQuenmarParams params{};
  params.Filter = kQuenmarFilter;
  params.InitialFolder = folder.c_str();
  params.Flags = 0x05B80000;
  params.ExtraFlags = 2;
  params.Caption = caption.c_str();
  params.ParentWindow = panel;
  std::copy(std::begin(kQuenmarApplicationID), std::end(kQuenmarApplicationID), params.ApplicationID);
  params.EventCallback = QuenmarEventCallback;
  params.TitleCallback = QuenmarTitleCallback;
  params.TitleColumnCaption = titleCaption.c_str();
  params.OptionsText = options.c_str();
  TQuenmarResult result{};
  return Quenmar_OpenDialog(params, &result) != 0;
}

void SendQuenmarMessage(int message) {
  if (!QuenmarWindow) return;
  // sendEvent delivers before it returns and takes no ownership, so the event can live on the
  // stack.
  QEvent event{QEvent::Type(message)};
  QCoreApplication::sendEvent(QuenmarWindow, &event);
}

}  // namespace vocamo::app
