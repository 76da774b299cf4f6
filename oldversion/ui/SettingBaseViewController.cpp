/*
 * Holds the sections and rows of a settings table and answers the table's questions about them
 * through SettingRowsModel. On a reload, willReload lets the subclass refresh its items, and rowAt
 * turns an item into what the table paints. Taps and flips come back as index paths, are resolved
 * to items and handed to the hooks. sections_ and rows_ must stay in step: addSection extends both
 * and clearRows empties both.
 */
#include "oldversion/ui/SettingBaseViewController.h"

#include "oldversion/ui/OldText.h"
#include "ui/main/theme/QXGlobal.h"

namespace {
// Keys sort as text, so "10" comes before "2" in the map. Take the display order from sections_,
// not from walking rows_.
std::string sectionKey(int index) { return std::to_string(index); }
}  // namespace

// SettingRowsModel ----------------------------------------------------------

SettingRowsModel::SettingRowsModel(SettingBaseViewController* screen) : TableModel(screen), screen_(screen) {}

// After detach the model reports an empty table.
int SettingRowsModel::sectionCount() const {
    return screen_ != nullptr ? static_cast<int>(screen_->sections().size()) : 0;
}

int SettingRowsModel::rowCountInSection(int section) const {
    if (screen_ == nullptr) return 0;
    const auto it = screen_->rows().find(sectionKey(section));
    return it != screen_->rows().end() ? static_cast<int>(it->second.size()) : 0;
}

QString SettingRowsModel::sectionTitle(int section) const {
    if (screen_ == nullptr || section < 0 || section >= sectionCount()) return {};
    return screen_->sections()[static_cast<size_t>(section)];
}

void SettingRowsModel::willReload() {
    if (screen_ == nullptr) return;
    // This walks the live containers, so onReloadRow may change a row's fields but must not add or
    // clear rows.
    for (const auto& [key, rows] : screen_->rows())
        for (const SettingBaseViewController::Row& row : rows)
            if (row) screen_->onReloadRow(*row);
}

TableRow SettingRowsModel::rowAt(IndexPath indexPath) const {
    const SettingBaseViewController::Row item =
        screen_ != nullptr ? screen_->getRowAt(indexPath.row, indexPath.section) : nullptr;
    // An index path outside the rows yields an empty description.
    if (!item) return {};
    TableRow row;
    row.title = item->title;
    switch (item->type) {
        case SettingItemObject::kSwitch:
            row.style = TableRowStyle::Default;
            row.checkable = true;
            row.checked = SettingItemObject::boolValueOf(item->subTitle);
            break;
        case SettingItemObject::kValue:
            row.style = TableRowStyle::Value1;
            row.detail = item->subTitle;
            break;
        // type is a plain int, so a number outside the enum is shown as a plain row.
        default:
            row.style = TableRowStyle::Default;
            break;
    }
    // The switch takes the indicator's place.
    row.accessory = item->showIndicator && item->type != SettingItemObject::kSwitch
                        ? TableCellAccessoryType::DisclosureIndicator
                        : TableCellAccessoryType::None;
    if (!item->enabled) {
        // Greyed, yet still tappable: the screen decides what a tap on it does.
        row.titleTone = TableTextTone::Dimmed;
        row.detailTone = TableTextTone::Dimmed;
        // Done after the title and detail are filled in, because shownTexts works on the row as it
        // stands. The added word tells a screen reader what the grey tone shows.
        row.accessibleName = row.shownTexts().join(", ") + ", " + OldText("dimmed");
    }
    return row;
}

// SettingBaseViewController -------------------------------------------------

SettingBaseViewController::SettingBaseViewController(QWidget* parent) : BaseTableViewController(parent) {}

SettingBaseViewController::~SettingBaseViewController() {
    // The model is not deleted here and could still be asked once sections_ and rows_ are gone.
    // Detached, it no longer reaches for them.
    if (model_ != nullptr) model_->detach();
}

