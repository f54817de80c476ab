// The embedded file browser of the manager view: the record passed to libQuenmar.so, the two
// callbacks it reports through (events, and the texts of its "Title" column), the messages sent
// to its window, and the seed of its INI section.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "ProgramState.h"
#include "vocamo/QuenmarDefs.h"

namespace vocamo::app {

// The browser's top widget, from its event 2054; null until then.
inline QPointer<QWidget> QuenmarWindow;

inline constexpr uint8_t kQuenmarApplicationID[16] = {0x9C, 0x2A, 0xF5, 0x54, 0xED, 0xF2, 0xF7, 0x4B,
                                                      0xB9, 0x0E, 0x15, 0x97, 0x53, 0x32, 0x14, 0x58};
inline constexpr const char* kQuenmarSection = "{54F52A9C-F2ED-4BF7-B90E-159753321458}";
inline constexpr const char16_t* kQuenmarFilter = u"All supported audio files|*.wav;*.mp3;*.wma;*.aif;*.flac;*.opus";

// What the browser's events act on. Unset members make their events do nothing.
struct BrowserHost {
  std::function<bool(const std::string&)> openFile;         // true when the file was opened
  std::function<void(const std::string&)> showInformation;  // the properties panel
  std::function<bool()> busy;                               // a save or conversion runs
};
// The host the callbacks use (null: none); the caller keeps it alive while set.
void SetBrowserHost(const BrowserHost* host);

// The event table: 2050 opens each listed regular file in turn (refused while busy; the
// manager's file is set only when opening succeeded), 2056 shows a regular file's properties,
// 2052 hands the block back to the library, 2054 keeps the browser's widget. Always 1.
int32_t QuenmarEventCallback(intptr_t, int32_t event, void* data, intptr_t);
// The title of a regular file, cut to the buffer; false for anything else, buffer untouched.
QuenmarBool QuenmarTitleCallback(const char16_t* fileName, intptr_t, char16_t** title, intptr_t);

// The folder of the output name when it exists, else the recordings folder.
std::string InitialBrowserFolder(const std::string& editSaveFileName);
// "UIDPIScaling=" + the DPI.
std::u16string BrowserOptionsText(int dpi);
// Seeds "Folder" (the recordings folder) and "Detailed mode" (1) of the browser's section of
// Quenmar.ini in the settings folder, each only when absent.
void SetRegistryQMFolder();
// Embeds the browser in `panel`; false when the library is not bound or refused.
bool OpenQuenmarIntegrated(QWidget* panel, const std::string& editSaveFileName, int dpi);
// Sends 2055 or 2057 to the browser's widget, when it is known.
void SendQuenmarMessage(int message);

}  // namespace vocamo::app
