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
// Main thread only; owned by the Export tab's navigation controller.
#pragma once

#include <cstdint>
#include <string>

#include "oldversion/ui/BaseViewController.h"
#include "platform/ui/MailComposer.h"

class QLabel;
class QPushButton;

class ExportOptionsViewController : public BaseViewController, public MailComposerDelegate {
  public:
    // Files of this size or more are not mailed.
    static constexpr uint64_t kLargestMailedFile = 18874368;
    static constexpr const char* kExportDoneNotification = "ExportDone";

    ExportOptionsViewController();
    ~ExportOptionsViewController() override;

    void setExportFilePath(const std::string& path) { exportFilePath_ = path; }
    const std::string& exportFilePath() const { return exportFilePath_; }

    // 1 File Sharing, 3 E-mail.
    void selectTransferOption(int option);
    void selectContinue();
    void selectCancel();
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

  private:
    void sendEmail();
    void copyIntoSharedFolder(bool replace);
    void showSaved(bool saved, const std::string& sizeText);

    std::string exportFilePath_;
    uint64_t fileSize_ = 0;
    int lastOptionsIndex_ = 1;
    bool exportDone_ = false;
    QLabel* fileNameLabel_ = nullptr;
    QLabel* fileSizeLabel_ = nullptr;
    QLabel* optionsInfoLabel_ = nullptr;
    QPushButton* usbButton_ = nullptr;
    QPushButton* emailButton_ = nullptr;
    QPushButton* continueButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
