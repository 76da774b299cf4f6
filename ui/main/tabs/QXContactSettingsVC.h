// The root screen of the settings tab: one list of up to three sections.
// "General" (old version, theme mode, phone contacts copy, contacts access:
// the page where access to the device's contacts is granted or taken back,
// the one "Set permission" opens), "Cloud Drive"
// (one "Disconnect" row per connected drive, only when one is connected) and
// "About" (version, review, feedback, privacy policy, terms of use).
//
// The web pages and the feedback address are user defaults with the
// defaults below (kPrivacyPageUrlKey, kTermsPageUrlKey, kSupportEmailKey,
// kStoreIdKey); the review page is the store's page of the store id.
//
// The phone copy's rebuild and removal run on a global queue with their own
// device manager, under a spinner that ignores input; "Show & Sync" first
// asks for the contacts permission and rebuilds nothing when it is denied.
//
// Main thread only; owned by its navigation controller.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/MailComposer.h"
#include "ui/main/base/QXTitledRowsViewController.h"
#include "transfer/cloud/CloudType.h"

class CloudStorageHelper;
class CloudStorageHelperDelegate;
class AlertController;

class QXContactSettingsVC : public QXTitledRowsViewController, public MailComposerDelegate {
  public:
    // Row identifiers.
    enum Item {
        kItemTheme = 0,
        kItemOldVersion = 1,
        kItemPhoneCopy = 2,
        kItemVersion = 3,
        kItemReview = 5,
        kItemFeedback = 6,
        kItemPrivacy = 7,
        kItemTerms = 8,
        kItemDropbox = 9,
        kItemBox = 10,
        kItemGoogleDrive = 11,
        kItemContactsAccess = 12,
    };
    static constexpr const char* kPrivacyPageUrlKey = "__qx_privacy_page_url_qx__";
    static constexpr const char* kTermsPageUrlKey = "__qx_terms_page_url_qx__";
    static constexpr const char* kSupportEmailKey = "__qx_support_email_qx__";
    static constexpr const char* kStoreIdKey = "__qx_store_id_qx__";
    static constexpr const char* kDefaultPrivacyPageUrl = "https://tabulon.app/tabulon/privacy";
    static constexpr const char* kDefaultTermsPageUrl = "https://tabulon.app/terms";
    static constexpr const char* kDefaultSupportEmail = "support@tabulon.app";
    static constexpr const char* kDefaultStoreId = "1000000000";

    explicit QXContactSettingsVC(QWidget* parent = nullptr);
    ~QXContactSettingsVC() override;

    const QStringList& sections() const { return sections_; }
    const std::vector<std::vector<int>>& items() const { return items_; }
    int selectedThemeIndex() const { return selectedThemeIndex_; }

    void loadData();
    std::vector<int> getDisconnectCloudDrives() const;
    void chooseTheme();
    void changeTheme(int index);
    void chooseShowHidePCC();
    void doShowAndSyncPhoneContactsCopy();
    void doHidePhoneContactsCopy();
    void onClickOldVersion();
    void writeReview();
    void sendFeedback();
    void sendEmailWithSubject(const QString& subject, const QString& body, const QString& to, const QString& cc);
    void disConnectCloudDrive(CloudType cloudType);

    // The configured addresses (the user default, else its default).
    static std::string privacyPageUrl();
    static std::string termsPageUrl();
    static std::string supportEmail();
    static std::string reviewPageUrl();

    std::vector<QXTitledSection> titledSections() override;
    // What a tap on the row of the item does.
    void openItem(int item);

    void mailComposerDidFinish(MailComposer& composer, MailComposeResult result, const std::string& error,
                               const std::string& savedPath) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void initNav() override;

  private:
    class CloudDelegate;
    friend class CloudDelegate;
    // An action sheet of the options, the one at `marked` destructive, then "Cancel".
    void showChoiceSheet(const QStringList& options, int marked, std::function<void(int)> onChoice);
    // Runs the phone copy's rebuild (true) or removal under the spinner.
    void runPhoneCopyWork(bool rebuild);
    void rowTexts(int item, QString& title, QString& detail) const;

    QStringList sections_;
    std::vector<std::vector<int>> items_;
    QStringList themes_;
    QStringList localizedThemes_;
    QStringList localizedShowHidePCC_;
    int selectedThemeIndex_ = 0;
    std::shared_ptr<CloudDelegate> cloudDelegate_;
    std::shared_ptr<CloudStorageHelper> cloudHelper_;
    // A drive's sign-out is with the keyring (on a worker): another waits.
    bool signingOut_ = false;
};
