/*
 * Builds the settings page and ties its rows to stored parameters, child screens and cloud
 * accounts. kRowSettings leads from a row to its key, for showing values and for storing switches.
 * Value rows are edited through aField_, whose fieldNo names the slot that viewWillAppear writes
 * back on return. Cloud work shares cloudHelper_ and the flag cloudProcessing_: while the flag is
 * set new requests are refused, so each path that ends a request must clear it. The client's
 * messages come back through CloudDelegate, which drops them once the screen is gone.
 */
#include "oldversion/ui/settings/SettingViewController.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/DeleteSharingFileViewController.h"
#include "oldversion/ui/EditAFieldViewController.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/settings/AboutViewController.h"
#include "oldversion/ui/settings/ColumnHeadersHelpViewController.h"
#include "oldversion/ui/settings/FeaturesViewController.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/native/util_native.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/CloudAuthWaiting.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UrlOpener.h"
#include "transfer/cloud/CloudTokenStore.h"
#include "transfer/cloud/CloudType.h"
#include "ui/main/tabs/QXContactSettingsVC.h"

namespace {

SettingViewController::CloudFactory& cloudFactory() {
    // A static inside the function is built at first use, so it does not depend on the order in
    // which globals are initialised.
    static SettingViewController::CloudFactory factory;
    return factory;
}

std::string param(const std::string& key) {
    const std::shared_ptr<ParamsObject> params = gGlobalParams();
    // Missing parameters read as the empty text, and setParam drops its value, so the page can be
    // shown without them.
    return params ? params->getAParam(key) : std::string();
}

void setParam(const std::string& key, const std::string& value) {
    if (const std::shared_ptr<ParamsObject> params = gGlobalParams()) params->setAParam(key, value);
}

std::string paramForDisplay(const std::string& key) {
    const std::shared_ptr<ParamsObject> params = gGlobalParams();
    return params ? params->getAParamValueForDisplay(key) : std::string();
}

// Switches store "Yes" and authSucceeded stores "YES", so settings are read through boolValueOf
// and not compared as text.
bool paramIsOn(const std::string& key) { return SettingItemObject::boolValueOf(QString::fromStdString(param(key))); }

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// The setting behind each switch row and each value row that shows a stored value.
struct RowSetting {
    int itemId;
    const char* key;
    bool forDisplay;  // shown through its option table
};
// A plain switch row needs an entry here, or it would neither show nor store its state. The
// password switch is listed for showing its value only, as onSwitchRow handles it before the
// lookup. The account rows show the stored account name.
constexpr RowSetting kRowSettings[] = {
    {SettingViewController::kCrashReport, "APP_REPORT_CRASH", false},
    {SettingViewController::kDropbox, "Dropbox_AccountName", false},
    {SettingViewController::kGoogleDrive, "GoogleDrive_AccountName", false},
    {SettingViewController::kBox, "Box_AccountName", false},
    {SettingViewController::kPasswordProtected, "Password_Protected", false},
    {SettingViewController::kLanguage, "Excel_Language", true},
    {SettingViewController::kAllProperties, "Export_AllProperties", false},
    {SettingViewController::kPhotos, "Export_ExportPhotos", false},
    {SettingViewController::kPhotosInExcel, "Photos_In_Excel", false},
    {SettingViewController::kFileName, "Export_FileName", false},
    {SettingViewController::kOrderBy, "Export_OrderBy", true},
    {SettingViewController::kFormatPhoneNumber, "Format_PhoneNumber", false},
    {SettingViewController::kDateFormat, "Export_Date_Format", true},
    {SettingViewController::kMergeDuplicates, "Export_MergeDuplicates", false},
    {SettingViewController::kEraseContacts, "Import_EraseContacts", false},
    {SettingViewController::kEraseGroups, "Import_ERaseGroups", false},
    {SettingViewController::kDuplicatesComparison, "Import_DuplicatesComparison", true},
    {SettingViewController::kDealWithDuplicates, "Import_DuplicatesMergeOption", true},
};

const RowSetting* settingOfRow(int itemId) {
    for (const RowSetting& s : kRowSettings)
        if (s.itemId == itemId) return &s;
    // Null for rows without a stored value, such as "About"; callers must test for it.
    return nullptr;
}

// The key of each edit slot.
const char* slotKey(int slot) {
    // The key of a slot has to match the one kRowSettings gives for its row, or the editor would
    // change one setting while the row shows another.
    switch (slot) {
        case SettingViewController::kSlotFileName: return "Export_FileName";
        case SettingViewController::kSlotOrderBy: return "Export_OrderBy";
        case SettingViewController::kSlotComparison: return "Import_DuplicatesComparison";
        case SettingViewController::kSlotLanguage: return "Excel_Language";
        case SettingViewController::kSlotMerge: return "Import_DuplicatesMergeOption";
        case SettingViewController::kSlotDateFormat: return "Export_Date_Format";
        default: return nullptr;
    }
}

int32_t cloudTypeOfRow(int itemId) {
    switch (itemId) {
        case SettingViewController::kDropbox: return kCloudTypeDropbox;
        case SettingViewController::kGoogleDrive: return kCloudTypeGoogleDrive;
        case SettingViewController::kBox: return kCloudTypeBox;
        // Not a cloud row; onRowClicked asks only for the three that are.
        default: return -1;
    }
}

}  // namespace

