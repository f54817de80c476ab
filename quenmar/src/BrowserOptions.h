// What the browser keeps of the host's parameter record (the record's texts are valid during
// the call only), the result blocks it hands out, and the posting of its events.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "vocamo/QuenmarDefs.h"

namespace vocamo::quenmar {

struct BrowserOptions {
  QString filterName;
  QStringList patterns;  // empty: every file
  QString initialFolder;
  QString caption;
  QString titleCaption;
  QString applicationID;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  int dpi = 96;
  TQuenmarEventCallback eventCallback = nullptr;
  TQuenmarTitleCallback titleCallback = nullptr;

  static BrowserOptions FromParams(const TQuenmarParams& params);
  // The file holding the browser's settings; empty when there is no settings folder.
  static QString SettingsFile();
};

// The GUID in its in-memory layout as registry-style text.
QString GuidText(const uint8_t bytes[16]);

// A block for event 2050 holding `paths` in order; freed only through FreeOpenResult.
TQuenmarOpenResult* NewOpenResult(const QStringList& paths);
// False for a pointer that is not an outstanding block (never freed twice).
bool FreeOpenResult(void* block);

// Calls the host's event callback from the event loop, after whatever runs now.
void PostEvent(QObject* context, TQuenmarEventCallback callback, int32_t event, void* data);
// Reports chosen paths: event 2050 with a new block, then 2052 asking the host to free it.
void PostOpenedFiles(QObject* context, TQuenmarEventCallback callback, const QStringList& paths);

}  // namespace vocamo::quenmar
