// Addresses handed to the desktop's handler: web pages and e-mail, never a file or a program.
#pragma once

#include <QUrl>
#include <functional>

namespace vocamo::app {

// Opens an address; the windows take one so that tests can see what would be opened.
using UrlOpener = std::function<void(const QUrl&)>;

// Opens an http, https or mailto address with the desktop's handler; false, opening nothing,
// for any other address.
bool OpenExternalAddress(const QUrl& url);

}  // namespace vocamo::app
