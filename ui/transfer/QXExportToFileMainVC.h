// The "Export" screen of one address book (`container`): its options in two
// sections ("File options": file name, file type, photos in the workbook,
// time stamp and its pattern, the contacts chosen, language and date format
// of a workbook; "Export options": where the file goes and, for a cloud
// drive, the folder), read from and stored to the preferences, and "Start".
//
// Start checks the name, signs in to the chosen drive when needed and lists
// the destination folder, then the export task writes the file in the
// temporary folder's "export/" behind the "Exporting" overlay (Cancel stops
// it). The file is then uploaded under a name the folder does not hold yet
// ("Family (2).xls") behind "Uploading", or, for "Other APP", offered to the
// desktop: saved as a copy where the person picks (FileHandOver) or opened
// with the desktop's default application.
//
// - One run at a time: Start while a run (sign-in, listing, export or upload)
//   is under way is refused.
// - A name that is empty, only white space, "." or "..", or holds a path
//   separator or a control character is refused at Start.
// - Back, or the screen going by any other road, stops a running export
//   (removing its partial file), cancels an upload, and removes the exported
//   file; nothing calls the screen after it has gone.
// - A drive that asks for the request again (Box, refused sign-in) gets it
//   again once per Start; a second refusal shows the service's name and why.
//
// Main thread only. Owned by its navigation controller; shares the address
// book with the screen that opened it (the export reads its selection).
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/cloud/CloudStorageFile.h"
#include "transfer/cloud/CloudStorageHelperDelegate.h"
#include "ui/main/base/QXTitledRowsViewController.h"

class CloudStorageHelper;
class QXDateFormatter;
class QXExportToExcelFileTask;
class QXExportToVCFTask;
class QXCloudRelay;
class QXLanguage;
class QXSourceContainer;

class QXExportToFileMainVC : public QXTitledRowsViewController, public CloudStorageHelperDelegate {
  public:
    // Row items.
    enum Item {
        kItemFilename = 0,
        kItemAppendTimeStamp = 1,
        kItemTimeStampFormat = 2,
        kItemFileType = 3,
        kItemContacts = 4,
        kItemLanguage = 5,
        kItemDateFormat = 6,
        kItemExportTo = 7,
        kItemFolder = 8,
        kItemPhotosInExcel = 9,
    };

    explicit QXExportToFileMainVC(QWidget* parent = nullptr);
    ~QXExportToFileMainVC() override;

    // Set before the screen shows.
    std::shared_ptr<QXSourceContainer> container;
    QPointer<Screen> exportMainParentVC;

    std::vector<int> items;
    std::vector<int> exportItems;
    std::vector<int> exportWays;
    std::vector<QString> exportWayTitles;
    std::vector<int> fileTypes;
    std::vector<QString> fileTypeTitles;
    std::string filename;
    std::shared_ptr<QXLanguage> selectedLanguage;
    std::shared_ptr<QXDateFormatter> selectedDateFormatter;
    bool imageEmbedded = false;
    std::shared_ptr<QXExportToExcelFileTask> exportTask;
    std::shared_ptr<QXExportToVCFTask> exportVCFTask;
    bool appendTimeStampToFileName = false;
    std::string timeStampFormat;
    int32_t selectedExportWay = 0;
    int32_t selectedExportFileType = 0;
    std::string destFolderPath;
    std::shared_ptr<CloudStorageHelper> cloudHelper;
    std::string destFolderId;
    std::vector<CloudStorageFile> cloudFiles;
    bool isUploadFile = false;
    std::string uploadFilePath;
    std::string destFileName;

    // The four time-stamp patterns offered.
    static const std::vector<std::string>& timeStampFormats();
    // "%@ (%d)%@" of the name's stem, the number and its extension (the text
    // from its last "."; none without a ".").
    static std::string appendFileName(const std::string& name, int number);
    bool cloudFileNameIsExisting(const std::string& name) const;
    // The name the file goes to the cloud under: its own, else the first
    // "stem (n).ext" from n = 2 that the listing does not hold.
    std::string uniqueCloudFileName(const std::string& baseName) const;
    // The file's name with the time stamp when chosen ("Family-261214").
    std::string exportFileName() const;
    // The export's folder: the temporary folder's "export/".
    static std::string exportFolderPath();
    // A run (sign-in, listing, export or upload) is under way.
    bool isRunning() const;

    std::vector<QXTitledSection> titledSections() override;

    // Actions (the rows, "Start", the overlays' "Cancel", the browser's answer).
    void changeFilename(const QString& text);
    void chooseExportFileType();
    void chooseExportToWay();
    void chooseLanguage();
    void chooseDateFormatter();
    void chooseTimeStampFormat();
    void willStart();
    void doExportCancel();
    void doUploadCancel();
    void selectCloudFileVCSelectedFolderPath(const std::string& path);
    void onClickBack() override;

    // CloudStorageHelperDelegate (through the relay).
    void cloudStorageHelperAuthFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) override;
    void cloudStorageHelperWithAuthSuccess(CloudStorageHelper&) override;
    void cloudStorageHelperFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) override;
    void cloudStorageHelperUploadFileSuccessWithFileIdSourceFilePath(CloudStorageHelper&, const std::string& fileId,
                                                                     const std::string& sourceFilePath) override;
    void cloudStorageHelperGetFilesFinishedFolderId(CloudStorageHelper&, const std::vector<CloudStorageFile>& files,
                                                    const std::string& folderId) override;
    void cloudStorageHelperUploadProgress(CloudStorageHelper&, float fraction) override;
    void cloudStorageHelperRetryWithError(CloudStorageHelper&, const CloudErrorPtr& error) override;
    void cloudStorageHelperGetFolderIdFinished(CloudStorageHelper&, const std::optional<std::string>& id) override;

  protected:
    void viewDidLoad() override;
    // Off the navigation stack (popped by any road): the run ends at once,
    // not when the screen is deleted later.
    void viewDidDisappear(bool animated) override;
    void viewWillAppear(bool animated) override;
    void initNav() override;

  private:
    class Relay;
    friend class Relay;

    void loadData();
    void onSelectedExportFileTypeChanged();
    void onSelectedExportWayChanged();
    QXTitledRow rowOf(int item);
    void didSelectItem(int item);
    void showChoiceSheet(const QStringList& titles, int current, std::function<void(int)> onChoice);
    void openFolderBrowser();

    // The run.
    void getFilesWithFolderPath(const std::string& path);
    void backgroundExport();
    void exportFinished(int32_t result, bool stopped, bool vcf);
    void uploadFileToCloud(const std::string& path);
    void showShare(const std::string& path);
    void startLoadingIndicator();
    void stopLoadingIndicator();
    void deleteUploadFile();
    // Stops a running export and removes what it wrote so far.
    void stopExport();
    // Ends whatever runs (the screen is leaving): export, upload, files.
    void leave();

    std::shared_ptr<Relay> relay_;
    std::shared_ptr<QXCloudRelay> cloudRelay_;
    // Which run stage holds the screen: none, the drive's sign-in or listing
    // (the spinner), the export task, the upload.
    enum class Stage { Idle, Cloud, Exporting, Uploading };
    Stage stage_ = Stage::Idle;
    bool exportingVCF_ = false;
    // Repeats of a refused drive request left for this Start.
    int retriesLeft_ = 0;
    bool left_ = false;
};
