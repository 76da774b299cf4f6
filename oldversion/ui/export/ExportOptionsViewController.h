// The screen pushed after a successful export: the finished file (its name
// and size) and the ways to take it off the machine. "USB" (File Sharing)
// saves it into the shared documents folder with Continue, asking before it
// replaces a file of the same name; "Email" hands it to the mail composer as
// an attachment; "Other APP" (of the More sheet) offers the desktop's ways
// to hand the file to another application: "Save As..." (a copy where the
// person picks, written atomically) and "Open With Default Application"
// ("Not found other applications." when none takes it); Cancel goes back to the Export tab and, when something was
// done with the file, posts "ExportDone".
//
// Saving copies to a temporary name in the shared folder and renames it over
// the target only when the copy is whole, so a failed save (a full disk)
// leaves the older file as it was and says "Unable to create file %@ in File
// Sharing."; the copy and the size look-up run on the background queue.
//
// "WiFi" offers the file on the download page ("exportlocal", port 8080,
// OldWiFiPageServer): the page's address, or "No WiFi. Wait until you have
// WiFi ready.", or why the page could not start (tried again at the next
// 12-second check). The server listens on the Wi-Fi address only, answers
// only "/" and the file's own link, and stops with "USB", Disconnect,
// Cancel, the screen's end and the old version's Close.
//
// "More" offers Dropbox, Google Drive, Box and "Other APP". A cloud upload
// signs in first when the drive is not linked, makes sure the destination
// folder (the `Default_Folder_*` setting, "/" when empty) exists, uploads
// with a progress bar and tells where the file went. Only one upload runs at
// a time (a second tap is absorbed, but one made while the sign-in still
// waits in the browser drops that sign-in and begins again); a drive that
// asks to start again gets one more try per tap, then the failure alert with
// the drive's name.
//
// A mail or an upload on a machine known to be off the network (the network
// question answers Disconnected; Unknown goes on) stops at once with "Error"
// / "You have no internet connection.", before anything is started; for an
// upload this comes before the one-at-a-time check.
//
// Main thread only; owned by the Export tab's navigation controller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "oldversion/ui/BaseViewController.h"
#include "platform/ui/MailComposer.h"
#include "transfer/cloud/CloudStorageHelper.h"

class OldWiFiPageServer;
class QLabel;
class QProgressBar;
class QPushButton;

class ExportOptionsViewController : public BaseViewController, public MailComposerDelegate {
  public:
    // Files of this size or more are not mailed (the size is read from the
    // file when Email is tapped).
    static constexpr uint64_t kLargestMailedFile = 18874368;
    static constexpr const char* kExportDoneNotification = "ExportDone";
    // The download page's server name and port.
    static constexpr const char* kServerName = "exportlocal";
    static constexpr uint16_t kServerPort = 8080;
    // The File Sharing option's text, filled with the shared folder's name (OldSharedFolderName).
    static constexpr const char* kFileSharingInfo =
        "The export file will be saved in File Sharing folder, you can access it in the folder %@ on this "
        "computer.";

    ExportOptionsViewController();
    ~ExportOptionsViewController() override;

    void setExportFilePath(const std::string& path) { exportFilePath_ = path; }
    const std::string& exportFilePath() const { return exportFilePath_; }

    // 1 File Sharing, 2 Wi-Fi, 3 E-mail, 4 More.
    void selectTransferOption(int option);
    void selectContinue();
    void selectCancel();
    void selectDisconnect();

    // The download page.
    void startWiFi();
    void stopWiFi();
    bool wifiActive() const;
    OldWiFiPageServer* wifiServer() const { return wifi_; }
    // The option text as shown: the page's address line over the instruction, or the instruction alone.
    QString optionsInfoText() const;

    // Cloud upload of the file to the drive of the type (0, 1 or 3).
    void initUploadToCloudStorage(int32_t cloudType);
    // A Dropbox sign-in came back to this screen.
    void handleCloudUrl(const std::string& url, int32_t cloudType);
    bool cloudProcessing() const { return cloudProcessing_; }
    const std::shared_ptr<CloudStorageHelper>& cloudHelper() const { return cloudHelper_; }
    QProgressBar* progressView() const { return progressView_; }
    // "Other APP": the hand-over sheet for the export file.
    void openInOtherApp();

    // The MIME type of an attachment by the file's extension.
    static std::string mimeTypeOfFile(const std::string& path);
    // Copies `source` into `folder` under `name` through a temporary file
    // renamed over the target; false (the target untouched) on failure.
    static bool saveIntoFolder(const std::string& source, const std::string& folder,
                               const std::string& name);

    bool exportDone() const { return exportDone_; }
    int lastOptionsIndex() const { return lastOptionsIndex_; }

    void mailComposerDidFinish(MailComposer& composer, MailComposeResult result,
                               const std::string& error, const std::string& savedPath) override;

  protected:
    void viewDidLoad() override;
    // The buttons' theme colours are set again.
    void themeDidChanged() override;

  private:
    // The Cancel, Continue and Disconnect buttons in the theme's colours.
    void styleColors();
    class CloudDelegate;
    friend class CloudDelegate;

    // Reads the file's size on the background queue; `then` gets it on the
    // main thread (after fileSize_ is set), unless the screen has gone.
    void readFileSize(std::function<void(uint64_t)> then);
    void sendEmail();
    // "You have no internet connection.": a mail or an upload on a machine
    // that is plainly off the network stops before it starts.
    void showNoConnectionAlert();
    void copyIntoSharedFolder(bool replace);
    void showSaved(bool saved, const std::string& sizeText);
    void showMoreSheet();
    void showWiFiState();
    // Outlines the options, `option` (1 to 4) in the accent colour; their
    // focus ring takes the theme's text colour, again at a theme change.
    void highlightOptions(int option);

    void uploadtoCloudStorage();
    void authSucceeded(CloudStorageHelper& client);
    void folderReady(const std::optional<std::string>& folderId);
    void uploadProgress(float fraction);
    void uploaded();
    // `signIn`: the sign-in failed (no error: the person closed it).
    void cloudFailed(const CloudErrorPtr& error, bool signIn);
    void retryRequested(const CloudErrorPtr& error);
    void endCloudWork();

    std::string exportFilePath_;
    uint64_t fileSize_ = 0;
    int lastOptionsIndex_ = 1;
    int highlightedOption_ = 0;
    bool exportDone_ = false;
    QLabel* fileNameLabel_ = nullptr;
    QLabel* fileSizeLabel_ = nullptr;
    QLabel* optionsInfoLabel_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QProgressBar* progressView_ = nullptr;
    QPushButton* usbButton_ = nullptr;
    QPushButton* wifiButton_ = nullptr;
    QPushButton* emailButton_ = nullptr;
    QPushButton* moreButton_ = nullptr;
    QPushButton* continueButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* disconnectButton_ = nullptr;
    OldWiFiPageServer* wifi_ = nullptr;

    std::shared_ptr<CloudStorageHelper> cloudHelper_;
    std::shared_ptr<CloudDelegate> cloudDelegate_;
    std::string clouldFolderName_;
    bool cloudProcessing_ = false;
    bool uploadStarted_ = false;
    // Repeats a drive may still ask for in the current upload.
    int retriesLeft_ = 0;
};
