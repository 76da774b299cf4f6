// The old version's cloud file picker: one folder of Dropbox, Google Drive or
// Box (`cloudType` 0, 1 or 3) at a time, its folders and importable files
// (".." first below the root), folders first, then files newest first; the
// folder line shows where the list is. It signs in first when the drive is
// not linked (the cloud clients' own sign-in, the one the current interface
// uses) and opens at the drive's `Default_Folder_*` setting, or at "/" when
// that folder is missing. A tapped folder opens; Continue with a file
// downloads it into the temporary folder behind "Downloading" (its Cancel,
// like the screen's Cancel, stops the download and leaves the screen), then
// hands the downloaded file to `fileDownloaded`, which reads it on.
//
// - A remote name becomes the local file's name only as one path component
//   ("/" and "\" become "_"); a name that cannot (".", "..", "") is refused
//   with an alert and nothing is downloaded.
// - One listing or download at a time: taps while one runs are ignored.
// - A drive asking to start again (an expired sign-in) gets one more try
//   per action, then an alert with its name and the reason.
// - Failures show the drive's name and the reason; the list stays usable.
//
// Main thread only. Owned by its navigation controller; nothing calls it
// once it has gone (its client's delegate is a relay that it owns).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oldversion/engine/fileObject.h"
#include "oldversion/ui/BaseTableViewController.h"
#include "platform/ui/TableModel.h"
#include "transfer/cloud/CloudStorageHelper.h"

class QLabel;
class QPushButton;

// The listed entries: a folder's name alone, a file's name over its time and size.
class CloudFilesModel : public TableModel {
  public:
    explicit CloudFilesModel(QObject* parent) : TableModel(parent) {}
    void setFiles(std::vector<fileObject> files);
    const std::vector<fileObject>& files() const { return files_; }
    int selected() const { return selected_; }
    void setSelected(int row);

    int sectionCount() const override { return 1; }
    int rowCountInSection(int section) const override;
    TableRow rowAt(IndexPath indexPath) const override;

  private:
    std::vector<fileObject> files_;
    int selected_ = -1;
};

class SelectFromCloudViewController : public BaseTableViewController {
  public:
    // The downloaded file (its full path and its name), to be read.
    using FileDownloaded = std::function<void(const std::string& path, const std::string& name)>;

    explicit SelectFromCloudViewController(int32_t cloudType);
    ~SelectFromCloudViewController() override;

    FileDownloaded fileDownloaded;

    int32_t cloudType() const { return cloudType_; }
    bool cloudProcessing() const { return cloudProcessing_; }
    const std::string& currentFolderPath() const { return currentFolderPath_; }
    const std::string& nextFolderPath() const { return nextFolderPath_; }
    const std::vector<fileObject>& files() const { return model_->files(); }
    QLabel* folderLabel() const { return folderLabel_; }
    const std::shared_ptr<CloudStorageHelper>& cloudHelper() const { return cloudHelper_; }

    // The parent of a folder path: "/a/b/" gives "/a/", "/a/" gives "/".
    static std::string parentFolderPath(const std::string& path);

    void initGetFilesFromCloudStorage();
    // A Dropbox sign-in came back to this screen: start again with the type.
    void handleCloudUrl(const std::string& url, int32_t cloudType);
    void selectRow(int row);
    void selectContinue();
    void selectCancel();

    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;

  protected:
    void initView() override;
    void viewDidLoad() override;
    // The buttons' theme colours are set again.
    void themeDidChanged() override;

  private:
    // The Cancel and Continue buttons in the theme's colours.
    void styleColors();
    class Relay;
    friend class Relay;

    void startAuth();
    void getFilesWithFolderPath(const std::string& path);
    void getFilesWithFolderId(const std::string& folderId);
    void showFolderLine(const std::string& folder);
    void endProcessing();

    void authSucceeded(CloudStorageHelper& client);
    // `signIn`: the sign-in failed (no error: the person closed it).
    void failed(const CloudErrorPtr& error, bool signIn);
    void retry(const CloudErrorPtr& error);
    void folderIdFound(const std::optional<std::string>& folderId);
    void filesListed(const std::vector<CloudStorageFile>& files, const std::string& folderId);
    void downloadProgress(float fraction);
    void downloaded(const std::string& path);

    int32_t cloudType_;
    std::shared_ptr<CloudStorageHelper> cloudHelper_;
    std::shared_ptr<Relay> relay_;
    CloudFilesModel* model_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QPushButton* continueButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    bool cloudProcessing_ = false;
    bool downloading_ = false;
    int retriesLeft_ = 1;
    std::string currentFolderId_;
    std::string currentFolderPath_;
    std::string nextFolderId_;
    std::string nextFolderPath_;
    std::string downloadPath_;
    std::string downloadName_;
};
