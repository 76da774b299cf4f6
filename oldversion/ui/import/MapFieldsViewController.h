// "Map Fields": for a file whose column headers no layout knows, one row per
// column with its header, the first data row's value and the contact field
// it maps to. Tapping a row asks, one question after the other in the shared
// chooser (ChooseAnItemViewController), what the column is
// (FieldsMapProcess); each finished mapping is stored as an import
// map at once (so the same header maps by itself next time, and unmapped
// columns of the same kind follow it), a mapping of none removes the stored
// one. Done (enabled when a column is mapped) hands the columns to the
// delegate; Cancel leaves. The headers and the first row are read on the
// background queue. The store work goes to the mapping stores' serial queue
// (MappingQueue), in the order asked: each mapping stored and the columns
// that follow it looked up (their result coming back on the main queue),
// the custom labels of a label question read (the chooser shows them once
// read) and a label typed or deleted there written. That work holds its
// data by value and is done even when the screen closes first. A Done
// pressed while a mapping is being stored hands the columns over once the
// last one is.
//
// States: waiting ("Waiting") -> listed (or "No rows") -> questions -> done
// or cancel.
// Main thread only; presented by the picker in a navigation controller.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/mapping/FieldsMapProcess.h"
#include "oldversion/ui/ChooseAnItemViewController.h"
#include "oldversion/ui/BaseViewController.h"
#include "oldversion/ui/OldWorkFolder.h"
#include "platform/ui/TableModel.h"
#include "platform/ui/TableView.h"

class BarButtonItem;
class QLabel;
class MapFieldsViewController;

class MapFieldsViewControllerDelegate {
  public:
    virtual ~MapFieldsViewControllerDelegate() = default;
    virtual void mapFieldsViewControllerDoCancel(MapFieldsViewController& screen) = 0;
    virtual void mapFieldsViewControllerDoneWithMapFields(MapFieldsViewController& screen,
                                                          std::vector<ColumnHeaderMapField> fields) = 0;
};

class MapFieldsViewController : public BaseViewController,
                                public TableViewDelegate,
                                public ChooseAnItemViewControllerDelegate {
  public:
    static constexpr double kRowHeight = 58;

    MapFieldsViewController();
    ~MapFieldsViewController() override;

    void setDataFilePath(const std::string& path) { dataFilePath_ = path; }
    void setUnzipRootPath(const std::string& path) { unzipRootPath_ = path; }
    // The reading's working folder, held while the headers are read.
    void setWorkFolder(std::shared_ptr<OldWorkFolder> folder) { workFolder_ = std::move(folder); }
    void setDelegate(MapFieldsViewControllerDelegate* delegate) { delegate_ = delegate; }
    void setHideNavigationBar(bool hide) { hideNavigationBar_ = hide; }

    const std::vector<ColumnHeaderMapField>& columnHeaders() const { return columnHeaders_; }
    const std::vector<std::string>& rowCellValues() const { return rowCellValues_; }
    bool listed() const { return listed_; }
    bool doneEnabled() const;

    // Starts the questions for the row; the current question's items.
    void selectRow(int row);
    const FieldsMapProcess* currentProcess() const { return process_.get(); }
    // Answers the current question (item, custom item or new custom text).
    void chooseAnItem(int itemIndex, int customItemIndex, const std::string& customItemNew);
    void doneAction();
    void cancelAction();

    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kRowHeight; }
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;

    // The chooser's answers to the current question.
    void chooseAnItemViewControllerSelectItemIndex(ChooseAnItemViewController& chooser, int index) override;
    void chooseAnItemViewControllerSelectCustomItemIndex(ChooseAnItemViewController& chooser, int index) override;
    void chooseAnItemViewControllerAddCustomItem(ChooseAnItemViewController& chooser, const QString& text) override;
    bool chooseAnItemViewControllerRemoveCustomItemIndex(ChooseAnItemViewController& chooser, int index) override;

    // Main-thread step of the reading.
    void readColumnHeadersFinish(std::vector<ColumnHeaderMapField> headers, std::vector<std::string> row);
    // Whether a mapping is being stored.
    bool savingMappings() const { return savesUnderWay_ > 0; }

    // Test hook: runs on the background queue before each mapping is stored
    // (a test holds the store's write there); empty for none.
    static void setStoreGateForTesting(std::function<void()> gate);

  protected:
    void viewDidLoad() override;
    void themeDidChanged() override;

  private:
    void refreshView();
    void ask();
    void leave();
    // Stores a mapping made, on the mapping queue.
    void saveMapping(const ColumnHeaderMapField& column);
    // Main-thread step of a stored mapping: the columns that follow it.
    void mappingSaved(const std::vector<std::pair<size_t, ColumnHeaderMapField>>& found);
    // Main-thread step of a label question's custom labels, read on the mapping queue.
    void customLabelsRead(int question, std::vector<std::string> labels);

    std::string dataFilePath_, unzipRootPath_;
    std::shared_ptr<OldWorkFolder> workFolder_;
    MapFieldsViewControllerDelegate* delegate_ = nullptr;
    bool hideNavigationBar_ = false;
    bool listed_ = false;
    std::vector<ColumnHeaderMapField> columnHeaders_;
    std::vector<std::string> rowCellValues_;
    int selectedRow_ = -1;
    std::unique_ptr<FieldsMapProcess> process_;
    // Counts the questions asked, so that labels read for an earlier one are dropped.
    int question_ = 0;
    // Mappings handed to the mapping queue whose result has not come back.
    int savesUnderWay_ = 0;
    bool doneRequested_ = false;
    QPointer<ChooseAnItemViewController> chooser_;

    TableModel* model_ = nullptr;
    TableView* table_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    std::shared_ptr<BarButtonItem> doneItem_;
};
