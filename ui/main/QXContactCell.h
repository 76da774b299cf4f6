// The contact rows of the lists: an avatar (a round photo, or the themed
// default avatar), the name and the first phone number (else the first
// e-mail address), both QXHighlightLabels so that a search hit shows
// highlighted, the themed arrow, and optionally a has-groups icon.
//
// QXContactCell is the plain row (its groups icon does nothing);
// QXSWContactCell is the same row on the swipeable cell, whose groups icon
// reports to its qxDelegate. Both are 68 high and restyle on
// kQXThemeChangedNotification (texts text_dark / text_light, the arrow).
// The table fills one cell per reuse identifier for row after row: indexPath
// is the row the screen filled it for.
//
// Main thread only. A delegate is not owned and must outlive the cell's use.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/SwipeableTableCell.h"
#include "platform/ui/TableCell.h"
#include "platform/ui/TableModel.h"
#include "ui/main/QXHighlightLabel.h"

class QXContactObj;
class QXSWContactCell;

class QXSWContactCellDelegate {
  public:
    virtual ~QXSWContactCellDelegate() = default;
    virtual void contactCellOnClickHasGroups(QXSWContactCell* cell) = 0;
};

// The views and filling the two contact cells share.
class QXContactCellViews {
  public:
    static constexpr double kCellHeight = 68;

    // Builds the views into the cell's content view.
    void initCell(TableCell* cell, bool includeHasGroupsIcon);
    void setCellData(const QXContactObj& contact, bool hasGroups);
    void setCellData(const QXContactObj& contact, bool hasGroups, int fieldName, const std::string& labelKey,
                     const std::string& highlightedValue);
    // The contact with its first field holding the search text marked (the hit of getHighlightedField).
    void setCellDataMarking(const QXContactObj& contact, bool hasGroups, const std::string& searchText);
    void restyle();

    QPushButton* iconButton = nullptr;
    QXHighlightLabel* titleLabel = nullptr;
    QXHighlightLabel* detailLabel = nullptr;
    QPushButton* groupsButton = nullptr;  // only with the groups icon
    bool includeHasGroupsIcon = false;
    IndexPath indexPath;

  private:
    TableCell* cell_ = nullptr;
    std::string photoPath_;  // the photo the row shows once drawn (empty: none)
    NotificationCenter::Registration themeObservation_;
    NotificationCenter::Registration photoObservation_;
};

// What the two contact cells have in common, over either cell base.
template <class CellBase>
class QXContactCellOf : public CellBase {
  public:
    explicit QXContactCellOf(const QString& reuseIdentifier, bool includeHasGroupsIcon = false,
                             TableCellStyle style = TableCellStyle::Default)
        : CellBase(style, reuseIdentifier) {
        views_.initCell(this, includeHasGroupsIcon);
    }

    void setCellData(const QXContactObj& contact, bool hasGroups = false) { views_.setCellData(contact, hasGroups); }
    void setCellData(const QXContactObj& contact, bool hasGroups, int fieldName, const std::string& labelKey,
                     const std::string& highlightedValue) {
        views_.setCellData(contact, hasGroups, fieldName, labelKey, highlightedValue);
    }
    void setCellData(const QXContactObj& contact, int fieldName, const std::string& labelKey,
                     const std::string& highlightedValue) {
        views_.setCellData(contact, false, fieldName, labelKey, highlightedValue);
    }
    double getCellHeight() const { return QXContactCellViews::kCellHeight; }

    QPushButton* iconButton() const { return views_.iconButton; }
    QXHighlightLabel* titleLabel() const { return views_.titleLabel; }
    QXHighlightLabel* detailLabel() const { return views_.detailLabel; }
    QPushButton* groupsButton() const { return views_.groupsButton; }
    bool includeHasGroupsIcon() const { return views_.includeHasGroupsIcon; }
    IndexPath indexPath() const { return views_.indexPath; }
    void setIndexPath(IndexPath indexPath) { views_.indexPath = indexPath; }

  private:
    QXContactCellViews views_;
};

class QXContactCell : public QXContactCellOf<TableCell> {
  public:
    using QXContactCellOf<TableCell>::QXContactCellOf;
};

class QXSWContactCell : public QXContactCellOf<SwipeableTableCell> {
  public:
    explicit QXSWContactCell(const QString& reuseIdentifier, bool includeHasGroupsIcon = false,
                             TableCellStyle style = TableCellStyle::Default);

    void setQxDelegate(QXSWContactCellDelegate* delegate) { qxDelegate_ = delegate; }
    // The groups icon's tap: tells the delegate.
    void onClickGroupsButton();

  private:
    QXSWContactCellDelegate* qxDelegate_ = nullptr;
};

// A contact's row in a list, described for the table to paint from its
// roles (no cell): the avatar, the name over the first phone number (else
// the first e-mail address) with the hit of `searchText` marked unless it is
// empty, the themed arrow, and with `groupsIcon` the has-groups button
// ("groupsButton", its icon telling whether the contact has groups). The
// contact id is the contact's index in its working set.
TableRow QXContactRow(const QXContactObj& contact, bool groupsIcon, bool hasGroups, const std::string& searchText);

// The rows a contacts list shows per block (the table fetches the next as it scrolls).
constexpr int kQXContactListPageSize = 500;

// The row of the contact and source cells, in `content`: the 48 x 48 avatar
// button (bold 20 px title) 10 from the left and top, then 10 further the
// title (17 px) over the detail (14 px), each 24 high, ending `rightMargin`
// before the right edge. Gives the row's layout, for a trailing view.
QHBoxLayout* QXLayOutAvatarRow(QWidget* content, QPushButton* icon, QLabel* title, QLabel* detail,
                               int rightMargin);

// The arrow accessory both cell families show: an 11 x 22 view of the themed
// "table_cell_arrow".
QWidget* QXMakeCellArrowView();
