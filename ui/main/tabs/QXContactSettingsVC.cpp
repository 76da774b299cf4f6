/*
 * Builds the settings list and carries out what its rows stand for. loadData fills sections_ and
 * items_, titledSections turns the item numbers into rows with rowTexts, and a picked row comes
 * back to openItem with the same number. Actions end in refreshRows where a detail may have
 * changed, and in loadData as well where the set of rows may have changed. Alert, sheet and
 * sign-out callbacks can run after the screen has gone, so they capture a MainQueueContext and
 * test alive() before they touch a member.
 */
#include "ui/main/tabs/QXContactSettingsVC.h"

#include <QDialog>
#include <QPointer>

#include "platform/contacts/DevContactTypes.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/MailMessage.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/UrlOpener.h"
#include "services/book/service/QXBookService.h"
#include "services/device/QXPrefs.h"
#include "transfer/cloud/CloudStorageHelper.h"
#include "transfer/cloud/CloudStorageHelperDelegate.h"
#include "transfer/cloud/CloudTokenStore.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/base/QXSaveSettings.h"
#include "ui/main/tabs/QXOldVersionScreens.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXThemeHelper.h"

namespace {

// An empty value counts as unset, so a setting stored as empty text gives the fallback and not an
// empty address.
std::string settingOr(const char* key, const char* fallback) {
    std::string value = UserDefaults::standard().stringForKey(key);
    return value.empty() ? std::string(fallback) : value;
}

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Forwards the cloud client's messages to the screen while it exists (the
// client holds its delegate weakly, through a shared_ptr).
class QXContactSettingsVC::CloudDelegate : public CloudStorageHelperDelegate {
  public:
    explicit CloudDelegate(QXContactSettingsVC* screen) : screen_(screen) {}
    void cloudStorageHelperAuthFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) override {
        if (screen_.isNull()) return;
        screen_->stopIndicator();
        // A sign-in the person closed comes without an error and says nothing.
        if (error)
            screen_->showAlertWithMessage(fromStd(QXCloudFailure(error).message), QString(), QXLocalizedString("OK"),
                                          {});
    }
    void cloudStorageHelperWithAuthSuccess(CloudStorageHelper&) override {
        if (!screen_.isNull()) screen_->stopIndicator();
    }
    void cloudStorageHelperFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) override {
        if (screen_.isNull()) return;
        screen_->stopIndicator();
        screen_->showAlertWithMessage(fromStd(QXCloudFailure(error).message));
    }

  private:
    // QPointer turns null when the screen is destroyed, so a message that comes later finds no
    // screen and does nothing.
    QPointer<QXContactSettingsVC> screen_;
};

// The delegate is kept in a member because the client's weak reference alone would let it expire
// at once.
QXContactSettingsVC::QXContactSettingsVC(QWidget* parent)
    : QXTitledRowsViewController(parent), cloudDelegate_(std::make_shared<CloudDelegate>(this)) {}

QXContactSettingsVC::~QXContactSettingsVC() = default;

std::string QXContactSettingsVC::privacyPageUrl() { return settingOr(kPrivacyPageUrlKey, kDefaultPrivacyPageUrl); }
std::string QXContactSettingsVC::termsPageUrl() { return settingOr(kTermsPageUrlKey, kDefaultTermsPageUrl); }
std::string QXContactSettingsVC::supportEmail() { return settingOr(kSupportEmailKey, kDefaultSupportEmail); }
// The stored id is joined to the "id" of the path: an id of 123 gives a path that ends in "id123",
// followed by the query that asks for the review form.
std::string QXContactSettingsVC::reviewPageUrl() {
    // The store's own scheme is not handed to this desktop: its web page instead.
    return "https://apps.apple.com/app/id" + settingOr(kStoreIdKey, kDefaultStoreId) + "?action=write-review";
}

void QXContactSettingsVC::viewDidLoad() {
    // The bar first: the list takes the title as its accessible name.
    initNav();
    QXTitledRowsViewController::viewDidLoad();
}

void QXContactSettingsVC::initNav() { setTitle(QXLocalizedString("Setting")); }

