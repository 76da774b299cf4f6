/*
 * Lets the user browse a cloud drive's folders and download one file to the temporary folder.
 * Requests go to the client in cloudHelper_, and its answers return through Relay, which drops
 * those of a client that is no longer current. A listing runs from path to folder id to files;
 * filesListed() then fills the model and makes the requested folder the current one.
 * cloudProcessing_ blocks taps and Continue while a request runs, and downloading_ decides whether
 * leaving cancels a transfer or closes the session.
 */
#include "oldversion/ui/transfer/SelectFromCloudViewController.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/OldFilledButton.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/transfer/OldCloudSettings.h"
#include "platform/native/util.h"
#include "platform/ui/CloudAuthWaiting.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "transfer/cloud/CloudStorageHelperDelegate.h"
#include "ui/main/base/QXSaveSettings.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/global/QXCloudDownloadName.h"

// CloudFilesModel ---------------------------------------------------------------

void CloudFilesModel::setFiles(std::vector<fileObject> files) {
    files_ = std::move(files);
    // The selection is a row number, so it means nothing in a new list and must be cleared with
    // it.
    selected_ = -1;
    reload();
}

void CloudFilesModel::setSelected(int row) {
    selected_ = row;
    reload();
}

int CloudFilesModel::rowCountInSection(int section) const {
    return section == 0 ? static_cast<int>(files_.size()) : 0;
}

TableRow CloudFilesModel::rowAt(IndexPath indexPath) const {
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= static_cast<int>(files_.size())) return {};
    const fileObject& file = files_[static_cast<size_t>(indexPath.row)];
    TableRow row;
    // Remote names are shown as they are: never read as markup.
    row.title = QString::fromStdString(file.fileName);
    if (file.isFolder) {
        row.style = TableRowStyle::Default;
        row.accessory = TableCellAccessoryType::DisclosureIndicator;
    } else {
        row.style = TableRowStyle::Subtitle;
        row.accessory = TableCellAccessoryType::None;
        // The size is passed on in whole units of 1024 bytes with the remainder dropped: 1536
        // bytes gives 1, and 1000 bytes gives 0.
        row.detail = OldMediumDateTime(QDateTime::fromSecsSinceEpoch(file.modified)) + "    " +
                     QString::fromStdString(CommonUtilObject::storage2String(file.fileSize / 1024));
        row.checkable = true;
        row.checked = indexPath.row == selected_;
    }
    return row;
}

// The client's delegate ----------------------------------------------------------

// Passes each message on while the screen lives and the client is its
// current one (the Box client is shared by the whole process).
class SelectFromCloudViewController::Relay : public CloudStorageHelperDelegate {
  public:
    explicit Relay(SelectFromCloudViewController* screen) : screen_(screen) {}
    void cloudStorageHelperWithAuthSuccess(CloudStorageHelper& c) override {
        if (auto* s = to(c)) s->authSucceeded(c);
    }
    void cloudStorageHelperAuthFailedWithError(CloudStorageHelper& c, const CloudErrorPtr& e) override {
        if (auto* s = to(c)) s->failed(e, true);
    }
    void cloudStorageHelperFailedWithError(CloudStorageHelper& c, const CloudErrorPtr& e) override {
        if (auto* s = to(c)) s->failed(e, false);
    }
    void cloudStorageHelperRetryWithError(CloudStorageHelper& c, const CloudErrorPtr& e) override {
        if (auto* s = to(c)) s->retry(e);
    }
    void cloudStorageHelperGetFolderIdFinished(CloudStorageHelper& c, const std::optional<std::string>& id) override {
        if (auto* s = to(c)) s->folderIdFound(id);
    }
    void cloudStorageHelperGetFilesFinishedFolderId(CloudStorageHelper& c, const std::vector<CloudStorageFile>& files,
                                                    const std::string& folderId) override {
        if (auto* s = to(c)) s->filesListed(files, folderId);
    }
    void cloudStorageHelperDownloadProgress(CloudStorageHelper& c, float fraction) override {
        if (auto* s = to(c)) s->downloadProgress(fraction);
    }
    void cloudStorageHelperDownloadFileSuccessWithFileIdDestFilePath(CloudStorageHelper& c, const std::string&,
                                                                     const std::string& path) override {
        if (auto* s = to(c)) s->downloaded(path);
    }

