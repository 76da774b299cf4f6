// The base of the old version's settings screens: a table of sections, each
// a list of SettingItemObject rows, that subclasses fill once in their own
// initRows() (clearRows, addSection, addRow...) when the view loads.
//
// The rows are a real item model (SettingRowsModel) painted from its roles:
// a plain row shows its title, a value row its title with the value at the
// right, a switch row a check box (the switch) before its title, on when its
// value reads as true. Rows are 40 high, section headers 30.
//
// Hooks, empty here, in the order of events:
//   onReloadRow(row)             just before a row is described, so that the
//                                subclass refreshes its value or `enabled`
//                                from the settings;
//   onSwitchRow(row, on)         the switch was flipped (a tap on the box or
//                                Space on the row); the whole table is then
//                                described again, so a subclass that does not
//                                store the new value sees the switch snap back;
//   onRowClicked(row)            a tap on the row, or Enter on it.
// A row with `enabled` false shows greyed and its switch does not flip, but a
// tap on it still reaches onRowClicked; the subclass decides whether to act.
//
// Main thread only; owns its sections and rows.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "oldversion/ui/BaseTableViewController.h"
#include "oldversion/ui/SettingItemObject.h"
#include "platform/ui/TableModel.h"

class SettingBaseViewController;

// The rows of a settings screen as a table model. A reload asks the
// screen's onReloadRow for every row first, so rows read their settings
// when the screen reloads, not each time they are described.
class SettingRowsModel : public TableModel {
  public:
    explicit SettingRowsModel(SettingBaseViewController* screen);
    // No more asking the screen (it goes).
    void detach() { screen_ = nullptr; }

    int sectionCount() const override;
    int rowCountInSection(int section) const override;
    QString sectionTitle(int section) const override;
    TableRow rowAt(IndexPath indexPath) const override;

  protected:
    void willReload() override;

  private:
    SettingBaseViewController* screen_;
};

class SettingBaseViewController : public BaseTableViewController {
  public:
    using Row = std::shared_ptr<SettingItemObject>;
    static constexpr double kRowHeight = 40;
    static constexpr double kHeaderHeight = 30;

    explicit SettingBaseViewController(QWidget* parent = nullptr);
    ~SettingBaseViewController() override;

    void clearRows();
    void addSection(const QString& title);
    // Appends to the section (nothing when it does not exist).
    void addRow(Row row, int sectionIndex);
    // Appends to the last section (nothing before the first addSection).
    void addRow(Row row);
    // nullptr when the section does not exist or the row is past its end.
    Row getRowAt(int row, int sectionIndex) const;
    // The first row carrying the item number, in any section; nullptr when none.
    Row getRowWithId(int itemId) const;

    const std::vector<QString>& sections() const { return sections_; }
    // The rows of each section, under the key "%d" of its index.
    const std::map<std::string, std::vector<Row>>& rows() const { return rows_; }
    SettingRowsModel* rowsModel() const { return model_; }

    // The hooks (see above).
    virtual void onReloadRow(SettingItemObject&) {}
    virtual void onSwitchRow(SettingItemObject&, bool) {}
    virtual void onRowClicked(SettingItemObject&) {}

    // The table's questions, answered from the model.
    int numberOfSectionsInTableView(TableView*) override;
    int numberOfRowsInSection(TableView*, int section) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView*, IndexPath indexPath) override;
    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kRowHeight; }
    double heightForHeaderInSection(TableView*, int) override { return kHeaderHeight; }
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;
    void didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool checked) override;

  protected:
    void initView() override;
    // Describes every row again (after the settings behind them changed).
    void reloadRows();

  private:
    const std::vector<Row>* sectionRows(int sectionIndex) const;
    std::vector<QString> sections_;
    std::map<std::string, std::vector<Row>> rows_;
    SettingRowsModel* model_ = nullptr;
};