void QXContactSettingsVC::viewWillAppear(bool animated) {
    QXTitledRowsViewController::viewWillAppear(animated);
    if (TabBarController* tabs = tabBarController()) tabs->tabBar()->setHidden(false);
    // Runs at each appearance, since drives and theme may have changed while another screen was
    // shown, and before refreshRows, which draws from the lists filled here.
    loadData();
    refreshRows();
    // AppDelegate::openURL goes by this flag: left on, a file opened from the desktop would be
    // sent to the old version's Import tab.
    QXGlobal::shared().setIsInOldVersion(false);
}

void QXContactSettingsVC::loadData() {
    // The position links the lists: 0, 1 and 2 mean the same option in themes_, localizedThemes_
    // and selectedThemeIndex_. The entries of themes_ are compared and passed on by changeTheme,
    // so they stay untranslated.
    themes_ = {"follow_sys", "light", "night"};
    localizedThemes_ = {QXLocalizedString("Default"), QXLocalizedString("Light"), QXLocalizedString("Dark")};
    // chooseShowHidePCC acts on these positions, so their order must not change alone. The row's
    // detail uses just 0 and 2, because "Show & Sync" is an action and not a stored state.
    localizedShowHidePCC_ = {QXLocalizedString("Show"), QXLocalizedString("Show & Sync"), QXLocalizedString("Hide")};
    QXThemeHelper& theme = QXThemeHelper::shared();
    // Following the system comes first: with it on, the index is 0 even while the night theme is
    // showing. With it off, a theme other than kThemeNight counts as light and gives 1.
    if (theme.isFollowSysTheme())
        selectedThemeIndex_ = 0;
    else
        selectedThemeIndex_ = theme.getCurrentTheme() == QXThemeHelper::kThemeNight ? 2 : 1;

    // loadData runs many times in the life of the screen, so without clearing the sections would
    // pile up. Both lists must grow together, as items_[i] holds the rows of sections_[i].
    sections_.clear();
    items_.clear();
    sections_ << QXLocalizedString("General");
    items_.push_back({kItemOldVersion, kItemTheme, kItemPhoneCopy, kItemContactsAccess});
    std::vector<int> drives = getDisconnectCloudDrives();
    // Without a connected drive the section is left out, heading included: the list then has two
    // sections, and with Dropbox alone three, the middle one holding a single row.
    if (!drives.empty()) {
        sections_ << QXLocalizedString("Cloud Drive");
        items_.push_back(drives);
    }
    sections_ << QXLocalizedString("About");
    items_.push_back({kItemVersion, kItemReview, kItemFeedback, kItemPrivacy, kItemTerms});
}

// The order of the checks is the order of the rows. The stored preferences decide; no cloud client
// is asked.
std::vector<int> QXContactSettingsVC::getDisconnectCloudDrives() const {
    std::vector<int> drives;
    if (QXPrefs::getDropboxConnected()) drives.push_back(kItemDropbox);
    if (QXPrefs::getBoxConnected()) drives.push_back(kItemBox);
    if (QXPrefs::getGoogleDriveConnected()) drives.push_back(kItemGoogleDrive);
    return drives;
}

// Table -------------------------------------------------------------------

void QXContactSettingsVC::rowTexts(int item, QString& title, QString& detail) const {
    // Cleared up front, so an item that sets just a title shows no detail even when the caller
    // passes in used strings.
    detail.clear();
    switch (item) {
        case kItemTheme:
            title = QXLocalizedString("Theme mode");
            // value() returns an empty text for an index outside the list, where operator[]
            // requires a valid one.
            detail = localizedThemes_.value(selectedThemeIndex_);
            break;
        case kItemOldVersion: title = QXLocalizedString("Old version"); break;
        case kItemPhoneCopy:
            title = QXLocalizedString("Phone Contacts Copy");
            detail = localizedShowHidePCC_.value(QXPrefs::getHidePhoneContactsCopy() ? 2 : 0);
            break;
        case kItemVersion:
            title = QXLocalizedString("Version");
            detail = fromStd(QXGlobal::appVersion());
            break;
        case kItemContactsAccess: {
            title = QXLocalizedString(ContactsAccess::kSettingsTitle);
            const DevAuthorizationStatus status = ContactsAccess::status();
            // An undecided access leaves the detail empty, since nobody has answered yet; any
            // status besides that and Authorized reads as not allowed.
            if (status == DevAuthorizationStatus::Authorized)
                detail = QXLocalizedString("Allowed");
            else if (status != DevAuthorizationStatus::NotDetermined)
                detail = QXLocalizedString("Not allowed");
            break;
        }
        case kItemReview: title = QXLocalizedString("Write a reivew"); break;
        case kItemFeedback: title = QXLocalizedString("Feedback"); break;
        case kItemPrivacy: title = QXLocalizedString("Privacy Policy"); break;
        case kItemTerms: title = QXLocalizedString("Terms of Use"); break;
        case kItemDropbox:
            title = QXLocalizedString("Dropbox");
            detail = QXLocalizedString("Disconnect");
            break;
        case kItemBox:
            title = QXLocalizedString("Box");
            detail = QXLocalizedString("Disconnect");
            break;
        case kItemGoogleDrive:
            title = QXLocalizedString("Google Drive");
            detail = QXLocalizedString("Disconnect");
            break;
        default: title.clear(); break;
    }
}