  private:
    // Clients are compared by identity, so once cloudHelper_ is replaced or reset, late messages
    // of the old client find no screen. The null test must come first, because the screen may
    // already be deleted.
    SelectFromCloudViewController* to(CloudStorageHelper& client) const {
        if (screen_.isNull() || screen_->cloudHelper_.get() != &client) return nullptr;
        return screen_.data();
    }
    QPointer<SelectFromCloudViewController> screen_;
};

// The screen ---------------------------------------------------------------------

SelectFromCloudViewController::SelectFromCloudViewController(int32_t cloudType)
    : cloudType_(cloudType), relay_(std::make_shared<Relay>(this)) {
    setObjectName("SelectFromCloudViewController");
}

// The global pointer is cleared so that it does not outlive the screen. A running download is
// cancelled; otherwise the session is closed. After selectCancel() the client is already gone and
// nothing is done twice.
SelectFromCloudViewController::~SelectFromCloudViewController() {
    if (gCloudAuthViewController == this) gCloudAuthViewController = nullptr;
    if (cloudHelper_) {
        if (downloading_) {
            cloudHelper_->downloadFileCancel();
        } else {
            cloudHelper_->closeSession();
        }
    }
}

// Expects a path ending in "/", as this screen builds them: "/a/b/" gives "/a/", while "/a/" and
// "/" both give "/". Without the final slash one level too many is lost: "/a/b" gives "/".
std::string SelectFromCloudViewController::parentFolderPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound includes path.size() so that a final slash still yields a last empty part; the
    // count of two dropped parts depends on it.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            parts.push_back(path.substr(start));
            break;
        }
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    // "/a/b/" splits into "", "a", "b", "": all but the last two joined.
    std::string parent;
    if (parts.size() != 2) {
        for (size_t i = 0; i + 2 < parts.size(); ++i) {
            if (i > 0) parent += "/";
            parent += parts[i];
        }
    }
    if (parent.empty()) return "/";
    if (parent.back() != '/') parent += "/";
    return parent;
}

void SelectFromCloudViewController::initView() {
    BaseTableViewController::initView();
    model_ = new CloudFilesModel(this);
    tableView()->setObjectName("cloudFilesTableView");
    tableView()->setTableModel(model_);
    tableView()->setRowHeight(60);
    // The cast is unchecked: it relies on the screen's layout being a QVBoxLayout, which is needed
    // to put the folder line above the table.
    auto* column = static_cast<QVBoxLayout*>(layout());
    folderLabel_ = new QLabel(this);
    folderLabel_->setObjectName("folderLabel");
    folderLabel_->setTextFormat(Qt::PlainText);
    folderLabel_->setContentsMargins(12, 8, 12, 8);
    // The size by the font, not a style sheet: the text keeps the palette's
    // colour and follows the theme (a style sheet left it black on the
    // night ground).
    QFont folderFont = folderLabel_->font();
    folderFont.setPixelSize(15);
    folderLabel_->setFont(folderFont);
    folderLabel_->hide();
    column->insertWidget(0, folderLabel_);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(20, 10, 20, 10);
    buttons->setSpacing(12);
    cancelButton_ = new OldFilledButton(OldText("Cancel"), this);
    cancelButton_->setObjectName("cancelButton");
    continueButton_ = new OldFilledButton(OldText("Continue"), this);
    continueButton_->setObjectName("continueButton");
    buttons->addWidget(cancelButton_);
    buttons->addWidget(continueButton_);
    styleColors();
    connect(cancelButton_, &QPushButton::clicked, this, [this] { selectCancel(); });
    connect(continueButton_, &QPushButton::clicked, this, [this] { selectContinue(); });
    column->addLayout(buttons);
}

void SelectFromCloudViewController::styleColors() {
    const std::pair<QPushButton*, QXThemeColor> looks[] = {{cancelButton_, QXThemeColor::red},
                                                           {continueButton_, QXThemeColor::blue}};
    for (const auto& [button, color] : looks) OldFilledButton::look(button, color);
}

