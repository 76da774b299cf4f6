/*
 * Walks a cloud drive folder by folder, and either hands back a chosen folder or downloads one
 * file and starts its import. Answers come in through the delegate methods: a path is resolved to
 * an id, the id to a listing, and the listing becomes the rows. nextFolderPath is the folder being
 * asked for and currentFolderPath the one on screen; the first becomes the second when a listing
 * arrives. leave() ends the drive session, the import run and the temporary file, and sets left_,
 * which delayed work tests before it goes on.
 */
#include "ui/transfer/QXSelectCloudFileVC.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/native/util.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "services/device/QXPrefs.h"
#include "transfer/cloud/CloudStorageHelper.h"
#include "ui/main/base/QXSaveSettings.h"
#include "ui/main/global/AppAnalysticsHelper.h"
#include "ui/main/global/QXCloudDownloadName.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/transfer/QXCloudRelay.h"
#include "ui/transfer/QXFileImportRun.h"
#include "ui/transfer/QXTransferNames.h"
#include "ui/transfer/QXTransferNavigation.h"
#include "ui/transfer/QXTransferText.h"

QXSelectCloudFileVC::QXSelectCloudFileVC(QWidget* parent) : QXTitledRowsViewController(parent) {
    // The relay gets a function instead of a pointer because cloudHelper changes: loadData() sets
    // it after construction and leave() clears it.
    relay_ = std::make_shared<QXCloudRelay>(this, this, [this] { return cloudHelper.get(); });
    run_ = QXFileImportRun::make(this);
}

QXSelectCloudFileVC::~QXSelectCloudFileVC() {
    // leave() dereferences run_, so it must come before the reset below. If the screen has already
    // been left it returns at once.
    leave();
    relay_->detach();
    run_.reset();  // a running import stops while the screen still exists
}

// Drops the last two pieces of the split path, the folder's own name and the empty piece after the
// closing slash. "/A/B/" splits into "", "A", "B", ""; keeping "" and "A" joins to "/A", and the
// closing slash makes it "/A/". For "/A/" one empty piece is left, which gives "/".
std::string QXSelectCloudFileVC::parentFolderPath(const std::string& path) {
    std::vector<std::string> parts;
    util_split(path, '/', parts);
    if (parts.size() >= 2) parts.resize(parts.size() - 2);
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) joined += (i == 0 ? "" : "/") + parts[i];
    if (joined.empty()) return "/";
    if (joined.back() != '/') joined += '/';
    return joined;
}

void QXSelectCloudFileVC::viewDidLoad() {
    QXTitledRowsViewController::viewDidLoad();
    isDownloadFile = false;
    importFilePath.clear();
    initNav();
    loadData();
}

void QXSelectCloudFileVC::initView() {
    QXTitledRowsViewController::initView();
    // The cast is unchecked, so the base's initView() must already have installed a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(layout());
    emptyView_ = new QLabel(QXLocalizedString("no folders and files"), this);
    emptyView_->setObjectName("emptyView");
    emptyView_->setAlignment(Qt::AlignCenter);
    emptyView_->setWordWrap(true);
    // Stays hidden until reloadData() finds that a folder was listed and is empty.
    emptyView_->hide();
    column->addWidget(emptyView_, 1);
    // The mode is read while the views are built, so isSelectFolder must be set before then. In
    // import mode exportHere_ stays null, which is why styleColors() tests it.
    if (isSelectFolder) {
        toolbar_ = new QWidget(this);
        toolbar_->setObjectName("toolbar");
        auto* row = new QHBoxLayout(toolbar_);
        row->addStretch(1);
        exportHere_ = new QPushButton(selectDoneTitle, toolbar_);
        exportHere_->setFlat(true);
        connect(exportHere_, &QPushButton::clicked, this, [this] { onClickExportHere(); });
        row->addWidget(exportHere_);
        row->addStretch(1);
        column->addWidget(toolbar_);
    }
    styleColors();
}

void QXSelectCloudFileVC::styleColors() {
    if (emptyView_ != nullptr)
        emptyView_->setStyleSheet(QString("font-weight: bold; font-size: 17px; color: %1;")
                                      .arg(QXGlobal::color(QXThemeColor::text_light).name()));
    if (exportHere_ != nullptr)
        exportHere_->setStyleSheet(
            QString("color: %1; font-size: 17px;").arg(QXGlobal::color(QXThemeColor::blue).name()));
}

