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

#include <functional>
#include <memory>

#include "core/QXCSourceContainer.h"

class QXBaseViewController;
class Screen;
class QXContactObj;
class QXSourceContainer;

// Pushes `screen` (animated) on the navigation stack of `from`; deletes it
// when `from` has none.
void QXPushScreen(Screen* from, Screen* screen);

namespace QXScreenRoutes {
using Container = std::shared_ptr<QXSourceContainer>;

// allowEdit NO opens a list read-only: no add, delete, merge or clear-all, and
// contact cards without editing.
void showSourceContacts(QXBaseViewController* from, const Container& container, bool allowEdit = true);
void showSourceGroups(QXBaseViewController* from, const Container& container, bool allowEdit = true);
void showSourceDuplicates(QXBaseViewController* from, const Container& container, QXCDupType dupType,
                          bool allowEdit = true);
void showSourceNoField(QXBaseViewController* from, const Container& container, QXCNoFieldType noFieldType,
                       bool allowClearAll, bool allowEdit = true);
// The groups of one contact as a check list.
void showContactGroups(QXBaseViewController* from, const Container& container,
                       const std::shared_ptr<QXContactObj>& contact, bool allowEdit);
// The read-only overview of a working set.
void showViewContainer(QXBaseViewController* from, const Container& container);
// The choice of the contacts to export, by groups (kept in the container's
// selection flags).
void showChooseContacts(QXBaseViewController* from, const Container& container);
// `parent` is the screen the opened one returns to when done.
void showImportMain(QXBaseViewController* from, const Container& container, QXBaseViewController* parent);
void showExportToFileMain(QXBaseViewController* from, const Container& container, QXBaseViewController* parent);
void showExportToDeviceMain(QXBaseViewController* from, const Container& container,
                            QXBaseViewController* parent);

// The import and export screens live in a library above this one: the
// application installs them here at start-up. Until then a route pushes a
// title-only placeholder.
using ParentRoute = std::function<void(QXBaseViewController* from, const Container& container,
                                       QXBaseViewController* parent)>;
void setImportMainRoute(ParentRoute route);
void setExportToDeviceMainRoute(ParentRoute route);
void setExportToFileMainRoute(ParentRoute route);

// Pushes the title-only screen (the localized title) that stands for a
// screen still to come, holding the working set.
void showPlaceholder(QXBaseViewController* from, const char* title, const Container& container);
}  // namespace QXScreenRoutes
