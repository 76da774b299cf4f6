/*
 * Lets the user choose one item from a list, with an optional second section of custom labels that
 * can be picked, deleted or typed in. The table callbacks read the screen's fields, so refreshView
 * must run for a change to show. Picks, additions and deletions go to delegate_, and only
 * cancelling closes the screen from here. The text field is no table cell: it floats over the
 * first row of section 1 and has to be placed again after a reload, resize or scroll.
 */
#include "oldversion/ui/ChooseAnItemViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "oldversion/ui/OldText.h"
#include "platform/ui/FieldFrameStyle.h"
#include "platform/ui/NavigationController.h"

namespace {

// The messages' size (17 points) and the most height the header's text takes.
constexpr int kChooserMessagePixels = 17;
constexpr int kChooserHeaderMostTextHeight = 120;
// The room under the list: more when a label can be typed, so that the
// add row can scroll to the middle above the keyboard.
constexpr int kChooserFooterHeight = 120;
constexpr int kChooserFooterHeightWithAdd = 240;

QLabel* chooserMessageLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    // Plain text keeps a message with "<" or "&" in it from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(10, 5, 10, 5);
    QFont font = label->font();
    font.setPixelSize(kChooserMessagePixels);
    label->setFont(font);
    return label;
}

}  // namespace

ChooseAnItemViewController::ChooseAnItemViewController() { setObjectName("ChooseAnItemViewController"); }

ChooseAnItemViewController::~ChooseAnItemViewController() = default;

void ChooseAnItemViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    // Escape cancels the choice.
    setCancelBarButton([this] { cancelAction(); });
    refreshView();
}

void ChooseAnItemViewController::initView() {
    BaseTableViewController::initView();
    tableView()->setObjectName("chooseAnItemTableView");
    tableView()->setRowHeight(kRowHeight);
    // The cast is unchecked: the base class must already have given this screen a QVBoxLayout.
    // Index 0 then puts the header above the table.
    auto* column = static_cast<QVBoxLayout*>(layout());
    headerLabel_ = chooserMessageLabel(this, "tableHeaderLabel");
    // The extra 10 are the label's top and bottom margins of 5 each, which leaves the full 120 for
    // text.
    headerLabel_->setMaximumHeight(kChooserHeaderMostTextHeight + 10);
    column->insertWidget(0, headerLabel_);
    footerLabel_ = chooserMessageLabel(this, "tableFooterLabel");
    column->addWidget(footerLabel_);
    // The field is made only here, so whatever hasAddRow() depends on must be set before the view
    // loads. Without an add row customTextField_ stays null, which the methods using it check.
    if (hasAddRow()) {
        // As a child of the viewport the field is clipped to the list and takes row rectangles as
        // its geometry.
        auto* line = new QLineEdit(tableView()->viewport());
        line->setObjectName("customTextField");
        line->setPlaceholderText(OldText("Add Custom Label"));
        line->setClearButtonEnabled(true);
        // Outlined, as the old screens' other fields: on its row's ground
        // a frameless field could not be told from the row.
        FieldFrameStyle::frame(line);
        line->setAccessibleName(OldText("Add Custom Label"));
        QFont font = line->font();
        font.setPixelSize(18);
        line->setFont(font);
        connect(line, &QLineEdit::returnPressed, this, [this] { customTextReturned(); });
        // Typing into the add row brings it to the middle of the list.
        connect(line, &QLineEdit::textEdited, this, [this] {
            if (hasAddRow()) tableView()->scrollToRowAtIndexPath({1, 0});
        });
        // Scrolling moves the rows under the field, so it follows on every change of the scroll
        // bar.
        connect(tableView()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeCustomTextField(); });
        customTextField_ = line;
    }
}

void ChooseAnItemViewController::viewDidAppear(bool animated) {
    BaseTableViewController::viewDidAppear(animated);
    // Picks up fields set since loading and places the text field by the layout as it is now.
    refreshView();
}

void ChooseAnItemViewController::resizeEvent(QResizeEvent* event) {
    BaseTableViewController::resizeEvent(event);
    placeCustomTextField();
}

void ChooseAnItemViewController::refreshView() {
    // Lets this be called before initView has made the widgets; the footer label is made together
    // with the header's.
    if (headerLabel_ == nullptr) return;
    headerLabel_->setText(messageInHeader);
    headerLabel_->setVisible(!messageInHeader.isEmpty());
    footerLabel_->setText(messageInFooter);
    footerLabel_->setVisible(!messageInFooter.isEmpty());
    tableView()->setTableFooterHeight(allowCustomAdd ? kChooserFooterHeightWithAdd : kChooserFooterHeight);
    // Reload first: the add row's rectangle depends on the new rows.
    tableView()->reloadData();
    placeCustomTextField();
}

void ChooseAnItemViewController::placeCustomTextField() {
    if (!customTextField_) return;
    // An empty rectangle means there is no row to cover, and the field is hidden. Otherwise it is
    // inset: a row of 320 by 44 gives a field of 300 by 36.
    const QRect rect = hasAddRow() ? tableView()->rectForRowAtIndexPath({1, 0}) : QRect();
    customTextField_->setVisible(!rect.isEmpty());
    if (!rect.isEmpty()) customTextField_->setGeometry(rect.adjusted(10, 4, -10, -4));
}

// An absent customItems removes the second section, while an empty one keeps it, so that a first
// label can be typed.
int ChooseAnItemViewController::numberOfSectionsInTableView(TableView*) { return customItems ? 2 : 1; }

int ChooseAnItemViewController::numberOfRowsInSection(TableView*, int section) {
    if (section == 0) return static_cast<int>(localizedItems.size());
    if (section == 1 && customItems) return static_cast<int>(customItems->size()) + (hasAddRow() ? 1 : 0);
    return 0;
}

