// A table screen of titled sections (`sections`) whose rows are item numbers
// of the screen's own (`items`, one list per section), drawn with
// title-and-detail cells: the section and row counts, the header titles and
// heights and the row heights come from here, and `itemAt` gives a row's
// item. A screen whose rows are not item numbers overrides the row count and
// leaves `items` empty.
#pragma once

#include <QString>
#include <vector>

#include "ui/main/QXBaseTableViewController.h"
#include "ui/main/QXTitledRowsViewController.h"

class QXSectionedTableViewController : public QXBaseTableViewController {
  public:
    explicit QXSectionedTableViewController(QWidget* parent = nullptr) : QXBaseTableViewController(parent) {}

    std::vector<QString> sections;
    std::vector<std::vector<int>> items;

    int numberOfSectionsInTableView(TableView*) override { return static_cast<int>(sections.size()); }
    int numberOfRowsInSection(TableView*, int section) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    double heightForHeaderInSection(TableView*, int) override { return 30; }
    // The height of the row's title-and-detail cell, from its style alone:
    // no cell is made to measure a row.
    double heightForRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    // The style of the row's title-and-detail cell (value 1 unless a screen says otherwise).
    virtual TableCellStyle rowStyle(IndexPath) const { return TableCellStyle::Value1; }

  protected:
    // The item of a row of `items`, or -1 outside them.
    int itemAt(IndexPath indexPath) const;
};
