#include "ui/main/tabs/AppDelegate.h"

#include <QUrl>

#include "platform/foundation/AnalyticsLog.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/IndexedCollation.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util_native.h"
#include "platform/ui/CloudAuthWaiting.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/NavigationController.h"
#include "services/book/service/QXBookService.h"
#include "services/store/QXContactManager.h"
#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CloudStorageHelper.h"
#include "transfer/cloud/CloudTokenStore.h"
#include "ui/main/base/QXSaveSettings.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/tabs/QXMainVC.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeHelper.h"

std::string QXDropboxAuthResult::text() const {
    switch (kind) {
        case Kind::Success:
            return "success";
        case Kind::Cancel:
            return "cancel";
        case Kind::Error:
            break;
    }
    return "error";
}

std::string AppDelegate::dropboxAppKeySetting() {
    return CloudServiceSettings::settingKey(kCloudTypeDropbox, "client_id");
}

AppDelegate::Hooks AppDelegate::defaultHooks() {
    Hooks hooks;
    hooks.unlinkCloud = [](CloudType cloudType) {
        auto client = CloudStorageHelper::getCloudStorageHelper(cloudType, nullptr);
        if (!client) return;
        // The keyring is written on a worker, not while the window comes up.
        client->signOut([cloudType](int32_t result) {
            if (result != 0)
                util_log_native("AppDelegate: " + CloudTokenStore::unremovedError(cloudType)->localizedDescription());
        });
    };
    hooks.setupDropbox = [](const std::string& appKey) {
        // The Dropbox client reads the key from the settings at each sign-in.
        if (appKey.empty())
            util_log_native("Dropbox: no app key is set (user default " + dropboxAppKeySetting() +
                            "); signing in to Dropbox is unavailable");
    };
    return hooks;
}

AppDelegate::AppDelegate(Hooks hooks) : hooks_(std::move(hooks)) {}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::didFinishLaunching() {
    // 1. Theme colours.
    QXGlobal::shared().reloadColor();

    // 2. The local store, opened on the background queue while the window
    // is made: every store operation (the first list's read among them, and
    // work a screen of an earlier window left running) waits for the open.
    // A failure does not stop the launch.
    QXBookService::shared().openStoreInBackground([](const QXBookError& refused) {
        util_log_native("AppDelegate: the local store did not open (" + std::to_string(refused.code) +
                        "): " + refused.message);
    });
    // The collator the lists sort their names with is made there too (ICU
    // reads its rules then), not on the main thread when the first list's
    // books arrive.
    GlobalQueue::shared().dispatchAsync([] { (void)IndexedCollation::current(); });

    // 3. The window with the tab bar, at the size and place it last had; the
    // tab bar's screens are made as it loads.
    window_ = std::make_unique<AppWindow>();
    window_->setWindowTitle("Tabulon");
    window_->setBackgroundColor(Qt::white);
    window_->rememberGeometry(kWindowGeometryKey);
    // The screens are made and loaded first: none measures a text before it
    // is shown.
    auto* root = new QXMainVC(window_.get());
    root->setGeometry(window_->rect());
    root->loadViewIfNeeded();
    if (hooks_.beforeFirstText) hooks_.beforeFirstText();
    window_->setRootViewController(root);
    window_->makeKeyAndVisible();

    // The contacts access is asked of the person whoever requests it first,
    // the old version's engine included (never granted silently).
    ContactsAccess::installPrompt();
    // Its answers are kept by the book service, off the main thread.
    QXInstallContactsAccessKeeper();

    // 4. No screen waits for a cloud sign-in yet. A Dropbox sign-in that
    // returns to the cloud clients' own listener reaches the waiting screen
    // as one handed over to openURL() does.
    gCloudAuthViewController = nullptr;
    cloudSignIns_ = NotificationCenter::defaultCenter().observe(
        kQXDropboxAuthResultNotification, nullptr,
        [this](const Notification& notification) { cloudSignInAnnounced(notification); });

    // 5. The Dropbox client, with the key the settings hold.
    UserDefaults& defaults = UserDefaults::standard();
    if (hooks_.setupDropbox) hooks_.setupDropbox(defaults.stringForKey(dropboxAppKeySetting()));

    // 6. Analytics, collection on.
    AnalyticsLog::shared().setCollectionEnabled(true);

    // 7. First run: no sign-in is carried over from an earlier installation.
    if (!defaults.hasKey(kHasRunKey)) {
        if (hooks_.unlinkCloud) {
            hooks_.unlinkCloud(kCloudTypeDropbox);
            hooks_.unlinkCloud(kCloudTypeGoogleDrive);
        }
        // The defaults write their file: on the book service's worker.
        QXBookService& service = QXBookService::shared();
        service.run(service.setSetting(kHasRunKey, true), nullptr);
    }
    return true;
}

