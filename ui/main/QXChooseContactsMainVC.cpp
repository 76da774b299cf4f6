/*
 * Lists a container's contact groups with a check box and a selected/total count each, below a
 * first row for contacts in no group. The container holds the selection and this screen keeps only
 * the group list, loaded again at each appearance. A tick goes from the cell through the delegate
 * call to the container, and the table then reloads to read the new counts back.
 */
#include "ui/main/QXChooseContactsMainVC.h"

#include "services/model/QXContactGroup.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/QXGlobal.h"
#include "ui/main/QXStrings.h"

namespace {
constexpr int kDetailWidth = 100;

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
    // Must come before reloadData(), since the row count and the cells are taken from allGroups_.
    // Without a container the list is empty.
    loadData();
    tableView()->reloadData();
}

void QXChooseContactsMainVC::themeDidChanged() {
    QXBaseTableViewController::themeDidChanged();
    initNav();
}

void QXChooseContactsMainVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXChooseContactsMainVC::loadData() {
    allGroups_ = container ? container->getAllGroups("") : std::vector<std::shared_ptr<QXContactGroup>>();
}

int QXChooseContactsMainVC::numberOfRowsInSection(TableView*, int section) {
    // The extra row is the no-group row at 0: three groups give four rows, with group 0 at row 1.
    return section == 0 ? static_cast<int>(allGroups_.size()) + 1 : 0;
}

double QXChooseContactsMainVC::heightForRowAtIndexPath(TableView*, IndexPath) {
    return QXCheckBoxTitleDetailCell::heightForStyle(TableCellStyle::Value1);
}

TableCell* QXChooseContactsMainVC::cellForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    // The unchecked cast holds only while every cell queued under kCellIdentifier is of this type.
    auto* cell = static_cast<QXCheckBoxTitleDetailCell*>(table->dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (cell == nullptr) {
        cell = new QXCheckBoxTitleDetailCell(kCellIdentifier);
        cell->setDelegate(this);
        cell->setIndicatorHidden(true);
        cell->setCellDetailWidth(kDetailWidth);
    }
    // Set on reused cells too, so that a reload after a theme change recolours them.
    cell->setCellDetailColor(QXGlobal::color(QXThemeColor::light_blue));
    // checkBoxTitleDetailCell() finds the ticked row through this path, so a reused cell must get
    // its new one.
    cell->setIndexPath(indexPath);
    if (indexPath.row == 0) {
        const int selected = container ? container->getSelectedNoGroupContactsCount() : 0;
        const int total = container ? container->getMissingFieldContactsCount(2) : 0;
        // The last argument is true when nothing is left to select: 12/12 gives true, 3/12 false,
        // and 0/0 also true.
        cell->setCellTitle(QXLocalizedString("No group contacts"), countText(selected, total), selected == total);
        return cell;
    }
    const size_t position = static_cast<size_t>(indexPath.row - 1);
    if (!container || position >= allGroups_.size()) return cell;
    const auto& group = allGroups_[position];
    const int selected = container->getSelectedGroupContactsCount(group->index());
    const int total = container->getGroupContactsCount(group->index());
    cell->setCellTitle(QString::fromStdString(group->name()), countText(selected, total), selected == total);
    return cell;
}

void QXChooseContactsMainVC::checkBoxTitleDetailCell(QXCheckBoxTitleDetailCell* cell, bool onChecked) {
    if (!container) return;
    const int row = cell->indexPath().row;
    // Row 0 stands for the contacts in no group; a later row maps to the group one place before
    // it, and a row past the list changes nothing.
    if (row == 0) {
        container->setAllNoGroupContactsSelected(onChecked);
    } else if (row > 0 && static_cast<size_t>(row - 1) < allGroups_.size()) {
        container->setAllGroupContactsSelected(allGroups_[static_cast<size_t>(row - 1)]->index(), onChecked);
    }
    // Other rows' counts may move with this one.
    tableView()->reloadData();
}
