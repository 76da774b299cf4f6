// The old version's "Import" tab: where the file comes from ("USB" = the
// shared documents folder, "WiFi", "More" = the cloud drives) and Start,
// which opens the File Sharing list when it holds a .zip, .xls, .xlsx, .csv
// or .vcf file. A file opened with the application while the old version
// shows ("ImportFileFromOtherAppNotification", user info "filePath") is
// copied into File Sharing (after asking before it replaces a file of that
// name; one that lies there already is read where it is) and read at once;
// the file handed over is the person's own and stays as it was; a file uploaded through the Wi-Fi page
// ("AFileUploaded", user info "filename") is read from the temporary folder.
//
// "WiFi" runs the tab's upload page (ImportWiFiUploadServer, "importlocal"
// on 8081): the address or the reason it cannot serve shows under the
// options, and it keeps running across pushes and tab switches until "USB",
// Disconnect, the tab's end or the old version's Close stops it. "More"
// offers Dropbox, Google Drive and Box, each opening the cloud file picker;
// the option kept before stays chosen. An uploaded or downloaded file is
// read by a SelectFileFromTempViewController pushed on top, which goes on
// to Map Fields or the preview.
//
// The shared folder is looked at and files are copied on the background
// queue. Main thread only; owned by its navigation controller.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "oldversion/ui/BaseViewController.h"
#include "platform/foundation/NotificationCenter.h"

class ImportWiFiUploadServer;
class QLabel;
class QPushButton;

class ImportRootViewController : public BaseViewController {
  public:
    static constexpr const char* kImportFileFromOtherAppNotification = "ImportFileFromOtherAppNotification";
    static constexpr const char* kFileUploadedNotification = "AFileUploaded";
    static constexpr const char* kImportDoneNotification = "ImportDone";
    // Filled with the shared folder's name (OldSharedFolderName).
    static constexpr const char* kUsbNotice =
        "The import file must be in the File Sharing folder of Tabulon on this computer: %@";
    static constexpr const char* kNoFileMessage = "No file extension as xlsx/xls/zip/csv/vcf found in File Sharing list.";
    static constexpr const char* kNoAccessMessage =
        "This app does not have access to your contacts.\nYou can enable access in Privacy Settings.";
    static constexpr const char* kReplaceQuestion =
        "The file '%@' already exists in File Sharing. Do you want to replace it with this import file?";
    static constexpr const char* kCopyFailed = "The file '%@' could not be copied into File Sharing.";

    ImportRootViewController();
    ~ImportRootViewController() override;

    // The transfer options: 1 USB, 2 Wi-Fi, 3 More.
    void selectTransferOption(int option);
    int lastOptionsIndex() const { return lastOptionsIndex_; }
    // Start.
    void selectLocalComputer();
    // Disconnect (while the Wi-Fi server runs).
    void selectDisconnect();

    // The Wi-Fi page serves (on the Wi-Fi address).
    bool wifiActive() const;
    ImportWiFiUploadServer* uploadServer() const { return upload_; }
    // The text under the options (the address line above the rest while Wi-Fi serves).
    QString noticeText() const;

    // "More": Dropbox (0), Google Drive (1) or Box (3) in the cloud picker.
    void browseCloud(int32_t cloudType);
    // A cloud sign-in came back: 0 browses Dropbox, 1 Google Drive.
    void handleCloudUrl(const std::string& url, int32_t cloudType);

    // The notifications' work: a file uploaded through the page or
    // downloaded from a drive is read from the temporary folder.
    void aFileUploaded(const std::string& fileName);
    void readTemporaryFile(const std::string& filePath, const QString& title);
    void importFileFromOtherApp(const std::string& filePath);
    // Copies the incoming file into File Sharing and reads it (see above).
    void doImportFileFromOtherApp(const std::string& incomingPath, const std::string& fileName,
                                  const std::string& toFilePath);

  protected:
    void viewDidLoad() override;
    // The controls' theme colours are set again.
    void themeDidChanged() override;
    void startWiFi();
    void stopWiFi();
    void showMoreSheet();
    void showWiFiState();

    QLabel* addressLabel_ = nullptr;
    QLabel* noticeLabel_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* disconnectButton_ = nullptr;
    std::vector<QPushButton*> optionButtons_;

  private:
    // The address and the buttons in the theme's colours.
    void styleColors();
    void highlight(int option);
    int lastOptionsIndex_ = 1;
    ImportWiFiUploadServer* upload_ = nullptr;
    std::vector<NotificationCenter::Registration> observers_;
};