void QXSelectCloudFileVC::themeDidChanged() {
    QXTitledRowsViewController::themeDidChanged();
    styleColors();
}

void QXSelectCloudFileVC::initNav() {
    navigationItem().setLeftBarButtonItem(makeBackButtonItem());
    if (isSelectFolder) navigationItem().setRightBarButtonItem(makeAddButtonItem([this] { onClickNewFolder(); }));
}

void QXSelectCloudFileVC::loadData() {
    // A drive type that yields no helper leaves the screen without rows or spinner; the other
    // methods test cloudHelper for this case too.
    cloudHelper = CloudStorageHelper::getCloudStorageHelper(cloudType, this);
    if (!cloudHelper) return;
    // The delegate is set before the session starts, so that no answer can come before there is
    // someone to take it.
    cloudHelper->setDelegate(relay_);
    cloudHelper->initSession();
    setTitle(QString::fromStdString(cloudHelper->cloudName()));
    std::string first = isSelectFolder ? firstFolderPath : std::string();
    // The empty case is settled first because back() needs at least one character. The path must
    // end in a slash since gotoFolder() appends names straight to it: "/A" becomes "/A/", so that
    // "B" later gives "/A/B/".
    if (first.empty()) first = "/";
    if (first.back() != '/') first += '/';
    nextFolderPath = first;
    // An empty currentFolderPath means that nothing has been listed yet. The new folder and export
    // actions and the empty line all depend on it.
    currentFolderPath.clear();
    // Whether the drive is signed in is asked of the keyring on a worker; the
    // spinner shows meanwhile.
    startLoadingIndicator();
    const MainQueueContext main(this);
    const std::shared_ptr<CloudStorageHelper> asked = cloudHelper;
    asked->checkLinked([this, main, asked](bool linked) {
        // alive() is tested first because left_ and cloudHelper are members and may be read only
        // while the screen exists. The last test drops an answer that belongs to a helper no
        // longer in use.
        if (!main.alive() || left_ || asked != cloudHelper) return;
        if (linked) {
            getFilesWithFolderPath(nextFolderPath);
            return;
        }
        main.postAfterSeconds(0.5, [this] {
            // The person can go back during the half second, and leave() clears cloudHelper, so
            // both are tested again.
            if (left_ || !cloudHelper) return;
            startLoadingIndicator();
            cloudHelper->startAuthentication();
        });
    });
}

void QXSelectCloudFileVC::startLoadingIndicator() { startIndicatorWithMessage(QString(), false, nullptr); }

// Starts the load of a folder known by its path: the id is asked for here, and
// cloudStorageHelperGetFolderIdFinished() then asks for the files.
void QXSelectCloudFileVC::getFilesWithFolderPath(const std::string& path) {
    if (!cloudHelper) return;
    startLoadingIndicator();
    QXSaveCloudConnected(this, cloudType, true);
    nextFolderPath = path;
    cloudHelper->getFolderIdWithPath(path);
}

void QXSelectCloudFileVC::cloudStorageHelperGetFolderIdFinished(CloudStorageHelper&,
                                                                const std::optional<std::string>& id) {
    if (id) {
        cloudHelper->getFilesWithFolderId(*id);
        return;
    }
    // The path has no id on the drive, so the root is opened instead. nextFolderPath changes with
    // it; otherwise the header would show the missing folder's path above the root's files.
    nextFolderPath = "/";
    cloudHelper->getFolderIdWithPath("/");
}

void QXSelectCloudFileVC::cloudStorageHelperGetFilesFinishedFolderId(CloudStorageHelper&,
                                                                     const std::vector<CloudStorageFile>& files,
                                                                     const std::string& folderId) {
    stopIndicator();
    currentFolderId = folderId;
    // The pending path is taken over only now that its files are here. A request that fails before
    // this point leaves the old path and rows on screen together.
    currentFolderPath = nextFolderPath;
    fileItems.clear();
    for (const CloudStorageFile& file : files) {
        QXFileObject item;
        item.fileName = file.fileName;
        if (file.modified) item.modified = static_cast<int64_t>(*file.modified);
        // A negative size is treated as unknown. Cast to unsigned, -1 would turn into
        // 18446744073709551615 and show as a huge file.
        if (file.fileSize && *file.fileSize >= 0) item.fileSize = static_cast<uint64_t>(*file.fileSize);
        item.fileId = file.fileId;
        item.isFolder = file.isDir;
        fileItems.push_back(std::move(item));
    }
    // The stable sort keeps items that compare as equal in the order the drive sent them.
    std::stable_sort(fileItems.begin(), fileItems.end(), QXFileObject::orderedByModified);
    reloadData();
}