std::vector<QXTitledSection> QXContactSettingsVC::titledSections() {
    // The texts are worked out anew on each call, so a changed preference shows at the next
    // refresh without loadData.
    return itemSections(std::vector<QString>(sections_.begin(), sections_.end()), items_, [this](int item) {
        QXTitledRow row;
        rowTexts(item, row.title, row.detail);
        // The version row has no indicator because openItem has no case for it, and picking it
        // does nothing.
        row.indicator = item != kItemVersion;
        row.action = [this, item] { openItem(item); };
        return row;
    });
}

void QXContactSettingsVC::openItem(int item) {
    switch (item) {
        case kItemTheme: chooseTheme(); break;
        case kItemOldVersion: onClickOldVersion(); break;
        case kItemPhoneCopy: chooseShowHidePCC(); break;
        case kItemContactsAccess: {
            // The row shows the decision made on the page once it closes.
            QDialog* page = ContactsAccess::showSettings(this);
            const MainQueueContext main(this);
            // finished is emitted for an accepted and a rejected dialog alike, so the row is
            // brought up to date either way.
            QObject::connect(page, &QDialog::finished, this, [this, main] {
                if (main.alive()) refreshRows();
            });
            break;
        }
        case kItemReview: writeReview(); break;
        case kItemFeedback: sendFeedback(); break;
        case kItemPrivacy: UrlOpener::openUrl(privacyPageUrl()); break;
        case kItemTerms: UrlOpener::openUrl(termsPageUrl()); break;
        case kItemDropbox: disConnectCloudDrive(kCloudTypeDropbox); break;
        case kItemBox: disConnectCloudDrive(kCloudTypeBox); break;
        case kItemGoogleDrive: disConnectCloudDrive(kCloudTypeGoogleDrive); break;
        default: break;
    }
}

// Theme -------------------------------------------------------------------

void QXContactSettingsVC::showChoiceSheet(const QStringList& options, int marked, std::function<void(int)> onChoice) {
    auto* sheet = new AlertController(QString(), QString(), AlertControllerStyle::ActionSheet);
    // The Destructive style just sets the current option apart; picking it calls onChoice like the
    // others.
    for (int i = 0; i < options.size(); ++i)
        sheet->addAction(options[i], i == marked ? AlertActionStyle::Destructive : AlertActionStyle::Default,
                         [onChoice, i] { onChoice(i); });
    // Added last so that the options keep the positions 0 to n-1: with three themes Cancel is 3,
    // and the marked index below still points at its own option. Cancel has no handler, so
    // onChoice does not run.
    sheet->addAction(QXLocalizedString("Cancel"), AlertActionStyle::Cancel);
    // The keys start on the current option.
    sheet->setPreferredAction(marked);
    sheet->show(this);
}

void QXContactSettingsVC::chooseTheme() {
    const MainQueueContext main(this);
    showChoiceSheet(localizedThemes_, selectedThemeIndex_, [this, main](int index) {
        if (!main.alive()) return;
        // Comes before refreshRows, as the theme row takes its detail from the selectedThemeIndex_
        // set in here.
        changeTheme(index);
        refreshRows();
    });
}

