// The contacts of a working set that lack one kind of field: a name (0), a
// phone number (1) or membership of any group (2), in the order of that
// list, filtered by the search text as typed (a search of spaces filters
// with the spaces but marks no hits). A contact opens in the contact card:
// a contact of a phone copy as the phone's own contact, any other through a
// temporary phone contact (replaced by the next one, deleted when the user
// leaves with the back button); with the contacts permission denied a phone
// copy's contact does not open and any other opens read-only. A card that
// saves hands its values to the listed contact (and the local store for a
// stored book). A swipe deletes one contact; "Delete all" (when the opener
// allows it) deletes every listed contact and closes the screen. The groups
// icon opens the contact's groups.
//
// Each change goes to the phone's store for a phone copy, then to the local
// store for a stored book, then to the working set, and stops at the first
// refusal with that store's message, leaving the working set as it was. The
// screen marks the working set changed after each change; the screen below
// reloads it. allowEdit NO: no swipe buttons, the card without editing, and
// the groups icon of a contact without groups does nothing.
//
// The search: a text that has rested is searched on a background queue
// (QXListSearch) over the book's search words that the book service keeps
// folded, and the list is filtered through the book's hits; they replace the
// list when they arrive, for the latest text. An empty text shows the whole
// list at once. An edit waits for no search (the words of the edited contact
// are folded again at the next one).
//
// Main thread only. Owned by its navigation controller; shares the working
// set with the screen that opened it.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "core/QXCSourceContainer.h"
#include "platform/ui/ContactCard.h"
#include "services/book/search/QXListSearch.h"
#include "ui/main/base/QXBaseSearchViewController.h"
#include "ui/main/base/QXContactCell.h"

class QXContactObj;
class QXSourceContainer;

class QXSourceNoFieldVC : public QXBaseSearchViewController, public ContactCardDelegate {
  public:
    // Contacts a write of "Delete all" deletes: the store takes them in one
    // transaction, and the count moves on between two writes.
    static constexpr size_t kClearRunContacts = 500;

    // The user-defaults key of "Do not remind me again".
    static constexpr const char* kDontRemindKey = "__dontRemindInQXNoFieldVC__";

    explicit QXSourceNoFieldVC(QWidget* parent = nullptr);
    ~QXSourceNoFieldVC() override;

    // Set before the screen is shown.
    std::shared_ptr<QXSourceContainer> container;
    QXCNoFieldType noFieldType = QXCNoFieldTypeName;
    bool allowEdit = true;
    bool allowClearAll = false;

    // The listed contacts (the working set's own).
    std::vector<std::shared_ptr<QXContactObj>> contactsArray;
    const QString& currentSearchText() const { return searchText_; }
    // The text whose hits the list shows (empty: the whole list).
    const QString& shownText() const { return shownText_; }
    const QXListSearch& search() const { return search_; }
    const std::shared_ptr<QXContactObj>& origContact() const { return origContact_; }
    const std::shared_ptr<DevContact>& cnTempContact() const { return cnTempContact_; }

    void loadData();
    void willClearAllContacts();
    void doClearAllContacts();
    void deleteContact(IndexPath indexPath);
    std::vector<UtilityButton> rightButtons() const;

    int numberOfRowsInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView* table, IndexPath indexPath) override;
    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kQXContactRowHeight; }
    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;

    void contactCardDidComplete(ContactCard& card, ContactCardOutcome outcome, const DevContact* contact) override;
    // The row's Delete action, and its groups icon.
    void didTriggerRowAction(TableView* table, IndexPath indexPath, int index) override;
    void accessoryButtonTappedForRowWithIndexPath(TableView* table, IndexPath indexPath) override;

  protected:
    void viewDidLoad() override;
    void initNav() override;
    void onSearchTextUpdated(const QString& text) override;
    void onClickBack() override;

  private:
    void deleteTempContact();
    // "Delete all": one run over the contacts listed when it was confirmed,
    // kClearRunContacts a
    // write, one write after another. Input waits from its start to its
    // end; once it has run
    // kBookWriteIndicatorSeconds the indicator counts the contacts deleted.
    struct ClearRun {
        QXListSearch::List listed;  // the contacts listed when the run was confirmed
        size_t done = 0;
        bool shown = false;  // the indicator is up (its stop ends the run's ignoring)
        bool over = false;
    };
    // Deletes the listed contacts from `done` on.
    void clearContactsFrom(size_t done);
    // Ends the run's ignoring of input and its indicator.
    void endClearRun();
    QString clearingText() const;
    std::shared_ptr<QXContactObj> contactAt(int row) const;

    QString searchText_;
    QString shownText_;
    QXListSearch search_;
    std::shared_ptr<QXContactObj> origContact_;
    std::shared_ptr<DevContact> cnTempContact_;
    std::shared_ptr<ClearRun> clearRun_;
};
