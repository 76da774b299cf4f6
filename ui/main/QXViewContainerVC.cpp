#include "ui/main/QXViewContainerVC.h"

#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/QXScreenRoutes.h"
#include "ui/main/QXStrings.h"
#include "ui/main/QXTitleDetailCell.h"

QXViewContainerVC::QXViewContainerVC(QWidget* parent) : QXBaseTableViewController(parent) {}

void QXViewContainerVC::viewDidLoad() {
    QXBaseTableViewController::viewDidLoad();
    const auto source = container ? container->source() : nullptr;
    setTitle(source ? QString::fromStdString(source->title()) : QString());
    initNav();
    loadData();
    tableView()->reloadData();
}

void QXViewContainerVC::themeDidChanged() {
    QXBaseTableViewController::themeDidChanged();
    initNav();
}

void QXViewContainerVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXViewContainerVC::loadData() {
    sections = {QXLocalizedString("Basic info"), QXLocalizedString("Duplicates"),
                QXLocalizedString("Incomplete Contacts")};
    items = {{kItemContacts, kItemGroups},
             {kItemDupName, kItemDupPhone, kItemDupEmail},
             {kItemMissingName, kItemMissingPhone, kItemMissingGroup}};
}

int QXViewContainerVC::numberOfRowsInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(items.size())) return 0;
    return static_cast<int>(items[static_cast<size_t>(section)].size());
}

QString QXViewContainerVC::titleForHeaderInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(sections.size())) return QString();
    return sections[static_cast<size_t>(section)];
}

int QXViewContainerVC::itemAt(IndexPath indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(items.size())) return -1;
    const auto& rows = items[static_cast<size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) return -1;
    return rows[static_cast<size_t>(indexPath.row)];
}

QString QXViewContainerVC::itemDetail(int item) const {
    if (!container) return QString::number(0);
    switch (item) {
        case kItemContacts:
            return QString::number(container->getContactsCount());
        case kItemGroups:
            return QString::number(container->getGroupsCount());
        case kItemDupName:
        case kItemDupPhone:
        case kItemDupEmail:
            return QString::number(container->getDupContactsCount(item - kItemDupName));
        case kItemMissingName:
        case kItemMissingPhone:
        case kItemMissingGroup:
            return QString::number(container->getMissingFieldContactsCount(item - kItemMissingName));
        default:
            return QString();
    }
}

TableCell* QXViewContainerVC::cellForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    // This screen's own wording: "Duplicated email address".
    static const char* const titles[] = {"Contacts", "Groups", "Duplicate name", "Duplicate phone number",
                                         "Duplicated email address", "Missing name", "Missing phone number",
                                         "Missing group"};
    auto* cell = static_cast<QXTitleDetailCell*>(table->dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (cell == nullptr) cell = new QXTitleDetailCell(kCellIdentifier);
    cell->setCellDefault();
    const int item = itemAt(indexPath);
    if (item >= 0) cell->setCellTitle(QXLocalizedString(titles[item]), itemDetail(item));
    return cell;
}

double QXViewContainerVC::heightForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    auto* cell = static_cast<QXTitleDetailCell*>(cellForRowAtIndexPath(table, indexPath));
    return cell != nullptr ? cell->getCellHeight() : 44;
}

void QXViewContainerVC::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    // Every list opens read-only, so nothing changes the working set from here.
    const int item = itemAt(indexPath);
    switch (item) {
        case kItemContacts:
            QXScreenRoutes::showSourceContacts(this, container, false);
            break;
        case kItemGroups:
            QXScreenRoutes::showSourceGroups(this, container, false);
            break;
        case kItemDupName:
        case kItemDupPhone:
        case kItemDupEmail:
            QXScreenRoutes::showSourceDuplicates(this, container, item - kItemDupName, false);
            break;
        case kItemMissingName:
        case kItemMissingPhone:
        case kItemMissingGroup:
            QXScreenRoutes::showSourceNoField(this, container, item - kItemMissingName, false, false);
            break;
        default:
            break;
    }
}
