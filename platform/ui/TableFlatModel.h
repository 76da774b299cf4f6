// The flat list a TableView's list view lays out: per shown section its
// header row (when it has a header height) and its fetched rows, then the
// footer. Heights come from the table's cache; a header answers its section
// item's roles and its look's colours, a row its table model row's roles
// with what the table adds for painting (TableRoles.h).
#pragma once

#include <QAbstractListModel>
#include <functional>

class TableView;

class TableFlatModel : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit TableFlatModel(TableView* table);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The table's flat rows all change (a reset) or rows are added at their
    // end, with `change` made between the announcements.
    void reset(const std::function<void()>& change);
    void append(int first, int last, const std::function<void()>& change);
    // A shown row's data changed (not its height): the view repaints it.
    void changed(int flat);

  private:
    TableView* table_;
};
