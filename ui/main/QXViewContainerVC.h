// A read-only overview of a working set that is not edited from here (a
// phone account read afresh before saving into it): its numbers of
// contacts and groups, of duplicates by name, phone number and e-mail
// address, and of contacts missing a name, a phone number or a group. Each
// row opens its list with editing switched off (and no clear-all), so the
// working set stays as it is; the counts are read whenever rows are drawn.
//
// Main thread only. Owned by its navigation controller; `container` is
// shared with the opening screen and may be null (every count 0).
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "ui/main/QXBaseTableViewController.h"

class QXSourceContainer;

class QXViewContainerVC : public QXBaseTableViewController {
  public:
    static constexpr const char* kCellIdentifier = "ViewContainerItemCell";

    // This screen's rows.
    enum Item {
        kItemContacts = 0, kItemGroups, kItemDupName, kItemDupPhone, kItemDupEmail, kItemMissingName,
        kItemMissingPhone, kItemMissingGroup
    };

    explicit QXViewContainerVC(QWidget* parent = nullptr);

    // Set before the screen is shown.
    std::shared_ptr<QXSourceContainer> container;
    std::vector<QString> sections;
    std::vector<std::vector<int>> items;

    void loadData();
    void themeDidChanged() override;

    int numberOfSectionsInTableView(TableView*) override { return static_cast<int>(sections.size()); }
    int numberOfRowsInSection(TableView*, int section) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    double heightForHeaderInSection(TableView*, int) override { return 30; }
    double heightForRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    TableCell* cellForRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;

  protected:
    void viewDidLoad() override;
    void initNav() override;

  private:
    // The row's item, or -1.
    int itemAt(IndexPath indexPath) const;
    QString itemDetail(int item) const;
};
