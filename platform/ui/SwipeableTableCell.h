// A table cell that a left swipe slides aside to reveal a row of buttons at
// its right edge (its right utility buttons). The table does the sliding:
// a cell with no right utility buttons does not slide, and a tap on a
// revealed button tells the cell's delegate which one (counted from 0 in the
// order added, the cell being filled for that row). Only one row is open at
// a time; a tap elsewhere on the table, a scroll or a reload closes it.
//
// Main thread only. The delegate is not owned and must outlive the cell's use
// (the screen that owns the table is the delegate).
#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "platform/ui/TableCell.h"

struct UtilityButton {
    QColor color;
    QString title;
};

class SwipeableTableCell;

class SwipeableTableCellDelegate {
  public:
    virtual ~SwipeableTableCellDelegate() = default;
    virtual void swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(SwipeableTableCell* cell,
                                                                             int index) = 0;
};

class SwipeableTableCell : public TableCell {
    Q_OBJECT

  public:
    SwipeableTableCell(TableCellStyle style, const QString& reuseIdentifier);

    // Appends a button made of a background colour and a title to a list.
    static void addUtilityButton(std::vector<UtilityButton>& buttons, const QColor& color, const QString& title);

    const std::vector<UtilityButton>& rightUtilityButtons() const { return rightButtons_; }
    void setRightUtilityButtons(std::vector<UtilityButton> buttons) { rightButtons_ = std::move(buttons); }

    SwipeableTableCellDelegate* delegate() const { return delegate_; }
    void setDelegate(SwipeableTableCellDelegate* delegate) { delegate_ = delegate; }

    // Opens this cell's row (the row it was last filled for) to its right
    // utility buttons, or closes it. `animated` is kept for the callers' sake:
    // the row moves at once.
    void showRightUtilityButtonsAnimated(bool animated);
    void hideUtilityButtonsAnimated(bool animated);
    // Whether this cell's row is open now.
    bool isUtilityButtonsHidden() const;

  private:
    std::vector<UtilityButton> rightButtons_;
    SwipeableTableCellDelegate* delegate_ = nullptr;
};
