// "Map Columns", shown before every Custom export: every field and label the
// phone's contacts use, each checked, with the column header it gets (the
// stored one, else the field's title and label) and its date format; the
// footer totals the columns of the checked fields. A row's check box
// toggles it; a tap on the row edits its header (InputTextAlertView: spaces
// trimmed, an empty header also clears the date format; the confirmed header
// of a date field goes on to the date-format chooser, whose pick becomes
// the field's format). Done refuses 255
// columns or more ("The total number of columns can not exceed 256. ..."),
// else stores every field in the custom-map store and hands the list to its
// delegate; Cancel touches nothing. The fields are read on the background
// queue; the stored choices are read, and the choice is stored whole in one
// transaction, on the mapping stores' serial queue (MappingQueue), so a
// screen opened after a Done shows that Done's choice.
// Main thread only; presented by the Export tab in a navigation controller.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/ui/BaseTableViewController.h"
#include "oldversion/ui/ChooseAnItemViewController.h"

class BarButtonItem;
class QLabel;
class TableModel;

class MapColumnsViewController;

class MapColumnsViewControllerDelegate {
  public:
    virtual ~MapColumnsViewControllerDelegate() = default;
    virtual void mapColumnsViewControllerDoneWithMapFields(MapColumnsViewController& screen,
                                                           std::vector<ColumnHeaderMapField> fields) = 0;
    virtual void mapColumnsViewControllerDoCancel(MapColumnsViewController& screen) = 0;
};

class MapColumnsViewController : public BaseTableViewController, public ChooseAnItemViewControllerDelegate {
  public:
    static constexpr double kRowHeight = 58;
    static constexpr int kMostColumns = 254;
    static constexpr const char* kTooManyColumns =
        "The total number of columns can not exceed 256. Excel 97-2003 has 256 column limitation.";

    MapColumnsViewController();
    ~MapColumnsViewController() override;

    void setDelegate(MapColumnsViewControllerDelegate* delegate) { delegate_ = delegate; }
    const std::vector<ColumnHeaderMapField>& fields() const { return fields_; }
    int totalColumns() const { return totalColumns_; }
    bool ready() const { return ready_; }

    void selectFieldAt(int row);
    void editHeaderAt(int row);
    void doneAction();
    void cancelAction();

    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kRowHeight; }
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;
    void didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool checked) override;

    // The date-format chooser's pick for the field whose header was last confirmed.
    void chooseAnItemViewControllerSelectItemIndex(ChooseAnItemViewController& chooser, int index) override;

  protected:
    void viewDidLoad() override;
    void initView() override;

  private:
    void readFieldsFinish(std::vector<ColumnHeaderMapField> fields);
    void refreshView();
    // Opens the date-format chooser for the date field at the row.
    void chooseDateFormatFor(int row);

    MapColumnsViewControllerDelegate* delegate_ = nullptr;
    std::vector<ColumnHeaderMapField> fields_;
    int totalColumns_ = 0;
    // The row whose header was last edited (-1: none).
    int selectedRow_ = -1;
    bool ready_ = false;
    QLabel* messageLabel_ = nullptr;
    QLabel* footerLabel_ = nullptr;
    TableModel* model_ = nullptr;
    std::shared_ptr<BarButtonItem> doneItem_;
};