void SelectFromCloudViewController::themeDidChanged() {
    BaseTableViewController::themeDidChanged();
    // The button colours are set on the widgets themselves, so they have to be applied again when
    // the theme changes.
    styleColors();
}

void SelectFromCloudViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    navigationItem().setHidesBackButton(true);
    initGetFilesFromCloudStorage();
}

// Starts from the beginning with a new client, both on first load and from handleCloudUrl(). A
// download of the previous client is cancelled before that client is let go.
void SelectFromCloudViewController::initGetFilesFromCloudStorage() {
    if (cloudHelper_ && downloading_) cloudHelper_->downloadFileCancel();
    cloudHelper_ = OldCloudSettings::makeClient(cloudType_, this);
    if (!cloudHelper_) return;
    // The delegate is set before the session starts, so that no message from the client is missed.
    cloudHelper_->setDelegate(relay_);
    setTitle(OldText(cloudHelper_->cloudName()));
    startIndicatorWithMessage(QString(), false, nullptr);
    cloudHelper_->initSession();
    gCloudAuthViewController = nullptr;
    if (cloudType_ == kCloudTypeDropbox) cloudHelper_->setAppRootPath(OldCloudSettings::kDropboxAppRoot);
    std::string first = OldCloudSettings::defaultFolder(cloudType_);
    // defaultFolder() never returns an empty text, so back() is valid here. The slash is added
    // because child paths are made by appending: "/Books" becomes "/Books/", and a folder "A" in
    // it "/Books/A/".
    if (first.back() != '/') first += '/';
    nextFolderPath_ = first;
    retriesLeft_ = 1;
    showFolderLine(nextFolderPath_);
    cloudProcessing_ = true;
    // Whether the drive is signed in is asked of the keyring on a worker,
    // under the spinner started above.
    const MainQueueContext main(this);
    // The callback keeps its own reference to the client it asked. If the screen has since
    // cancelled or started over with another client, the two differ and the answer is ignored.
    // main.alive() is tested before any member is touched.
    const std::shared_ptr<CloudStorageHelper> asked = cloudHelper_;
    asked->checkLinked([this, main, asked](bool linked) {
        if (!main.alive() || asked != cloudHelper_) return;
        if (linked) {
            OldCloudSettings::setLogined(cloudType_);
            getFilesWithFolderPath(nextFolderPath_);
            return;
        }
        // The screen is recorded as the one waiting for sign-in for these two types only.
        // authSucceeded(), failed(), selectCancel() and the destructor each clear the record, but
        // only while it still names this screen.
        if (cloudType_ == kCloudTypeDropbox || cloudType_ == kCloudTypeGoogleDrive) gCloudAuthViewController = this;
        main.postAfterSeconds(1.0, [this] { startAuth(); });
    });
}

void SelectFromCloudViewController::startAuth() {
    // The client can be gone by now, since Cancel may have been pressed in the second before this
    // call.
    if (cloudHelper_) cloudHelper_->startAuthentication();
}

void SelectFromCloudViewController::handleCloudUrl(const std::string&, int32_t cloudType) {
    // The address itself is not read; only the type is taken, and the client, sign-in check and
    // listing begin again from the default folder.
    cloudType_ = cloudType;
    initGetFilesFromCloudStorage();
}

void SelectFromCloudViewController::showFolderLine(const std::string& folder) {
    if (!cloudHelper_) return;
    folderLabel_->setText(QString::fromStdString(cloudHelper_->realFolderPath(folder)));
    folderLabel_->show();
}

// Clears both flags, so whatever depends on downloading_, such as removing a partial file, has to
// be done before this call.
void SelectFromCloudViewController::endProcessing() {
    stopIndicator();
    cloudProcessing_ = false;
    downloading_ = false;
}

// Sign-in and failures --------------------------------------------------------------

void SelectFromCloudViewController::authSucceeded(CloudStorageHelper& client) {
    if (gCloudAuthViewController == this) gCloudAuthViewController = nullptr;
    OldCloudSettings::setLogined(client.cloudType());
    // nextFolderPath_ still holds the folder that was wanted when sign-in turned out to be needed,
    // so listing goes on from there.
    getFilesWithFolderPath(nextFolderPath_);
}

