// The application delegate: runs the launch sequence, follows the desktop's
// appearance when the application becomes active, and routes every URL the
// desktop hands over (a file given on the command line or opened while the
// application runs, a Dropbox sign-in redirect).
//
// Launch, in this order: the colour cache is filled; the local store is
// opened (a failure is logged, the screens meet it later); the window is made
// with a QXMainVC as root and shown at its remembered size and place; the
// waiting cloud screen is cleared;
// the Dropbox client gets the app key (a setting); analytics collection is
// switched on; on the first run (no "HAS_RUN_KEY_2016" in the user defaults,
// whatever its value) the Dropbox and Google Drive sign-ins are removed and
// the key is stored.
//
// File URLs go, by the QXGlobal flags at the moment they arrive, to the old
// version's Import tab (its tab bar switches to tab 1 and, 0.5 s later on the
// main queue's clock, kImportFileFromOtherAppNotification carries the path),
// to the visible import screen (kQXImportFileFromOtherAppNotification at
// once), or to a new other-application import screen presented full screen
// in a navigation bar over the root; there a file that is missing or cannot
// be read says so. Other URLs and empty ones are declined.
//
// A Dropbox sign-in that comes back to the loopback listener of the cloud
// clients (the desktop's usual road) is handed to the waiting screen as a
// redirect handed over to openURL() is: its success, announced by the cloud
// clients, goes to Hooks::deliverCloudUrl with the waiting screen (and an
// empty address), once.
//
// The services that are not part of the interface (cloud clients, the
// Dropbox redirect, the old version's screens) come in through Hooks, which
// the executable fills and tests replace.
// Main thread only. The delegate owns its window.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/Screen.h"
#include "transfer/cloud/CloudType.h"

// The outcome of a Dropbox sign-in, as the notification's "authResult" text
// says it: "success", "cancel" or "error".
struct QXDropboxAuthResult {
    enum class Kind { Success, Cancel, Error };
    Kind kind = Kind::Error;
    std::string errorDescription;
    std::string text() const;
};

class AppDelegate {
  public:
    static constexpr const char* kHasRunKey = "HAS_RUN_KEY_2016";
    // The window's last size and place ("x,y,width,height").
    static constexpr const char* kWindowGeometryKey = "TabulonWindowGeometry";
    static constexpr double kOldVersionHandOverDelaySeconds = 0.5;
    // The user default holding the Dropbox registration's app key (the cloud
    // clients' "client_id" setting of Dropbox); empty until one is set.
    static std::string dropboxAppKeySetting();

    struct Hooks {
        // Signs out the cloud drive of the type (0 Dropbox, 1 Google Drive).
        std::function<void(CloudType cloudType)> unlinkCloud;
        // Sets the Dropbox client up with the application's key.
        std::function<void(const std::string& appKey)> setupDropbox;
        // Offers a URL to the Dropbox client: true when it is its sign-in
        // redirect; the completion then runs later with the result (or none).
        std::function<bool(const std::string& url,
                           std::function<void(const std::optional<QXDropboxAuthResult>&)> completion)>
            handleDropboxRedirect;
        // Hands a successful sign-in's redirect URL to the screen that waits for it.
        std::function<void(Screen* waiting, const std::string& url, CloudType cloudType)> deliverCloudUrl;
        // Makes the screen that imports a file opened from another application
        // (the application installs it with the transfer screens; without it
        // such a file is declined).
        std::function<Screen*(const std::string& filePath)> makeImportOtherFileScreen;
        // Runs once the window's screens are made and before their first text
        // is measured: the executable waits there for the font configuration
        // it loads on a thread meanwhile. None: nothing to wait for.
        std::function<void()> beforeFirstText;
    };
    // The hooks of the application: the cloud clients of the factory; no
    // redirect handling (the desktop's sign-ins come back through a loopback
    // listener of the cloud clients) and no import screen (the transfer
    // screens add it).
    static Hooks defaultHooks();

    explicit AppDelegate(Hooks hooks = defaultHooks());
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence above; always true.
    bool didFinishLaunching();
    // With following the system on and the desktop's theme differing from the
    // current one: switch the theme, reload the colours, post the notification.
    void applicationDidBecomeActive();
    // True when the URL was a Dropbox redirect or a file URL that was routed.
    bool openURL(const std::string& url);

    AppWindow* window() const { return window_.get(); }

  private:
    void dropboxRedirectCompleted(const std::string& url,
                                  const std::optional<QXDropboxAuthResult>& result);

    // A Dropbox sign-in's outcome announced by the cloud clients (not by this delegate).
    void cloudSignInAnnounced(const Notification& notification);

    Hooks hooks_;
    std::unique_ptr<AppWindow> window_;
    NotificationCenter::Registration cloudSignIns_;
};
