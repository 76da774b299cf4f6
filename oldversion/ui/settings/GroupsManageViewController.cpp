/*
 * Shows the contacts by group or by initial letter and edits group membership. Two copies of the
 * data are kept in step: the model behind Work, touched only by queued jobs, and the lists on the
 * main thread, which the table and the group editor read. A change updates the lists at once and
 * posts the matching job; when the job is refused, refresh rebuilds the model and showLists
 * replaces the lists. Contacts are matched by indexInPeoples within one load and by
 * contactRecordId across loads. Section 0 must stay the nameless group, since the change methods
 * know it by position.
 */
#include "oldversion/ui/settings/GroupsManageViewController.h"

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QStyle>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/GroupContactsUtilObject.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/settings/SelectEditAGroupViewController.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/contacts/DevContactTypes.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/native/TestGate.h"
#include "platform/native/util_native.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "services/book/service/QXBookService.h"
#include "ui/main/base/QXContactCardOpening.h"
#include "ui/main/theme/QXGlobal.h"

namespace {

QString groupText(const std::string& text) { return QString::fromStdString(text); }

bool sameName(const std::string& a, const std::string& b) { return util_equals_ignore_case_native(a, b); }

// Shared by all instances of the page; refresh takes the current gate and the load job calls it
// before reading.
TestGate groupsLoadGate;

// Builds the group model from the store and the two lists the screen shows.
GroupsManageViewController::Lists loadGroupLists(std::unique_ptr<GroupContactsUtilObject>& model) {
    model = std::make_unique<GroupContactsUtilObject>();
    // Without a store the order falls back to the last name.
    const bool givenFirst = model->store && model->store->userSortOrder() == DevSortOrder::GivenName;
    GroupsManageViewController::Lists lists;
    // Both sorts deliver their result in model->sortedContacts, so the first one is copied out
    // before the second runs.
    model->genSortedContacts(givenFirst ? "firstName" : "lastName", true);
    lists.byName = model->sortedContacts;
    model->genSortedGroups(true);
    model->genSortedContacts(givenFirst ? "groupAndFirstName" : "groupAndLastName", true);
    lists.byGroup = model->sortedContacts;
    // Done on the copies handed to the screen, where the row titles and the A..Z letters are taken
    // from fullName.
    for (auto* list : {&lists.byName, &lists.byGroup})
        for (BriefContactObject& entry : *list) entry.genFullName();
    lists.groups = model->sortedGroups;
    lists.contactCount = model->getCount();
    return lists;
}

}  // namespace

// The group model's tasks run as device jobs of the book service: one after
// another, in turn with the service's other writes (a card's save, a phone
// copy's rebuild), so the group manager never writes the device's store while
// another write does. Only tasks touch the model. `done` (when given) gets
// the task's answer on the main queue.
class GroupsManageViewController::Work : public std::enable_shared_from_this<Work> {
  public:
    using Task = std::function<bool(std::unique_ptr<GroupContactsUtilObject>& model)>;
    // The captured self keeps this object and its model alive until the job has run, even if the
    // page is gone by then. The task's answer travels in ok, apart from the job's own QXBookError.
    // It starts as false, so a task that did not run would count as refused.
    void post(Task task, std::function<void(bool ok)> done = nullptr) {
        QXBookService& service = QXBookService::shared();
        auto ok = std::make_shared<bool>(false);
        service.run(service.deviceJob([self = shared_from_this(), task = std::move(task), ok] {
            *ok = task(self->model_);
            return QXBookError();
        }),
                    [ok, done = std::move(done)](const QXBookError&) {
                        if (done) done(*ok);
                    });
    }

  private:
    // Null until the first load job has run, and replaced by each later load.
    std::unique_ptr<GroupContactsUtilObject> model_;
};

GroupsManageViewController::GroupsManageViewController()
    : sections_(std::make_shared<std::vector<BriefGroupObject>>()), work_(std::make_shared<Work>()) {
    setObjectName("GroupsManageViewController");
}

GroupsManageViewController::~GroupsManageViewController() = default;

void GroupsManageViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    setTitle(OldText("Manage Groups"));
    initNav();
    refresh();
}

