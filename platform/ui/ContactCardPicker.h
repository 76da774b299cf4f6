// The list of the card's "Add to Existing Contact": the names of the
// device store's contacts (in the user's sort order), narrowed by a search
// field. The names come in whole (read elsewhere, off the main thread, by
// whoever opened the card); the list is a table model over them that draws
// only the rows it shows. Tapping a row hands its identifier to the pick
// handler. Main thread only; owned by its parent widget (the card).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/contacts/DevContactStore.h"
#include "platform/ui/TableView.h"

// One contact as the picker lists it.
struct ContactCardName {
    std::string identifier;
    std::string name;  // its display name ("" shows as "No Name")
};

class QLineEdit;
class ContactCardPickerModel;

class ContactCardPicker : public QWidget, private TableViewDelegate {
  public:
    explicit ContactCardPicker(QWidget* parent = nullptr);
    ~ContactCardPicker() override;

    // Reads the store's names on the caller's thread: kDevContactsOk or the
    // store's code (then `names` is empty and `error` says why). Any thread.
    static int32_t readNames(DevContactStore& store, std::vector<ContactCardName>& names,
                             DevContactError& error);
    // Shows these names, the search field cleared.
    void showNames(std::vector<ContactCardName> names);
    void setPickHandler(std::function<void(const std::string& identifier)> handler) {
        picked_ = std::move(handler);
    }
    TableView* tableView() const { return table_; }

  private:
    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;

    QLineEdit* search_ = nullptr;
    TableView* table_ = nullptr;
    ContactCardPickerModel* model_ = nullptr;
    std::function<void(const std::string&)> picked_;
};
