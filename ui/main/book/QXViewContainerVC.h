// A read-only overview of a working set that is not edited from here (a
// phone account read afresh before saving into it): its numbers of
// contacts and groups, of duplicates by name, phone number and e-mail
// address, and of contacts missing a name, a phone number or a group. Each
// row opens its list with editing switched off (and no clear-all), so the
// working set stays as it is; the counts are read each time the screen shows.
//
// Main thread only. Owned by its navigation controller; `container` is
// shared with the opening screen and may be null (every count 0).
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "ui/main/base/QXTitledRowsViewController.h"

class QXSourceContainer;

class QXViewContainerVC : public QXTitledRowsViewController {
  public:
    // This screen's rows.
    enum Item {
        kItemContacts = 0, kItemGroups, kItemDupName, kItemDupPhone, kItemDupEmail, kItemMissingName,
        kItemMissingPhone, kItemMissingGroup
    };

    explicit QXViewContainerVC(QWidget* parent = nullptr);

    // Set before the screen is shown.
    std::shared_ptr<QXSourceContainer> container;

    void loadData();

    // The section titles and each section's items.
    std::vector<QString> sections;
    std::vector<std::vector<int>> items;
    std::vector<QXTitledSection> titledSections() override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void initNav() override;

  private:
    QString itemDetail(int item) const;
    void openItem(int item);
};