// Called again on each change of view or loading state, because the toggle's title, action and
// enabled state are set when it is made.
void GroupsManageViewController::initNav() {
    const MainQueueContext main(this);
    navigationItem().setHidesBackButton(true);
    navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(OldText("Back"), [this, main] {
        if (main.alive()) Done();
    }));
    // The button names the view it leads to. The captured az ties its action to that title,
    // whatever showAZ_ becomes later.
    const bool az = showAZ_;
    auto toggle = BarButtonItem::withTitle(OldText(az ? "Groups" : "A..Z"), [this, main, az] {
        if (!main.alive()) return;
        if (az)
            chooseGroups();
        else
            chooseAZ();
    });
    // Not while the lists load.
    toggle->setEnabled(!loading_);
    navigationItem().setRightBarButtonItem(toggle);
}

void GroupsManageViewController::Done() {
    // With no delegate the button does nothing.
    if (GroupsManageDelegate* delegate = delegate_.get()) delegate->GroupsManageDone();
}

// One load fills the lists of both views, so switching needs no new read.
void GroupsManageViewController::chooseAZ() {
    showAZ_ = true;
    initNav();
    reloadTable();
}

void GroupsManageViewController::chooseGroups() {
    showAZ_ = false;
    initNav();
    reloadTable();
}

// Affects loads started after this call; one already posted keeps the gate it took.
void GroupsManageViewController::setLoadGateForTesting(std::function<void()> gate) {
    groupsLoadGate.set(std::move(gate));
}

void GroupsManageViewController::refresh() {
    // Set before initNav, which reads it to disable the toggle.
    loading_ = true;
    initNav();
    const MainQueueContext main(this);
    // The overlay only for a load that takes a while.
    const uint64_t load = ++loadNumber_;
    main.postAfterSeconds(kWaitOverlayDelaySeconds, [this, load] {
        // Each timer knows the number of its load. If load 1 ends early and load 2 starts before
        // the first timer fires, loading_ is true again and only 1 != 2 keeps the overlay from
        // coming too soon. waitShown_ keeps it from being started twice.
        if (!loading_ || load != loadNumber_ || waitShown_) return;
        waitShown_ = true;
        startIndicatorWithMessage(OldText("Please waiting..."), {});
    });
    std::function<void()> gate = groupsLoadGate.current();
    // Filled by the job and moved out on the main queue afterwards, so the two threads do not use
    // it at the same time.
    auto lists = std::make_shared<Lists>();
    work_->post(
        [gate, lists](std::unique_ptr<GroupContactsUtilObject>& model) {
            if (gate) gate();
            *lists = loadGroupLists(model);
            return true;
        },
        [main, this, lists](bool) {
            if (main.alive()) showLists(std::move(*lists));
        });
}

// Replaces the lists of both views in one pass on the main thread. The vector behind sections_ is
// assigned to, not exchanged for another one, because an open group editor shares it.
void GroupsManageViewController::showLists(Lists lists) {
    // The group view: the nameless group first, always.
    *sections_ = std::move(lists.groups);
    if (sections_->empty() || !sections_->front().groupName.empty()) {
        BriefGroupObject none;
        none.indexInGroups = -1;
        sections_->insert(sections_->begin(), none);
    }
    // One counter per contact, indexed by indexInPeoples; a negative contact count is taken as 0.
    contactGroupCount_.assign(static_cast<size_t>(std::max(0, lists.contactCount)), 0);
    entries_.clear();
    const std::string* runName = nullptr;
    // byGroup is sorted by group, so the contacts of a group form one run. The first spelling in a
    // run becomes the key: "Work" followed by "work" puts both under "Work". runName points into
    // lists, which must therefore stay unchanged during the loop.
    for (const BriefContactObject& entry : lists.byGroup) {
        if (runName == nullptr || !sameName(*runName, entry.groupName)) {
            runName = &entry.groupName;
            entries_[entry.groupName];
        }
        entries_[*runName].push_back(entry);
        setGroupCount(entry.indexInPeoples, entry.groupCount);
    }
    // The A..Z view.
    AZsections_.clear();
    AZentries_.clear();
    // The same idea by letter: byName is in name order, so a new section begins where the letter
    // differs from the last one by more than its case. The contact is filed under the spelling
    // that opened the section.
    for (const BriefContactObject& entry : lists.byName) {
        const QString letter = groupText(CommonUtilObject::initialLetter(entry.fullName));
        if (AZsections_.empty() || AZsections_.back().compare(letter, Qt::CaseInsensitive) != 0)
            AZsections_.push_back(letter);
        AZentries_[AZsections_.back()].push_back(entry);
    }
    // The contact being edited keeps its place, found again by its record.
    if (selectedContact_) {
        // The record id is compared because indexInPeoples belongs to the previous load and may
        // now stand for someone else. A contact that is gone leaves selectedContact_ empty and the
        // groups unchecked.
        std::optional<BriefContactObject> found;
        for (const BriefContactObject& entry : lists.byName)
            if (entry.contactRecordId == selectedContact_->contactRecordId) found = entry;
        selectedContact_ = found;
        for (BriefGroupObject& group : *sections_)
            group.checked = found && holds(rowsOf(group.groupName), found->indexInPeoples);
    }
    // Cleared before the calls below: initNav enables the toggle from it, and the table reports no
    // sections while it is true.
    loading_ = false;
    if (waitShown_) {
        waitShown_ = false;
        stopIndicator();
    }
    initNav();
    reloadTable();
}

