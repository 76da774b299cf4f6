// The model a TableView shows when no model of its own kind is set: the
// table's data source's sections, titles, index and rows.
#pragma once

#include "platform/ui/TableModel.h"

class TableView;
class TableViewDataSource;

class TableSourceModel : public TableModel {
    Q_OBJECT

  public:
    explicit TableSourceModel(TableView* table);
    int sectionCount() const override;
    int rowCountInSection(int section) const override;
    QString sectionTitle(int section) const override;
    TableRow rowAt(IndexPath indexPath) const override;
    QStringList sectionIndexTitles() const override;
    int sectionForIndexTitle(const QString& title, int i) const override;

  private:
    TableViewDataSource* source() const;
    TableView* table_;
};
