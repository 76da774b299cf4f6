/*
 * Shows a list of files, reads the chosen one on the background queue and leads on to field
 * mapping, the preview and the import run. A reading starts in readImportFileBackground, which
 * gives it a job and a password exchange of its own; the outcome is posted back, kept in read_ and
 * handled by finishImportFileSuccess or finishImportFileFail. fileValues later turns read_ and
 * columnMapFields_ into what the next screens receive. The chosen file is tracked by name as well
 * as by row, so that it survives a new listing or a sort. isProcessing_ refuses a second reading
 * until the first has ended or been stopped.
 */
#include "oldversion/ui/import/SelectFileFromViewController.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/InputPasswordAlertView.h"
#include "oldversion/ui/OldFilledButton.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/OldVersionSession.h"
#include "oldversion/ui/import/ImportLocal2ViewController.h"
#include "oldversion/ui/import/ImportTableStyle.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "transfer/wifi/WiFiPortRegistry.h"
#include "ui/main/theme/QXGlobal.h"

// ImportFilesModel ---------------------------------------------------------------

void ImportFilesModel::setFiles(std::vector<fileObject> files, int selected) {
    files_ = std::move(files);
    selected_ = selected;
    reload();
}

int ImportFilesModel::rowCountInSection(int section) const {
    return section == 0 ? static_cast<int>(files_.size()) : 0;
}

// An index outside the list gives an empty row instead of reading past the vector. A folder row
// returns early, before the radio mark is set up; among the files the row equal to selected_ is
// checked, and with selected_ at -1 none is.
TableRow ImportFilesModel::rowAt(IndexPath indexPath) const {
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= static_cast<int>(files_.size())) return {};
    const fileObject& file = files_[static_cast<size_t>(indexPath.row)];
    TableRow row;
    row.accessory = TableCellAccessoryType::None;
    if (file.isFolder) {
        row.style = TableRowStyle::Default;
        row.title = QString("[%1]").arg(QString::fromStdString(file.fileName));
        return row;
    }
    row.style = TableRowStyle::Subtitle;
    row.title = QString::fromStdString(file.fileName);
    row.detail = OldMediumDateTime(QDateTime::fromSecsSinceEpoch(file.modified)) + "    " +
                 QString::fromStdString(CommonUtilObject::storage2String(file.fileSize / 1024));
    row.checkable = true;
    row.radio = true;
    row.checked = indexPath.row == selected_;
    return row;
}

// SelectFileFromViewController ------------------------------------------------------

namespace {

}  // namespace

SelectFileFromViewController::SelectFileFromViewController() {
    setObjectName("SelectFileFromViewController");
    // Made here so that passwordExchange() has something to return before the first reading, which
    // replaces it.
    passwords_ = std::make_shared<ZipPasswordExchange>();
}

SelectFileFromViewController::~SelectFileFromViewController() {
    // A reading waiting for a password ends; one still running reports to nobody.
    stopReading();
}

// Giving up ends a wait for a password, and the cancelled job makes the posted outcome be dropped.
// As a dropped outcome reaches neither finish method, isProcessing_ has to be cleared here, or the
// next reading would be refused.
void SelectFileFromViewController::stopReading() {
    if (passwords_) passwords_->giveUp();
    if (job_) job_->cancel();
    isProcessing_ = false;
}

void SelectFileFromViewController::viewDidDisappear(bool animated) {
    BaseViewController::viewDidDisappear(animated);
    // Popped (Cancel, Back, Escape): a reading still running stops and
    // reports nothing; one waiting for a password gives up.
    NavigationController* nav = navigationController();
    // Without a navigation controller there is no stack to tell a popped screen from a covered
    // one; the destructor still stops the reading.
    if (!nav) return;
    const std::vector<Screen*> stack = nav->viewControllers();
    // A screen still in the stack is merely covered, so its reading goes on.
    if (std::find(stack.begin(), stack.end(), this) == stack.end()) stopReading();
}

void SelectFileFromViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(6);

    folderLabel_ = new QLabel(this);
    folderLabel_->setObjectName("folderLabel");
    folderLabel_->setTextFormat(Qt::PlainText);
    folderLabel_->setAlignment(Qt::AlignCenter);
    folderLabel_->hide();
    column->addWidget(folderLabel_);

    model_ = new ImportFilesModel(this);
    filesTableView_ = new TableView(this);
    filesTableView_->setObjectName("filesTableView");
    filesTableView_->setTableModel(model_);
    filesTableView_->setDelegate(this);
    filesTableView_->setRowHeight(kRowHeight);
    styleImportTable(filesTableView_);
    // The table's own policy must be saved before NoFocus replaces it. Taken afterwards, it would
    // be NoFocus itself, and setFilesInFolder could not give the list its Tab stop back.
    tableFocusPolicy_ = filesTableView_->focusPolicy();
    filesTableView_->setFocusPolicy(Qt::NoFocus);  // until it lists a file
    column->addWidget(filesTableView_, 1);

    waitingView_ = new QProgressBar(this);
    waitingView_->setObjectName("waitingView");
    // An equal minimum and maximum of 0 makes Qt show a moving busy bar without a percentage.
    waitingView_->setRange(0, 0);
    waitingView_->setTextVisible(false);
    waitingView_->hide();
    progressLabel_ = new QLabel(this);
    progressLabel_->setObjectName("progressLabel");
    progressLabel_->setAlignment(Qt::AlignCenter);
    progressLabel_->hide();
    column->addWidget(progressLabel_);
    column->addWidget(waitingView_);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(20, 0, 20, 0);
    cancelButton_ = new OldFilledButton(OldText("Cancel"), this);
    cancelButton_->setObjectName("cancelButton");
    continueButton_ = new OldFilledButton(OldText("Continue"), this);
    continueButton_->setObjectName("continueButton");
    styleButtons();
    connect(cancelButton_, &QPushButton::clicked, this, [this] { selectCancel(); });
    connect(continueButton_, &QPushButton::clicked, this, [this] { selectContinue(); });
    buttons->addWidget(cancelButton_);
    buttons->addStretch(1);
    buttons->addWidget(continueButton_);
    column->addLayout(buttons);
    // A subclass may ask for hidden buttons in its constructor, before they exist. The flag
    // remembers that request, and it is carried out here.
    if (listButtonsHidden_) hideListButtons();

    const MainQueueContext main(this);
    // The bar button item holds this handler, so the handler checks that the screen is still there
    // before it touches a member.
    navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(OldText("Sort"), [this, main] {
        if (main.alive()) sortFiles();
    }));
}

void SelectFileFromViewController::themeDidChanged() {
    BaseViewController::themeDidChanged();
    styleImportTable(filesTableView_);
    styleButtons();
}

void SelectFileFromViewController::styleButtons() {
    styleImportButton(cancelButton_, QXThemeColor::red);
    styleImportButton(continueButton_, QXThemeColor::blue);
}

// May be called before the view is loaded, hence the null checks. The flag also steers
// finishImportFileFail, restoreStack and doImport, which then leave this screen rather than return
// to its list.
void SelectFileFromViewController::hideListButtons() {
    listButtonsHidden_ = true;
    if (cancelButton_) cancelButton_->hide();
    if (continueButton_) continueButton_->hide();
}

void SelectFileFromViewController::setFilesInFolder(std::vector<fileObject> files) {
    // The model and the table are made in viewDidLoad, so the view has to be loaded before they
    // are used.
    loadViewIfNeeded();
    // The chosen file stays chosen when it is listed again.
    const std::string chosen = selectedRow_ >= 0 ? importedFileName_ : std::string();
    // The row is looked up again by name: with b chosen in a, b, c (row 1), a new list b, c gives
    // row 0. If the name is gone the row stays -1 and Continue asks for a choice, although
    // importedFileName_ keeps the old name.
    selectedRow_ = -1;
    for (size_t i = 0; i < files.size() && !chosen.empty(); ++i)
        if (files[i].fileName == chosen) selectedRow_ = static_cast<int>(i);
    model_->setFiles(std::move(files), selectedRow_);
    filesTableView_->reloadData();
    // An empty list is no stop of Tab: it has nothing to choose.
    filesTableView_->setFocusPolicy(model_->files().empty() ? Qt::NoFocus : tableFocusPolicy_);
}

