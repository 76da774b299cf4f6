// The one place each screen opened from an address book's main screen is
// reached through: the contacts list, the groups, the duplicates of one kind,
// the contacts missing one field, the import, the export to a file and the
// save to the phone's contacts. Each function pushes its screen on the
// navigation controller of `from` with the working set it works on (which
// may be null when the address book could not be loaded).
//
// Screens not built yet are a title-only placeholder holding the working set.
// Main thread only.
#pragma once

#include <memory>

class QXBaseViewController;
class QXSourceContainer;

namespace QXScreenRoutes {
using Container = std::shared_ptr<QXSourceContainer>;

void showSourceContacts(QXBaseViewController* from, const Container& container);
void showSourceGroups(QXBaseViewController* from, const Container& container);
// dupType: 0 name, 1 phone number, 2 email address.
void showSourceDuplicates(QXBaseViewController* from, const Container& container, int dupType);
// noFieldType: 0 name, 1 phone number, 2 group.
void showSourceNoField(QXBaseViewController* from, const Container& container, int noFieldType,
                       bool allowClearAll);
// `parent` is the screen the opened one returns to when done.
void showImportMain(QXBaseViewController* from, const Container& container, QXBaseViewController* parent);
void showExportToFileMain(QXBaseViewController* from, const Container& container, QXBaseViewController* parent);
void showExportToDeviceMain(QXBaseViewController* from, const Container& container,
                            QXBaseViewController* parent);
}  // namespace QXScreenRoutes
