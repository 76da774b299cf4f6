/*
 * Builds the screens opened from an address book and hands them to the navigation controller of
 * the screen they are opened from. For the screens it knows directly, a function creates the
 * object, fills in its public fields and passes it to QXPushScreen, the one step that pushes or
 * deletes. The import and both exports go through replaceable functions kept in static slots,
 * which the setters fill and the show functions test at each call. While a slot is empty, a
 * placeholder with a title and a back button is pushed instead.
 */
#include "ui/main/book/QXScreenRoutes.h"

#include "platform/ui/NavigationController.h"
#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/book/QXChooseContactsMainVC.h"
#include "ui/main/book/QXContactGroupsVC.h"
#include "ui/main/book/QXSourceContactsVC.h"
#include "ui/main/book/QXSourceDuplicatesVC.h"
#include "ui/main/book/QXSourceGroupsVC.h"
#include "ui/main/book/QXSourceNoFieldVC.h"
#include "ui/main/book/QXViewContainerVC.h"
#include "ui/main/global/QXStrings.h"

// Takes over `screen` in both outcomes, so a caller must not use the pointer afterwards: it may
// already be deleted. A null `from` is treated like one without a navigation controller.
void QXPushScreen(Screen* from, Screen* screen) {
    NavigationController* nav = from != nullptr ? from->navigationController() : nullptr;
    if (nav == nullptr) {
        delete screen;
        return;
    }
    nav->pushViewController(screen, true);
}

namespace {

// A screen not built yet: its title and the working set it was given.
class QXPlaceholderVC : public QXBaseViewController {
  public:
    QXPlaceholderVC(const QString& title, QXScreenRoutes::Container container)
        : container_(std::move(container)), title_(title) {}

  protected:
    // The base class loads first; the title and the back button are then set on the loaded screen.
    void viewDidLoad() override {
        QXBaseViewController::viewDidLoad();
        setTitle(title_);
        initNav();
    }
    void initNav() override { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

  private:
    // This share keeps the working set alive for as long as the placeholder exists.
    QXScreenRoutes::Container container_;
    QString title_;
};

void push(QXBaseViewController* from, Screen* screen) { QXPushScreen(from, screen); }

// `title` is the key for the localized text, looked up at each push.
void pushPlaceholder(QXBaseViewController* from, const char* title, const QXScreenRoutes::Container& container) {
    push(from, new QXPlaceholderVC(QXLocalizedString(title), container));
}

// A static inside a function is made on the first call, so a route can be installed at any point
// of start-up without depending on the initialisation order of other files. The reference lets the
// setter and the show function work on the same slot.
QXScreenRoutes::ParentRoute& importMainRoute() {
    static QXScreenRoutes::ParentRoute route;
    return route;
}

QXScreenRoutes::ParentRoute& exportToDeviceMainRoute() {
    static QXScreenRoutes::ParentRoute route;
    return route;
}

QXScreenRoutes::ParentRoute& exportToFileMainRoute() {
    static QXScreenRoutes::ParentRoute route;
    return route;
}

}  // namespace

namespace QXScreenRoutes {

// The fields are set before the push because the screen reads them while loading: its title and
// rows come from the container, its add button from allowEdit.
void showSourceContacts(QXBaseViewController* from, const Container& container, bool allowEdit) {
    auto* screen = new QXSourceContactsVC();
    screen->container = container;
    screen->allowEdit = allowEdit;
    push(from, screen);
}

void showSourceGroups(QXBaseViewController* from, const Container& container, bool allowEdit) {
    auto* screen = new QXSourceGroupsVC();
    screen->container = container;
    screen->allowEdit = allowEdit;
    push(from, screen);
}

void showSourceDuplicates(QXBaseViewController* from, const Container& container, QXCDupType dupType,
                          bool allowEdit) {
    auto* screen = new QXSourceDuplicatesVC();
    screen->container = container;
    screen->dupType = dupType;
    screen->allowEdit = allowEdit;
    push(from, screen);
}

void showSourceNoField(QXBaseViewController* from, const Container& container, QXCNoFieldType noFieldType,
                       bool allowClearAll, bool allowEdit) {
    auto* screen = new QXSourceNoFieldVC();
    screen->container = container;
    screen->noFieldType = noFieldType;
    screen->allowClearAll = allowClearAll;
    screen->allowEdit = allowEdit;
    push(from, screen);
}

void showContactGroups(QXBaseViewController* from, const Container& container,
                       const std::shared_ptr<QXContactObj>& contact, bool allowEdit) {
    auto* screen = new QXContactGroupsVC();
    screen->container = container;
    screen->contact = contact;
    screen->allowEdit = allowEdit;
    push(from, screen);
}

void showViewContainer(QXBaseViewController* from, const Container& container) {
    auto* screen = new QXViewContainerVC();
    screen->container = container;
    push(from, screen);
}

void showChooseContacts(QXBaseViewController* from, const Container& container) {
    auto* screen = new QXChooseContactsMainVC();
    screen->container = container;
    push(from, screen);
}

// Replaces any route set before; an empty function brings the placeholder back.
void setImportMainRoute(ParentRoute route) { importMainRoute() = std::move(route); }

void showImportMain(QXBaseViewController* from, const Container& container, QXBaseViewController* parent) {
    // An empty std::function tests false, and calling one would throw, hence the check. An
    // installed route does the whole opening itself: nothing is pushed here after it returns.
    if (importMainRoute()) {
        importMainRoute()(from, container, parent);
        return;
    }
    pushPlaceholder(from, "Import", container);
}

void setExportToFileMainRoute(ParentRoute route) { exportToFileMainRoute() = std::move(route); }

void showExportToFileMain(QXBaseViewController* from, const Container& container, QXBaseViewController* parent) {
    if (exportToFileMainRoute()) {
        exportToFileMainRoute()(from, container, parent);
        return;
    }
    pushPlaceholder(from, "Export", container);
}

void setExportToDeviceMainRoute(ParentRoute route) { exportToDeviceMainRoute() = std::move(route); }

void showExportToDeviceMain(QXBaseViewController* from, const Container& container, QXBaseViewController* parent) {
    if (exportToDeviceMainRoute()) {
        exportToDeviceMainRoute()(from, container, parent);
        return;
    }
    // The placeholder has no use for `parent`, so it is dropped here.
    pushPlaceholder(from, "Save to your phone's contacts", container);
}

void showPlaceholder(QXBaseViewController* from, const char* title, const Container& container) {
    pushPlaceholder(from, title, container);
}

}  // namespace QXScreenRoutes
