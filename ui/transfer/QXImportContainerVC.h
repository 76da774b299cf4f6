// The import confirmation page: what was read (`fromContainer`, the contacts
// of a phone account or of a file) beside the target address book
// (`container`). Rows show what was read (contacts, groups, duplicate sets,
// incomplete contacts; each opens its list on the read contacts, editable)
// and the "Clear all %d contacts before importing" switch (the target's
// count; turning it on asks first). When the file had columns whose header
// is not known, a first section "Columns not imported" names each with the
// values it held; its row explains what to do. When cards of a vCard file
// gave no contact, a first section "Cards not imported" says how many. "Import" asks "Do you want to import
// contacts from %@ to %@?"; "OK" merges the read contacts into the target
// (emptied first when the switch is on) and stores the target in one
// transaction, then the result page follows with the counts read.
//
// A store that refuses the target shows the manager's message and leaves the
// target's working set as it is stored (it is loaded again before the alert),
// so that trying again imports once. The page refreshes the read contacts'
// order and counts when it comes back from a list that changed them.
//
// Main thread only, except the merge and store and the refresh, each one job
// on the global queue while the spinner keeps input away. Owned by its
// navigation controller.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "ui/main/base/QXTitledRowsViewController.h"

class QXSourceContainer;

class QXImportContainerVC : public QXTitledRowsViewController {
  public:
    enum Item {
        kItemContacts = 0, kItemGroups, kItemDupName, kItemDupPhone, kItemDupEmail, kItemMissingName,
        kItemMissingPhone, kItemMissingGroup, kItemClearAll
    };

    explicit QXImportContainerVC(QWidget* parent = nullptr);
    ~QXImportContainerVC() override;

    // Set before the page shows.
    std::shared_ptr<QXSourceContainer> fromContainer;
    std::shared_ptr<QXSourceContainer> container;
    QPointer<Screen> importMainParentVC;

    bool clearContactsBeforeImport = false;

    void willImport();
    void doImport();

    // The section titles and each section's items.
    std::vector<QString> sections;
    std::vector<std::vector<int>> items;
    std::vector<QXTitledSection> titledSections() override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void initNav() override;

  private:
    void loadData();
    QString itemTitle(int item) const;
    QString itemDetail(int item) const;
    void openItem(int item);
    void switchClearAll();
    QString targetTitle() const;
    QString fromTitle() const;
    // The "Columns not imported" section; no rows when nothing was left out.
    QXTitledSection leftOutSection();
    // The "Cards not imported" section: one row that says how many cards of
    // a vCard file gave no contact (pressed, it shows the line whole); no
    // rows when none.
    QXTitledSection passedOverSection();
};
