/*
 * Shows a fixed set of eight integer items as rows in three sections, each with a title, a count
 * and an action that opens a list. loadData() fills the parallel `sections` and `items`, so it
 * runs before viewDidLoad() first refreshes the rows. The item number then drives everything: it
 * indexes the titles, picks the count in itemDetail() and is turned into a list type in
 * openItem(). Reordering the Item enum therefore means reordering the titles and the enums it is
 * cast to.
 */
#include "ui/main/book/QXViewContainerVC.h"

#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/main/global/QXStrings.h"

QXViewContainerVC::QXViewContainerVC(QWidget* parent) : QXTitledRowsViewController(parent) {}

void QXViewContainerVC::viewDidLoad() {
    QXTitledRowsViewController::viewDidLoad();
    // Both the container and its source may be null; the title is then empty.
    const auto source = container ? container->source() : nullptr;
    setTitle(source ? QString::fromStdString(source->title()) : QString());
    initNav();
    loadData();
    refreshRows();
}

void QXViewContainerVC::viewWillAppear(bool animated) {
    QXTitledRowsViewController::viewWillAppear(animated);
    refreshRows();
}

void QXViewContainerVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXViewContainerVC::loadData() {
    sections = {QXLocalizedString("Basic info"), QXLocalizedString("Duplicates"),
                QXLocalizedString("Incomplete Contacts")};
    // The inner list at each index belongs to the section title at the same index.
    items = {{kItemContacts, kItemGroups},
             {kItemDupName, kItemDupPhone, kItemDupEmail},
             {kItemMissingName, kItemMissingPhone, kItemMissingGroup}};
}

QString QXViewContainerVC::itemDetail(int item) const {
    // The items are the counts, in their order.
    if (item < kItemContacts || item > kItemMissingGroup) return QString();
    // The cast is by position: kItemDupPhone is 3, so it reads the count whose enum value is 3.
    return QXContainerCountText(container.get(), static_cast<QXContainerCount>(item - kItemContacts));
}

std::vector<QXTitledSection> QXViewContainerVC::titledSections() {
    // This screen's own wording: "Duplicated email address".
    static const char* const titles[] = {"Contacts", "Groups", "Duplicate name", "Duplicate phone number",
                                         "Duplicated email address", "Missing name", "Missing phone number",
                                         "Missing group"};
    return itemSections(sections, items, [this](int item) {
        QXTitledRow row;
        // The range test keeps the index inside `titles`; a number outside it gives a row without
        // title or detail.
        if (item >= kItemContacts && item <= kItemMissingGroup) row.title = QXLocalizedString(titles[item]);
        row.detail = itemDetail(item);
        // The action holds a plain `this`, so it may run only while this controller exists.
        row.action = [this, item] { openItem(item); };
        return row;
    });
}

void QXViewContainerVC::openItem(int item) {
    // Every list opens read-only, so nothing changes the working set from here.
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
            // Counted from the first duplicate row: kItemDupEmail gives 4 - 2 = 2.
            QXScreenRoutes::showSourceDuplicates(this, container, static_cast<QXCDupType>(item - kItemDupName), false);
            break;
        case kItemMissingName:
        case kItemMissingPhone:
        case kItemMissingGroup:
            // Counted from the first missing-field row: kItemMissingGroup gives 7 - 5 = 2.
            QXScreenRoutes::showSourceNoField(this, container, static_cast<QXCNoFieldType>(item - kItemMissingName), false,
                                              false);
            break;
        default:
            break;
    }
}
