// Browses the folders of one cloud drive (`cloudType`: Dropbox, Google Drive
// or Box). Two modes:
// - folder mode (`isSelectFolder`): opens at `firstFolderPath` (the root when
//   the drive no longer has it), makes new folders (the add button), and
//   "Export here" (`selectDoneTitle`) hands the folder shown to
//   `selectedFolderPath`, then leaves;
// - import mode: a tapped file is downloaded into the temporary folder
//   behind "Downloading" (Cancel stops it) and read by the file import run,
//   which ends on the import confirmation page for `container`; the
//   downloaded copy is removed when the run ends, is cancelled, or the
//   browser is left.
// It signs in first when the drive is not linked; the header shows the path
// of the folder on screen, the rows its sub-folders (".." first below the
// root) and files, or "no folders and files".
//
// - A remote name becomes the local file's name only as one path component
//   (cloudLocalFileName); one that cannot ("..", "") is refused.
// - A new folder's name is checked as the export's file name is.
// - Back during a download or an import cancels it and removes the partial
//   file; nothing calls the screen once it has gone.
// - A drive asking for a request again gets it again once per action; a
//   second time its name and the reason show.
//
// Main thread only. Owned by its navigation controller.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/cloud/CloudStorageHelperDelegate.h"
#include "ui/main/base/QXTitledRowsViewController.h"
#include "ui/main/global/QXFileObject.h"

class CloudStorageHelper;
class QLabel;
class QPushButton;
class QXCloudRelay;
class QXFileImportRun;
class QXSourceContainer;

class QXSelectCloudFileVC : public QXTitledRowsViewController, public CloudStorageHelperDelegate {
  public:
    explicit QXSelectCloudFileVC(QWidget* parent = nullptr);
    ~QXSelectCloudFileVC() override;

    // Set before the screen shows.
    std::function<void(const std::string& path)> selectedFolderPath;  // folder mode's answer
    int32_t cloudType = 0;
    std::shared_ptr<QXSourceContainer> container;
    QPointer<Screen> importMainParentVC;
    bool isSelectFolder = false;
    QString selectDoneTitle;
    std::string firstFolderPath;

    std::vector<QXFileObject> fileItems;
    std::string importFileName;
    std::string importFilePath;
    std::shared_ptr<CloudStorageHelper> cloudHelper;
    std::string currentFolderId;
    std::string currentFolderPath;
    std::string nextFolderId;
    std::string nextFolderPath;
    bool isDownloadFile = false;

    // The parent of a folder path: "/A/B/" gives "/A/", "/A/" gives "/".
    static std::string parentFolderPath(const std::string& path);
    // The import run of a downloaded file.
    QXFileImportRun& run() const { return *run_; }

    std::vector<QXTitledSection> titledSections() override;
    void onClickBack() override;
    void onClickNewFolder();
    void enterFolderName(const QString& text);
    void createCloudFolder(const std::string& name);
    void onClickExportHere();
    void gotoFolder(const QXFileObject& folder);
    void downloadFile(const QXFileObject& file);
    void doDownloadCancel();

    // CloudStorageHelperDelegate (through the relay).
    void cloudStorageHelperAuthFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) override;
    void cloudStorageHelperWithAuthSuccess(CloudStorageHelper&) override;
    void cloudStorageHelperFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) override;
    void cloudStorageHelperRetryWithError(CloudStorageHelper&, const CloudErrorPtr& error) override;
    void cloudStorageHelperGetFolderIdFinished(CloudStorageHelper&, const std::optional<std::string>& id) override;
    void cloudStorageHelperGetFilesFinishedFolderId(CloudStorageHelper&, const std::vector<CloudStorageFile>& files,
                                                    const std::string& folderId) override;
    void cloudStorageHelperCreateFolderFinished(CloudStorageHelper&, const std::optional<std::string>& id) override;
    void cloudStorageHelperDownloadProgress(CloudStorageHelper&, float fraction) override;
    void cloudStorageHelperDownloadFileSuccessWithFileIdDestFilePath(CloudStorageHelper&, const std::string& fileId,
                                                                     const std::string& destFilePath) override;

  protected:
    void viewDidLoad() override;
    // Off the navigation stack (popped by any road): the run ends at once,
    // not when the screen is deleted later.
    void viewDidDisappear(bool animated) override;
    void initView() override;
    void initNav() override;
    // The base's restyle, then the empty line's and "Export here"'s colours.
    void themeDidChanged() override;

  private:
    void loadData();
    // The empty line and "Export here" in the current theme's colours (when
    // built and at every theme change).
    void styleColors();
    void getFilesWithFolderPath(const std::string& path);
    void reloadData();
    void startLoadingIndicator();
    void deleteImportFile();
    void backgroundImport(const std::string& path);
    void leave();

    std::shared_ptr<QXCloudRelay> relay_;
    std::shared_ptr<QXFileImportRun> run_;
    QLabel* emptyView_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QPushButton* exportHere_ = nullptr;
    int retriesLeft_ = 1;
    bool left_ = false;
};
