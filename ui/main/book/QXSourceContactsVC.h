// Every contact of one working set in alphabetical sections with a section
// index (the locale's indexed collation of full names; inside a section the
// working set's display order; for a book as the book service loaded it, the
// sections it made on its worker; after an addition, sections made on the
// background queue, the rows before shown until they arrive), filtered by
// the search bar into one section
// with the hit marked. A row opens the contact card, "Add" the new-contact
// card; a left swipe offers "Delete", the groups icon the contact's groups.
//
// Where a change goes, in this order: the phone's contact store for a copy
// of a phone account, the local store for a stored address book, then the
// working set, which is marked changed for the screen below. A working set
// whose address book is not stored yet (an import preview) changes alone. A
// refused write shows its message and leaves the working set as it was:
// - a contact the card created is added to the phone account (copy) or the
//   local store first, and only then is the card's own phone contact removed,
//   so a refused add keeps what the user typed as that phone contact;
// - the card's phone contact is removed only when the card created it; a
//   phone contact the card updated is never removed;
// - once the stores hold a new contact, a refused removal of the card's own
//   phone contact is said, and the contact still joins the list.
//
// With allowEdit off (the read-only overview): no add button, no swipe
// buttons, no guide, cards without editing, and the groups icon of a
// contact without groups does nothing. The swipe guide shows once, 0.5 s
// after the list first appears with rows (user default kGuideShowedKey).
// The guide waits while an alert shows. When the contacts permission is
// denied a phone copy's screen reminds of it on loading until "Do not remind
// me again" (kDontRemindKey); any other book's contacts open and edit as
// ever.
//
// A contact of an address book is shown in the card through a temporary
// phone contact, removed when the card completes or the user goes back.
//
// The search uses the book's folded search words that the book service
// keeps (a contact edited through it is folded again at the next search,
// one added or deleted is followed; a book it did not load has them folded
// on the background queue, and its first search waits for them). A text is searched
// once it has rested kSearchDelaySeconds (on the injected clock), on the
// background queue over a snapshot of those words; the hits replace the
// list when they arrive, for the latest text only. Until then the list
// shown stays. A text that is blank shows the sectioned list at once.
//
// Main thread only. Owned by its navigation controller; `container` is
// shared with the screen that opened it, which may be null (nothing listed).
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/contacts/DevContact.h"
#include "platform/ui/ContactCard.h"
#include "services/book/jobs/QXLatestJob.h"
#include "services/book/service/QXBookService.h"
#include "services/model/QXContactSearchIndex.h"
#include "ui/main/base/QXBaseSearchViewController.h"
#include "ui/main/base/QXContactCell.h"
#include "ui/main/base/QXTipViews.h"

class QXContactObj;
class QXSourceContainer;

class QXSourceContactsVC : public QXBaseSearchViewController, public ContactCardDelegate {
  public:
    using ContactPtr = std::shared_ptr<QXContactObj>;

    static constexpr const char* kGuideShowedKey = "__SourceContacts_GuideShowed_202302";
    static constexpr const char* kDontRemindKey = "__dontRemindInQXContactsVC__";
    // How long the text rests before it is searched.
    static constexpr double kSearchDelaySeconds = QXLatestJob::kTextRestSeconds;

    explicit QXSourceContactsVC(QWidget* parent = nullptr);
    ~QXSourceContactsVC() override;

    // Set before the screen is shown.
    std::shared_ptr<QXSourceContainer> container;
    bool allowEdit = true;

    const std::vector<std::vector<ContactPtr>>& sectionArray() const { return sectionArray_; }
    const QStringList& sectionTitleArray() const { return sectionTitleArray_; }
    // The search text as typed (untrimmed).
    const QString& currentSearchText() const { return searchText_; }
    // The text whose hits the list shows (empty while it shows the sections).
    const QString& shownText() const { return shownText_; }
    // The searches run on the background queue.
    const QXLatestJob& searches() const { return searches_; }
    const ContactPtr& origContact() const { return origContact_; }
    const std::shared_ptr<DevContact>& cnTempContact() const { return cnTempContact_; }
    QXSwipeLeftGuideView* guideView() const { return guideView_.data(); }

    // Rebuilds the sections from the working set's display order.
    void loadData();
    void searchContacts(const QString& text);
    // Asks for a temporary phone contact holding the contact (kept in
    // cnTempContact; null when it could not be made).
    void deleteTempContact();
    void onClickAddContact();
    void showGuideView();
    std::vector<UtilityButton> rightButtons() const;
    void deleteContact(IndexPath indexPath);

    int numberOfSectionsInTableView(TableView*) override;
    int numberOfRowsInSection(TableView*, int section) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    QStringList sectionIndexTitlesForTableView(TableView*) override;
    int sectionForSectionIndexTitle(TableView*, const QString&, int index) override { return index; }
    double heightForHeaderInSection(TableView*, int) override;
    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kQXContactRowHeight; }
    TableRow rowForIndexPath(TableView* table, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    // The row's Delete action, and its groups icon.
    void didTriggerRowAction(TableView* table, IndexPath indexPath, int index) override;
    void accessoryButtonTappedForRowWithIndexPath(TableView* table, IndexPath indexPath) override;

    void contactCardDidComplete(ContactCard& card, ContactCardOutcome outcome, const DevContact* contact) override;
    bool contactCardShouldPerformDefaultAction(ContactCard&, const ContactCardProperty&) override { return true; }

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void initNav() override;
    void onClickBack() override;
    void onSearchTextUpdated(const QString& text) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Shows the sections of the listing (copied: the rows change here).
    void showListing(const QXBookService::Listing& listing);
    // Whether the rows are the hits of a search (else the sections).
    bool showsHits() const { return isSearching() && !shownText_.isEmpty(); }
    // Searches the current text on the background queue once the book's
    // words are folded.
    void startSearch();
    void search(QXBookService::Words words);
    // The row's contact: of the search while it shows, else of its section.
    ContactPtr contactAt(IndexPath indexPath) const;
    void openContact(const ContactPtr& contact);
    // Pushes the card with this screen as its delegate; false (the card
    // deleted) without a navigation controller.
    bool pushCard(ContactCard* card);
    void remindPermission();
    // The open contact took the card's values (the card's save wrote them):
    // the rows show them.
    void editedContact();
    // Adds a contact the card saved as `cardContactId`; a refusal shows its
    // message and leaves the working set as it was.
    void addedContact(const ContactPtr& added, const std::string& cardContactId, bool cardCreatedIt,
                      ContactCard* shownIn);
    // Takes the row of the deleted contact (of that index) away.
    void removeDeleted(int32_t index);
    void removeFromSections(int32_t contactIndex);
    void hideGuide();

    std::vector<std::vector<ContactPtr>> sectionArray_;
    QStringList sectionTitleArray_;
    std::vector<ContactPtr> searchedContacts_;
    QString searchText_;
    ContactPtr origContact_;
    std::shared_ptr<DevContact> cnTempContact_;
    QPointer<QXSwipeLeftGuideView> guideView_;
    QXLatestJob searches_;
    // The sections made on the worker after an addition (the latest counts).
    QXLatestJob listings_;
    QString shownText_;
    // Phone contacts the new-contact card created that are still there.
    std::set<std::string> cardCreatedIds_;
    // The last new-contact card saves to a store of its own, not the device's.
    bool newCardOnly_ = false;
};