void SelectFileFromViewController::selectRow(int row) {
    if (row < 0 || row >= static_cast<int>(model_->files().size())) return;
    selectedRow_ = row;
    importedFileName_ = model_->files()[static_cast<size_t>(row)].fileName;
    // setFiles takes its list by value, so the model's own vector is copied before it is replaced.
    model_->setFiles(model_->files(), selectedRow_);
    filesTableView_->reloadData();
}

void SelectFileFromViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    selectRow(indexPath.row);
}

void SelectFileFromViewController::didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool) {
    selectRow(indexPath.row);
}

void SelectFileFromViewController::sortFiles() {
    std::vector<fileObject> files = model_->files();
    const std::string chosen = selectedRow_ >= 0 ? importedFileName_ : std::string();
    // sortByName_ tells the order now in force, so the comparison uses the other one: it starts
    // false, the first sort goes by file name and the second by date. It is flipped after the sort
    // because the comparison reads it throughout. Files that compare equal keep their places.
    std::stable_sort(files.begin(), files.end(), [this](const fileObject& a, const fileObject& b) {
        return (sortByName_ ? a.compareModified(b) : a.compareFileName(b)) < 0;
    });
    selectedRow_ = -1;
    for (size_t i = 0; i < files.size() && !chosen.empty(); ++i)
        if (files[i].fileName == chosen) selectedRow_ = static_cast<int>(i);
    model_->setFiles(std::move(files), selectedRow_);
    filesTableView_->reloadData();
    sortByName_ = !sortByName_;
}

// Checks the choice and shows the busy bar, but does not set isProcessing_.
// readImportFileBackground does that, and would refuse to start if it were already set.
bool SelectFileFromViewController::selectContinueAction() {
    if (isProcessing_) return false;
    if (selectedRow_ < 0 || selectedRow_ >= static_cast<int>(model_->files().size())) {
        showAlertWithMessage(OldText("You need to select a file for importing."), QString());
        return false;
    }
    importedFileName_ = model_->files()[static_cast<size_t>(selectedRow_)].fileName;
    showBusy(true);
    return true;
}

bool SelectFileFromViewController::selectCancelAction() {
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
    return true;
}

void SelectFileFromViewController::selectContinue() {
    if (selectContinueAction()) readImportFileBackground();
}

void SelectFileFromViewController::selectCancel() { selectCancelAction(); }

void SelectFileFromViewController::showBusy(bool busy) {
    // Before viewDidLoad there is no bar to show. The label is made together with the bar, so this
    // one check covers both.
    if (!waitingView_) return;
    waitingView_->setVisible(busy);
    progressLabel_->setVisible(false);
}