// Forwards the cloud client's messages to the screen while it exists.
class SettingViewController::CloudDelegate : public CloudStorageHelperDelegate {
  public:
    explicit CloudDelegate(SettingViewController* screen) : screen_(screen) {}
    void cloudStorageHelperWithAuthSuccess(CloudStorageHelper& client) override {
        if (!screen_.isNull()) screen_->authSucceeded(client);
    }
    // A failed sign-in and a failed request end the same way, in requestFailed.
    void cloudStorageHelperAuthFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) override {
        failed(error);
    }
    void cloudStorageHelperFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) override { failed(error); }
    // The error is not shown; the screen simply asks for the account name again.
    void cloudStorageHelperRetryWithError(CloudStorageHelper&, const CloudErrorPtr&) override {
        if (!screen_.isNull()) screen_->retry();
    }
    void cloudStorageHelperGetAccountNameFinished(CloudStorageHelper& client,
                                                  const std::optional<std::string>& name) override {
        // A missing name arrives as the empty text, which is stored like any other and makes the
        // row count as signed out at the next tap.
        if (!screen_.isNull()) screen_->accountNameArrived(client, name.value_or(""));
    }

  private:
    void failed(const CloudErrorPtr& error) {
        // Without an error the description is empty: requestFailed then shows no alert but still
        // frees the page for the next request.
        if (!screen_.isNull()) screen_->requestFailed(error ? error->localizedDescription() : std::string());
    }
    // Turns null by itself when the screen is destroyed. The delegate is shared and may outlive
    // the screen, so a plain pointer could dangle.
    QPointer<SettingViewController> screen_;
};

// Passing an empty function brings back the real clients, since makeClient tests the factory
// before it calls it.
void SettingViewController::setCloudFactoryForTesting(CloudFactory factory) { cloudFactory() = std::move(factory); }

SettingViewController::SettingViewController()
    : aField_(std::make_shared<FieldObject>()), cloudDelegate_(std::make_shared<CloudDelegate>(this)) {
    setObjectName("SettingViewController");
    setTitle(OldText("Setting"));
    tabBarItem().setTitle(OldText("Setting"));
}

SettingViewController::~SettingViewController() {
    // Closes the client used last; earlier ones were already replaced in cloudHelper_.
    if (cloudHelper_) cloudHelper_->closeSession();
}

std::string SettingViewController::accountNameKey(int32_t cloudType) {
    switch (cloudType) {
        case kCloudTypeDropbox: return "Dropbox_AccountName";
        case kCloudTypeGoogleDrive: return "GoogleDrive_AccountName";
        case kCloudTypeBox: return "Box_AccountName";
        // An unknown cloud has no key. The same holds for loginedKey, the other half of the pair
        // kept for each account.
        default: return {};
    }
}

std::string SettingViewController::loginedKey(int32_t cloudType) {
    switch (cloudType) {
        case kCloudTypeDropbox: return "Dropbox_Logined";
        case kCloudTypeGoogleDrive: return "GoogleDrive_Logined";
        case kCloudTypeBox: return "Box_Logined";
        default: return {};
    }
}

void SettingViewController::viewDidLoad() {
    SettingBaseViewController::viewDidLoad();
    setTitle(OldText("Setting"));
    initRows();
}

