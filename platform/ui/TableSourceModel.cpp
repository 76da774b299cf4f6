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
    return source() != nullptr && ip.isValid() ? source()->rowForIndexPath(table_, ip) : TableRow();
}

QStringList TableSourceModel::sectionIndexTitles() const {
    return source() != nullptr ? source()->sectionIndexTitlesForTableView(table_) : QStringList();
}

int TableSourceModel::sectionForIndexTitle(const QString& title, int i) const {
    return source() != nullptr ? source()->sectionForSectionIndexTitle(table_, title, i) : i;
}

QVariant TableSourceModel::data(const QModelIndex& index, int role) const {
    // A cell row reads as the texts its cell shows.
    if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) {
        const IndexPath ip = indexPathOf(index);
        if (ip.isValid() && !cachedRow(ip).described) {
            const QStringList texts = table_->rowTexts(ip);
            return role == Qt::DisplayRole ? (texts.isEmpty() ? QString() : texts.front())
                                           : texts.join(QStringLiteral(", "));
        }
    }
    return TableModel::data(index, role);
}
