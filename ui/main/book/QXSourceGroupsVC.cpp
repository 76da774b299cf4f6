#include "ui/main/book/QXSourceGroupsVC.h"

#include <QResizeEvent>

#include "platform/foundation/IndexedCollation.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util_native.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "services/book/service/QXBookService.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXSourceContainer.h"
#include "services/model/QXSourceKind.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/book/QXSourceGroupContactsVC.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/base/QXTipViews.h"
#include "ui/main/base/QXContactCell.h"

QXSourceGroupsVC::QXSourceGroupsVC(QWidget* parent)
    : QXBaseSearchViewController(parent) {}

QXSourceGroupsVC::~QXSourceGroupsVC() {
    if (guideView_) guideView_->hidenView();
}

void QXSourceGroupsVC::viewDidLoad() {
    QXBaseSearchViewController::viewDidLoad();
    setTitle(QString::fromStdString(QXSourceKind::of(container).title));
    searchText_.clear();
    initNav();
    loadData();
    tableView()->reloadData();
}

void QXSourceGroupsVC::viewDidAppear(bool animated) {
    QXBaseSearchViewController::viewDidAppear(animated);
    showGuideView();
}

void QXSourceGroupsVC::initNav() {
    navigationItem().setLeftBarButtonItem(makeBackButtonItem());
    navigationItem().setRightBarButtonItem(allowEdit ? makeAddButtonItem([this] { onClickAddGroup(); }) : nullptr);
}

void QXSourceGroupsVC::loadData() {
    std::vector<std::shared_ptr<QXContactGroup>> groups;
    if (container) groups = container->getAllGroups(searchText_.toStdString());
    std::vector<std::string> names;
    names.reserve(groups.size());
    for (const auto& group : groups) names.push_back(group->name());
    groupsArray.clear();
    for (size_t position : IndexedCollation::current().sortedOrder(names)) groupsArray.push_back(groups[position]);
}

void QXSourceGroupsVC::onSearchTextUpdated(const QString& text) {
    searchText_ = text;
    loadData();
    tableView()->reloadData();
}

std::shared_ptr<QXContactGroup> QXSourceGroupsVC::groupAt(int row) const {
    if (row < 0 || row >= static_cast<int>(groupsArray.size())) return nullptr;
    return groupsArray[static_cast<size_t>(row)];
}

int QXSourceGroupsVC::numberOfRowsInSection(TableView*, int) { return static_cast<int>(groupsArray.size()); }

std::vector<UtilityButton> QXSourceGroupsVC::rightButtons() const {
    std::vector<UtilityButton> buttons;
    buttons.push_back({TableTextTone::Destructive, QXLocalizedString("Update")});
    buttons.push_back({TableTextTone::Destructive, QXLocalizedString("Delete")});
    return buttons;
}

TableRow QXSourceGroupsVC::rowForIndexPath(TableView*, IndexPath indexPath) {
    const auto group = groupAt(indexPath.row);
    if (!group) return {};
    TableRow row;
    row.style = TableRowStyle::Value1;
    row.title = QString::fromStdString(group->name());
    row.detail = QString::number(container ? container->getGroupContactsCount(group->index()) : 0);
    if (allowEdit) row.actions = rightButtons();
    return row;
}

double QXSourceGroupsVC::heightForRowAtIndexPath(TableView*, IndexPath) {
    return kQXTitleRowHeight;
}

void QXSourceGroupsVC::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    const auto group = groupAt(indexPath.row);
    NavigationController* nav = navigationController();
    if (!group || nav == nullptr) return;
    auto* screen = new QXSourceGroupContactsVC();
    screen->container = container;
    screen->group = group;
    nav->pushViewController(screen, true);
}

void QXSourceGroupsVC::didTriggerRowAction(TableView*, IndexPath indexPath, int index) {
    const auto group = groupAt(indexPath.row);
    if (!group) return;
    if (index == 0)
        changeGroupName(group);
    else if (index == 1)
        deleteGroup(group);
}

// ---- Changes ----

