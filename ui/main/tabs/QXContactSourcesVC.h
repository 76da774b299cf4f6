// The first screen of the Contacts tab: the address books of the local
// store in two sections, the copies of the phone's contacts ("Phone
// Contacts", or the row that creates the copy when there is none; hidden
// with the preference) and the local address books ("Local Contacts"),
// each sorted by title with the current collation, without regard to case.
// "+" creates an empty local book; a row opens the book's main screen.
// Each appearance reads the books anew, after the writes still under way
// (behind the overlay while they run).
//
// The phone copies are kept in step with the device store: a change notice
// marks them stale and the next appearance synchronises them, event by event
// up to 100 pending events and by a rebuild from 101 on, in one job on the
// global queue behind the overlay. A denied contacts permission shows the
// permission alert and runs nothing. A failed read of the list keeps the
// lists of the last successful one and shows the store's message, once until
// a read succeeds. While a run takes long, its overlay
// counts the cards read and the contacts copied.
//
// While there are phone copies, the card files of the address-books folder
// that could not be read are counted on a line at the end of "Phone
// Contacts" ("2 cards could not be read"), which opens the list of those
// files with the reason for each (QXUnreadableCardsVC); the line goes once
// none is left. They are read through the book service with the books.
//
// Main thread only, except that one job. Owned by its navigation controller.
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "services/book/service/QXBookService.h"
#include "ui/main/base/QXBaseTableViewController.h"

class QXContactSource;

class QXContactSourcesVC : public QXBaseTableViewController {
  public:
    explicit QXContactSourcesVC(QWidget* parent = nullptr);
    ~QXContactSourcesVC() override;
    // Reads the pictures its view shows (the bar's "+", the rows' arrow) into
    // the image library. Its view loads as the window shows, after the font
    // configuration has loaded; the window's maker reads them while it loads.
    static void readPicturesAhead();

    std::vector<std::shared_ptr<QXContactSource>> sources;
    std::vector<std::shared_ptr<QXContactSource>> phoneSources;
    std::vector<std::shared_ptr<QXContactSource>> localSources;
    // Each section: its "type" ("phone" or "local") and "title".
    struct Section {
        std::string type;
        QString title;
    };
    std::vector<Section> tableSections;
    // Row types: "phone_source", "create_phone_contacts", "unreadable_cards",
    // "local_source".
    std::vector<std::vector<std::string>> tableItems;
    // The card files of the address-books folder that could not be read, as
    // last read (none without phone copies).
    QXBookService::UnreadableCards unreadableCards;
    // Opens the list of those files.
    void showUnreadableCards();
    std::atomic<bool> devContactsChanged{false};

    // Reads the books on the service's worker; the lists and the table
    // follow when they arrive (a failed read keeps the last lists and says
    // why).
    // Reads the books; `loaded` (when given) runs once they are shown.
    void loadData(std::function<void()> loaded = nullptr);
    // Reloads the table; the row that showed `currentIdentity` (see
    // rowIdentity) stays the current one wherever it now is.
    void refreshView(const std::string& currentIdentity = {});
    void addContactSource();
    void createPhoneContactsClicked();
    void createPhoneContactsCopy();
    void syncPhoneContacts();
    void contactStoreDidChange();
    double heightForCreatePhoneContactsCell() const { return 180.0; }

    int numberOfSectionsInTableView(TableView*) override;
    int numberOfRowsInSection(TableView*, int section) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    double heightForHeaderInSection(TableView*, int) override { return 50; }
    void willDisplayHeaderView(TableView* table, TableHeaderLook& header, int section) override;
    double heightForRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    TableRow rowForIndexPath(TableView* table, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void initNav() override;

  private:
    // The permission alert when access is denied (true), else false.
    bool refusedForPermission();
    // Runs the device job behind the overlay and reloads afterwards.
    void runPhoneCopyJob(bool syncOnly);
    std::string rowType(IndexPath indexPath) const;
    // What a row shows, kept across reloads: a book's row by the book's
    // identifier, any other row by its type (empty for no row).
    std::string rowIdentity(IndexPath indexPath) const;
    std::string currentRowIdentity() const;
    void showSources(std::vector<std::shared_ptr<QXContactSource>> all);
    // Lays out the sections and rows from the lists held now.
    void buildSections();
    // Reads the unreadable cards when there are phone copies, else forgets them.
    void loadUnreadableCards();
    // The appearance's phone sync waits for the books it depends on.
    bool syncWhenLoaded_ = false;
    // A failed read of the books has been said since the last one that worked.
    bool loadFailureShown_ = false;
    NotificationCenter::Registration storeObservation_;
};
