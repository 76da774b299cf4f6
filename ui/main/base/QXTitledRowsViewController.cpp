/*
 * Keeps a screen's described sections in a table model and answers the table's questions from that
 * copy. Descriptions come in by two paths: a table reload pulls them through willReload(), while
 * refreshRows() hands fresh ones to update(), which takes them only if the layout is unchanged.
 * The controller's table methods read the model and give empty answers until initView() has
 * created it. Row descriptors point into the model's storage, so they last only until the next
 * description replaces it.
 */
#include "ui/main/base/QXTitledRowsViewController.h"

#include "services/model/QXSourceContainer.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/base/QXContactCell.h"

QString QXContainerCountText(const QXSourceContainer* container, QXContainerCount count) {
    if (container == nullptr) return QString::number(0);
    // The duplicate and missing-field counts are asked for by a zero-based index, taken as the
    // distance from the first enumerator of each group. DupEmail is 4 and DupName 2, giving index
    // 2; MissingPhone is 6 and MissingName 5, giving index 1. Reordering the enumerators therefore
    // changes which count is fetched.
    const int kind = static_cast<int>(count);
    switch (count) {
        case QXContainerCount::Contacts:
            return QString::number(container->getContactsCount());
        case QXContainerCount::Groups:
            return QString::number(container->getGroupsCount());
        case QXContainerCount::DupName:
        case QXContainerCount::DupPhone:
        case QXContainerCount::DupEmail:
            return QString::number(container->getDupContactsCount(kind - static_cast<int>(QXContainerCount::DupName)));
        case QXContainerCount::MissingName:
        case QXContainerCount::MissingPhone:
        case QXContainerCount::MissingGroup:
            return QString::number(
                container->getMissingFieldContactsCount(kind - static_cast<int>(QXContainerCount::MissingName)));
    }
    // Reached only by a value outside the enumerators, since every case above returns.
    return QString();
}

// QXTitledRowsModel ----------------------------------------------------------

namespace {

// What is painted the same: texts and look, not the action.
bool samePainting(const QXTitledRow& a, const QXTitledRow& b) {
    // The style isn't compared here because update() has already refused sections in which a row's
    // style differs.
    return a.title == b.title && a.detail == b.detail && a.indicator == b.indicator &&
           a.strongDetail == b.strongDetail && a.enabled == b.enabled && a.accessibleName == b.accessibleName;
}

}  // namespace

QXTitledRowsModel::QXTitledRowsModel(Describe describe, QObject* parent)
    : TableModel(parent), describe_(std::move(describe)) {}

// Once detached, a reload keeps the sections last described instead of emptying the table.
void QXTitledRowsModel::willReload() {
    if (describe_) sections_ = describe_();
}

bool QXTitledRowsModel::update(std::vector<QXTitledSection> sections) {
    // The whole layout is checked before anything is stored, so a false return leaves the shown
    // rows untouched and the caller can still reload.
    if (sections.size() != sections_.size()) return false;
    for (size_t s = 0; s < sections.size(); ++s) {
        const auto& before = sections_[s].rows;
        const auto& after = sections[s].rows;
        if (before.size() != after.size()) return false;
        for (size_t r = 0; r < after.size(); ++r)
            if (before[r].style != after[r].style) return false;
    }
    // The new rows go in before any change is announced, so a listener that reads back through
    // rowAt() gets the new texts. The swap also brings in new actions for rows that look the same
    // and aren't announced.
    std::swap(sections_, sections);  // `sections` now holds what was shown
    for (size_t s = 0; s < sections_.size(); ++s) {
        const int section = static_cast<int>(s);
        // Row -1 stands for the section's header.
        if (sections_[s].title != sections[s].title) rowChanged(IndexPath{section, -1});
        for (size_t r = 0; r < sections_[s].rows.size(); ++r)
            if (!samePainting(sections_[s].rows[r], sections[s].rows[r]))
                rowChanged(IndexPath{section, static_cast<int>(r)});
    }
    return true;
}

// Null for an index outside the sections or rows, including the header's row -1. The pointer goes
// stale at the next update() or reload.
const QXTitledRow* QXTitledRowsModel::descriptor(IndexPath ip) const {
    if (ip.section < 0 || ip.section >= sectionCount() || ip.row < 0) return nullptr;
    const auto& rows = sections_[static_cast<size_t>(ip.section)].rows;
    return ip.row < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(ip.row)] : nullptr;
}

double QXTitledRowsModel::heightOf(QXRowStyle style) {
    return style == QXRowStyle::Subtitle ? kQXTitleSubtitleRowHeight : kQXTitleRowHeight;
}

