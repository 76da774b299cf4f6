// The old version's "Import" tab: where the file comes from ("USB" = the
// shared documents folder, "WiFi", "More" = the cloud drives) and Start,
// which opens the File Sharing list when it holds a .zip, .xls, .xlsx, .csv
// or .vcf file. A file opened with the application while the old version
// shows ("ImportFileFromOtherAppNotification", user info "filePath") is
// copied into File Sharing (after asking before it replaces a file of that
// name) and read at once; a file uploaded through the Wi-Fi page
// ("AFileUploaded", user info "filename") is read from the temporary folder.
//
// "WiFi" and "More" call startWiFi(), stopWiFi() and showMoreSheet(), which
// do nothing here: the networked transfers fill them in.
//
// The shared folder is looked at and files are copied on the background
// queue. Main thread only; owned by its navigation controller.
#pragma once

#include <QPointer>
#include <string>
#include <vector>

#include "oldversion/ui/BaseViewController.h"
#include "platform/foundation/NotificationCenter.h"

class QLabel;
class QPushButton;

class ImportRootViewController : public BaseViewController {
  public:
    static constexpr const char* kImportFileFromOtherAppNotification = "ImportFileFromOtherAppNotification";
    static constexpr const char* kFileUploadedNotification = "AFileUploaded";
    static constexpr const char* kImportDoneNotification = "ImportDone";
    static constexpr const char* kUsbNotice = "The import file must be in iTunes' File Sharing list for Tabulon app.";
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

    // The notifications' work.
    void aFileUploaded(const std::string& fileName);
    void importFileFromOtherApp(const std::string& filePath);
    // Copies the incoming file into File Sharing and reads it (see above).
    void doImportFileFromOtherApp(const std::string& incomingPath, const std::string& fileName,
                                  const std::string& toFilePath);

  protected:
    void viewDidLoad() override;
    // The networked transfers' hooks.
    virtual void startWiFi() {}
    virtual void stopWiFi() {}
    virtual void showMoreSheet() {}
    virtual bool wifiActive() const { return false; }

    QLabel* noticeLabel_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* disconnectButton_ = nullptr;
    std::vector<QPushButton*> optionButtons_;

  private:
    void highlight(int option);
    int lastOptionsIndex_ = 1;
    std::vector<NotificationCenter::Registration> observers_;
};