void SettingViewController::initRows() {
    using S = SettingItemObject;
    // Titles are passed in English and translated here; the values start empty and are filled in
    // by onReloadRow once reloadRows runs at the end.
    auto row = [this](int type, const char* title, int id, bool indicator) {
        addRow(S::itemWithType(type, OldText(title), "", id, indicator));
    };
    // Clears first, so a second call would not double the sections.
    clearRows();
    addSection(OldText("Help"));
    row(S::kPlain, "About", kAbout, true);
    row(S::kPlain, "Features", kFeatures, true);
    row(S::kPlain, "FAQ", kFAQ, true);
    row(S::kPlain, "Valid column headers", kColumnHeaders, true);
    row(S::kPlain, "Write a Review", kWriteReview, true);
    row(S::kSwitch, "Enable Crash Report", kCrashReport, false);
    addSection(OldText("Groups"));
    row(S::kPlain, "Manage Groups", kManageGroups, true);
    addSection(OldText("Account"));
    row(S::kValue, "Dropbox", kDropbox, false);
    row(S::kValue, "Google Drive", kGoogleDrive, false);
    row(S::kValue, "Box", kBox, false);
    addSection(OldText("Export"));
    row(S::kSwitch, "Password protected", kPasswordProtected, false);
    row(S::kPlain, "Change password", kChangePassword, true);
    row(S::kValue, "Language", kLanguage, true);
    row(S::kSwitch, "All Properties", kAllProperties, false);
    row(S::kSwitch, "Photos", kPhotos, false);
    row(S::kSwitch, "Photos in Excel", kPhotosInExcel, false);
    row(S::kValue, "Filename", kFileName, true);
    row(S::kValue, "Order by", kOrderBy, true);
    row(S::kSwitch, "Format Phone Number", kFormatPhoneNumber, false);
    row(S::kValue, "Date Format", kDateFormat, true);
    row(S::kValue, "Delete files in File Sharing", kDeleteFiles, true);
    row(S::kSwitch, "Merge Duplicates Full", kMergeDuplicates, false);
    addSection(OldText("Import"));
    // These two titles contain the device's name, so they are formatted first and bypass the
    // helper above.
    const std::string device = CommonUtilObject::deviceName();
    addRow(S::itemWithType(S::kSwitch, OldFormat("Erase %@ contacts", {device}), "", kEraseContacts, true));
    addRow(S::itemWithType(S::kSwitch, OldFormat("Erase %@ groups", {device}), "", kEraseGroups, true));
    row(S::kValue, "Duplicates comparison", kDuplicatesComparison, true);
    row(S::kValue, "Deal with Duplicates", kDealWithDuplicates, true);
    reloadRows();
}

void SettingViewController::viewWillAppear(bool animated) {
    SettingBaseViewController::viewWillAppear(animated);
    // Runs on each appearance, so an account that is signed in but has no stored name gets another
    // try whenever the page comes back.
    refreshMissingAccountNames();
    // Before reloadRows, so that the row already shows the value just edited.
    applyPendingEdit();
    reloadRows();
}

void SettingViewController::refreshMissingAccountNames(int32_t after) {
    // A negative value starts with the first cloud; otherwise the walk resumes behind the one
    // given. With kCloudTypeDropbox, Dropbox is skipped, then Google Drive and Box are looked at.
    bool past = after < 0;
    for (int32_t type : {kCloudTypeDropbox, kCloudTypeGoogleDrive, kCloudTypeBox}) {
        if (!past) {
            past = type == after;
            continue;
        }
        // The first request that starts sets cloudProcessing_, so a further call from this loop
        // returns at once. If that drive proves not to be linked, getCloudAccountName calls back
        // here with its type to go on.
        if (param(accountNameKey(type)).empty() && paramIsOn(loginedKey(type))) getCloudAccountName(type, true);
    }
}

void SettingViewController::applyPendingEdit() {
    // The field outlives the editor, and a slot above 0 is the sign that an edit waits.
    if (aField_->fieldNo <= 0) return;
    const int slot = aField_->fieldNo;
    // Taken out at once, so the same text is not written again the next time the page appears.
    aField_->fieldNo = 0;
    const char* key = slotKey(slot);
    if (key == nullptr) return;
    std::string value = aField_->stringValue.toStdString();
    // Removes all spaces, not just those at the ends: "My Contacts 1" is stored as "MyContacts1".
    if (slot == kSlotFileName) std::erase(value, ' ');
    if (slot == kSlotOrderBy) util_log_native("set order by value = " + value);
    setParam(key, value);
}