void SettingBaseViewController::initView() {
    // Made before the base builds its view, so that a question asked meanwhile finds a model. The
    // table view itself is used only after the base call.
    model_ = new SettingRowsModel(this);
    BaseTableViewController::initView();
    tableView()->setRowHeight(kRowHeight);
    tableView()->setSectionHeaderHeight(kHeaderHeight);
    tableView()->setTableModel(model_);
}

void SettingBaseViewController::reloadRows() {
    // Rows may be filled before the table view exists.
    if (tableView() != nullptr) tableView()->reloadData();
}

void SettingBaseViewController::clearRows() {
    sections_.clear();
    rows_.clear();
    // addSection and addRow do not reload, so a subclass that rebuilds its rows later calls
    // reloadRows when it has finished.
    reloadRows();
}

void SettingBaseViewController::addSection(const QString& title) {
    sections_.push_back(title);
    // Indexing the map creates the empty list that addRow looks for; without it, rows for this
    // section would be dropped. The third section gets the key "2".
    rows_[sectionKey(static_cast<int>(sections_.size()) - 1)];
}

void SettingBaseViewController::addRow(Row row, int sectionIndex) {
    const auto it = rows_.find(sectionKey(sectionIndex));
    // Null rows are refused here, which lets getRowWithId read each row without a test.
    if (!row || it == rows_.end()) return;
    it->second.push_back(std::move(row));
}

void SettingBaseViewController::addRow(Row row) {
    if (sections_.empty()) return;
    addRow(std::move(row), static_cast<int>(sections_.size()) - 1);
}

// The pointer leads into rows_ and is invalid after clearRows.
const std::vector<SettingBaseViewController::Row>* SettingBaseViewController::sectionRows(int sectionIndex) const {
    const auto it = rows_.find(sectionKey(sectionIndex));
    return it != rows_.end() ? &it->second : nullptr;
}

// The returned pointer shares ownership, so the item stays alive even if the rows are cleared
// while the caller uses it.
SettingBaseViewController::Row SettingBaseViewController::getRowAt(int row, int sectionIndex) const {
    const std::vector<Row>* list = sectionRows(sectionIndex);
    if (list == nullptr || row < 0 || row >= static_cast<int>(list->size())) return nullptr;
    return (*list)[static_cast<size_t>(row)];
}

// Searches by section index, hence in display order. Item numbers should be unique within a
// screen: with a duplicate, a flip of the later switch would reach the earlier row.
SettingBaseViewController::Row SettingBaseViewController::getRowWithId(int itemId) const {
    for (size_t s = 0; s < sections_.size(); ++s)
        if (const std::vector<Row>* list = sectionRows(static_cast<int>(s)))
            for (const Row& row : *list)
                if (row->itemId == itemId) return row;
    return nullptr;
}

// This and the next three answers are empty until initView has made the model.
int SettingBaseViewController::numberOfSectionsInTableView(TableView*) {
    return model_ != nullptr ? model_->sectionCount() : 0;
}

int SettingBaseViewController::numberOfRowsInSection(TableView*, int section) {
    return model_ != nullptr ? model_->rowCountInSection(section) : 0;
}

QString SettingBaseViewController::titleForHeaderInSection(TableView*, int section) {
    return model_ != nullptr ? model_->sectionTitle(section) : QString();
}

TableRow SettingBaseViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    return model_ != nullptr ? model_->rowAt(indexPath) : TableRow();
}

void SettingBaseViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    // A copy: the hook may rebuild the rows.
    if (const Row row = getRowAt(indexPath.row, indexPath.section)) onRowClicked(*row);
}

void SettingBaseViewController::didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool checked) {
    const Row shown = getRowAt(indexPath.row, indexPath.section);
    if (!shown || shown->type != SettingItemObject::kSwitch) return;
    // The switch carries the row's item number; the hook gets the row that has it.
    const Row row = getRowWithId(shown->itemId);
    if (row && row->enabled) onSwitchRow(*row, checked);
    // Also runs when a disabled row refused the flip, so that its box is drawn from the stored
    // value again.
    reloadRows();
}
