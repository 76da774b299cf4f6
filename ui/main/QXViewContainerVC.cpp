/*
 * Shows the counts of one contact container in a fixed table of three sections and opens the
 * matching list when a row is tapped. Loading takes the title from the container's source, fills
 * the section and item lists, and then reloads the table that reads them. The item number ties the
 * parts together: it indexes the row titles, selects the count and, less the first item of its
 * group, gives the type passed to the list screen. A change to the item order must therefore be
 * carried through to those places.
 */
#include "ui/main/QXViewContainerVC.h"

#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/QXScreenRoutes.h"
#include "ui/main/QXStrings.h"
#include "ui/main/QXTitleDetailCell.h"

QXViewContainerVC::QXViewContainerVC(QWidget* parent) : QXSectionedTableViewController(parent) {}

void QXViewContainerVC::viewDidLoad() {
    QXBaseTableViewController::viewDidLoad();
    // A missing container or source leaves the title empty.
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
    // One inner list for each section title above, in the same order.
    items = {{kItemContacts, kItemGroups},
             {kItemDupName, kItemDupPhone, kItemDupEmail},
             {kItemMissingName, kItemMissingPhone, kItemMissingGroup}};
}

QString QXViewContainerVC::itemDetail(int item) const {
    // The items are the counts, in their order.
    if (item < kItemContacts || item > kItemMissingGroup) return QString();
    // Relies on QXContainerCount being numbered like Item: kItemDupEmail is 4 and asks for the
    // count numbered 4.
    return QXContainerCountText(container.get(), static_cast<QXContainerCount>(item - kItemContacts));
}

TableCell* QXViewContainerVC::cellForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    // This screen's own wording: "Duplicated email address".
    static const char* const titles[] = {"Contacts", "Groups", "Duplicate name", "Duplicate phone number",
                                         "Duplicated email address", "Missing name", "Missing phone number",
                                         "Missing group"};
    // The cast holds only while this identifier is used for QXTitleDetailCell alone.
    auto* cell = static_cast<QXTitleDetailCell*>(table->dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (cell == nullptr) cell = new QXTitleDetailCell(kCellIdentifier);
    // A dequeued cell may still carry another row's colours, so it is reset before the texts go
    // in.
    cell->setCellDefault();
    const int item = itemAt(indexPath);
    // itemAt() gives -1 for a row without an item, which must not be used as an index into titles.
    if (item >= 0) cell->setCellTitle(QXLocalizedString(titles[item]), itemDetail(item));
    return cell;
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
            // Needs QXCDupType to run name, phone, email from 0: kItemDupEmail - kItemDupName = 4
            // - 2 = 2.
            QXScreenRoutes::showSourceDuplicates(this, container, static_cast<QXCDupType>(item - kItemDupName), false);
            break;
        case kItemMissingName:
        case kItemMissingPhone:
        case kItemMissingGroup:
            // The same offset scheme, so kItemMissingGroup gives 7 - 5 = 2. The last false turns
            // off clear-all.
            QXScreenRoutes::showSourceNoField(this, container, static_cast<QXCNoFieldType>(item - kItemMissingName), false,
                                              false);
            break;
        default:
            break;
    }
}
