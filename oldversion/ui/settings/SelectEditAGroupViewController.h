// The group editor of the group manager: the groups as a checklist for one
// contact ("None Group" first), and the row "Add new group". A tap on a
// group puts the contact into it or takes it out. "Edit" turns the list into
// its editing form: a tap on a named group renames it, its "Delete" action
// (the Delete key on the keyboard's row) removes it after a question, the
// contacts staying; "None Group" can be neither. Names are entered in the
// field editor and applied when this screen shows again, trimmed of blanks;
// an empty name is ignored and a name that exists, in any letter case, gets
// "Group %@ already exists".
//
// The sections are the group screen's own (shared), and every change goes
// through its delegate, the group screen. Main thread only; owned by its
// navigation controller.
#pragma once

#include <memory>

#include "oldversion/ui/BaseTableViewController.h"
#include "oldversion/ui/FieldObject.h"
#include "oldversion/ui/settings/GroupsManageViewController.h"
#include "platform/ui/WeakDelegate.h"

class SelectEditAGroupViewController : public BaseTableViewController {
  public:
    SelectEditAGroupViewController(GroupSections sections, SelectEditAGroupDelegate* delegate, QString contactName);

    bool isEditing() const { return editing_; }
    void edit();
    void done();
    // Describes the rows again (the sections changed).
    void reload();
    const std::shared_ptr<FieldObject>& aField() const { return aField_; }

    int numberOfSectionsInTableView(TableView*) override { return 2; }
    int numberOfRowsInSection(TableView*, int section) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    double heightForHeaderInSection(TableView*, int section) override { return section == 0 ? 30 : 20; }
    TableRow rowForIndexPath(TableView*, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;
    void didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool checked) override;
    void didTriggerRowAction(TableView*, IndexPath indexPath, int action) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void initNav() override;

  private:
    void flip(int row);
    void openNameEditor(const QString& title, const QString& value, IndexPath at);
    void confirmRemoval(int row);
    int groupCount() const { return sections_ ? static_cast<int>(sections_->size()) : 0; }

    GroupSections sections_;
    WeakDelegate<SelectEditAGroupDelegate> delegate_;
    QString contactName_;
    std::shared_ptr<FieldObject> aField_;
    IndexPath currentIndexPath_;
    bool editing_ = false;
};