void QXContactSettingsVC::changeTheme(int index) {
    // themes_ is empty until loadData has run, so before that every index is refused.
    if (index < 0 || index >= themes_.size()) return;
    selectedThemeIndex_ = index;
    const QString option = themes_[index];
    QXThemeHelper& helper = QXThemeHelper::shared();
    std::string theme;
    // "follow_sys" is not a theme itself and is resolved to the system's current one. A fixed
    // choice has to switch following off, or AppDelegate::applicationDidBecomeActive would put the
    // desktop's theme back.
    if (option == "follow_sys") {
        helper.setIsFollowSysTheme(true);
        theme = helper.getSysTheme();
    } else {
        helper.setIsFollowSysTheme(false);
        theme = option.toStdString();
    }
    // The order matters: the theme changes, the colour cache is refilled from it, and the
    // notification goes out last, so a listener that redraws at once finds the new colours.
    helper.changeTheme(theme);
    QXGlobal::shared().reloadColor();
    NotificationCenter::defaultCenter().post(kQXThemeChangedNotification);
}

// Phone contacts copy -----------------------------------------------------

void QXContactSettingsVC::chooseShowHidePCC() {
    const MainQueueContext main(this);
    const bool hidden = QXPrefs::getHidePhoneContactsCopy();
    showChoiceSheet(localizedShowHidePCC_, hidden ? 2 : 0, [this, main](int index) {
        if (!main.alive()) return;
        // Read again at the moment of the choice, because the setting may have changed while the
        // sheet was open.
        const bool isHidden = QXPrefs::getHidePhoneContactsCopy();
        // Choosing the state already in force does nothing: Show writes only when the copy is
        // hidden, and Hide asks only when it is shown. Show & Sync runs in both states, as it
        // rebuilds the copy.
        if (index == 0) {
            if (isHidden)
                runBookWrite(this, QXBookService::shared().setSettings({{QXPrefs::kHidePhoneContactsCopyKey, false}}),
                             [this] { refreshRows(); });
        } else if (index == 1) {
            doShowAndSyncPhoneContactsCopy();
        } else if (index == 2 && !isHidden) {
            doHidePhoneContactsCopy();
        }
    });
}

void QXContactSettingsVC::doShowAndSyncPhoneContactsCopy() {
    // Rebuilding deletes the copy first: without access to the phone's
    // contacts it could not be built again, so nothing runs then.
    const MainQueueContext main(this);
    // Serves both an access refused earlier and one refused just now. The request's callback takes
    // a copy, since it may run after this method has returned.
    auto denied = [this, main] {
        if (!main.alive()) return;
        showAlertWithMessage(
            QXLocalizedString("The permission to access contacts is disabled, the app can not access your phone's "
                              "contacts."),
            QString(), QXLocalizedString("OK"), QXLocalizedString("Set permission"),
            [this, main] {
                if (main.alive()) ContactsAccess::showSettings(this);
            },
            {});
    };
    const DevAuthorizationStatus status = ContactsAccess::status();
    if (status == DevAuthorizationStatus::Authorized) {
        runPhoneCopyWork(true);
    } else if (status == DevAuthorizationStatus::NotDetermined) {
        // A granted answer goes straight on to the rebuild, so the person need not choose the
        // option again.
        ContactsAccess::requestAccess(this, [this, main, denied](bool granted) {
            if (!main.alive()) return;
            if (granted)
                runPhoneCopyWork(true);
            else
                denied();
        });
    } else {
        // With the decision already made, the system is not asked again; the alert offers the
        // settings page instead.
        denied();
    }
}

void QXContactSettingsVC::doHidePhoneContactsCopy() {
    // Nothing is changed until Yes is chosen; No has no handler and leaves the copy as it is.
    const MainQueueContext main(this);
    showAlertWithMessage(QXLocalizedString("Do you want to hide the phone contact copy?"), QString(),
                         QXLocalizedString("Yes"), QXLocalizedString("No"), [this, main] {
                             if (main.alive()) runPhoneCopyWork(false);
                         });
}

void QXContactSettingsVC::runPhoneCopyWork(bool rebuild) {
    auto& service = QXBookService::shared();
    // A failure shows its sentence; the rows show the setting either way.
    // A rebuild's overlay counts the cards read and the contacts copied.
    runBookWriteWithProgress(
        this,
        [&service, rebuild](QXBookService::OnProgress progress) {
            // service refers to the shared instance and not to a local object, so the captured
            // reference outlasts this method. Only the rebuild receives progress; hiding reports
            // no counts.
            return rebuild ? service.rebuildPhoneCopy(std::move(progress)) : service.hidePhoneCopy();
        },
        [this] { refreshRows(); }, [this] { refreshRows(); });
}

// Old version -------------------------------------------------------------

