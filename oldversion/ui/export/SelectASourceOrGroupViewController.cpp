/*
 * Reads the sources and groups on a background queue and shows them as one flat table. show()
 * keeps the shared structure and flattens it into items_, which the model and the tap handler both
 * read by row. The check marks live in the QXContact records, not in this screen, so counts are
 * worked out again on each reload and a contact list opened from here changes the same marks.
 * enableChooseContact_ decides whether a tap opens such a list or flips the whole row.
 */
#include "oldversion/ui/export/SelectASourceOrGroupViewController.h"

#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/export/SelectContactsViewController.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableModel.h"
#include "platform/ui/TableView.h"

namespace {

int32_t sourcesPickerCheckedOf(const std::vector<std::shared_ptr<QXContact>>& contacts) {
    int32_t n = 0;
    for (const auto& c : contacts) n += c->checked ? 1 : 0;
    return n;
}

class SourcesGroupsRowsModel : public TableModel {
  public:
    SourcesGroupsRowsModel(QObject* parent, const SelectASourceOrGroupViewController* screen)
        : TableModel(parent), screen_(screen) {}
    int sectionCount() const override { return 1; }
    int rowCountInSection(int section) const override {
        return section == 0 ? static_cast<int>(screen_->items().size()) : 0;
    }
    TableRow rowAt(IndexPath indexPath) const override {
        const auto& items = screen_->items();
        if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= static_cast<int>(items.size())) return {};
        const auto& item = items[static_cast<size_t>(indexPath.row)];
        const int32_t members = static_cast<int32_t>(item.contacts().size());
        const int32_t checked = sourcesPickerCheckedOf(item.contacts());
        TableRow row;
        row.style = TableRowStyle::Subtitle;
        row.title = item.text();
        row.detail = QString("%1/%2").arg(checked).arg(members);
        // The row's control follows what a tap does: an arrow where it opens a list, a check box
        // where it flips the members.
        if (screen_->enableChooseContact()) {
            row.accessory = TableCellAccessoryType::DisclosureIndicator;
        } else {
            row.accessory = TableCellAccessoryType::None;
            row.checkable = true;
            // The test for members keeps an empty group unchecked, since 0 of 0 would count as
            // complete. With 5 members, 4 checked reads "4/5" and leaves the box empty.
            row.checked = members > 0 && checked == members;
        }
        return row;
    }

  private:
    const SelectASourceOrGroupViewController* screen_;
};

}  // namespace

QString SelectASourceOrGroupViewController::Item::text() const {
    // A null source means the item is a group, so group has to be set then. The two leading spaces
    // indent it under its source.
    if (source) return QString::fromStdString(source->getLocalizedName());
    return "  " + QString::fromStdString(group->name);
}

SelectASourceOrGroupViewController::SelectASourceOrGroupViewController(bool enableChooseContact)
    : enableChooseContact_(enableChooseContact) {
    setObjectName("SelectASourceOrGroupViewController");
}

SelectASourceOrGroupViewController::~SelectASourceOrGroupViewController() = default;

int32_t SelectASourceOrGroupViewController::checkedCount(const SourcesAndGroups& structure) {
    int32_t n = 0;
    // Goes through allContacts instead of adding up the rows, where a contact in a source and two
    // of its groups would be counted three times.
    for (const auto& entry : structure.allContacts) n += entry.second->checked ? 1 : 0;
    return n;
}

void SelectASourceOrGroupViewController::initView() {
    BaseTableViewController::initView();
    model_ = new SourcesGroupsRowsModel(this, this);
    tableView()->setObjectName("sourcesTableView");
    tableView()->setTableModel(model_);
    tableView()->setRowHeight(kRowHeight);
}

void SelectASourceOrGroupViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    const MainQueueContext main(this);
    // Escape cancels the choice; Ctrl+Return presses Done.
    setCancelBarButton([this] { cancel(); });
    setDoneBarButton("Done", [this] { done(); });
    // The phone's sources, groups and contact names: read off the main thread.
    GlobalQueue::shared().dispatchAsync([this, main] {
        ContactsUtilObject engine;
        // Held by a shared pointer so that the job, the screen and the delegate can pass on one
        // structure without copying it.
        auto structure = std::make_shared<SourcesAndGroups>(engine.getAllSourcesAndGroups());
        // The names are filled in before the structure is posted, so the main thread gets it
        // complete. A contact without a composite name gets an empty one.
        for (auto& [id, contact] : structure->allContacts)
            contact->name = engine.getContactCompositeNameFromRecordID(id).value_or(std::string());
        main.post([this, structure] { show(structure); });
    });
}

void SelectASourceOrGroupViewController::show(std::shared_ptr<SourcesAndGroups> structure) {
    sourcesAndGroups_ = std::move(structure);
    items_.clear();
    for (const auto& entry : sourcesAndGroups_->sources) {
        // An entry without a source adds no row of its own, but its groups are still listed. A
        // source with two groups gives three rows, the source first.
        if (entry.source) items_.push_back({entry.source, nullptr});
        for (const auto& group : entry.groups) items_.push_back({nullptr, group});
    }
    model_->reload();
    tableView()->reloadData();
}

// model_ is null until initView has run, hence the test before the reload.
void SelectASourceOrGroupViewController::viewWillAppear(bool animated) {
    BaseTableViewController::viewWillAppear(animated);
    // Counts changed in a contact list show on return.
    if (model_) {
        model_->reload();
        tableView()->reloadData();
    }
}

void SelectASourceOrGroupViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(items_.size())) return;
    const Item& item = items_[static_cast<size_t>(indexPath.row)];
    if (enableChooseContact_) {
        // The list gets its own copy of the vector but the same contact records, so checks made
        // there count here.
        auto* list = new SelectContactsViewController(item.contacts());
        list->setTitle(item.text());
        // With no navigation controller to take the new list, it is deleted at once.
        if (NavigationController* nav = navigationController()) nav->pushViewController(list, false);
        else delete list;
        return;
    }
    const int32_t members = static_cast<int32_t>(item.contacts().size());
    // Worked out before the loop changes any mark. A partly checked row is completed first: 2 of 5
    // becomes 5, and the next tap makes it 0.
    const bool all = members > 0 && sourcesPickerCheckedOf(item.contacts()) == members;
    for (const auto& c : item.contacts()) c->checked = !all;
    model_->reload();
    tableView()->reloadData();
}

void SelectASourceOrGroupViewController::done() {
    if (!delegate_) return;
    // Done can be pressed before loading has finished; the delegate then gets an empty structure
    // rather than a null pointer.
    auto structure = sourcesAndGroups_ ? sourcesAndGroups_ : std::make_shared<SourcesAndGroups>();
    delegate_->selectASourceOrGroupViewControllerDidFinish(*this, structure, checkedCount(*structure));
}

void SelectASourceOrGroupViewController::cancel() {
    if (delegate_) delegate_->selectASourceOrGroupViewControllerDidCancel(*this);
}
