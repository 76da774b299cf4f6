#include "platform/ui/ContactCardPicker.h"

#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "platform/contacts/DevContactFormatter.h"

namespace {
constexpr int kIdentifierRole = Qt::UserRole + 1;
}

ContactCardPicker::ContactCardPicker(QWidget* parent) : QWidget(parent) {
    setObjectName("contactCardPicker");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    search_ = new QLineEdit(this);
    search_->setObjectName("pickerSearch");
    search_->setPlaceholderText("Search");
    search_->setClearButtonEnabled(true);
    column->addWidget(search_);
    model_ = new QStandardItemModel(this);
    filter_ = new QSortFilterProxyModel(this);
    filter_->setSourceModel(model_);
    filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    list_ = new QListView(this);
    list_->setObjectName("pickerList");
    list_->setModel(filter_);
    list_->setUniformItemSizes(true);
    list_->setSpacing(6);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(list_, 1);
    connect(search_, &QLineEdit::textChanged, filter_, &QSortFilterProxyModel::setFilterFixedString);
    auto pick = [this](const QModelIndex& index) {
        if (!index.isValid() || !picked_) return;
        picked_(index.data(kIdentifierRole).toString().toStdString());
    };
    connect(list_, &QListView::clicked, this, pick);
    connect(list_, &QListView::activated, this, pick);
}

int32_t ContactCardPicker::load(DevContactStore& store, DevContactError& error) {
    model_->clear();
    search_->clear();
    DevFetchRequest request{DevContactPredicate::all(), DevContactFormatter::kRequiredKeys,
                            DevSortOrder::UserDefault};
    std::vector<QStandardItem*> rows;
    const int32_t rc = store.enumerateContacts(
        request,
        [&](const DevContact& c, bool&) {
            QString name = QString::fromStdString(DevContactFormatter::displayName(c));
            if (name.trimmed().isEmpty()) name = "No Name";
            auto* item = new QStandardItem(name);
            item->setData(QString::fromStdString(c.identifier), kIdentifierRole);
            rows.push_back(item);
        },
        &error);
    if (rc != kDevContactsOk) {
        for (QStandardItem* item : rows) delete item;
        return rc;
    }
    for (QStandardItem* item : rows) model_->appendRow(item);
    return kDevContactsOk;
}
