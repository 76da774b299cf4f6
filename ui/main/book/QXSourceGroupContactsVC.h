// The contacts of one group of a working set, in the collation order of
// their full names, filtered by the search text (search words containing it,
// without regard to case), the hit marked while the trimmed text is not
// empty. A contact opens as values in the contact card, which may create a
// phone contact from them or add them to an existing one. A contact the card
// created is deleted from the phone again (the list is a view of the book,
// not a way into the phone's contacts); an existing phone contact the card
// updated keeps the change the user made. Neither the working set nor the
// local store changes.
//
// The members are sorted once when the screen loads; a text that has rested
// is searched on a background queue (QXListSearch) over the book's search
// words that the book service keeps folded, and the sorted list is filtered
// through the book's hits: the same contacts in the same order as sorting the
// working set's filtered members (the sort is stable). The hits replace the
// list when they arrive, for the latest text; an empty text shows every
// member at once (the sorted list itself, shared, not a copy of it).
//
// Main thread only, except the search jobs, which read folded words and
// nothing else. Owned by its navigation controller; shares the working
// set with the screen that opened it.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/ui/ContactCard.h"
#include "services/book/search/QXListSearch.h"
#include "ui/main/base/QXBaseSearchViewController.h"
#include "ui/main/base/QXContactCell.h"

class QXContactGroup;
class QXContactObj;
class QXSourceContainer;

class QXSourceGroupContactsVC : public QXBaseSearchViewController, public ContactCardDelegate {
  public:
    explicit QXSourceGroupContactsVC(QWidget* parent = nullptr);
    ~QXSourceGroupContactsVC() override;

    // Set before the screen is shown.
    std::shared_ptr<QXSourceContainer> container;
    std::shared_ptr<QXContactGroup> group;

    // The rows shown: every member, or the hits of the shown text.
    const QXListSearch::List& contactsArray() const { return *shown_; }
    const QString& currentSearchText() const { return searchText_; }
    // The text whose hits the list shows (empty: every member).
    const QString& shownText() const { return shownText_; }
    const QXListSearch& search() const { return search_; }

    void loadData();

    int numberOfRowsInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView* table, IndexPath indexPath) override;
    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kQXContactRowHeight; }
    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;

    void contactCardDidComplete(ContactCard& card, ContactCardOutcome outcome, const DevContact* contact) override;

  protected:
    void viewDidLoad() override;
    void initNav() override;
    void onSearchTextUpdated(const QString& text) override;

  private:
    // The group's members in collation order (the unfiltered list), shared
    // with the rows while no text filters them: clearing the search shows
    // them again without copying a reference per member.
    std::shared_ptr<const QXListSearch::List> sortedMembers_ = std::make_shared<const QXListSearch::List>();
    std::shared_ptr<const QXListSearch::List> shown_ = sortedMembers_;
    QXListSearch search_;
    QString searchText_;
    QString shownText_;
};
