/*
 * Holds no open or closed state of its own: the table records which row is open, and these methods
 * compare that row with the one the cell is filled for. A cell reused for another row therefore
 * answers for the new row.
 */
#include "platform/ui/SwipeableTableCell.h"

#include "platform/ui/TableView.h"

SwipeableTableCell::SwipeableTableCell(TableCellStyle style, const QString& reuseIdentifier)
    : TableCell(style, reuseIdentifier) {}

void SwipeableTableCell::addUtilityButton(std::vector<UtilityButton>& buttons, const QColor& color,
                                          const QString& title) {
    buttons.push_back(UtilityButton{color, title});
}

void SwipeableTableCell::showRightUtilityButtonsAnimated(bool) {
    if (TableView* table = tableView()) table->openSwipeRow(currentIndexPath());
}

// Another row's open buttons stay open, since the table is told to close only when its open row is
// this cell's.
void SwipeableTableCell::hideUtilityButtonsAnimated(bool) {
    TableView* table = tableView();
    if (table != nullptr && table->openSwipeIndexPath() == currentIndexPath()) table->closeSwipeRow();
}

// True when the row is closed, and also when the cell is in no table.
bool SwipeableTableCell::isUtilityButtonsHidden() const {
    TableView* table = tableView();
    return table == nullptr || table->openSwipeIndexPath() != currentIndexPath();
}