int QXTitledRowsModel::rowCountInSection(int section) const {
    if (section < 0 || section >= sectionCount()) return 0;
    return static_cast<int>(sections_[static_cast<size_t>(section)].rows.size());
}

QString QXTitledRowsModel::sectionTitle(int section) const {
    return section >= 0 && section < sectionCount() ? sections_[static_cast<size_t>(section)].title : QString();
}

TableRow QXTitledRowsModel::rowAt(IndexPath ip) const {
    const QXTitledRow* d = descriptor(ip);
    if (d == nullptr) return {};
    TableRow row;
    switch (d->style) {
        case QXRowStyle::Title: row.style = TableRowStyle::Default; break;
        case QXRowStyle::Subtitle: row.style = TableRowStyle::Subtitle; break;
        case QXRowStyle::Value:
        // A destructive row is laid out like a value row; only its title's tone sets it apart.
        case QXRowStyle::Destructive: row.style = TableRowStyle::Value1; break;
    }
    row.title = d->title;
    row.detail = d->detail;
    // Tones: the table's palette gives their colours, so a theme change
    // shows without the rows being described again.
    if (d->style == QXRowStyle::Destructive) row.titleTone = TableTextTone::Destructive;
    if (d->strongDetail) row.detailTone = TableTextTone::Normal;
    row.accessory = d->indicator ? TableCellAccessoryType::DisclosureIndicator : TableCellAccessoryType::None;
    row.enabled = d->enabled;
    row.accessibleName = d->accessibleName;
    return row;
}

// QXTitledRowsViewController -------------------------------------------------

QXTitledRowsViewController::QXTitledRowsViewController(QWidget* parent) : QXBaseTableViewController(parent) {}

// The model is a child object, deleted only after this body has run. Without the detach, a reload
// in between would call the pure virtual titledSections().
QXTitledRowsViewController::~QXTitledRowsViewController() {
    // The subclass that describes the rows is gone already.
    if (model_ != nullptr) model_->detach();
}

void QXTitledRowsViewController::initView() {
    // The model starts with no sections; they are first described when the table reloads, not
    // here.
    model_ = new QXTitledRowsModel([this] { return titledSections(); }, this);
    QXBaseTableViewController::initView();
    tableView()->setTableModel(model_);
}

void QXTitledRowsViewController::refreshRows() {
    if (model_ == nullptr) return;
    // When the layout differs, this description is dropped and the reload asks for another, so
    // titledSections() may run twice per refresh.
    if (!model_->update(titledSections())) tableView()->reloadData();
}

std::vector<QXTitledSection> QXTitledRowsViewController::itemSections(
    const std::vector<QString>& titles, const std::vector<std::vector<int>>& items,
    const std::function<QXTitledRow(int)>& row) {
    std::vector<QXTitledSection> out;
    out.reserve(titles.size());
    // The titles decide how many sections come out: with three titles and two item lists the third
    // section is empty, and lists beyond the last title are ignored.
    for (size_t s = 0; s < titles.size(); ++s) {
        QXTitledSection section{titles[s], {}};
        if (s < items.size())
            for (int item : items[s]) section.rows.push_back(row(item));
        out.push_back(std::move(section));
    }
    return out;
}

int QXTitledRowsViewController::numberOfSectionsInTableView(TableView*) {
    return model_ != nullptr ? model_->sectionCount() : 0;
}

int QXTitledRowsViewController::numberOfRowsInSection(TableView*, int section) {
    return model_ != nullptr ? model_->rowCountInSection(section) : 0;
}

QString QXTitledRowsViewController::titleForHeaderInSection(TableView*, int section) {
    return model_ != nullptr ? model_->sectionTitle(section) : QString();
}

TableRow QXTitledRowsViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    return model_ != nullptr ? model_->rowAt(indexPath) : TableRow();
}

double QXTitledRowsViewController::heightForRowAtIndexPath(TableView*, IndexPath indexPath) {
    const QXTitledRow* d = model_ != nullptr ? model_->descriptor(indexPath) : nullptr;
    // An index without a row gets the plain 44 height.
    return QXTitledRowsModel::heightOf(d != nullptr ? d->style : QXRowStyle::Value);
}

void QXTitledRowsViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    const QXTitledRow* d = model_ != nullptr ? model_->descriptor(indexPath) : nullptr;
    if (d == nullptr || !d->enabled || !d->action) return;
    // A copy: the action may describe the rows anew.
    const std::function<void()> action = d->action;
    action();
}