// Runs on the main thread up to the dispatch. The background part works on copies and shared
// pointers, and members are touched again only in the closures posted to the main queue, so a
// screen that closes meanwhile does not pull the data from under the reading.
void SelectFileFromViewController::readImportFileBackground() {
    if (isProcessing_) return;
    loadViewIfNeeded();
    isProcessing_ = true;
    showBusy(true);
    // Each reading gets a new exchange, since the last one may have been given up. A late answer
    // to an old prompt then goes to the old exchange and not to this reading.
    passwords_ = std::make_shared<ZipPasswordExchange>();
    job_ = OldVersionSession::current().startJob();
    ImportReadRequest request;
    // The folder and the name are joined below without a separator, so sourceRootPath_ has to end
    // in a slash.
    request.sourceRootPath = sourceRootPath_;
    request.importedFileName = importedFileName_;
    const MainQueueContext main(this);
    std::shared_ptr<OldJobState> job = job_;
    std::shared_ptr<ZipPasswordExchange> passwords = passwords_;
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    // The file is opened again for each password tried: while it is read, an
    // upload of the same name is stored beside it, never over it.
    WiFiPortRegistry::shared().markInUse(job.get(), request.sourceRootPath + request.importedFileName);
    GlobalQueue::shared().dispatchAsync([this, main, job, passwords, params, request]() mutable {
        // The settings' password, read here: the secret store is asked again
        // when the keyring was locked as the settings loaded. One that still
        // cannot be read is not tried; the reading asks for the password.
        if (params && params->readPassword(request.settingsPassword) != 0) request.settingsPassword.clear();
        ImportReadOutcome outcome = ImportFileReader::read(
            request, *job, *passwords,
            [this, main](const std::string& message) { main.post([this, message] { checkZipPassword(message); }); },
            [this, main] { main.post([this] { reportImportFileStatus(); }); });
        WiFiPortRegistry::shared().releaseInUse(job.get());
        job->finish();
        main.post([this, outcome, job] {
            // An outcome counts only for the current job: one from a stopped reading, or from a
            // reading that a newer one has replaced, must not overwrite read_ or open a screen.
            // Outcomes other than kRead and kFailed pass an empty message and so end without an
            // alert.
            if (job != job_ || job->isCancelled()) return;
            read_ = outcome;
            if (outcome.kind == ImportReadOutcome::kRead)
                finishImportFileSuccess();
            else
                finishImportFileFail(outcome.kind == ImportReadOutcome::kFailed ? outcome.message : std::string());
        });
    });
}

void SelectFileFromViewController::reportImportFileStatus() {
    // A report may still be queued when the reading has been stopped; without this check it would
    // bring the busy bar back.
    if (isProcessing_) showBusy(true);
}

void SelectFileFromViewController::checkZipPassword(const std::string& message) {
    auto* prompt = new InputPasswordAlertView(OldText("Enter password"), QString::fromStdString(message));
    std::shared_ptr<ZipPasswordExchange> passwords = passwords_;
    auto typed = std::make_shared<QString>();
    // The prompt accepts whatever is typed and keeps it in typed for onCorrectPassword. Whether it
    // opens the file is found out by the reading.
    prompt->onCheckPassword = [typed](const QString& text) {
        *typed = text;
        return true;
    };
    prompt->onCorrectPassword = [passwords, typed] { passwords->answer(typed->toStdString()); };
    const MainQueueContext main(this);
    prompt->onDismissalWithoutPassword = [this, main, passwords] {
        // The exchange is given up before the check on the screen, because the reading has to end
        // even when the screen is gone. isProcessing_ stays set until the outcome arrives.
        passwords->giveUp();
        if (!main.alive()) return;
        showBusy(false);
    };
    prompt->show(this);
}

void SelectFileFromViewController::finishImportFileFail(const std::string& message) {
    isProcessing_ = false;
    showBusy(false);
    if (message.empty()) return;
    auto* alert = new AlertController(OldText("Error"), QString::fromStdString(message), AlertControllerStyle::Alert);
    const MainQueueContext main(this);
    alert->addAction(OldText("OK"), AlertActionStyle::Cancel, [this, main] {
        // On the Wi-Fi screen there is no list to go back to.
        if (main.alive() && listButtonsHidden_) selectCancelAction();
    });
    alert->show(this);
}

// Reads read_ and columnMapFields_ as they are now, so it must be called after the mapping is
// stored and before read_.workFolder is reset.
ImportFileValues SelectFileFromViewController::fileValues() const {
    ImportFileValues values;
    values.importedFileName = importedFileName_;
    values.importedRootPath = read_.importedRootPath;
    values.dataFilePath = read_.dataFilePath;
    values.unzipRootPath = read_.unzipRootPath;
    values.fileFormat = read_.fileFormat;
    values.importedRowNum = read_.importedRowNum;
    values.hasColumnMap = !columnMapFields_.empty();
    values.columnMapFields = columnMapFields_;
    values.workFolder = read_.workFolder;
    return values;
}

