// The old version's "Setting" tab: a settings table in five sections, help
// pages, group management, cloud accounts, export settings and import
// settings, every value read from the old version's settings (gGlobalParams)
// each time its row is drawn.
//
//   - Switch rows store their setting at once.
//   - Value rows open the field editor on the shared edit slot `aField`; the
//     edited value is stored when the tab shows again (blanks removed from
//     the file name), so a cancelled edit stores nothing.
//   - "Password protected" asks for a new password before it turns on; the
//     confirmed password goes to the settings, which keep it in the secret
//     store, and the table reloads. The password is never mailed.
//   - "Change password" checks the old password against the stored one; when
//     that cannot be read from the keyring (locked), it says so
//     (kPasswordUnread) instead of asking for it.
//   - A cloud row signs in (when its account name is empty) or asks whether
//     to sign out. A tap on any cloud row while a sign-in or account-name
//     request runs starts nothing new. Each time the tab shows, a cloud
//     marked signed in without a stored name asks its client for the name,
//     quietly (no sign-in is started for it).
//
// Main thread only; owned by its navigation controller. Cloud clients hold
// the screen's delegate weakly, so a late answer after the screen has gone
// is dropped.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "oldversion/ui/FieldObject.h"
#include "oldversion/ui/PasswordViewController.h"
#include "oldversion/ui/SettingBaseViewController.h"
#include "oldversion/ui/settings/GroupsManageViewController.h"
#include "transfer/cloud/CloudStorageHelper.h"

class SettingViewController : public SettingBaseViewController, public PasswordDelegate, public GroupsManageDelegate {
  public:
    // Row ids.
    enum ItemId {
        kAbout = 0, kColumnHeaders = 1, kFAQ = 2, kFeatures = 3, kWriteReview = 5, kCrashReport = 7,
        kManageGroups = 8, kPasswordProtected = 9, kChangePassword = 10, kDropbox = 11, kGoogleDrive = 13,
        kBox = 14, kLanguage = 15, kAllProperties = 16, kPhotos = 17, kPhotosInExcel = 18, kFileName = 19,
        kOrderBy = 20, kFormatPhoneNumber = 21, kDateFormat = 22, kDeleteFiles = 23, kMergeDuplicates = 24,
        kEraseContacts = 27, kEraseGroups = 28, kDuplicatesComparison = 29, kDealWithDuplicates = 30,
    };
    // "Change password" while the stored password cannot be read.
    static constexpr const char* kPasswordUnread =
        "The export password could not be read from the keyring, so it cannot be changed now. Unlock the keyring "
        "and try again, or turn Password protected off and on to set a new password.";
    // Edit slots of `aField`.
    enum Slot { kSlotFileName = 1, kSlotOrderBy = 2, kSlotComparison = 3, kSlotLanguage = 5, kSlotMerge = 6,
                kSlotDateFormat = 7 };

    // Where the screen gets its cloud clients (the cloud library's factory
    // unless a test installs its own; an empty function restores it).
    using CloudFactory =
        std::function<std::shared_ptr<CloudStorageHelper>(int32_t cloudType, CloudStorageHelper::ViewController)>;
    static void setCloudFactoryForTesting(CloudFactory factory);

    SettingViewController();
    ~SettingViewController() override;

    const std::shared_ptr<FieldObject>& aField() const { return aField_; }
    bool cloudProcessing() const { return cloudProcessing_; }
    const std::shared_ptr<CloudStorageHelper>& cloudHelper() const { return cloudHelper_; }

    // The settings keys of a cloud type: its account name and its signed-in flag
    // (empty for an unknown type).
    static std::string accountNameKey(int32_t cloudType);
    static std::string loginedKey(int32_t cloudType);

    void onReloadRow(SettingItemObject& row) override;
    void onSwitchRow(SettingItemObject& row, bool on) override;
    void onRowClicked(SettingItemObject& row) override;

    // The password dialogue's result.
    void typedNewPassword(const QString& password) override;

    void getCloudAccountName(int32_t cloudType, bool withoutAuthentication = false);
    void signoutCloud(int32_t cloudType);
    // A Dropbox sign-in came back to this screen.
    void handleCloudUrl(const std::string& url, int32_t cloudType);

    // The group manager is done: it is dismissed.
    void GroupsManageDone() override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    class CloudDelegate;
    friend class CloudDelegate;
    void initRows();
    // The quiet account-name refresh, then the pending edit. The refresh goes
    // through the clouds in order, from the one after `after` (-1: from the
    // first); a cloud found signed out lets the next one be asked.
    void refreshMissingAccountNames(int32_t after = -1);
    void applyPendingEdit();
    void openEditor(const SettingItemObject& row, int slot, int fieldType);
    void openPasswordScreen(int mode);
    // The password screen in `mode`, the old password (change) as given.
    void pushPasswordScreen(int mode, const QString& oldPassword);
    std::shared_ptr<CloudStorageHelper> makeClient(int32_t cloudType);

    void authSucceeded(CloudStorageHelper& client);
    void accountNameArrived(CloudStorageHelper& client, const std::string& name);
    void requestFailed(const std::string& description);
    void retry();

    std::shared_ptr<FieldObject> aField_;
    bool cloudProcessing_ = false;
    std::shared_ptr<CloudStorageHelper> cloudHelper_;
    std::shared_ptr<CloudDelegate> cloudDelegate_;
};
