/*
 * Answers a table's questions from two parallel lists, `sections` for header titles and `items`
 * for rows. Both are indexed by section but checked separately, so with three titles and two item
 * lists the third section has a header and no rows.
 */
#include "ui/main/QXSectionedTableViewController.h"

#include "ui/main/QXTitleDetailCell.h"

int QXSectionedTableViewController::numberOfRowsInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(items.size())) return 0;
    return static_cast<int>(items[static_cast<size_t>(section)].size());
}

QString QXSectionedTableViewController::titleForHeaderInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(sections.size())) return QString();
    return sections[static_cast<size_t>(section)];
}

double QXSectionedTableViewController::heightForRowAtIndexPath(TableView*, IndexPath indexPath) {
    return QXTitleDetailCell::heightForStyle(rowStyle(indexPath));
}

int QXSectionedTableViewController::itemAt(IndexPath indexPath) const {
    // Negative indexes are refused before the casts to size_t, which would turn them into huge
    // positions. With items {{4, 7}, {9}}, section 0 row 1 gives 7 and section 1 row 1 gives -1.
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(items.size())) return -1;
    const auto& rows = items[static_cast<size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) return -1;
    return rows[static_cast<size_t>(indexPath.row)];
}
