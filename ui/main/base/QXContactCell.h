// The rows of the list screens, described for the table to paint from its
// roles:
// - a contact's row: an avatar (a round photo, or the themed default
//   avatar), the name over the first phone number (else the first e-mail
//   address) with a search hit marked, the themed arrow, and optionally a
//   has-groups button; 68 high;
// - a source's row: its initial on a round colour, its title over
//   "%d contacts" with the count marked; 68 high;
// - a check list's row (groups, contacts to choose, the save-to-phone
//   choices): a check box before the title, the count at the right;
// - the heights of title-and-detail rows: 44, and in the subtitle style 66
//   (settings-like lists) or 70 (check and swipe lists).
//
// Main thread only.
#pragma once

#include <QString>
#include <string>

#include "platform/ui/TableModel.h"

class QXContactObj;
class QXContactSource;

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

// The height of a source's row.
constexpr double kQXSourceRowHeight = 68;

// The first whole character of a text ("" for an empty one): a letter with
// its accents, an emoji with its modifiers, never half of a surrogate pair.
QString QXInitialOf(const QString& title);

// A source's row: the initial on the thumbnail colour of `index`, the
// title, and the localised "%d contacts" with the count marked in the
// accent tone.
TableRow QXContactSourceRow(const QXContactSource& source, int index);

// A check list's row: a check box before the title, the detail (a count) at
// the right in the count tone, and the arrow.
TableRow QXCheckRow(const QString& title, const QString& detail, bool checked);

// The heights of title-and-detail rows: the plain row, the subtitle row of
// the settings-like lists, and the subtitle row of the check and swipe lists.
constexpr double kQXTitleRowHeight = 44;
constexpr double kQXTitleSubtitleRowHeight = 66;
constexpr double kQXCheckSubtitleRowHeight = 70;
