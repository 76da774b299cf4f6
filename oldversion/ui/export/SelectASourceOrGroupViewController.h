// The picker of the Export tab's Groups and Contacts segments: the phone's
// sources (containers), each followed by its groups, with "checked/members"
// counts. In the Groups segment a tap checks or unchecks a whole source or
// group; in the Contacts segment (enableChooseContact) a tap opens the list
// of that source's or group's contacts (SelectContactsViewController). Done
// reports the structure and the number of checked contacts; Cancel reports
// nothing else. The structure is built on the background queue (it reads
// the phone's contacts and their names) each time the picker opens, so every
// contact starts unchecked; its QXContact records are shared by every source
// and group that holds them, so a check anywhere shows everywhere.
// Main thread only; presented by the Export tab in a navigation controller.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "oldversion/engine/SourcesAndGroups.h"
#include "oldversion/ui/BaseTableViewController.h"

class SelectASourceOrGroupViewController;
class TableModel;

class SelectASourceOrGroupDelegate {
  public:
    virtual ~SelectASourceOrGroupDelegate() = default;
    virtual void selectASourceOrGroupViewControllerDidFinish(SelectASourceOrGroupViewController& picker,
                                                             std::shared_ptr<SourcesAndGroups> structure,
                                                             int32_t checkedCount) = 0;
    virtual void selectASourceOrGroupViewControllerDidCancel(SelectASourceOrGroupViewController& picker) = 0;
};

class SelectASourceOrGroupViewController : public BaseTableViewController {
  public:
    static constexpr double kRowHeight = 40;

    // One row: a source, or a group of the source before it.
    struct Item {
        std::shared_ptr<QXTBSource> source;
        std::shared_ptr<QXGroup> group;
        const std::vector<std::shared_ptr<QXContact>>& contacts() const {
            return source ? source->contacts : group->contacts;
        }
        QString text() const;
    };

    explicit SelectASourceOrGroupViewController(bool enableChooseContact);
    ~SelectASourceOrGroupViewController() override;

    void setDelegate(SelectASourceOrGroupDelegate* delegate) { delegate_ = delegate; }
    bool enableChooseContact() const { return enableChooseContact_; }
    const std::vector<Item>& items() const { return items_; }
    std::shared_ptr<SourcesAndGroups> sourcesAndGroups() const { return sourcesAndGroups_; }
    // The checked contacts of the structure.
    static int32_t checkedCount(const SourcesAndGroups& structure);

    void done();
    void cancel();

    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kRowHeight; }
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;

  protected:
    void viewDidLoad() override;
    void initView() override;
    void viewWillAppear(bool animated) override;

  private:
    void show(std::shared_ptr<SourcesAndGroups> structure);

    bool enableChooseContact_ = false;
    SelectASourceOrGroupDelegate* delegate_ = nullptr;
    std::shared_ptr<SourcesAndGroups> sourcesAndGroups_;
    std::vector<Item> items_;
    TableModel* model_ = nullptr;
};
