// The list of the card's "Add to Existing Contact": every contact of the
// device store by its name (in the user's sort order), narrowed by a search
// field, read once when load() runs. A model over one (identifier, name)
// pair per contact feeds the list view, which draws only the rows it shows.
// Activating a row hands its identifier to the pick handler.
// Main thread only; owned by its parent widget (the card).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/contacts/DevContactStore.h"

class QLineEdit;
class QListView;
class QSortFilterProxyModel;
class QStandardItemModel;

class ContactCardPicker : public QWidget {
  public:
    explicit ContactCardPicker(QWidget* parent = nullptr);

    // Reads the names; kDevContactsOk or the store's code (the list is then
    // empty and `error` says why).
    int32_t load(DevContactStore& store, DevContactError& error);
    void setPickHandler(std::function<void(const std::string& identifier)> handler) {
        picked_ = std::move(handler);
    }
    QListView* listView() const { return list_; }

  private:
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    QSortFilterProxyModel* filter_ = nullptr;
    std::function<void(const std::string&)> picked_;
};
