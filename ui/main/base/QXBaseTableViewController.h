// The base of the table screens: a plain sectioned table (TableView) laid out
// `tableViewTopMargin` below the top of the screen, filling the rest, with a
// clear 200-high footer space, section headers 0 high unless a screen says
// otherwise, separators in table_divider, and every row and header styled for
// the theme by the theme's tone table (QXThemeTableTones: rows on table_bg,
// headers text_dark on table_section_bg).
//
// The screen is the table's data source and delegate: a subclass overrides
// the TableViewDataSource / TableViewDelegate calls it needs (this base
// answers no rows). A theme change restyles the
// base screen, reloads the table (for the theme's pictures in rows) and gives
// it the new palette and colours; rows name tones, never colours, so a screen
// has nothing of its own to refill.
//
// Main thread only; owned by its container.
#pragma once

#include "platform/ui/TableView.h"
#include "ui/main/base/QXBaseViewController.h"

class QXBaseTableViewController : public QXBaseViewController, public TableViewDataSource, public TableViewDelegate {
  public:
    explicit QXBaseTableViewController(QWidget* parent = nullptr);
    ~QXBaseTableViewController() override;

    TableView* tableView() const { return tableView_; }
    void setTableViewTopMargin(int margin) { tableViewTopMargin_ = margin; }

    void themeDidChanged() override;

    int numberOfRowsInSection(TableView*, int) override { return 0; }

  protected:
    void viewDidLoad() override;
    // The table takes the screen's title as its accessible name, and the
    // keyboard unless a text field is being edited.
    void viewDidAppear(bool animated) override;
    // Builds the table (called by viewDidLoad()).
    virtual void initView();
    // Gives the table the theme's colours and pictures (on load and on every
    // theme change); a screen whose rows need other colours in a theme sets
    // them on the table's palette after calling this.
    virtual void styleTable();

  private:
    TableView* tableView_ = nullptr;
    int tableViewTopMargin_ = 0;
};
