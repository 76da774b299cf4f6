/*
 * Lists contact names with a search line and reports the identifier of the one picked. readNames()
 * collects names from the store, showNames() hands them to the model, and the model feeds the
 * table the rows that match the search. A selected row is traced back through the model to its
 * identifier, which goes to picked_.
 */
#include "platform/ui/ContactCardPicker.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/contacts/DevContactFormatter.h"
#include "platform/ui/FieldFrameStyle.h"
#include "platform/ui/TableModel.h"

// The names as one section of plain rows, narrowed to those holding the
// search text (case-insensitive).
class ContactCardPickerModel : public TableModel {
  public:
    using TableModel::TableModel;

    // Keeps shownNames_ parallel to names_, so one index serves both. The old filter is dropped
    // and the full list shown.
    void setNames(std::vector<ContactCardName> names) {
        names_ = std::move(names);
        shownNames_.clear();
        shownNames_.reserve(names_.size());
        for (const ContactCardName& name : names_) {
            QString shown = QString::fromStdString(name.name);
            if (shown.trimmed().isEmpty()) shown = "No Name";
            shownNames_.push_back(std::move(shown));
        }
        filter_.clear();
        narrow();
    }
    void setFilter(const QString& text) {
        filter_ = text;
        narrow();
    }
    // The pointer leads into names_ and holds until the next setNames(). A row outside the shown
    // ones gives null.
    const std::string* identifierAt(IndexPath indexPath) const {
        if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= static_cast<int>(rows_.size()))
            return nullptr;
        return &names_[rows_[static_cast<size_t>(indexPath.row)]].identifier;
    }

    int sectionCount() const override { return 1; }
    int rowCountInSection(int) const override { return static_cast<int>(rows_.size()); }
    TableRow rowAt(IndexPath indexPath) const override {
        TableRow row;
        row.style = TableRowStyle::Default;
        row.accessory = TableCellAccessoryType::None;
        if (indexPath.row >= 0 && indexPath.row < static_cast<int>(rows_.size())) {
            const size_t at = rows_[static_cast<size_t>(indexPath.row)];
            row.title = shownNames_[at];
            row.contactId = QString::fromStdString(names_[at].identifier);
        }
        return row;
    }

  private:
    // Stores positions, not copies. With Ann, Bob and Joan, the filter "an" leaves rows_ as {0,
    // 2}, so table row 1 leads to names_[2], Joan. The table is reloaded afterwards because its
    // row count may have changed.
    void narrow() {
        rows_.clear();
        for (size_t at = 0; at < shownNames_.size(); ++at)
            if (filter_.isEmpty() || shownNames_[at].contains(filter_, Qt::CaseInsensitive)) rows_.push_back(at);
        reload();
    }

    std::vector<ContactCardName> names_;
    std::vector<QString> shownNames_;
    std::vector<size_t> rows_;  // the shown rows' places in names_
    QString filter_;
};

ContactCardPicker::ContactCardPicker(QWidget* parent) : QWidget(parent) {
    setObjectName("contactCardPicker");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    search_ = new QLineEdit(this);
    search_->setObjectName("pickerSearch");
    search_->setPlaceholderText("Search");
    search_->setClearButtonEnabled(true);
    // Its outline and focus ring from the palette, as every framed field's.
    FieldFrameStyle::frame(search_);
    column->addWidget(search_);
    model_ = new ContactCardPickerModel(this);
    table_ = new TableView(this);
    table_->setObjectName("pickerList");
    table_->setRowHeight(36);
    table_->setSectionHeaderHeight(0);
    // The card's own ground shows through, as under every screen's list: a
    // fixed white would put the night theme's light names on white.
    table_->setTableBackgroundColor(QColor(Qt::transparent));
    table_->setTableModel(model_);
    table_->setDelegate(this);
    column->addWidget(table_, 1);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setFilter(text); });
}

// The table is a child and is destroyed by the QWidget base, after this class's own part is gone,
// so it must not keep pointing here as its delegate.
ContactCardPicker::~ContactCardPicker() { table_->setDelegate(nullptr); }

int32_t ContactCardPicker::readNames(DevContactStore& store, std::vector<ContactCardName>& names,
                                     DevContactError& error) {
    names.clear();
    DevFetchRequest request{DevContactPredicate::all(), DevContactFormatter::kRequiredKeys,
                            DevSortOrder::UserDefault};
    const int32_t rc = store.enumerateContacts(
        request,
        [&](const DevContact& c, bool&) { names.push_back({c.identifier, DevContactFormatter::displayName(c)}); },
        &error);
    // A failed run may have delivered some names already; they are dropped so that the caller
    // never gets a partial list.
    if (rc != kDevContactsOk) names.clear();
    return rc;
}

void ContactCardPicker::showNames(std::vector<ContactCardName> names) {
    // Signals are blocked so that clearing the line does not filter and reload the old names just
    // before setNames() replaces them.
    search_->blockSignals(true);
    search_->clear();
    search_->blockSignals(false);
    model_->setNames(std::move(names));
}

void ContactCardPicker::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    const std::string* identifier = model_->identifierAt(indexPath);
    // Passes a copy, since the handler may call showNames(), which would destroy the string the
    // pointer leads to.
    if (identifier != nullptr && picked_) picked_(std::string(*identifier));
}