void GroupsManageViewController::reloadTable() {
    if (tableView() != nullptr) tableView()->reloadData();
    // Group editors on the stack show the same sections_, so they are reloaded too. Without a
    // navigation controller the loop runs over an empty list.
    for (Screen* screen : navigationController() ? navigationController()->viewControllers() : std::vector<Screen*>{})
        if (auto* editor = dynamic_cast<SelectEditAGroupViewController*>(screen)) editor->reload();
}

// The step runs later, in a job, and returns true when the model refused; a missing model counts
// as refused as well. Jobs run one after another, so changes reach the model in the order they
// were made here. After a refusal the lists already show something the model did not accept, which
// is why they are read again.
void GroupsManageViewController::change(std::function<bool(GroupContactsUtilObject&)> step) {
    const MainQueueContext main(this);
    work_->post(
        [step = std::move(step)](std::unique_ptr<GroupContactsUtilObject>& model) {
            const bool refused = !model || step(*model);
            return !refused;
        },
        [main, this](bool ok) {
            if (ok || !main.alive()) return;
            util_log_native("group change refused: the lists are read again");
            refresh();
        });
}

// Lists ---------------------------------------------------------------------

std::vector<BriefContactObject>& GroupsManageViewController::rowsOf(const std::string& groupName) {
    // An unknown name gets an empty list added. The reference is the live list, so changing it
    // changes the table's rows.
    return entries_[groupName];
}

std::vector<std::string> GroupsManageViewController::entryNames(const std::string& groupName) const {
    std::vector<std::string> names;
    // Uses find so that asking does not add a list; an unknown group gives no names.
    const auto it = entries_.find(groupName);
    if (it != entries_.end())
        for (const BriefContactObject& entry : it->second) names.push_back(entry.fullName);
    return names;
}

// A contact is recognised by its index, not its name, so two people with the same name stay apart.
bool GroupsManageViewController::holds(const std::vector<BriefContactObject>& rows, int indexInPeoples) {
    return std::any_of(rows.begin(), rows.end(),
                       [indexInPeoples](const BriefContactObject& e) { return e.indexInPeoples == indexInPeoples; });
}

void GroupsManageViewController::removeFrom(std::vector<BriefContactObject>& rows, int indexInPeoples) {
    std::erase_if(rows, [indexInPeoples](const BriefContactObject& e) { return e.indexInPeoples == indexInPeoples; });
}

void GroupsManageViewController::sortRows(std::vector<BriefContactObject>& rows) {
    // A new row is appended by the caller and brought into place here; the stable sort leaves rows
    // with equal names in their former order.
    std::stable_sort(rows.begin(), rows.end(), [](const BriefContactObject& a, const BriefContactObject& b) {
        return a.compareFullName(b) < 0;
    });
}

void GroupsManageViewController::sortSections() {
    // Section numbers can shift here, so earlier ones must not be used afterwards.
    // compareGroupName has to put the empty name first, as the change methods take section 0 for
    // the nameless group.
    std::stable_sort(sections_->begin(), sections_->end(),
                     [](const BriefGroupObject& a, const BriefGroupObject& b) { return a.compareGroupName(b) < 0; });
}

int GroupsManageViewController::groupCount(int indexInPeoples) const {
    // An index outside the loaded contacts counts as being in no group, and setGroupCount ignores
    // it.
    if (indexInPeoples < 0 || indexInPeoples >= static_cast<int>(contactGroupCount_.size())) return 0;
    return contactGroupCount_[static_cast<size_t>(indexInPeoples)];
}