void SettingViewController::onReloadRow(SettingItemObject& row) {
    if (row.itemId == kChangePassword) {
        // Follows the protection switch, so typedNewPassword reloads the rows after it turns the
        // protection on.
        row.enabled = paramIsOn("Password_Protected");
        return;
    }
    const RowSetting* setting = settingOfRow(row.itemId);
    if (setting == nullptr) return;
    // Options are stored in one form and shown in another; forDisplay chooses the readable one,
    // while names and switches show what is stored.
    row.subTitle = fromStd(setting->forDisplay ? paramForDisplay(setting->key) : param(setting->key));
}

void SettingViewController::onSwitchRow(SettingItemObject& row, bool on) {
    if (row.itemId == kPasswordProtected) {
        // On only once a password is confirmed.
        row.subTitle = "No";
        // Turning on stores nothing yet: typedNewPassword does that, so leaving the password
        // screen keeps the protection off. Turning off is stored at once.
        if (on)
            openPasswordScreen(PasswordViewController::kSetPassword);
        else
            setParam("Password_Protected", "No");
        return;
    }
    const RowSetting* setting = settingOfRow(row.itemId);
    // Value rows have keys in the table as well; without the type test a "Yes" or "No" could
    // overwrite a file name or an option.
    if (setting == nullptr || row.type != SettingItemObject::kSwitch) return;
    row.subTitle = on ? "Yes" : "No";
    setParam(setting->key, row.subTitle.toStdString());
}

void SettingViewController::onRowClicked(SettingItemObject& row) {
    // May be null, so pushes are guarded. The screens presented in full bring a navigation
    // controller of their own and do not need this one.
    NavigationController* nav = navigationController();
    switch (row.itemId) {
        case kAbout:
            if (nav != nullptr) nav->pushViewController(new AboutViewController(), true);
            break;
        case kFeatures: {
            auto* features = new NavigationController(new FeaturesViewController());
            features->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
            presentViewController(features, true);
            break;
        }
        case kFAQ:
            if (nav != nullptr) nav->pushViewController(new FAQViewController(), true);
            break;
        case kColumnHeaders:
            if (nav != nullptr) nav->pushViewController(new ColumnHeadersHelpViewController(), true);
            break;
        case kWriteReview: UrlOpener::openUrl(QXContactSettingsVC::reviewPageUrl()); break;
        case kChangePassword:
            // Tested again at the tap, because the stored setting may differ from what the row
            // last showed.
            if (paramIsOn("Password_Protected")) openPasswordScreen(PasswordViewController::kChangePassword);
            break;
        case kDropbox:
        case kGoogleDrive:
        case kBox: {
            const int32_t type = cloudTypeOfRow(row.itemId);
            // A stored account name is what counts as signed in: with one the tap offers to sign
            // out, without one it fetches the name and signs in first if needed.
            if (!param(accountNameKey(type)).empty())
                signoutCloud(type);
            else
                getCloudAccountName(type);
            break;
        }
        case kFileName: openEditor(row, kSlotFileName, EditAFieldViewController::kText); break;
        case kLanguage: openEditor(row, kSlotLanguage, EditAFieldViewController::kChoice); break;
        case kOrderBy: openEditor(row, kSlotOrderBy, EditAFieldViewController::kChoice); break;
        case kDateFormat: openEditor(row, kSlotDateFormat, EditAFieldViewController::kChoice); break;
        case kDuplicatesComparison: openEditor(row, kSlotComparison, EditAFieldViewController::kChoice); break;
        case kDealWithDuplicates: openEditor(row, kSlotMerge, EditAFieldViewController::kChoice); break;
        case kManageGroups: {
            auto* groups = new GroupsManageViewController();
            // The page closes through this delegate: GroupsManageDone dismisses the stack
            // presented below.
            groups->setDelegate(this);
            auto* stack = new NavigationController(groups);
            stack->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
            presentViewController(stack, true);
            break;
        }
        case kDeleteFiles: {
            auto* files = new DeleteSharingFileViewController();
            files->setTitle(OldText("File Sharing"));
            if (nav != nullptr) nav->pushViewController(files, true);
            break;
        }
        default: break;
    }
}

