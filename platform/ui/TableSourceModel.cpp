/*
 * Answers each of the table model's questions by asking the table's data source at that moment,
 * keeping no copy, so a source set later is used at the next call.
 */
#include "platform/ui/TableSourceModel.h"

#include "platform/ui/TableView.h"

TableSourceModel::TableSourceModel(TableView* table) : TableModel(table), table_(table) {}

TableViewDataSource* TableSourceModel::source() const { return table_->dataSource(); }

int TableSourceModel::sectionCount() const {
    return source() != nullptr ? source()->numberOfSectionsInTableView(table_) : 0;
}

int TableSourceModel::rowCountInSection(int section) const {
    return source() != nullptr ? source()->numberOfRowsInSection(table_, section) : 0;
}

QString TableSourceModel::sectionTitle(int section) const {
    return source() != nullptr ? source()->titleForHeaderInSection(table_, section) : QString();
}

TableRow TableSourceModel::rowAt(IndexPath ip) const {
    // Without a source, or for a header's or unset path, the row is a default one.
    return source() != nullptr && ip.isValid() ? source()->rowForIndexPath(table_, ip) : TableRow();
}

QStringList TableSourceModel::sectionIndexTitles() const {
    return source() != nullptr ? source()->sectionIndexTitlesForTableView(table_) : QStringList();
}

int TableSourceModel::sectionForIndexTitle(const QString& title, int i) const {
    // Without a source a title's place in the index is taken as its section.
    return source() != nullptr ? source()->sectionForSectionIndexTitle(table_, title, i) : i;
}