void GroupsManageViewController::setGroupCount(int indexInPeoples, int count) {
    if (indexInPeoples < 0 || indexInPeoples >= static_cast<int>(contactGroupCount_.size())) return;
    contactGroupCount_[static_cast<size_t>(indexInPeoples)] = count;
}

QString GroupsManageViewController::groupNamesOf(int indexInPeoples) const {
    QString names;
    for (const BriefGroupObject& group : *sections_) {
        const auto it = entries_.find(group.groupName);
        if (it == entries_.end() || !holds(it->second, indexInPeoples)) continue;
        // A contact in "Family" and "Work" gives "Family,Work", in the order of the sections; one
        // in the nameless group alone gives an empty string.
        if (!names.isEmpty()) names += ",";
        names += groupText(group.groupName);
    }
    return names;
}

// Changes -------------------------------------------------------------------

void GroupsManageViewController::SelectAGroup(int section) {
    // Puts the contact picked in didSelectRowAtIndexPath into a section. A named group takes it
    // out of the nameless one, and the nameless one takes it out of the named groups. The flags of
    // the sections it leaves are cleared here; that of the chosen section is not touched.
    if (!selectedContact_ || section < 0 || section >= static_cast<int>(sections_->size())) return;
    const BriefContactObject contact = *selectedContact_;
    const int index = contact.indexInPeoples;
    const std::string name = (*sections_)[static_cast<size_t>(section)].groupName;
    std::vector<BriefContactObject>& rows = rowsOf(name);
    if (!holds(rows, index)) rows.push_back(contact);
    sortRows(rows);
    if (!name.empty()) {
        removeFrom(rowsOf(""), index);
        (*sections_)[0].checked = false;
        setGroupCount(index, groupCount(index) + 1);
        // The job gets copies of the name and the index, because it must not reach into lists that
        // belong to the main thread.
        change([name, index](GroupContactsUtilObject& model) {
            return model.addContactTo(name, index) != 0 || model.lastChangeFailed;
        });
    } else {
        std::vector<std::string> left;
        // Being in the nameless group means being in no other, so the model has no call for
        // joining it: the groups left are collected, and the job removes the contact from each.
        for (BriefGroupObject& group : *sections_) {
            if (group.groupName.empty() || !holds(rowsOf(group.groupName), index)) continue;
            group.checked = false;
            removeFrom(rowsOf(group.groupName), index);
            left.push_back(group.groupName);
        }
        setGroupCount(index, 0);
        change([left, index](GroupContactsUtilObject& model) {
            bool refused = false;
            // The call stands before || refused, so each removal is tried even after one has
            // failed. With two groups and the first refused, the second still runs and the answer
            // stays true; the other order would skip it.
            for (const std::string& group : left)
                refused = (model.removeContactFrom(group, index) != 0 || model.lastChangeFailed) || refused;
            return refused;
        });
    }
    reloadTable();
}

void GroupsManageViewController::UnselectAGroup(int section) {
    // Section 0 is turned away: a contact leaves the nameless group by joining another one.
    if (!selectedContact_ || section <= 0 || section >= static_cast<int>(sections_->size())) return;
    const BriefContactObject contact = *selectedContact_;
    const int index = contact.indexInPeoples;
    const std::string name = (*sections_)[static_cast<size_t>(section)].groupName;
    removeFrom(rowsOf(name), index);
    setGroupCount(index, groupCount(index) - 1);
    change([name, index](GroupContactsUtilObject& model) {
        return model.removeContactFrom(name, index) != 0 || model.lastChangeFailed;
    });
    // From 2 groups the count falls to 1 and nothing more happens; from 1 it falls to 0 and the
    // contact goes to the nameless group. That last step concerns the lists only and needs no job.
    if (groupCount(index) < 1) {
        std::vector<BriefContactObject>& none = rowsOf("");
        if (!holds(none, index)) none.push_back(contact);
        sortRows(none);
    }
    reloadTable();
}

// Answers -1 for a name already in the list, otherwise 0. The 0 means that the job was posted and
// the lists were changed; a refusal by the model shows up later as a refresh.
int GroupsManageViewController::AddAGroup(const QString& name) {
    const std::string text = name.toStdString();
    for (const BriefGroupObject& group : *sections_)
        if (sameName(group.groupName, text)) return -1;
    change([text](GroupContactsUtilObject& model) { return model.addAGroup(text) != 0 || model.lastChangeFailed; });
    BriefGroupObject group;
    group.groupName = text;
    // Read before the push and without counting the nameless group: with that one and three named
    // groups the size is 4, so the new group gets 3.
    group.indexInGroups = static_cast<int32_t>(sections_->size()) - 1;
    group.genInitialLetter();
    sections_->push_back(group);
    sortSections();
    entries_[text];
    reloadTable();
    return 0;
}