void QXContactSettingsVC::onClickOldVersion() { QXPresentOldVersion(this, 0); }

// About -------------------------------------------------------------------

void QXContactSettingsVC::writeReview() { UrlOpener::openUrl(reviewPageUrl()); }

// The six line breaks leave room for the person's text above the version and system lines. Both
// values go into a single arg() call, which fills %1 and %2 in one pass, so a percent sign in the
// first value is not taken for a placeholder.
void QXContactSettingsVC::sendFeedback() {
    // The product and the system it runs on, as the desktop names them.
    const QString body = QString("\n\n\n\n\n\nTabulon V %1\n%2")
                             .arg(fromStd(QXGlobal::appVersion()), QSysInfo::prettyProductName());
    sendEmailWithSubject(QXLocalizedString("Tabulon Support"), body, fromStd(supportEmail()), QString());
}

void QXContactSettingsVC::sendEmailWithSubject(const QString& subject, const QString& body, const QString& to,
                                               const QString& cc) {
    (void)cc;  // the copy recipient is not used
    // The "%@" is replaced after the lookup, because the string table knows the text with the
    // placeholder in it; a text with the device name already filled in would miss its entry.
    if (!MailComposer::canSendMail()) {
        showAlertWithMessage(
            QXLocalizedString("Your %@ is not configured to send emails.")
                .replace("%@", fromStd(QXGlobal::deviceName())),
            QString());
        return;
    }
    presentViewController(MailComposer::forMessage(to.toStdString(), subject.toStdString(), body.toStdString(), this),
                          true);
}

void QXContactSettingsVC::mailComposerDidFinish(MailComposer&, MailComposeResult result, const std::string&,
                                                const std::string&) {
    QString message;
    // Cancelled and Saved leave the message empty, which means no alert below. A result that is
    // none of the three named ones is reported as not sent.
    switch (result) {
        case MailComposeResult::Cancelled:
        case MailComposeResult::Saved: break;
        case MailComposeResult::Sent: message = QXLocalizedString("Your email has been sent."); break;
        default: message = QXLocalizedString("Your email could not be sent."); break;
    }
    const MainQueueContext main(this);
    // The alert waits for the dismissal to complete, so it does not come up while the composer is
    // still presented over this screen.
    dismissViewController(true, [this, main, message] {
        if (main.alive() && !message.isEmpty()) showAlertWithMessage(message);
    });
}

// Cloud drives ------------------------------------------------------------

void QXContactSettingsVC::disConnectCloudDrive(CloudType cloudType) {
    // One flag covers all drives, so only one sign-out runs at a time. It is tested again after
    // the confirmation, as another sign-out may have begun while the question was open.
    if (signingOut_) return;
    std::shared_ptr<CloudStorageHelper> helper = CloudStorageHelper::getCloudStorageHelper(cloudType, this);
    if (!helper) return;
    const MainQueueContext main(this);
    showAlertWithMessage(
        QXLocalizedString("Do you want to disconnect your %@ with the app?").replace("%@", fromStd(helper->cloudName())),
        QString(), QXLocalizedString("Disconnect"), QXLocalizedString("Cancel"), [this, main, helper, cloudType] {
            if (!main.alive() || signingOut_) return;
            // The member keeps the client alive while the sign-out runs, when this callback and
            // its captured copy may already be gone.
            cloudHelper_ = helper;
            // Set before initSession so that a failure reported from there on reaches the screen.
            helper->setDelegate(cloudDelegate_);
            helper->initSession();
            // The keyring lets go of the sign-in on a worker, under the spinner.
            signingOut_ = true;
            startIndicatorWithMessage(QString(), false, nullptr);
            helper->signOut([this, main, cloudType](int32_t result) {
                if (!main.alive()) return;
                // Flag and spinner are reset before the result is judged, so after a failed
                // sign-out the person can try again.
                signingOut_ = false;
                stopIndicator();
                // A sign-in the keyring would not let go keeps the drive connected.
                if (result != 0) {
                    showFailure(this, QXCloudFailure(CloudTokenStore::unremovedError(cloudType)));
                    return;
                }
                // Reached only when the sign-out succeeded. loadData has to follow because the
                // rows themselves may change, down to the whole section when the last drive goes;
                // refreshRows alone would draw the old items_.
                QXSaveCloudConnected(this, cloudType, false);
                loadData();
                refreshRows();
            });
        });
}