// The slot must be one that slotKey knows, since its result is turned into a string without a null
// test.
void SettingViewController::openEditor(const SettingItemObject& row, int slot, int fieldType) {
    NavigationController* nav = navigationController();
    const std::shared_ptr<ParamsObject> params = gGlobalParams();
    // Leaves before aField_ is marked; a slot set without an editor would be applied at the next
    // appearance.
    if (nav == nullptr || !params) return;
    auto* editor = new EditAFieldViewController();
    aField_->fieldNo = slot;
    aField_->fieldType = fieldType;
    aField_->fieldName = row.title;
    // The stored value, not the text on the row: applyPendingEdit writes the field back under the
    // same key, so it must stay in the stored form.
    aField_->stringValue = fromStd(params->getAParam(slotKey(slot)));
    editor->setField(aField_);
    switch (slot) {
        case kSlotLanguage: editor->setDetails(params->paramLanguages()); break;
        case kSlotOrderBy: editor->setDetails(params->paramOrderBy()); break;
        case kSlotDateFormat: editor->setDetails(params->paramDateFormats()); break;
        case kSlotComparison: editor->setDetails(params->paramDuplicatesComparison()); break;
        case kSlotMerge: editor->setDetails(params->paramDuplicatesMergeOptions()); break;
        // The file name is free text and has no list of choices.
        default: break;
    }
    editor->setTitle(row.title);
    nav->pushViewController(editor, true);
}

// Password ------------------------------------------------------------------

void SettingViewController::openPasswordScreen(int mode) {
    const std::shared_ptr<ParamsObject> params = gGlobalParams();
    // A new password needs no old one, and a known one can be used directly; only a change with an
    // unread password goes on below.
    if (mode != PasswordViewController::kChangePassword || !params || params->passwordKnown()) {
        pushPasswordScreen(mode, fromStd(param("Password_Value")));
        return;
    }
    // The old password could not be read as the settings loaded (a locked
    // keyring): asked for again, off the main thread. Without it the old
    // password typed could never be checked, so the change is not offered.
    const MainQueueContext main(this);
    // The worker holds params by shared pointer, so the object stays alive while the password is
    // read.
    GlobalQueue::shared().dispatchAsync([this, main, params, mode] {
        std::string password;
        const int32_t read = params->readPassword(password);
        main.post([this, mode, read, password] {
            // Anything but 0 means the password could not be read: the message shows and no screen
            // opens.
            if (read != 0)
                showAlert(QString(), OldText(kPasswordUnread));
            else
                pushPasswordScreen(mode, fromStd(password));
        });
    });
}

void SettingViewController::pushPasswordScreen(int mode, const QString& oldPassword) {
    NavigationController* nav = navigationController();
    if (nav == nullptr) return;
    auto* screen = new PasswordViewController(mode);
    // Only a change has an old password to check; when setting one, the value passed in is
    // dropped.
    if (mode == PasswordViewController::kChangePassword) screen->setOldPassword(oldPassword);
    screen->setDelegate(this);
    nav->pushViewController(screen, true);
}

void SettingViewController::typedNewPassword(const QString& password) {
    // The settings keep the password in the secret store; nothing else carries it.
    setParam("Password_Value", password.toStdString());
    // Stored after the password, so the protection is not switched on ahead of the password it
    // relies on.
    setParam("Password_Protected", "Yes");
    reloadRows();
}

// Cloud accounts ------------------------------------------------------------

std::shared_ptr<CloudStorageHelper> SettingViewController::makeClient(int32_t cloudType) {
    const CloudFactory& factory = cloudFactory();
    // The factory for tests comes first, and the real client is made when there is none.
    return factory ? factory(cloudType, this) : CloudStorageHelper::getCloudStorageHelper(cloudType, this);
}

void SettingViewController::getCloudAccountName(int32_t cloudType, bool withoutAuthentication) {
    // One request at a time, whichever the cloud.
    if (cloudProcessing_) return;
    std::shared_ptr<CloudStorageHelper> client = makeClient(cloudType);
    // Leaves before the flag is set; otherwise a cloud without a client would block later requests
    // for good.
    if (!client) return;
    cloudProcessing_ = true;
    cloudHelper_ = std::move(client);
    // Set before the session starts, so that no message of the client is missed.
    cloudHelper_->setDelegate(cloudDelegate_);
    cloudHelper_->initSession();
    // Whether the drive is signed in is asked of the keyring on a worker;
    // cloudProcessing_ holds other requests until the answer is in.
    const MainQueueContext main(this);
    // Names the client this question belongs to, and the handler keeps it alive until the answer
    // is in.
    const std::shared_ptr<CloudStorageHelper> asked = cloudHelper_;
    asked->checkLinked([this, main, asked, cloudType, withoutAuthentication](bool linked) {
        // If another client has taken its place meanwhile, the answer is stale and must not act on
        // the new one.
        if (!main.alive() || asked != cloudHelper_) return;
        if (linked) {
            // cloudProcessing_ stays set here; accountNameArrived or requestFailed clears it.
            cloudHelper_->getAccountName();
            gCloudAuthViewController = nullptr;
        } else if (withoutAuthentication) {
            // Cleared before the walk goes on, as the next drive's request would otherwise be
            // refused. This is the silent form used when the page appears: an unlinked drive is
            // passed over without a sign-in.
            cloudProcessing_ = false;
            refreshMissingAccountNames(cloudType);
        } else {
            if (cloudType == kCloudTypeDropbox || cloudType == kCloudTypeGoogleDrive) gCloudAuthViewController = this;
            // The flag stays set through the whole sign-in, and authSucceeded goes on to the
            // account name under the same request.
            cloudHelper_->startAuthentication();
        }
    });
}