PreviewImportContactsViewController* SelectFileFromViewController::makePreview() {
    auto* preview = new PreviewImportContactsViewController();
    preview->setValues(fileValues());
    preview->setHideNavigationBar(false);
    preview->setDelegate(this);
    return preview;
}

void SelectFileFromViewController::finishImportFileSuccess() {
    isProcessing_ = false;
    showBusy(false);
    willProcessSelectedFile();
    // A mapping left from an earlier file would make fileValues report hasColumnMap for this one.
    // Cleared here, it is filled again only if the Map Fields screen is shown and completed.
    columnMapFields_.clear();
    Screen* next = nullptr;
    if (read_.gotoMapFields) {
        auto* map = new MapFieldsViewController();
        map->setDataFilePath(read_.dataFilePath);
        map->setUnzipRootPath(read_.unzipRootPath);
        map->setWorkFolder(read_.workFolder);
        map->setHideNavigationBar(false);
        map->setDelegate(this);
        next = map;
    } else {
        next = makePreview();
    }
    presentViewController(new NavigationController(next), true);
}

void SelectFileFromViewController::mapFieldsViewControllerDoneWithMapFields(MapFieldsViewController& screen,
                                                                           std::vector<ColumnHeaderMapField> fields) {
    // Stored before makePreview, which passes the fields on through fileValues.
    columnMapFields_ = std::move(fields);
    // The preview takes the Map Fields screen's place in the presented stack.
    if (NavigationController* nav = screen.navigationController()) {
        nav->setViewControllers({makePreview()}, true);
    }
}

void SelectFileFromViewController::mapFieldsViewControllerDoCancel(MapFieldsViewController&) {
    dismissViewController(false);
    // The import ends here: its working copies go with the screens that held them.
    read_.workFolder.reset();
    restoreStack();
}

void SelectFileFromViewController::previewImportContactsViewControllerDoCancel(PreviewImportContactsViewController&) {
    dismissViewController(true);
    read_.workFolder.reset();
    restoreStack();
}

void SelectFileFromViewController::previewImportContactsViewControllerDoImport(PreviewImportContactsViewController&) {
    // Unlike the cancel paths, this one keeps read_.workFolder, because doImport still has to hand
    // it to the run.
    dismissViewController(true);
    doImport();
}

void SelectFileFromViewController::restoreStack() {
    // The Wi-Fi screen was only the way in: its list is not shown again.
    NavigationController* nav = navigationController();
    if (!nav || !listButtonsHidden_) return;
    std::vector<Screen*> stack = nav->viewControllers();
    // Leaves only when this screen is on top with another below it: a stack of home and this
    // screen becomes home alone, and the stack is never emptied.
    if (stack.size() > 1 && stack.back() == this) {
        stack.pop_back();
        nav->setViewControllers(stack, false);
    }
}

void SelectFileFromViewController::doImport() {
    NavigationController* nav = navigationController();
    if (!nav) return;
    auto* run = new ImportLocal2ViewController();
    run->setValues(fileValues());
    // The run holds the working folder from here on.
    read_.workFolder.reset();
    std::vector<Screen*> stack = nav->viewControllers();
    Screen* backTo = this;
    // With the list buttons hidden, a stack of home and this screen becomes home and the run, and
    // the run goes back to home. Otherwise the run is pushed over this screen and comes back to
    // its list.
    if (listButtonsHidden_ && stack.size() >= 2 && stack.back() == this) {
        backTo = stack[stack.size() - 2];
        stack.pop_back();
    }
    run->setBacktoViewController(backTo);
    stack.push_back(run);
    // This screen leaves the stack when it was the Wi-Fi screen.
    nav->setViewControllers(stack, true);
}