void SelectFromCloudViewController::failed(const CloudErrorPtr& error, bool signIn) {
    if (gCloudAuthViewController == this) gCloudAuthViewController = nullptr;
    const std::string service = cloudHelper_ ? cloudHelper_->cloudName() : std::string();
    // Removes what a broken download left behind. It must precede endProcessing(), which clears
    // downloading_; for a failed listing the flag is false and no file is touched.
    if (downloading_ && !downloadPath_.empty()) util_remove_file(downloadPath_);
    endProcessing();
    // A sign-in the person closed comes without an error and only ends; any
    // other failure is said, in the generic words when it has none.
    if (signIn && !error) return;
    showAlertWithMessage(QString::fromStdString(QXCloudFailure(error).message), OldText(service));
}

void SelectFromCloudViewController::retry(const CloudErrorPtr& error) {
    if (!cloudHelper_) return;
    // One silent retry is allowed per action: opening a folder or starting a download sets the
    // count back to 1. The first error lowers it to 0 and lists again by path, and a second one
    // ends the work and shows the alert.
    if (retriesLeft_ > 0) {
        --retriesLeft_;
        getFilesWithFolderPath(nextFolderPath_);
        return;
    }
    const std::string service = cloudHelper_->cloudName();
    endProcessing();
    const std::string why = error ? error->localizedDescription() : std::string();
    showAlertWithMessage(why.empty() ? OldFormat("%@ could not list the folder.", {service})
                                     : QString::fromStdString(why),
                         OldText(service));
}

// Listing ------------------------------------------------------------------------------

void SelectFromCloudViewController::getFilesWithFolderPath(const std::string& path) {
    if (!cloudHelper_) return;
    cloudProcessing_ = true;
    startIndicatorWithMessage(QString(), false, nullptr);
    // Holds the folder being asked for, apart from currentFolderPath_, which changes only when the
    // listing arrives.
    nextFolderPath_ = path;
    cloudHelper_->getFolderIdWithPath(path);
}

// The caller has to set nextFolderPath_ first, because filesListed() takes it as the path of
// whatever this id lists.
void SelectFromCloudViewController::getFilesWithFolderId(const std::string& folderId) {
    if (!cloudHelper_) return;
    cloudProcessing_ = true;
    startIndicatorWithMessage(QString(), false, nullptr);
    cloudHelper_->getFilesWithFolderId(folderId);
}

void SelectFromCloudViewController::folderIdFound(const std::optional<std::string>& folderId) {
    if (!cloudHelper_) return;
    if (folderId) {
        cloudHelper_->getFilesWithFolderId(*folderId);
        return;
    }
    // The folder is gone: the root instead.
    nextFolderPath_ = "/";
    // nextFolderPath_ was moved to the root as well, so the folder line and later child paths
    // match what is listed.
    cloudHelper_->getFolderIdWithPath("/");
}

void SelectFromCloudViewController::filesListed(const std::vector<CloudStorageFile>& files,
                                                const std::string& folderId) {
    std::vector<fileObject> entries;
    entries.reserve(files.size());
    for (const CloudStorageFile& file : files) {
        fileObject entry;
        entry.fileName = file.fileName;
        entry.modified = file.modified ? static_cast<int64_t>(*file.modified) : 0;
        // A missing or negative size becomes 0. Cast directly to unsigned, -1 would show as an
        // enormous file.
        entry.fileSize = file.fileSize && *file.fileSize > 0 ? static_cast<uint64_t>(*file.fileSize) : 0;
        entry.fileId = file.fileId;
        entry.isFolder = file.isDir;
        entries.push_back(std::move(entry));
    }
    // ".." stays first; the rest folders first, then files newest first.
    auto begin = entries.begin();
    // Sorting starts after a leading ".." entry, which therefore keeps row 0 whatever its date.
    if (begin != entries.end() && begin->isFolder && begin->fileName == "..") ++begin;
    // The sort is stable, so entries that compare equal stay in the order the service sent them.
    std::stable_sort(begin, entries.end(),
                     [](const fileObject& a, const fileObject& b) { return a.compareModified(b) < 0; });
    model_->setFiles(std::move(entries));
    tableView()->reloadData();
    currentFolderId_ = folderId;
    // Taken over only on success. If opening "/a/b/" fails, this stays "/a/", and the rows still
    // on screen go on resolving against the folder they came from.
    currentFolderPath_ = nextFolderPath_;
    showFolderLine(currentFolderPath_);
    endProcessing();
}

void SelectFromCloudViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    selectRow(indexPath.row);
}

void SelectFromCloudViewController::selectRow(int row) {
    // Taps are ignored while a request runs; a second one would change nextFolderPath_ under the
    // listing still on its way.
    if (cloudProcessing_ || row < 0 || row >= static_cast<int>(model_->files().size())) return;
    // A copy rather than a reference, since a new listing replaces the model's vector.
    const fileObject entry = model_->files()[static_cast<size_t>(row)];
    if (!entry.isFolder) {
        model_->setSelected(row);
        return;
    }
    retriesLeft_ = 1;
    if (entry.fileName == "..") {
        // The way up is found from the path, not from an id: in "/a/b/" it asks for "/a/", whose
        // id the client then looks up.
        getFilesWithFolderPath(parentFolderPath(currentFolderPath_));
        return;
    }
    nextFolderPath_ = currentFolderPath_ + entry.fileName + "/";
    // Path and id are set together: the listing is requested by id, while the path serves the
    // folder line, a retry and the next step up or down.
    nextFolderId_ = entry.fileId;
    getFilesWithFolderId(entry.fileId);
}

// Download ------------------------------------------------------------------------------

void SelectFromCloudViewController::selectContinue() {
    const int row = model_->selected();
    if (cloudProcessing_ || !cloudHelper_) return;
    // Covers the -1 that the model holds until a file is tapped, and again after each new listing.
    if (row < 0 || row >= static_cast<int>(model_->files().size())) {
        showAlertWithMessage(OldText("Please select a file."), QString());
        return;
    }
    const fileObject entry = model_->files()[static_cast<size_t>(row)];
    if (entry.isFolder) return;
    // The remote name names a file of the temporary folder, never a path,
    // and never replaces a file the folder holds for other work.
    const std::optional<std::string> local =
        QXCloudDownloadName(entry.fileName, CommonUtilObject::temporaryFilePath());
    if (!local) {
        showAlertWithMessage(OldFormat("The file name '%@' cannot be used on this computer.", {entry.fileName}),
                             OldText(cloudHelper_->cloudName()));
        return;
    }
    cloudProcessing_ = true;
    // Both flags are set before the request, because progress, failure and Cancel all look at
    // downloading_ to know that a file is being fetched.
    downloading_ = true;
    retriesLeft_ = 1;
    downloadName_ = *local;
    downloadPath_ = CommonUtilObject::temporaryFilePath() + *local;
    util_remove_file(downloadPath_);
    const MainQueueContext main(this);
    startProgressIndicatorWithMessage(OldText("Downloading"), [this, main] {
        // The indicator keeps this callback, so it checks that the screen still exists before
        // calling into it.
        if (main.alive()) selectCancel();
    });
    cloudHelper_->downloadFile(entry.fileId, downloadPath_);
}

void SelectFromCloudViewController::downloadProgress(float fraction) {
    // Progress that arrives after the download has ended is ignored.
    if (downloading_) setProgressIndicatorWithProgress(fraction);
}

void SelectFromCloudViewController::downloaded(const std::string& path) {
    // The flags are cleared before the owner is told. If its handler closes the screen, the
    // destructor then closes the session instead of cancelling a finished download.
    endProcessing();
    if (fileDownloaded) fileDownloaded(path.empty() ? downloadPath_ : path, downloadName_);
}

void SelectFromCloudViewController::selectCancel() {
    if (cloudHelper_) {
        if (downloading_) {
            // The transfer is cancelled before its partial file is removed, so that the client is
            // told to stop writing first.
            cloudHelper_->downloadFileCancel();
            util_remove_file(downloadPath_);
        } else {
            cloudHelper_->closeSession();
        }
    }
    // Letting the client go makes Relay drop anything it still sends, so a late failure raises no
    // alert on a screen being left.
    cloudHelper_.reset();
    endProcessing();
    if (gCloudAuthViewController == this) gCloudAuthViewController = nullptr;
    // Popping comes last because the screen may be deleted by it; no member is used afterwards.
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
}
