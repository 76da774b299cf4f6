// The old version's list for picking one item: a question of the mapping
// steps, or a field, label or date format of Map Columns. An optional
// message above the list, the items (a title, or a title over a detail)
// with the current one ticked, and, when the caller gives custom labels, a
// second section: a row with a line for typing a new label (Return adds the
// text trimmed of white space, when any is left), then the labels, each
// offering Delete among its row's actions.
//
// The current item is the one whose value (`items`) or custom label equals
// `itemValue` ignoring case; without a value, the row at `itemInex`. Every
// pick goes to the delegate, which closes or replaces the chooser; Cancel
// pops it (hiding the bar again when `hideNavigationBar`).
// Main thread only; pushed on a navigation controller, which owns it. The
// delegate is not owned and must outlive the chooser's use of it.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "oldversion/ui/BaseTableViewController.h"

class QLabel;

class ChooseAnItemViewController;

class ChooseAnItemViewControllerDelegate {
  public:
    virtual ~ChooseAnItemViewControllerDelegate() = default;
    // A row of the first section was picked.
    virtual void chooseAnItemViewControllerSelectItemIndex(ChooseAnItemViewController& chooser, int index) = 0;
    // The custom label at the index (into `customItems`) was picked.
    virtual void chooseAnItemViewControllerSelectCustomItemIndex(ChooseAnItemViewController&, int) {}
    // A new custom label was typed (trimmed, never empty).
    virtual void chooseAnItemViewControllerAddCustomItem(ChooseAnItemViewController&, const QString&) {}
    // The custom label at the index is to be deleted. False (the default):
    // the delegate keeps no custom labels, and the chooser deletes nothing.
    virtual bool chooseAnItemViewControllerRemoveCustomItemIndex(ChooseAnItemViewController&, int) { return false; }
};

class ChooseAnItemViewController : public BaseTableViewController {
  public:
    // A row of the first section: its title, and a detail under it (none when empty).
    struct Item {
        QString title;
        QString detail;
    };

    static constexpr double kRowHeight = 42;

    ChooseAnItemViewController();
    ~ChooseAnItemViewController() override;

    // Set before the chooser shows (refreshView() after a later change).
    QString messageInHeader;
    QString messageInFooter;
    std::vector<Item> localizedItems;
    std::vector<QString> items;
    int itemInex = 0;
    std::optional<QString> itemValue;
    // None: no second section, whatever allowCustomAdd says.
    std::optional<std::vector<QString>> customItems;
    bool allowCustomAdd = false;
    // Kept for the caller; Delete is offered on every custom label.
    bool allowCustomDelete = false;
    bool hideNavigationBar = false;

    void setDelegate(ChooseAnItemViewControllerDelegate* delegate) { delegate_ = delegate; }
    ChooseAnItemViewControllerDelegate* delegate() const { return delegate_; }

    // The messages laid out again and the list reloaded.
    void refreshView();
    void cancelAction();
    // The line of the add row (nullptr when there is none).
    QLineEdit* customTextField() const { return customTextField_.data(); }
    // Whether the row shows the tick.
    bool isChecked(IndexPath indexPath) const;

    int numberOfSectionsInTableView(TableView*) override;
    int numberOfRowsInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView*, IndexPath indexPath) override;
    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kRowHeight; }
    double heightForHeaderInSection(TableView*, int section) override;
    void willDisplayHeaderView(TableView* table, TableHeaderLook& header, int section) override;
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;
    void didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool) override;
    void didTriggerRowAction(TableView*, IndexPath indexPath, int action) override;

  protected:
    void viewDidLoad() override;
    void initView() override;
    void viewDidAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool hasAddRow() const { return customItems.has_value() && allowCustomAdd; }
    // The custom label a second-section row shows (-1 for the add row or none).
    int customIndexOfRow(int row) const;
    void pick(IndexPath indexPath);
    void customTextReturned();
    // Keeps the add row's line over that row.
    void placeCustomTextField();

    ChooseAnItemViewControllerDelegate* delegate_ = nullptr;
    QLabel* headerLabel_ = nullptr;
    QLabel* footerLabel_ = nullptr;
    QPointer<QLineEdit> customTextField_;
};
