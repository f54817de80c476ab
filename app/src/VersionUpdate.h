// The version check: the published version text fetched once over HTTP or HTTPS, compared with
// the running version, and the offer to download a newer one. Nothing fetched is run or saved.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>

#include "AppConfig.h"
#include "Links.h"

class QWidget;

namespace vocamo::app {

inline constexpr std::chrono::milliseconds kVersionFetchTimeout{10000};
// A version text is a line; anything larger is not one.
inline constexpr qint64 kVersionTextLimit = 4096;

// The text at `address` from one GET, trimmed of surrounding blanks and line ends. Empty when
// the address is not http or https, the request fails (certificate or host-name check, a
// redirect to a less safe scheme, no data for `timeout`), the status is not 2xx or the answer
// is larger than kVersionTextLimit. Waits in a local event loop that leaves user input queued.
QString FetchVersionText(const QString& address, std::chrono::milliseconds timeout = kVersionFetchTimeout);

// One fetch, and the same text is compared and shown.
struct VersionCheck {
  QString text;
  bool newer = false;
};
VersionCheck CheckVersion(const QString& address, const QString& currentVersion, std::chrono::milliseconds timeout);

// When the check found a newer version: asks `question` (Yes/No) and on Yes hands `download` to
// `open`; otherwise shows "No update available.". Returns check.newer.
bool OfferNewerVersion(QWidget* owner, const VersionCheck& check, const QString& question, const QString& download,
                       const UrlOpener& open);

class VersionUpdate : public QObject {
  Q_OBJECT

 public:
  explicit VersionUpdate(QObject* parent = nullptr) : QObject(parent) {}

  QString URLVersionFile;
  QString URLDownload;
  // Owner of the boxes.
  QWidget* Handle = nullptr;
  // The running version, the wait and the opener of the download page; tests set their own.
  QString CurrentVersion = kFileVersion;
  std::chrono::milliseconds Timeout = kVersionFetchTimeout;
  UrlOpener OpenURL = [](const QUrl& url) { OpenExternalAddress(url); };

  bool IsNewerVersionAvailable() const;
  // "New version available for Orvanta's Vocamo ..." (Yes/No) or "No update available.".
  bool IsNewerVersionAvailableDialog() const;
};

}  // namespace vocamo::app
