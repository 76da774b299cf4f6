// The choice of the contacts to export, by whole groups: a check row for the
// contacts in no group and one per group, each with "selected/total". The
// choice lives in the working set's selection flags, read by the export
// screen on return: checking a row selects all its contacts, unchecking
// clears them (also those counted under another group, whose row may then
// turn unchecked), and every row is redrawn.
//
// Main thread only. Owned by its navigation controller; `container` is
// shared with the export screen and may be null (one row, 0/0).
#pragma once

#include <memory>
#include <vector>

#include "ui/main/base/QXBaseTableViewController.h"
#include "ui/main/base/QXContactCell.h"

class QXContactGroup;
class QXSourceContainer;

class QXChooseContactsMainVC : public QXBaseTableViewController {
  public:
    // The width of a row's "selected/total" at its right.
    static constexpr int kDetailWidth = 100;

    explicit QXChooseContactsMainVC(QWidget* parent = nullptr);

    // Set before the screen is shown.
    std::shared_ptr<QXSourceContainer> container;
    const std::vector<std::shared_ptr<QXContactGroup>>& allGroups() const { return allGroups_; }

    void loadData();

    int numberOfRowsInSection(TableView*, int section) override;
    double heightForRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    TableRow rowForIndexPath(TableView* table, IndexPath indexPath) override;
    void didToggleCheckForRowAtIndexPath(TableView* table, IndexPath indexPath, bool checked) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void initNav() override;

  private:
    std::vector<std::shared_ptr<QXContactGroup>> allGroups_;
};
