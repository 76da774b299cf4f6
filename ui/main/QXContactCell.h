// The contact rows of the lists, described for the table to paint from its
// roles: an avatar (a round photo, or the themed default avatar), the name
// over the first phone number (else the first e-mail address) with a search
// hit marked, the themed arrow, and optionally a has-groups button. Also the
// avatar row's layout and the themed arrow that the source and title-detail
// cells share.
//
// Main thread only.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "platform/ui/TableModel.h"

class QXContactObj;

// The height of a contact's row.
constexpr double kQXContactRowHeight = 68;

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