// Turns a row of section 1 into an index in customItems, or -1 for the add row and rows out of
// range. With an add row and two labels, row 0 gives -1, rows 1 and 2 give 0 and 1, and row 3
// gives -1.
int ChooseAnItemViewController::customIndexOfRow(int row) const {
    if (!customItems) return -1;
    const int index = hasAddRow() ? row - 1 : row;
    return index >= 0 && index < static_cast<int>(customItems->size()) ? index : -1;
}

bool ChooseAnItemViewController::isChecked(IndexPath indexPath) const {
    if (indexPath.section == 0) {
        if (indexPath.row < 0 || indexPath.row >= static_cast<int>(localizedItems.size())) return false;
        // The value decides where items has an entry for the row, ignoring case; otherwise the row
        // number is compared with itemInex. Custom labels are matched by value alone.
        if (itemValue && indexPath.row < static_cast<int>(items.size()))
            return items[static_cast<size_t>(indexPath.row)].compare(*itemValue, Qt::CaseInsensitive) == 0;
        return indexPath.row == itemInex;
    }
    const int index = indexPath.section == 1 ? customIndexOfRow(indexPath.row) : -1;
    return index >= 0 && itemValue &&
           (*customItems)[static_cast<size_t>(index)].compare(*itemValue, Qt::CaseInsensitive) == 0;
}

TableRow ChooseAnItemViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    TableRow row;
    row.style = TableRowStyle::Default;
    row.accessory = TableCellAccessoryType::None;
    if (indexPath.section == 0) {
        if (indexPath.row < 0 || indexPath.row >= static_cast<int>(localizedItems.size())) return row;
        const Item& item = localizedItems[static_cast<size_t>(indexPath.row)];
        row.title = item.title;
        row.detail = item.detail;
        if (!item.detail.isEmpty()) row.style = TableRowStyle::Subtitle;
    } else if (hasAddRow() && indexPath.row == 0) {
        // The line over this row shows what is typed; the row names it for assistive tools.
        row.accessibleName = OldText("Add Custom Label");
        return row;
    } else {
        const int index = customIndexOfRow(indexPath.row);
        // A row that no longer has a label is returned blank, without a tick or a Delete action.
        if (index < 0) return row;
        row.title = (*customItems)[static_cast<size_t>(index)];
        row.actions = {UtilityButton{TableTextTone::Destructive, OldText("Delete")}};
    }
    // The current item carries the tick, one choice among the rows.
    row.checkable = true;
    row.radio = true;
    row.checked = isChecked(indexPath);
    return row;
}

double ChooseAnItemViewController::heightForHeaderInSection(TableView*, int section) {
    // The height of 1 is what makes the first header look like a line once willDisplayHeaderView
    // has coloured it.
    return section == 0 ? 1 : 20;
}

void ChooseAnItemViewController::willDisplayHeaderView(TableView* table, TableHeaderLook& header, int section) {
    BaseTableViewController::willDisplayHeaderView(table, header, section);
    // The first section's header is a line in the separators' colour.
    if (section == 0) header.tintColor = table->separatorColor();
}

// A tap on the row and a tap on its tick both end here, so they act alike and the new tick state
// is ignored. The tick itself does not move here: it follows itemValue or itemInex at the next
// reload.
void ChooseAnItemViewController::pick(IndexPath indexPath) {
    if (indexPath.section == 0) {
        if (indexPath.row < 0 || indexPath.row >= static_cast<int>(localizedItems.size())) return;
        if (customTextField_) customTextField_->clearFocus();
        if (delegate_) delegate_->chooseAnItemViewControllerSelectItemIndex(*this, indexPath.row);
        return;
    }
    // The add row's line takes its own taps; the row itself does nothing.
    const int index = customIndexOfRow(indexPath.row);
    if (index >= 0 && delegate_) delegate_->chooseAnItemViewControllerSelectCustomItemIndex(*this, index);
}

void ChooseAnItemViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) { pick(indexPath); }

void ChooseAnItemViewController::didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool) {
    pick(indexPath);
}

// Delete is the only action rowForIndexPath offers, so the action's number is not looked at.
void ChooseAnItemViewController::didTriggerRowAction(TableView*, IndexPath indexPath, int) {
    if (indexPath.section != 1) return;
    const int index = customIndexOfRow(indexPath.row);
    if (index < 0 || delegate_ == nullptr) return;
    // The delegate decides: if it answers false, the label stays in the list.
    if (!delegate_->chooseAnItemViewControllerRemoveCustomItemIndex(*this, index)) return;
    // The delegate may have replaced the labels meanwhile.
    if (customItems && index < static_cast<int>(customItems->size()))
        customItems->erase(customItems->begin() + index);
    // The rows have changed, so the field is placed again after the reload.
    tableView()->reloadData();
    placeCustomTextField();
}

void ChooseAnItemViewController::customTextReturned() {
    if (!customTextField_) return;
    customTextField_->clearFocus();
    // Spaces around the text are dropped, so "  Boat " is added as "Boat" and a blank line adds
    // nothing. The label is not put into customItems here; that is left to the delegate.
    const QString text = customTextField_->text().trimmed();
    if (!text.isEmpty() && delegate_) delegate_->chooseAnItemViewControllerAddCustomItem(*this, text);
}

// Closes the screen without telling the delegate. Outside a navigation controller it does nothing.
void ChooseAnItemViewController::cancelAction() {
    NavigationController* nav = navigationController();
    if (nav == nullptr) return;
    // Hidden before the pop, so the screen underneath is uncovered without the bar.
    if (hideNavigationBar) nav->setNavigationBarHidden(true);
    nav->popViewControllerAnimated(true);
}
