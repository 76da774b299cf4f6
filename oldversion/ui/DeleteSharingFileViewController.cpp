/*
 * Fills, sorts and prunes the on-screen list of shared contact files. The folder listing, Sort and
 * a finished deletion all end in showList(), the one place that replaces the model's files and
 * swaps the list for the empty-folder label. The Sort button and the listing's order callback
 * share sortByName_, so a later listing asks for the order last chosen. initView() has to run
 * before a result arrives, because showList() uses the model, the list and the label made there.
 */
#include "oldversion/ui/DeleteSharingFileViewController.h"

#include <QFile>
#include <QFileInfo>
#include <QVBoxLayout>
#include <algorithm>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/SharedFolderListing.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/native/util_native.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"

// SharingFilesModel ---------------------------------------------------------

void SharingFilesModel::setFiles(std::vector<fileObject> files) {
    files_ = std::move(files);
    reload();
}

int SharingFilesModel::rowCountInSection(int section) const {
    return section == 0 ? static_cast<int>(files_.size()) : 0;
}

TableRow SharingFilesModel::rowAt(IndexPath indexPath) const {
    // A row outside the list gives an empty TableRow rather than a read past the end of files_.
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= static_cast<int>(files_.size())) return {};
    const fileObject& file = files_[static_cast<size_t>(indexPath.row)];
    TableRow row;
    row.style = TableRowStyle::Subtitle;
    row.title = QString::fromStdString(file.fileName);
    // Shown as it is: a file's name is never read as markup.
    row.detail = OldMediumDateTime(QDateTime::fromSecsSinceEpoch(file.modified)) + "    " +
                 QString::fromStdString(CommonUtilObject::storage2String(file.fileSize / 1024));
    row.accessory = TableCellAccessoryType::None;
    // This is the row's only action, so didTriggerRowAction() can ignore the action number. A
    // second action would need a check there.
    row.actions = {UtilityButton{TableTextTone::Destructive, OldText("Delete")}};
    return row;
}

// DeleteSharingFileViewController ------------------------------------------

DeleteSharingFileViewController::DeleteSharingFileViewController() {
    setObjectName("DeleteSharingFileViewController");
}

DeleteSharingFileViewController::~DeleteSharingFileViewController() = default;

void DeleteSharingFileViewController::initView() {
    BaseTableViewController::initView();
    model_ = new SharingFilesModel(this);
    tableView()->setObjectName("filesTableView");
    tableView()->setTableModel(model_);
    tableView()->setRowHeight(kRowHeight);
    footer_ = new QLabel(this);
    footer_->setObjectName("footerLabel");
    footer_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    footer_->setWordWrap(true);
    footer_->setContentsMargins(10, 12, 10, 12);
    QFont font = footer_->font();
    font.setPixelSize(15);
    footer_->setFont(font);
    // Hidden until showList() runs, so an empty folder is not announced before it has been listed.
    footer_->hide();
    // The cast is unchecked: the base screen's layout has to be a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addWidget(footer_);
    // Room under the footer, taken when the list is empty.
    column->addStretch(0);
}

void DeleteSharingFileViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    const MainQueueContext main(this);
    navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(OldText("Sort"), [this, main] {
        if (main.alive()) sortFiles();
    }));
    listFiles();
}

void DeleteSharingFileViewController::listFiles() {
    // The order is handed over as a callback, not a fixed value, so a call made after a Sort sees
    // the new sortByName_.
    listing_ = new SharedFolderListing(
        this, kExtensions, [this] { return sortByName_ ? "fileName" : "modified"; },
        [this](std::vector<fileObject> files) { showList(std::move(files)); });
    listing_->start();
}

void DeleteSharingFileViewController::showList(std::vector<fileObject> files) {
    listed_ = true;
    model_->setFiles(std::move(files));
    tableView()->reloadData();
    // Emptiness is read from the model because the parameter was moved from above.
    footer_->setText(model_->files().empty() ? OldText("No file in File Sharing folder.") : QString());
    const bool empty = model_->files().empty();
    footer_->setVisible(empty);
    tableView()->setVisible(!empty);
    // Index 2 is a position in the column, so a widget added or removed ahead of it changes which
    // item gets the stretch.
    static_cast<QVBoxLayout*>(layout())->setStretch(2, empty ? 1 : 0);
}

void DeleteSharingFileViewController::sortFiles() {
    std::vector<fileObject> files = model_->files();
    // sortByName_ names the order now showing, so the comparison uses the other one: false sorts
    // by file name, true by modification time. Files that compare equal keep their present order.
    std::stable_sort(files.begin(), files.end(), [this](const fileObject& a, const fileObject& b) {
        return (sortByName_ ? a.compareModified(b) : a.compareFileName(b)) < 0;
    });
    showList(std::move(files));
    // Flipped only after the sort, since the comparison reads it. From false, the first tap sorts
    // by name and leaves true, the second sorts by time and leaves false.
    sortByName_ = !sortByName_;
}

void DeleteSharingFileViewController::didTriggerRowAction(TableView*, IndexPath indexPath, int) {
    confirmDeletion(indexPath.row);
}

void DeleteSharingFileViewController::confirmDeletion(int row) {
    if (row < 0 || row >= static_cast<int>(model_->files().size())) return;
    // The name is copied because the list can be sorted or relisted while the alert is open, and
    // the same row could then hold another file.
    const std::string name = model_->files()[static_cast<size_t>(row)].fileName;
    auto* alert = new AlertController(
        QString(), OldFormat("Do you want to delete %@ in File Sharing ?", {name}), AlertControllerStyle::Alert);
    const MainQueueContext main(this);
    alert->addAction(OldText("Cancel"), AlertActionStyle::Cancel, [this, main] {
        if (main.alive()) tableView()->closeSwipeRow();
    });
    alert->addAction(OldText("Delete"), AlertActionStyle::Destructive, [this, main, name] {
        if (main.alive()) deleteFile(name);
    });
    alert->show(this);
}

void DeleteSharingFileViewController::deleteFile(const std::string& fileName) {
    tableView()->closeSwipeRow();
    // The two parts are joined without a separator, so documentFilePath() has to end with one.
    const std::string path = CommonUtilObject::documentFilePath() + fileName;
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([this, main, path, fileName] {
        // A file only: a folder that happens to carry a listed extension stays.
        const QString file = QString::fromStdString(path);
        const bool removed = QFileInfo(file).isFile() && QFile::remove(file);
        // Checked apart from the removal: a file that another program took away first gives
        // removed false but gone true, and still leaves the list.
        const bool gone = !QFileInfo::exists(file);
        if (removed) util_log_native("remove " + path + " ok");
        // The background block only hands its result on here; the model and the list are touched
        // in the posted block.
        main.post([this, fileName, gone] {
            if (!gone) return;
            // Removed here, or gone before: either way it is no longer there to list.
            std::vector<fileObject> files = model_->files();
            // Looked up by name in the current list, which may have changed during the removal. If
            // a relisting has already dropped the file, nothing is left to do.
            const auto it = std::find_if(files.begin(), files.end(),
                                         [&](const fileObject& f) { return f.fileName == fileName; });
            if (it == files.end()) return;
            files.erase(it);
            showList(std::move(files));
        });
    });
}