int GroupsManageViewController::RenameAGroup(int section, const QString& name) {
    // The nameless group cannot be renamed; it and a section out of range give -2, a name in use
    // gives -1.
    if (section <= 0 || section >= static_cast<int>(sections_->size())) return -2;
    const std::string text = name.toStdString();
    for (const BriefGroupObject& group : *sections_)
        if (sameName(group.groupName, text)) return -1;
    BriefGroupObject& group = (*sections_)[static_cast<size_t>(section)];
    // Copied, because group.groupName is overwritten below while the job and the lookups still
    // need the old name.
    const std::string old = group.groupName;
    change([old, text](GroupContactsUtilObject& model) {
        return model.renameAGroup(old, text) != 0 || model.lastChangeFailed;
    });
    // The rows move to the new key, since the table finds them by the section's name. group refers
    // to a place in sections_, so it must not be used after sortSections, which may put another
    // group there.
    std::vector<BriefContactObject> rows = std::move(entries_[old]);
    entries_.erase(old);
    entries_[text] = std::move(rows);
    group.groupName = text;
    group.genInitialLetter();
    sortSections();
    reloadTable();
    return 0;
}

int GroupsManageViewController::RemoveAGroup(int section) {
    // The answer is 0 here too, although nothing is done for the nameless group or a section out
    // of range.
    if (section <= 0 || section >= static_cast<int>(sections_->size())) return 0;
    const std::string name = (*sections_)[static_cast<size_t>(section)].groupName;
    change([name](GroupContactsUtilObject& model) { return model.removeAGroup(name) != 0 || model.lastChangeFailed; });
    // Taken out before the erase, because the loop below needs to know who was in the group.
    const std::vector<BriefContactObject> rows = std::move(entries_[name]);
    entries_.erase(name);
    for (const BriefContactObject& contact : rows) {
        // before still includes the group being removed: 2 leaves one group and the contact stays
        // there, 1 leaves none and it joins the nameless group.
        const int before = groupCount(contact.indexInPeoples);
        setGroupCount(contact.indexInPeoples, before - 1);
        if (before <= 1) {
            std::vector<BriefContactObject>& none = rowsOf("");
            if (!holds(none, contact.indexInPeoples)) none.push_back(contact);
        }
    }
    // Sorted once after the loop, not after each contact that was added.
    sortRows(rowsOf(""));
    sections_->erase(sections_->begin() + section);
    reloadTable();
    return 0;
}

// Table -----------------------------------------------------------------------

int GroupsManageViewController::numberOfSectionsInTableView(TableView*) {
    if (loading_) return 0;
    return static_cast<int>(showAZ_ ? AZsections_.size() : sections_->size());
}

int GroupsManageViewController::numberOfRowsInSection(TableView*, int section) {
    if (showAZ_) {
        if (section < 0 || section >= static_cast<int>(AZsections_.size())) return 0;
        const auto it = AZentries_.find(AZsections_[static_cast<size_t>(section)]);
        return it != AZentries_.end() ? static_cast<int>(it->second.size()) : 0;
    }
    if (section < 0 || section >= static_cast<int>(sections_->size())) return 0;
    // Looking up with find keeps a group without a list from gaining one just by being counted.
    const auto it = entries_.find((*sections_)[static_cast<size_t>(section)].groupName);
    return it != entries_.end() ? static_cast<int>(it->second.size()) : 0;
}

QString GroupsManageViewController::titleForHeaderInSection(TableView*, int section) {
    if (showAZ_) {
        if (section < 0 || section >= static_cast<int>(AZsections_.size())) return {};
        return AZsections_[static_cast<size_t>(section)];
    }
    if (section < 0 || section >= static_cast<int>(sections_->size())) return {};
    const std::string& name = (*sections_)[static_cast<size_t>(section)].groupName;
    return name.empty() ? OldText("None Group") : groupText(name);
}

QStringList GroupsManageViewController::sectionIndexTitlesForTableView(TableView*) {
    QStringList titles;
    if (!showAZ_) return titles;
    for (const QString& letter : AZsections_) {
        if (letter.isEmpty())
            titles << OldText("None Group");
        else
            titles << (letter.size() > 8 ? letter.left(5) + "..." : letter);
    }
    return titles;
}