void QXSelectCloudFileVC::reloadData() {
    const bool empty = fileItems.empty();
    // An empty list counts as an empty folder only once something has been listed. Before that the
    // table stays visible and the empty line hidden, so the first load does not claim that there
    // are no files.
    tableView()->setVisible(!empty || currentFolderPath.empty());
    if (emptyView_ != nullptr) emptyView_->setVisible(empty && !currentFolderPath.empty());
    refreshRows();
}

std::vector<QXTitledSection> QXSelectCloudFileVC::titledSections() {
    QXTitledSection section;
    if (cloudHelper && !currentFolderPath.empty())
        section.title = QString::fromStdString(cloudHelper->realFolderPath(currentFolderPath));
    for (const QXFileObject& item : fileItems) {
        QXTitledRow row;
        row.title = QString::fromStdString(item.fileName);
        if (item.isFolder) {
            row.style = QXRowStyle::Title;
        } else {
            row.style = QXRowStyle::Subtitle;
            QStringList detail;
            if (item.modified)
                detail << QLocale().toString(QDateTime::fromSecsSinceEpoch(*item.modified), QLocale::ShortFormat);
            if (item.fileSize) detail << QString::fromStdString(QXFileObject::storage2String(*item.fileSize));
            row.detail = detail.join("   ");
            // Folder mode still lists files, so that the person can recognise the folder, but they
            // cannot be chosen.
            row.enabled = !isSelectFolder;
        }
        // The action keeps its own copy of the item, because fileItems is cleared and refilled by
        // the next listing.
        row.action = [this, item] {
            if (item.isFolder)
                gotoFolder(item);
            else if (!isSelectFolder)
                downloadFile(item);
        };
        section.rows.push_back(std::move(row));
    }
    return {section};
}

void QXSelectCloudFileVC::gotoFolder(const QXFileObject& folder) {
    if (!cloudHelper || !folder.isFolder) return;
    // Each action the person starts gets one retry of its own, which
    // cloudStorageHelperRetryWithError() uses up.
    retriesLeft_ = 1;
    // The parent is worked out from the path on screen and has to be resolved to an id first.
    // Other folders bring their id along and skip that step.
    if (folder.fileName == "..") {
        getFilesWithFolderPath(parentFolderPath(currentFolderPath));
        return;
    }
    startLoadingIndicator();
    // currentFolderPath ends in a slash, so "/A/" and "B" give "/A/B/".
    nextFolderPath = currentFolderPath + folder.fileName + "/";
    nextFolderId = folder.fileId;
    cloudHelper->getFilesWithFolderId(folder.fileId);
}

// New folder -------------------------------------------------------------------

void QXSelectCloudFileVC::onClickNewFolder() {
    // Before the first listing there is no known folder to create the new one in.
    if (currentFolderPath.empty()) return;
    enterFolderName(QString());
}

void QXSelectCloudFileVC::enterFolderName(const QString& text) {
    QXShowFileNamePrompt(this, QXLocalizedString("Please enter the folder name"),
                         QXLocalizedString("Invalid folder name"), text, QXLocalizedString("Create"),
                         [this](const std::string& name) { createCloudFolder(name); });
}

void QXSelectCloudFileVC::createCloudFolder(const std::string& name) {
    // Compares with the listing on screen, by exact name and among folders only; a file of the
    // same name does not stop the creation.
    for (const QXFileObject& item : fileItems)
        if (item.isFolder && item.fileName == name) {
            showAlertWithMessage(QXLocalizedFormat("The folder '%@' already exists in the current directory",
                                                   {QString::fromStdString(name)}));
            return;
        }
    if (!cloudHelper) return;
    retriesLeft_ = 1;
    startLoadingIndicator();
    cloudHelper->createFolder(currentFolderPath + name);
}

