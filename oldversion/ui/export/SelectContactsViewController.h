// The contacts of one source or group, for the Export tab's Contacts
// segment: row 0 "All Contacts" with "checked/total" (a tap checks all, or
// unchecks all when all are checked), then "k. name" per contact with its
// check. Lists of 16 contacts or more get a "Single"/"Range" control: in
// Range mode the first tap checks its row and the second checks every row
// between the two (both included); a range never unchecks. Changes go
// straight into the shared QXContact records. Names come with the records
// (read off the main thread by the picker).
// Main thread only; pushed on the picker's navigation controller.
#pragma once

#include <memory>
#include <vector>

#include "oldversion/engine/QXContact.h"
#include "oldversion/ui/BaseTableViewController.h"

class QPushButton;
class TableModel;

class SelectContactsViewController : public BaseTableViewController {
  public:
    static constexpr double kRowHeight = 40;
    static constexpr size_t kRangeControlFrom = 16;

    explicit SelectContactsViewController(std::vector<std::shared_ptr<QXContact>> contacts);
    ~SelectContactsViewController() override;

    const std::vector<std::shared_ptr<QXContact>>& contacts() const { return contacts_; }
    int32_t getCheckedCount() const;
    void checkAll();
    void uncheckAll();
    void setRangeChoosing(bool range);
    bool rangeChoosing() const { return rangeChoosing_; }
    bool hasRangeControl() const { return rangeControl_ != nullptr; }

    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kRowHeight; }
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;

  protected:
    void initView() override;
    // The range control's theme colour is set again.
    void themeDidChanged() override;

  private:
    // The Single / Range control in the theme's accent colour.
    void styleColors();
    std::vector<std::shared_ptr<QXContact>> contacts_;
    bool rangeChoosing_ = false;
    int rangeFirst_ = -1;
    int rangeLast_ = -1;
    QWidget* rangeControl_ = nullptr;
    QPushButton* single_ = nullptr;
    QPushButton* range_ = nullptr;
    TableModel* model_ = nullptr;
};
