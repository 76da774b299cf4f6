// The help page "Valid column headers": the categories of "columshelp.txt"
// with their column definitions (ColumnHeadersHelpViewController), and one
// definition with its format and its examples, each drawn as a miniature
// spreadsheet of a header row and a value row, a value "image=<name>"
// showing that picture (AColumnHeaderHelpViewController). Headers and label
// words show in the device language; the "English" button (for the
// languages the page has a name for) switches to English and back. The
// detail keeps the definition it was given. Main thread only; owned by
// their navigation controller.
#pragma once

#include <vector>

#include "oldversion/ui/settings/HelpTextViewController.h"
#include "oldversion/ui/settings/HelpTexts.h"

class ColumnHeadersHelpViewController : public HelpTextViewController {
  public:
    ColumnHeadersHelpViewController();

    const std::vector<ColumnCategoryObject>& columnCategories() const { return columnCategories_; }

    int numberOfSectionsInTableView(TableView*) override;
    int numberOfRowsInSection(TableView*, int section) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView*, IndexPath indexPath) override;
    double heightForHeaderInSection(TableView*, int) override { return 30; }
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;

  protected:
    void viewDidLoad() override;
    Reader readPage(bool translated) const override;
    void showPage(std::any page) override;

  private:
    std::vector<ColumnCategoryObject> columnCategories_;
};

class AColumnHeaderHelpViewController : public BaseTableViewController {
  public:
    static constexpr int kSheetWidth = 250;
    explicit AColumnHeaderHelpViewController(ColumnDefinitionObject definition);

    const ColumnDefinitionObject& columnDefinition() const { return columnDefinition_; }
    // The width of each column of an example of n columns (250 / n).
    static int columnWidth(int columns) { return columns > 0 ? kSheetWidth / columns : kSheetWidth; }

    int numberOfSectionsInTableView(TableView*) override;
    int numberOfRowsInSection(TableView*, int section) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    double heightForHeaderInSection(TableView*, int section) override;
    double heightForRowAtIndexPath(TableView*, IndexPath indexPath) override;
    TableRow rowForIndexPath(TableView*, IndexPath indexPath) override;

  protected:
    void viewDidLoad() override;

  private:
    ColumnDefinitionObject columnDefinition_;
};