void QXSourceGroupsVC::changed() {
    container->setDataChanged(true);
    loadData();
    tableView()->reloadData();
}

void QXSourceGroupsVC::onClickAddGroup() {
    util_log_native("onClickAddGroup");
    QXShowTextPrompt(this, QXLocalizedString("Please enter the group name"), QString(), QXLocalizedString("OK"),
                     Qt::ImhPreferNumbers, [this](const QString& name) { addGroup(name); });
}

void QXSourceGroupsVC::addGroup(const QString& name) {
    if (!container) return;
    runBookWrite(this, QXBookService::shared().addGroup(container, name.toStdString()), [this] { changed(); });
}

void QXSourceGroupsVC::changeGroupName(const std::shared_ptr<QXContactGroup>& group) {
    if (!group) return;
    QXShowTextPrompt(this, QXLocalizedString("Please enter the group name"), QString::fromStdString(group->name()),
                     QXLocalizedString("OK"), Qt::ImhPreferNumbers,
                     [this, group](const QString& name) { renameGroup(group, name); });
}

void QXSourceGroupsVC::renameGroup(const std::shared_ptr<QXContactGroup>& group, const QString& name) {
    if (!container) return;
    runBookWrite(this, QXBookService::shared().renameGroup(container, group, name.toStdString()),
                 [this] { changed(); });
}

void QXSourceGroupsVC::deleteGroup(const std::shared_ptr<QXContactGroup>& group) {
    if (!group) return;
    showAlertWithMessage(QXLocalizedString("Do you want to delete this group?"), QString(), QXLocalizedString("OK"),
                         QXLocalizedString("Cancel"), [this, group] { removeGroup(group); });
}

void QXSourceGroupsVC::removeGroup(const std::shared_ptr<QXContactGroup>& group) {
    if (!container) return;
    runBookWrite(this, QXBookService::shared().deleteGroup(container, group), [this] { changed(); });
}

// ---- The swipe guide ----

void QXSourceGroupsVC::showGuideView() {
    if (!allowEdit || isSearching() || groupsArray.empty()) return;
    if (UserDefaults::standard().boolForKey(kGuideShowedKey)) return;
    const MainQueueContext main(this);
    main.postAfterSeconds(kGuideDelay, [this, main] {
        if (guideView_ || !isVisible()) return;
        // No tip over an alert: it waits until the alert is answered.
        if (AlertController::shownIn(window()) != nullptr) {
            showGuideView();
            return;
        }
        TableView* table = tableView();
        const IndexPath first{0, 0};
        bool visible = false;
        for (const IndexPath& row : table->indexPathsForVisibleRows()) visible = visible || row == first;
        if (!visible) return;
        if (!table->openSwipeRow(first)) return;
        QWidget* host = window();
        const QRect row = table->rectForRowAtIndexPath(first);
        const QPoint origin = table->viewport()->mapTo(host, row.topLeft());
        auto* guide = new QXSwipeLeftGuideView();
        guideView_ = guide;
        guide->tipMessage = QXLocalizedString(QXSwipeLeftGuideView::kDeleteRowTip);
        guide->highlightRect = QRect(origin, row.size());
        guide->showView(host, [this, main] {
            if (!main.alive()) return;
            tableView()->closeSwipeRow();
            guideView_ = nullptr;
            // The defaults write their file: on the book service's worker.
            QXBookService& service = QXBookService::shared();
            service.run(service.setSetting(kGuideShowedKey, true), nullptr);
        }, [this, main] {
            // Put away by the person's typing: not seen, shown again another time.
            if (!main.alive()) return;
            tableView()->closeSwipeRow();
            guideView_ = nullptr;
        });
    });
}

void QXSourceGroupsVC::resizeEvent(QResizeEvent* event) {
    QXBaseSearchViewController::resizeEvent(event);
    if (tableView() == nullptr) return;
    tableView()->reloadData();
    if (guideView_) {
        guideView_->hidenView();
        guideView_ = nullptr;
        showGuideView();
    }
}
