// Opens an address in the desktop's own application: a web address in the
// browser, a mailto: address in the mail client, a tel: address in whatever
// the desktop dials with. Used for the settings screen's web pages, the
// review page and the contact card's actions.
//
// Only the schemes http, https, mailto and tel are handed over. The
// addresses come from contact fields and settings, so any other scheme
// (file:, a desktop file, javascript:, an application's own) is refused:
// outside text must never make the desktop open or run a local file.
//
// Tests install a handler in place of the desktop (setHandlerForTesting), so
// that no test starts a browser. Main thread only.
#pragma once

#include <QUrl>
#include <functional>
#include <string>

class UrlOpener {
  public:
    using Handler = std::function<bool(const QUrl& url)>;

    // True when the desktop took the address; false for a refused scheme, an
    // address that does not parse, or a desktop that could not open it.
    static bool openUrl(const QUrl& url);
    static bool openUrl(const std::string& address);
    // Whether openUrl() would hand the address over at all.
    static bool isAllowed(const QUrl& url);

    // Replaces the desktop by `handler` (empty: the desktop again).
    static void setHandlerForTesting(Handler handler);
};
