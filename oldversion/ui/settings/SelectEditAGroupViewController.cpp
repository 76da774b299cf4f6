/*
 * Shows the shared group list as a checklist for one contact and sends the changes made on it to
 * the delegate. Outside the editing form a tap flips a group's check; inside it a tap opens the
 * name editor. Names travel through aField_: openNameEditor marks it and pushes the editor, and
 * viewWillAppear takes the text when this screen comes back. Row numbers serve as indexes into the
 * sections and are what the delegate receives, so both must work on the same order.
 */
#include "oldversion/ui/settings/SelectEditAGroupViewController.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "oldversion/ui/EditAFieldViewController.h"
#include "oldversion/ui/OldText.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace {
// The mark in aField_->fieldNo of a name edit that waits to be applied; viewWillAppear sets it
// back to 0.
constexpr int kNameField = 1;
}  // namespace

SelectEditAGroupViewController::SelectEditAGroupViewController(GroupSections sections,
                                                               SelectEditAGroupDelegate* delegate, QString contactName)
    : sections_(std::move(sections)), contactName_(std::move(contactName)), aField_(std::make_shared<FieldObject>()) {
    setObjectName("SelectEditAGroupViewController");
    delegate_.set(delegate);
}

void SelectEditAGroupViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    initNav();
}

void SelectEditAGroupViewController::initNav() {
    // The button handlers run later, so they ask main.alive() before they touch the screen.
    const MainQueueContext main(this);
    navigationItem().setHidesBackButton(true);
    // Runs again whenever editing_ changes, so both branches set both buttons; one left out would
    // keep the other form's button on the bar.
    setTitle(OldText(editing_ ? "Groups" : "Select A Group"));
    if (editing_) {
        navigationItem().setLeftBarButtonItem(nullptr);
        navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(OldText("Done"), [this, main] {
            if (main.alive()) done();
        }));
    } else {
        navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(OldText("Done"), [this, main] {
            if (main.alive() && navigationController() != nullptr) navigationController()->popViewControllerAnimated(true);
        }));
        navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(OldText("Edit"), [this, main] {
            if (main.alive()) edit();
        }));
    }
}

void SelectEditAGroupViewController::edit() {
    // Set before initNav and reload, since the title, the buttons and the rows all read it.
    editing_ = true;
    initNav();
    reload();
}

void SelectEditAGroupViewController::done() {
    editing_ = false;
    initNav();
    reload();
}

void SelectEditAGroupViewController::reload() {
    if (tableView() != nullptr) tableView()->reloadData();
}

void SelectEditAGroupViewController::viewWillAppear(bool animated) {
    BaseTableViewController::viewWillAppear(animated);
    if (aField_->fieldNo != kNameField) return;
    // Cleared before the early returns below, so that a later appearance cannot apply the same
    // edit twice.
    aField_->fieldNo = 0;
    const QString name = aField_->stringValue.trimmed();
    SelectEditAGroupDelegate* delegate = delegate_.get();
    if (name.isEmpty() || delegate == nullptr) return;
    // The path kept by openNameEditor tells the two uses apart: section 1 adds a group, and a path
    // of section 0, row 2 calls RenameAGroup(2, name). A result of -1 is reported as a name
    // already taken.
    const int result = currentIndexPath_.section == 1 ? delegate->AddAGroup(name)
                                                      : delegate->RenameAGroup(currentIndexPath_.row, name);
    if (result == -1) showAlert(QString(), OldFormat("Group %@ already exists", {name.toStdString()}));
    reload();
}

int SelectEditAGroupViewController::numberOfRowsInSection(TableView*, int section) {
    return section == 0 ? groupCount() : section == 1 ? 1 : 0;
}

QString SelectEditAGroupViewController::titleForHeaderInSection(TableView*, int section) {
    return section == 0 ? contactName_ : QString();
}

TableRow SelectEditAGroupViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    TableRow row;
    row.style = TableRowStyle::Default;
    row.accessory = TableCellAccessoryType::None;
    if (indexPath.section == 1) {
        row.title = OldText("Add new group");
        return row;
    }
    // groupCount() is 0 when sections_ is null, so this check also guards the dereference below.
    if (indexPath.row < 0 || indexPath.row >= groupCount()) return {};
    const BriefGroupObject& group = (*sections_)[static_cast<size_t>(indexPath.row)];
    // An empty name marks the "None Group" entry; the same test withholds its "Delete" action here
    // and its renaming in didSelectRowAtIndexPath.
    row.title = group.groupName.empty() ? OldText("None Group") : QString::fromStdString(group.groupName);
    if (editing_) {
        row.accessory = TableCellAccessoryType::DisclosureIndicator;
        if (!group.groupName.empty())
            row.actions = {UtilityButton{TableTextTone::Destructive, OldText("Delete")}};
    } else {
        row.checkable = true;
        row.checked = group.checked;
    }
    return row;
}

void SelectEditAGroupViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    if (indexPath.section == 1) {
        openNameEditor(OldText("New group"), QString(), indexPath);
        return;
    }
    if (indexPath.row < 0 || indexPath.row >= groupCount()) return;
    if (!editing_) {
        flip(indexPath.row);
        return;
    }
    const BriefGroupObject& group = (*sections_)[static_cast<size_t>(indexPath.row)];
    if (!group.groupName.empty())
        openNameEditor(OldText("Rename group"), QString::fromStdString(group.groupName), indexPath);
}

void SelectEditAGroupViewController::didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool) {
    // The new check state is not used: flip reverses the stored one, so a click on the box and a
    // tap on the row end alike.
    if (indexPath.section == 0 && !editing_ && indexPath.row >= 0 && indexPath.row < groupCount()) flip(indexPath.row);
}

// The callers have checked the row; flip indexes without a test of its own.
void SelectEditAGroupViewController::flip(int row) {
    BriefGroupObject& group = (*sections_)[static_cast<size_t>(row)];
    // Kept aside because the shared entry changes before the delegate is called, and the delegate
    // may change the sections, after which the reference should not be read.
    const bool wasChecked = group.checked;
    group.checked = !wasChecked;
    if (SelectEditAGroupDelegate* delegate = delegate_.get()) {
        if (wasChecked)
            delegate->UnselectAGroup(row);
        else
            delegate->SelectAGroup(row);
    }
    reload();
}

void SelectEditAGroupViewController::openNameEditor(const QString& title, const QString& value, IndexPath at) {
    NavigationController* nav = navigationController();
    // Leaves before the field is marked, so no edit stays pending when no editor can be shown.
    if (nav == nullptr) return;
    currentIndexPath_ = at;
    aField_->fieldNo = kNameField;
    aField_->fieldType = EditAFieldViewController::kText;
    aField_->fieldName = title;
    aField_->stringValue = value;
    auto* editor = new EditAFieldViewController();
    // The editor gets the same object this screen keeps, not a copy, which is how the typed name
    // comes back.
    editor->setField(aField_);
    editor->setTitle(title);
    nav->pushViewController(editor, true);
}

void SelectEditAGroupViewController::didTriggerRowAction(TableView*, IndexPath indexPath, int) {
    if (editing_ && indexPath.section == 0) confirmRemoval(indexPath.row);
}

void SelectEditAGroupViewController::confirmRemoval(int row) {
    // Row 0 is refused, as the "None Group" entry stands first; the search below starts at 1 for
    // the same reason.
    if (row <= 0 || row >= groupCount()) return;
    // A copy, because the answer comes later and a reference into the sections could dangle by
    // then.
    const std::string name = (*sections_)[static_cast<size_t>(row)].groupName;
    auto* alert = new AlertController(
        QString(), OldFormat("Do you want to remove group %@? All contacts in this group still remain.", {name}),
        AlertControllerStyle::Alert);
    const MainQueueContext main(this);
    alert->addAction(OldText("No"), AlertActionStyle::Cancel, [this, main] {
        if (main.alive()) tableView()->closeSwipeRow();
    });
    alert->addAction(OldText("Yes"), AlertActionStyle::Destructive, [this, main, name] {
        if (!main.alive()) return;
        tableView()->closeSwipeRow();
        // Found again by name: the sections may have moved meanwhile.
        for (int i = 1; i < groupCount(); ++i)
            if ((*sections_)[static_cast<size_t>(i)].groupName == name) {
                // The index of now is passed, not the row first asked about: a group asked about
                // at row 3 that has moved to row 2 is removed as 2.
                if (SelectEditAGroupDelegate* delegate = delegate_.get()) delegate->RemoveAGroup(i);
                // Stops at once, since the removal may have changed the list being walked.
                break;
            }
        reload();
    });
    alert->show(this);
}