void QXSelectCloudFileVC::cloudStorageHelperCreateFolderFinished(CloudStorageHelper&,
                                                                 const std::optional<std::string>&) {
    stopIndicator();
    startLoadingIndicator();
    // The same folder is listed again to show the new one. The listing handler copies
    // nextFolderPath into currentFolderPath, so it must name this folder and not one left over
    // from an earlier request that failed.
    nextFolderPath = currentFolderPath;
    cloudHelper->getFilesWithFolderId(currentFolderId);
}

void QXSelectCloudFileVC::onClickExportHere() {
    // The answer is given before onClickBack() takes the screen away. With no folder listed yet
    // the screen just leaves and selectedFolderPath is not called.
    if (!currentFolderPath.empty() && selectedFolderPath) selectedFolderPath(currentFolderPath);
    onClickBack();
}

// Download and import ----------------------------------------------------------

void QXSelectCloudFileVC::downloadFile(const QXFileObject& file) {
    // One file at a time: importFileName, importFilePath and the run each serve a single file, so
    // a second tap during a download or an import is ignored.
    if (file.isFolder || !cloudHelper || isDownloadFile || run_->isRunning()) return;
    // The remote name is one path component of the temporary folder, never a
    // path, and never replaces a file the folder holds for other work.
    const std::optional<std::string> local = QXCloudDownloadName(file.fileName, QXFileObject::temporaryFilePath());
    if (!local) {
        showAlertWithMessage(QXLocalizedFormat("Failed to import file %@.", {QString::fromStdString(file.fileName)}));
        return;
    }
    const std::string destination = QXFileObject::temporaryFilePath() + *local;
    util_remove_file(destination);
    const MainQueueContext main(this);
    startProgressIndicatorWithMessage(QXLocalizedString("Downloading"), [this, main] {
        if (main.alive()) doDownloadCancel();
    });
    // Name, path and flag are set before the request goes out, so that a cancel or leave() at any
    // later moment knows which file to remove and that a download is on.
    importFileName = *local;
    importFilePath = destination;
    retriesLeft_ = 1;
    isDownloadFile = true;
    cloudHelper->downloadFile(file.fileId, destination);
}

void QXSelectCloudFileVC::cloudStorageHelperDownloadProgress(CloudStorageHelper&, float fraction) {
    // Progress that arrives when no download is on is dropped.
    if (isDownloadFile) setProgressIndicatorWithProgress(fraction);
}

void QXSelectCloudFileVC::cloudStorageHelperDownloadFileSuccessWithFileIdDestFilePath(CloudStorageHelper&,
                                                                                      const std::string&,
                                                                                      const std::string& path) {
    stopIndicator();
    // Cleared before the import starts, so that leaving from here on closes the session instead of
    // cancelling a finished download.
    isDownloadFile = false;
    if (path.empty()) return;
    const MainQueueContext main(this);
    main.postAfterSeconds(0.1, [this, path] {
        // The screen may be left during the short delay, and leave() has then already removed the
        // file.
        if (!left_) backgroundImport(path);
    });
}

void QXSelectCloudFileVC::doDownloadCancel() {
    if (cloudHelper) cloudHelper->downloadFileCancel();
    stopIndicator();
    deleteImportFile();
}

void QXSelectCloudFileVC::deleteImportFile() {
    if (!importFilePath.empty()) util_remove_file(importFilePath);
}

void QXSelectCloudFileVC::backgroundImport(const std::string& path) {
    const std::string extension = util_to_lower(QXFileObject::getFileExtension(path));
    AppAnalysticsHelper::logImport(cloudHelper ? cloudHelper->cloudName() : std::string(), extension);
    const MainQueueContext main(this);
    // Shared by both ways an import can fail, not starting and ending with an error. Its "OK"
    // leaves the browser, if the screen still exists by then.
    auto failed = [this, main](const QXBookError& error) {
        showAlertWithMessage(QString::fromStdString(error.message), QString(), QXLocalizedString("OK"), [this, main] {
            if (main.alive()) onClickBack();
        });
    };
    // The returned error only tells whether the run started; how it ended comes later through the
    // callback, which must test that the screen is still there before it touches a member.
    const QXBookError started = run_->start(path, importFileName, path, [this, main, failed](const QXBookError& error) {
        if (!main.alive()) return;
        if (!error.failed()) {
            QXPushImportContainer(this, container, run_->fromContainer(), importMainParentVC);
            return;
        }
        failed(error);
    });
    // A task that does not start says so too.
    if (started.failed()) {
        deleteImportFile();
        failed(started);
    }
}