// The one lookup behind drawing and tapping rows, in both views; a path out of range gives null.
// The pointer leads into the lists themselves, so it must not be kept past anything that changes
// them.
const BriefContactObject* GroupsManageViewController::entryAt(IndexPath indexPath) const {
    const std::vector<BriefContactObject>* rows = nullptr;
    if (showAZ_) {
        if (indexPath.section < 0 || indexPath.section >= static_cast<int>(AZsections_.size())) return nullptr;
        const auto it = AZentries_.find(AZsections_[static_cast<size_t>(indexPath.section)]);
        if (it != AZentries_.end()) rows = &it->second;
    } else {
        if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sections_->size())) return nullptr;
        const auto it = entries_.find((*sections_)[static_cast<size_t>(indexPath.section)].groupName);
        if (it != entries_.end()) rows = &it->second;
    }
    if (rows == nullptr || indexPath.row < 0 || indexPath.row >= static_cast<int>(rows->size())) return nullptr;
    return &(*rows)[static_cast<size_t>(indexPath.row)];
}

TableRow GroupsManageViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    TableRow row;
    const BriefContactObject* entry = entryAt(indexPath);
    if (entry == nullptr) return row;
    row.style = TableRowStyle::Subtitle;
    row.title = groupText(entry->fullName);
    // Only the A..Z view names the groups in the row; in the group view the section heading does
    // that.
    if (showAZ_) row.detail = groupNamesOf(entry->indexInPeoples);
    row.accessory = TableCellAccessoryType::None;
    row.trailingIcon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    row.trailingName = kDetailButton;
    row.contactId = groupText(entry->contactRecordId);
    // The contact whose groups were last edited shows selected.
    if (selectedContact_ && selectedContact_->indexInPeoples == entry->indexInPeoples)
        row.shownSelected = true;
    return row;
}

void GroupsManageViewController::accessoryButtonTappedForRowWithIndexPath(TableView*, IndexPath indexPath) {
    const BriefContactObject* entry = entryAt(indexPath);
    if (entry == nullptr || navigationController() == nullptr) return;
    // The phone's contact is read off the main thread, beside the writes;
    // the card shows it. A contact that cannot be read says why, one gone
    // meanwhile says so and leaves the lists as the store now has them.
    QXBookService& service = QXBookService::shared();
    const MainQueueContext main(this);
    service.loadCardContact(
        service.deviceStore(), entry->contactRecordId,
        [this, main](bool found, const DevContact& contact, const QXBookError& error) {
            // The answer comes later, so the page and its navigation controller are checked again.
            // The error is tested before found, because a failed read does not tell whether the
            // contact still exists.
            if (!main.alive()) return;
            NavigationController* nav = navigationController();
            if (nav == nullptr) return;
            if (error.failed()) {
                showAlert(OldText("Error"), QString::fromStdString(error.message));
                return;
            }
            if (!found) {
                showAlert(OldText("Error"), OldText(kContactGoneText));
                refresh();
                return;
            }
            // Its save and its picker's names go through the book service,
            // in turn with the service's other device writes, off this thread.
            ContactCard* card = ContactCard::forContact(contact, QXCardAccess());
            card->setAllowsEditing(true);
            card->setAllowsActions(true);
            // The card's completion arrives in contactCardDidComplete, which loads the lists
            // again.
            card->setDelegate(this);
            setNavigationBarWhiteBlack();
            nav->pushViewController(card, true);
        });
}

void GroupsManageViewController::contactCardDidComplete(ContactCard&, ContactCardOutcome, const DevContact*) {
    // The card may have changed the contact's name or groups.
    refresh();
}

void GroupsManageViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    const BriefContactObject* entry = entryAt(indexPath);
    NavigationController* nav = navigationController();
    if (entry == nullptr || nav == nullptr) return;
    // Kept as a copy, because entry points into lists that the next load replaces.
    selectedContact_ = *entry;
    // The flags are set before the editor gets the shared sections_, so it starts with the groups
    // of this contact and not those of the one before.
    for (BriefGroupObject& group : *sections_) {
        const auto it = entries_.find(group.groupName);
        group.checked = it != entries_.end() && holds(it->second, entry->indexInPeoples);
    }
    auto* editor = new SelectEditAGroupViewController(sections_, this, groupText(entry->fullName));
    nav->pushViewController(editor, true);
}
