/*
 * Presents a sectioned table model as one flat list without storing any rows. Each query turns the
 * flat index into a section and row through the table, then asks the table or its model for the
 * answer. Since the count is read live from the table, changes to the flat rows have to run inside
 * reset() or append(), which announce them to the view.
 */
#include "platform/ui/TableFlatModel.h"

#include "platform/ui/TableView.h"

TableFlatModel::TableFlatModel(TableView* table) : QAbstractListModel(table), table_(table) {}

int TableFlatModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table_->flatCount(); }

QVariant TableFlatModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= table_->flatCount()) return {};
    // Answered before the row is decoded, because headers and the footer need a height as well.
    if (role == Qt::SizeHintRole) return QSize(table_->viewport()->width(), table_->flatRowHeight(index.row()));
    const TableView::FlatRow fr = table_->flatToRow(index.row());
    if (fr.footer || fr.section < 0) return {};
    if (role == ContentWidthRole) return table_->rowWidth();
    TableModel* m = table_->tableModel();
    const QModelIndex section = m->index(fr.section, 0);
    // A negative row marks the section's header. In a first section with a header, flat row 0 is
    // {0, -1} and flat row 2 is {0, 1}.
    if (fr.row < 0) {
        if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
            const TableHeaderLook look = table_->headerLook(fr.section);
            return role == Qt::BackgroundRole ? look.tintColor : look.textColor;
        }
        return m->data(section, role);
    }
    return table_->rowData(IndexPath{fr.section, fr.row}, m->index(fr.row, 0, section), role);
}

Qt::ItemFlags TableFlatModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    // A row with a check box says so (assistive tools read it from here);
    // the table itself flips the box (the painter leaves the events alone).
    const TableView::FlatRow fr =
        index.row() < table_->flatCount() ? table_->flatToRow(index.row()) : TableView::FlatRow{};
    if (!fr.footer && fr.section >= 0 && fr.row >= 0) {
        TableModel* m = table_->tableModel();
        // Only the check box bit is taken over: a row that the table model disables still counts
        // as enabled here.
        f |= m->flags(m->index(fr.row, 0, m->index(fr.section, 0))) & Qt::ItemIsUserCheckable;
    }
    return f;
}

bool TableFlatModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && table_->tableModel()->canFetchMore(QModelIndex());
}

void TableFlatModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid()) table_->tableModel()->fetchMore(QModelIndex());
}

// The change must happen between the two calls: until beginResetModel() has run, the view has to
// find the old rows.
void TableFlatModel::reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
}

void TableFlatModel::changed(int flat) {
    const QModelIndex i = index(flat, 0);
    emit dataChanged(i, i);
}

// Both ends are inclusive flat rows, and the change must add exactly that many: first 10 and last
// 14 means rowCount() goes from 10 to 15.
void TableFlatModel::append(int first, int last, const std::function<void()>& change) {
    beginInsertRows(QModelIndex(), first, last);
    change();
    endInsertRows();
}
