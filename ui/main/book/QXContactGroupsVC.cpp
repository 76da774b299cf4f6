/*
 * Shows groups as check rows for one contact and turns a change of a box into a membership write.
 * loadData() fills two lists at each appearance: allGroups supplies the rows and contactGroups
 * decides which of them are checked. A toggle goes through changeMembership(), whose callbacks
 * read contactGroups again and reload the table, so the checks follow the container while the rows
 * keep their places.
 */
#include "ui/main/book/QXContactGroupsVC.h"

#include "platform/ui/NavigationController.h"
#include "services/book/service/QXBookService.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/book/QXSourceGroupContactsVC.h"
#include "ui/main/theme/QXGlobal.h"

QXContactGroupsVC::QXContactGroupsVC(QWidget* parent)
    : QXBaseTableViewController(parent) {}

QXContactGroupsVC::~QXContactGroupsVC() = default;

void QXContactGroupsVC::viewDidLoad() {
    QXBaseTableViewController::viewDidLoad();
    setTitle(contact ? QString::fromStdString(contact->displayName()) : QString());
    initNav();
}

void QXContactGroupsVC::viewWillAppear(bool animated) {
    QXBaseTableViewController::viewWillAppear(animated);
    loadData();
    tableView()->reloadData();
}

void QXContactGroupsVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXContactGroupsVC::loadData() {
    // Both lists are emptied before the guard, so a missing container or contact gives an empty
    // table instead of the rows of an earlier load.
    contactGroups.clear();
    allGroups.clear();
    if (!container || !contact) return;
    contactGroups = container->getContactGroups(contact->index());
    // With editing off, rows and checks come from the same list, so each row shown is a checked
    // one.
    allGroups = allowEdit ? container->getAllGroups(std::string()) : contactGroups;
}

// Groups are compared by index() and not by pointer, so two objects that stand for the same group
// still match.
bool QXContactGroupsVC::isMember(int32_t groupIndex) const {
    for (const auto& group : contactGroups)
        if (group->index() == groupIndex) return true;
    return false;
}

int QXContactGroupsVC::numberOfRowsInSection(TableView*, int) { return static_cast<int>(allGroups.size()); }

TableRow QXContactGroupsVC::rowForIndexPath(TableView*, IndexPath indexPath) {
    // The size is cast to int so that the comparison with the signed row stays signed. A row
    // outside the list gives an empty TableRow.
    if (!container || indexPath.row < 0 || indexPath.row >= static_cast<int>(allGroups.size())) return {};
    const auto& group = allGroups[static_cast<size_t>(indexPath.row)];
    return QXCheckRow(QString::fromStdString(group->name()),
                      QString::number(container->getGroupContactsCount(group->index())), isMember(group->index()));
}

double QXContactGroupsVC::heightForRowAtIndexPath(TableView*, IndexPath) {
    return kQXTitleRowHeight;
}

void QXContactGroupsVC::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(allGroups.size())) return;
    NavigationController* nav = navigationController();
    if (nav == nullptr) return;
    auto* screen = new QXSourceGroupContactsVC();
    // The container and the group are filled in before the push hands the screen to the navigation
    // controller.
    screen->container = container;
    screen->group = allGroups[static_cast<size_t>(indexPath.row)];
    nav->pushViewController(screen, true);
}

void QXContactGroupsVC::didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool onChecked) {
    const int row = indexPath.row;
    // changeMembership() and its callbacks use container and contact without testing them, so both
    // are tested here, and the row before it is used as an index.
    if (allowEdit && container && contact && row >= 0 && row < static_cast<int>(allGroups.size()))
        return changeMembership(allGroups[static_cast<size_t>(row)], onChecked);
    // A box whose change cannot happen shows the membership as it is.
    tableView()->reloadData();
}

// The callbacks capture this, so they use the container and contact that are set when they run.
// Only contactGroups is read again; allGroups stays as loaded, so a group just unchecked keeps its
// row.
void QXContactGroupsVC::changeMembership(const std::shared_ptr<QXContactGroup>& group, bool member) {
    // A box whose change was refused shows the membership as it is.
    runBookWrite(
        this, QXBookService::shared().setMember(container, group, contact, member),
        [this] { contactGroups = container->getContactGroups(contact->index()); },
        [this] { tableView()->reloadData(); });
}