void SettingViewController::handleCloudUrl(const std::string&, int32_t cloudType) {
    // The running sign-in goes on to the account name by itself.
    if (!cloudProcessing_) getCloudAccountName(cloudType);
}

void SettingViewController::authSucceeded(CloudStorageHelper& client) {
    gCloudAuthViewController = nullptr;
    // Stored before the name is asked for. If the name then fails to arrive,
    // refreshMissingAccountNames finds the account signed in but nameless and asks again at the
    // next appearance.
    setParam(loginedKey(client.cloudType()), "YES");
    if (cloudHelper_) cloudHelper_->getAccountName();
}

void SettingViewController::accountNameArrived(CloudStorageHelper& client, const std::string& name) {
    // The key comes from the client that answered, so the name is filed under its own cloud.
    setParam(accountNameKey(client.cloudType()), name);
    reloadRows();
    cloudProcessing_ = false;
}

void SettingViewController::retry() {
    // Still the same request, so cloudProcessing_ is left set.
    if (cloudHelper_) cloudHelper_->getAccountName();
}

void SettingViewController::requestFailed(const std::string& description) {
    // The client gives the alert its title, so without one, or without a description, the failure
    // passes silently.
    if (!description.empty() && cloudHelper_)
        showAlert(OldText(cloudHelper_->cloudName()), fromStd(description));
    // Outside the condition, so that a failure without a message frees the page as well.
    cloudProcessing_ = false;
}

void SettingViewController::signoutCloud(int32_t cloudType) {
    if (cloudProcessing_) return;
    std::shared_ptr<CloudStorageHelper> client = makeClient(cloudType);
    if (!client) return;
    // The client is made before the question, which needs its cloud name. If the answer is "No" it
    // simply stays until the next request replaces it.
    cloudHelper_ = client;
    cloudHelper_->setDelegate(cloudDelegate_);
    cloudHelper_->initSession();
    auto* alert = new AlertController(
        QString(), OldFormat("Do you want to sign out from %@?", {client->cloudName()}), AlertControllerStyle::Alert);
    const MainQueueContext main(this);
    alert->addAction(OldText("No"), AlertActionStyle::Cancel);
    // Holds this client itself, because cloudHelper_ may point to another one by the time the
    // question is answered.
    alert->addAction(OldText("Yes"), AlertActionStyle::Default, [this, main, client] {
        // The flag is not set while the question is open, so another request may have started
        // meanwhile; the sign-out is then dropped.
        if (!main.alive() || cloudProcessing_) return;
        // The keyring lets go of the sign-in on a worker; cloudProcessing_
        // holds other requests until it has answered.
        cloudProcessing_ = true;
        client->signOut([this, main, client](int32_t result) {
            if (!main.alive()) return;
            cloudProcessing_ = false;
            // A sign-in the keyring would not let go keeps the row signed in.
            if (result != 0) {
                // Returns before the two keys are cleared, so the stored name and sign-in stay as
                // they were.
                requestFailed(CloudTokenStore::unremovedError(client->cloudType())->localizedDescription());
                return;
            }
            // Both must go: the empty name makes the next tap sign in again, and the "No" keeps
            // refreshMissingAccountNames from asking for a name.
            setParam(accountNameKey(client->cloudType()), "");
            setParam(loginedKey(client->cloudType()), "No");
            reloadRows();
        });
    });
    alert->show(this);
}

// Groups ----------------------------------------------------------------------

void SettingViewController::GroupsManageDone() { dismissViewController(true); }