void AppDelegate::applicationDidBecomeActive() {
    // The desktop has no application badge to clear.
    QXThemeHelper& theme = QXThemeHelper::shared();
    if (!theme.isFollowSysTheme()) return;
    const std::string system = theme.getSysTheme();
    if (system == theme.getCurrentTheme()) return;
    theme.changeTheme(system);
    QXGlobal::shared().reloadColor();
    NotificationCenter::defaultCenter().post(kQXThemeChangedNotification);
}

bool AppDelegate::openURL(const std::string& url) {
    if (url.empty()) {
        util_log_native("AppDelegate: an empty URL was declined");
        return false;
    }
    if (hooks_.handleDropboxRedirect &&
        hooks_.handleDropboxRedirect(url, [this, url](const std::optional<QXDropboxAuthResult>& result) {
            dropboxRedirectCompleted(url, result);
        })) {
        return true;
    }
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.isLocalFile()) return false;
    const std::string path = parsed.toLocalFile().toStdString();
    if (path.empty()) return false;
    // A file that is missing or cannot be read goes the same way: the import
    // screen that receives it says that it cannot be accessed.

    QXGlobal& global = QXGlobal::shared();
    const void* sender = this;
    if (global.isInOldVersion()) {
        if (TabBarController* tabs = global.oldVersionTabBarController()) {
            if (tabs->selectedIndex() != 1) tabs->setSelectedIndex(1);
        }
        MainQueue::main().postAfterSeconds(kOldVersionHandOverDelaySeconds, [sender, path] {
            NotificationCenter::defaultCenter().post(kImportFileFromOtherAppNotification, sender,
                                                     {{kNotificationKeyFilePath, path}});
        });
    } else if (global.isInImportMainVC()) {
        NotificationCenter::defaultCenter().post(kQXImportFileFromOtherAppNotification, sender,
                                                 {{kNotificationKeyFilePath, path}});
    } else {
        Screen* root = window_ ? window_->rootViewController() : nullptr;
        Screen* screen = hooks_.makeImportOtherFileScreen ? hooks_.makeImportOtherFileScreen(path) : nullptr;
        if (root == nullptr || screen == nullptr) {
            delete screen;
            util_log_native("AppDelegate: no screen can take the file " + path);
            return false;
        }
        auto* nav = new NavigationController(screen);
        nav->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
        root->presentViewController(nav, true);
    }
    return true;
}

void AppDelegate::cloudSignInAnnounced(const Notification& notification) {
    // This delegate's own announcement follows a redirect it handled itself.
    if (notification.sender == this) return;
    if (notification.stringValue(kNotificationKeyAuthResult) != "success") return;
    if (gCloudAuthViewController && hooks_.deliverCloudUrl)
        hooks_.deliverCloudUrl(gCloudAuthViewController.data(), std::string(), kCloudTypeDropbox);
}

void AppDelegate::dropboxRedirectCompleted(const std::string& url,
                                           const std::optional<QXDropboxAuthResult>& result) {
    if (!result) return;
    NotificationCenter::defaultCenter().post(kQXDropboxAuthResultNotification, this,
                                             {{kNotificationKeyAuthResult, result->text()}});
    switch (result->kind) {
        case QXDropboxAuthResult::Kind::Success:
            util_log_native("Success! User is logged into Dropbox.");
            if (gCloudAuthViewController && hooks_.deliverCloudUrl)
                hooks_.deliverCloudUrl(gCloudAuthViewController.data(), url, kCloudTypeDropbox);
            break;
        case QXDropboxAuthResult::Kind::Cancel:
            util_log_native("Authorization flow was manually canceled by user!");
            break;
        case QXDropboxAuthResult::Kind::Error:
            util_log_native("Error: " + result->errorDescription);
            break;
    }
}
