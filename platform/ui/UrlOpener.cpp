/*
 * Each address passes isAllowed() before it reaches the installed handler or QDesktopServices, so
 * a test handler sees only what the desktop would be given.
 */
#include "platform/ui/UrlOpener.h"

#include <QDesktopServices>

namespace {

UrlOpener::Handler& handler() {
    static UrlOpener::Handler h;
    return h;
}

}  // namespace

bool UrlOpener::isAllowed(const QUrl& url) {
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https") return !url.host().isEmpty();
    if (scheme == "mailto" || scheme == "tel") return !url.path().isEmpty();
    return false;
}

bool UrlOpener::openUrl(const QUrl& url) {
    if (!isAllowed(url)) return false;
    if (handler()) return handler()(url);
    return QDesktopServices::openUrl(url);
}

bool UrlOpener::openUrl(const std::string& address) {
    // Strict parsing leaves a malformed address invalid instead of repairing it, so isAllowed()
    // refuses it.
    return openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

void UrlOpener::setHandlerForTesting(Handler h) { handler() = std::move(h); }