// Sign-in and failures ---------------------------------------------------------

void QXSelectCloudFileVC::cloudStorageHelperWithAuthSuccess(CloudStorageHelper&) {
    stopIndicator();
    // nextFolderPath still holds the start folder loadData() chose before the sign-in, so browsing
    // begins there.
    getFilesWithFolderPath(nextFolderPath);
}

void QXSelectCloudFileVC::cloudStorageHelperAuthFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) {
    stopIndicator();
    const MainQueueContext main(this);
    // A sign-in the person closed comes without an error and only leaves.
    if (error) {
        showAlertWithMessage(QString::fromStdString(QXCloudFailure(error).message), QString(), QXLocalizedString("OK"),
                             [this, main] {
                                 if (main.alive()) onClickBack();
                             });
        return;
    }
    onClickBack();
}

void QXSelectCloudFileVC::cloudStorageHelperFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) {
    stopIndicator();
    // A remembered folder that could not be opened, before anything was
    // listed, falls back to the root when the drive is signed in: asked of
    // the keyring on a worker, with the spinner under the alert meanwhile.
    if (isSelectFolder && currentFolderId.empty() && nextFolderPath != "/" && cloudHelper) {
        startLoadingIndicator();
        const MainQueueContext main(this);
        const std::shared_ptr<CloudStorageHelper> asked = cloudHelper;
        asked->checkLinked([this, main, asked](bool linked) {
            if (!main.alive() || left_ || asked != cloudHelper) return;
            // A listing may have arrived while the keyring was asked; it is kept, and only the
            // spinner stops.
            if (!linked || !currentFolderId.empty()) {
                stopIndicator();
                return;
            }
            nextFolderPath = "/";
            getFilesWithFolderPath("/");
        });
    }
    // Runs at once, without waiting for the keyring's answer above. Clearing the flag lets the
    // next tap on a file start a download.
    isDownloadFile = false;
    showAlertWithMessage(QString::fromStdString(QXCloudFailure(error).message));
}

void QXSelectCloudFileVC::cloudStorageHelperRetryWithError(CloudStorageHelper&, const CloudErrorPtr& error) {
    if (!cloudHelper) return;
    // The first request to retry takes the count from 1 to 0 and asks for the id of nextFolderPath
    // again. The next one finds 0 and ends in the alert, so a drive that keeps asking cannot loop.
    if (retriesLeft_ > 0) {
        --retriesLeft_;
        cloudHelper->getFolderIdWithPath(nextFolderPath);
        return;
    }
    stopIndicator();
    const QString service = QString::fromStdString(cloudHelper->cloudName());
    const std::string why = QXCloudFailure(error).message;
    showAlertWithMessage(QXLocalizedFormat("%@: %@", {service, QString::fromStdString(why)}));
}

// Leaving ------------------------------------------------------------------------

void QXSelectCloudFileVC::leave() {
    // Back, disappearing and the destructor all come through here, and the first one does the
    // work.
    if (left_) return;
    left_ = true;
    if (cloudHelper) {
        if (isDownloadFile)
            cloudHelper->downloadFileCancel();
        else
            cloudHelper->closeSession();
    }
    // Reset after the cancel or close, which still need the helper. From here the methods that
    // test cloudHelper do nothing more with the drive.
    cloudHelper.reset();
    if (run_->isRunning()) run_->cancel();
    // Comes after the run is cancelled, because the run reads this file.
    deleteImportFile();
}

void QXSelectCloudFileVC::viewDidDisappear(bool animated) {
    QXTitledRowsViewController::viewDidDisappear(animated);
    // A page pushed on top, such as the import confirmation, also makes this screen disappear but
    // leaves it on the stack. Session and run must survive that case.
    if (!QXIsOnNavigationStack(this)) leave();
}

void QXSelectCloudFileVC::onClickBack() {
    // The work is ended before the base takes the screen off; the later viewDidDisappear() then
    // finds left_ set.
    leave();
    stopIndicator();
    QXTitledRowsViewController::onClickBack();
}
