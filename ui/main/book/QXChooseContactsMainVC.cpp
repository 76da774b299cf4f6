/*
 * Lists the container's contact groups as check rows and passes a checked or unchecked box on to
 * the container's selection. Each appearance reads the group list again and reloads the table; the
 * rows are then built from allGroups_ and from counts asked of the container at that moment, so no
 * count is kept here. Row 0 stands for the contacts without a group, which puts the group at
 * position n of allGroups_ in row n + 1.
 */
#include "ui/main/book/QXChooseContactsMainVC.h"

#include "services/model/QXContactGroup.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXGlobal.h"

namespace {
QString countText(int selected, int total) { return QString("%1/%2").arg(selected).arg(total); }
}  // namespace

QXChooseContactsMainVC::QXChooseContactsMainVC(QWidget* parent) : QXBaseTableViewController(parent) {}

void QXChooseContactsMainVC::viewDidLoad() {
    QXBaseTableViewController::viewDidLoad();
    setTitle(QXLocalizedString("Choose Contacts"));
    initNav();
}

void QXChooseContactsMainVC::viewWillAppear(bool animated) {
    QXBaseTableViewController::viewWillAppear(animated);
    loadData();
    tableView()->reloadData();
}

void QXChooseContactsMainVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXChooseContactsMainVC::loadData() {
    allGroups_ = container ? container->getAllGroups("") : std::vector<std::shared_ptr<QXContactGroup>>();
}

int QXChooseContactsMainVC::numberOfRowsInSection(TableView*, int section) {
    // With three groups this gives four rows, the extra one being row 0. A section other than 0 is
    // empty.
    return section == 0 ? static_cast<int>(allGroups_.size()) + 1 : 0;
}

double QXChooseContactsMainVC::heightForRowAtIndexPath(TableView*, IndexPath) {
    return kQXTitleRowHeight;
}

TableRow QXChooseContactsMainVC::rowForIndexPath(TableView*, IndexPath indexPath) {
    QString title;
    int selected = 0;
    int total = 0;
    if (indexPath.row == 0) {
        title = QXLocalizedString("No group contacts");
        selected = container ? container->getSelectedNoGroupContactsCount() : 0;
        total = container ? container->getMissingFieldContactsCount(2) : 0;
    } else {
        // Row 1 maps to position 0. A negative row becomes a huge size_t here, so the one bound
        // test below turns it away together with a row past the end.
        const size_t position = static_cast<size_t>(indexPath.row - 1);
        if (!container || position >= allGroups_.size()) return {};
        const auto& group = allGroups_[position];
        title = QString::fromStdString(group->name());
        selected = container->getSelectedGroupContactsCount(group->index());
        total = container->getGroupContactsCount(group->index());
    }
    // Equal counts check the box: 3/5 leaves it unchecked, 5/5 checks it, and so does 0/0.
    TableRow row = QXCheckRow(title, countText(selected, total), selected == total);
    row.accessory = TableCellAccessoryType::None;
    row.detailWidth = kDetailWidth;
    return row;
}

void QXChooseContactsMainVC::didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool onChecked) {
    if (!container) return;
    const int row = indexPath.row;
    if (row == 0) {
        container->setAllNoGroupContactsSelected(onChecked);
    } else if (row > 0 && static_cast<size_t>(row - 1) < allGroups_.size()) {
        // The test for row > 0 comes first, so row - 1 cannot be negative when it is cast.
        container->setAllGroupContactsSelected(allGroups_[static_cast<size_t>(row - 1)]->index(), onChecked);
    }
    // Other rows' counts may move with this one.
    tableView()->reloadData();
}
