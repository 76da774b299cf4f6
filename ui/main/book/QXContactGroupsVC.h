// The groups of one contact as a check list: every group of the working set
// in its order with editing allowed, else only the contact's own groups; each
// row shows the member count and is checked when the contact belongs to the
// group. Checking or unchecking a box adds or removes the membership; a row
// opens the group's contacts. The list is read again each time the screen
// shows.
//
// A change goes to the phone's store for a phone copy, then to the local
// store for a stored book (the contact's stored groups become exactly its
// groups after the change), then to the working set, and stops at the first
// refusal with that store's message. A box whose change did not happen (a
// refusal, or a read-only list) shows the membership as it is again.
//
// Main thread only. Owned by its navigation controller; shares the working
// set with the screen that opened it.
#pragma once

#include <memory>
#include <vector>

#include "ui/main/base/QXBaseTableViewController.h"
#include "ui/main/base/QXContactCell.h"

class QXContactGroup;
class QXContactObj;
class QXSourceContainer;

class QXContactGroupsVC : public QXBaseTableViewController {
  public:
    explicit QXContactGroupsVC(QWidget* parent = nullptr);
    ~QXContactGroupsVC() override;

    // Set before the screen is shown.
    std::shared_ptr<QXSourceContainer> container;
    std::shared_ptr<QXContactObj> contact;
    bool allowEdit = true;

    std::vector<std::shared_ptr<QXContactGroup>> allGroups;
    std::vector<std::shared_ptr<QXContactGroup>> contactGroups;

    void loadData();

    int numberOfRowsInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView* table, IndexPath indexPath) override;
    double heightForRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    void didToggleCheckForRowAtIndexPath(TableView* table, IndexPath indexPath, bool checked) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void initNav() override;

  private:
    // Whether the contact belongs to the group of that index now.
    bool isMember(int32_t groupIndex) const;
    void changeMembership(const std::shared_ptr<QXContactGroup>& group, bool member);

};
