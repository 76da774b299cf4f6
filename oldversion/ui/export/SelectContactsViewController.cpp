/*
 * Shows the given contacts as a numbered table under an "All Contacts" row and lets taps change
 * their check marks. The marks are written straight into the shared QXContact records, so no
 * result has to be handed back. Row 0 is the summary and row k stands for contacts_[k - 1], an
 * offset that the model and the tap handler both rely on. Longer lists also get a Single/Range
 * control, and setRangeChoosing sets how the following taps are read.
 */
#include "oldversion/ui/export/SelectContactsViewController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "oldversion/ui/OldText.h"
#include "platform/ui/TableModel.h"
#include "platform/ui/TableView.h"
#include "ui/main/theme/QXGlobal.h"

namespace {

class PickedContactsRowsModel : public TableModel {
  public:
    PickedContactsRowsModel(QObject* parent, const SelectContactsViewController* screen)
        : TableModel(parent), screen_(screen) {}
    int sectionCount() const override { return 1; }
    int rowCountInSection(int section) const override {
        // The extra row is "All Contacts", so even an empty list has one row.
        return section == 0 ? static_cast<int>(screen_->contacts().size()) + 1 : 0;
    }
    TableRow rowAt(IndexPath indexPath) const override {
        const auto& contacts = screen_->contacts();
        TableRow row;
        row.accessory = TableCellAccessoryType::None;
        row.checkable = true;
        if (indexPath.row == 0) {
            row.style = TableRowStyle::Subtitle;
            row.title = OldText("All Contacts");
            const int32_t checked = screen_->getCheckedCount();
            row.detail = QString("%1/%2").arg(checked).arg(contacts.size());
            // Checked only when every contact is; an empty list stays unchecked although 0 equals
            // 0.
            row.checked = !contacts.empty() && checked == static_cast<int32_t>(contacts.size());
            return row;
        }
        const size_t k = static_cast<size_t>(indexPath.row);
        // k is both the row and the number shown, so row 1 reads "1." with the name of
        // contacts[0]. A negative row becomes a huge value in the cast and is turned away by this
        // same test.
        if (k > contacts.size()) return {};
        row.style = TableRowStyle::Default;
        // Shown as it is: a name is never read as markup.
        row.title = OldFormat("%d. %@", {static_cast<int64_t>(k), contacts[k - 1]->name});
        row.checked = contacts[k - 1]->checked;
        return row;
    }

  private:
    const SelectContactsViewController* screen_;
};

}  // namespace

SelectContactsViewController::SelectContactsViewController(std::vector<std::shared_ptr<QXContact>> contacts)
    : contacts_(std::move(contacts)) {
    setObjectName("SelectContactsViewController");
}

SelectContactsViewController::~SelectContactsViewController() = default;

// Counted anew on each call, because the records are shared and can be changed outside this
// screen.
int32_t SelectContactsViewController::getCheckedCount() const {
    return static_cast<int32_t>(std::count_if(contacts_.begin(), contacts_.end(),
                                              [](const auto& c) { return c->checked; }));
}

void SelectContactsViewController::checkAll() {
    for (auto& c : contacts_) c->checked = true;
}

void SelectContactsViewController::uncheckAll() {
    for (auto& c : contacts_) c->checked = false;
}

void SelectContactsViewController::styleColors() {
    // Null when the list is too short for the range control; a theme change still arrives here
    // then.
    if (!single_) return;
    // The chosen one is filled in the dark blue, under which its white
    // title reads at 4.5:1 in both themes.
    const QString look = QString("QPushButton { border: 1px solid %1; color: %1; padding: 5px; min-width: 100px; }"
                                 "QPushButton:checked { background: %2; border-color: %2; color: white; }")
                             .arg(QXGlobal::color(QXThemeColor::blue).name(),
                                  QXGlobal::color(QXThemeColor::dark_blue).name());
    for (QPushButton* b : {single_, range_}) b->setStyleSheet(look);
}

// The style sheet holds fixed colour values, so it has to be built again for the new theme.
void SelectContactsViewController::themeDidChanged() {
    BaseTableViewController::themeDidChanged();
    styleColors();
}

void SelectContactsViewController::initView() {
    BaseTableViewController::initView();
    model_ = new PickedContactsRowsModel(this, this);
    tableView()->setObjectName("contactsTableView");
    tableView()->setTableModel(model_);
    tableView()->setRowHeight(kRowHeight);
    // Below this size single_ and range_ stay null, which is why other methods test them, and taps
    // toggle one contact at a time unless setRangeChoosing is called.
    if (contacts_.size() >= kRangeControlFrom) {
        rangeControl_ = new QWidget(this);
        rangeControl_->setObjectName("rangeSegmentedControl");
        auto* row = new QHBoxLayout(rangeControl_);
        row->setContentsMargins(0, 8, 0, 2);
        row->setSpacing(0);
        single_ = new QPushButton(OldText("Single"), rangeControl_);
        range_ = new QPushButton(OldText("Range"), rangeControl_);
        for (QPushButton* b : {single_, range_}) {
            b->setCheckable(true);
            // Qt keeps auto-exclusive buttons of one parent to a single checked one, so checking
            // either clears the other.
            b->setAutoExclusive(true);
        }
        styleColors();
        single_->setChecked(true);
        // clicked is not sent by setChecked, so the setChecked call inside setRangeChoosing does
        // not come back here.
        connect(single_, &QPushButton::clicked, this, [this] { setRangeChoosing(false); });
        connect(range_, &QPushButton::clicked, this, [this] { setRangeChoosing(true); });
        row->addStretch(1);
        row->addWidget(single_);
        row->addWidget(range_);
        row->addStretch(1);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, rangeControl_);
    }
}

void SelectContactsViewController::setRangeChoosing(bool range) {
    rangeChoosing_ = range;
    // Drops a half-made range: a first end picked before the switch is forgotten, though its
    // contact stays checked.
    rangeFirst_ = rangeLast_ = -1;
    if (range_) (range ? range_ : single_)->setChecked(true);
}

void SelectContactsViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    const int row = indexPath.row;
    // A row equal to the size is valid because of the summary row: 10 contacts have rows 0 to 10.
    if (row < 0 || row > static_cast<int>(contacts_.size())) return;
    if (row == 0) {
        // A partly checked list is completed first and only a full one is cleared. A range already
        // begun is left waiting for its second end.
        const bool all = !contacts_.empty() && getCheckedCount() == static_cast<int32_t>(contacts_.size());
        if (all)
            uncheckAll();
        else
            checkAll();
    } else if (!rangeChoosing_) {
        contacts_[static_cast<size_t>(row - 1)]->checked = !contacts_[static_cast<size_t>(row - 1)]->checked;
    } else if (rangeFirst_ < 0) {
        // The first end is checked at once, which shows where the range starts.
        rangeFirst_ = row;
        contacts_[static_cast<size_t>(row - 1)]->checked = true;
    } else {
        rangeLast_ = row;
        // The ends may be tapped in either order: 7 and then 3 checks rows 3 to 7, which are
        // contacts_[2] to contacts_[6]. A range only sets marks, so contacts already checked stay
        // so, and the same row tapped twice is a range of one.
        for (int k = std::min(rangeFirst_, rangeLast_); k <= std::max(rangeFirst_, rangeLast_); ++k)
            contacts_[static_cast<size_t>(k - 1)]->checked = true;
        // Both ends are cleared so that the next tap starts a new range.
        rangeFirst_ = rangeLast_ = -1;
    }
    model_->reload();
    tableView()->reloadData();
}
