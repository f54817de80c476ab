/*
 * Passes a URL to the desktop only after its lower-cased scheme matches a short list.
 */
#include "Links.h"

#include <QDesktopServices>

namespace vocamo::app {

bool OpenExternalAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto")) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace vocamo::app
