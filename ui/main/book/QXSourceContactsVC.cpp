#include "ui/main/book/QXSourceContactsVC.h"

#include <QPointer>
#include <QResizeEvent>
#include <algorithm>
#include <utility>

#include "platform/ui/ContactsAccess.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util_native.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "services/book/service/QXBookService.h"
#include "services/device/QXDevContactMap.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/global/AppAnalysticsHelper.h"
#include "ui/main/base/QXContactCardOpening.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/base/QXTipViews.h"

namespace {

constexpr double kSectionHeaderHeight = 30;
constexpr double kGuideDelaySeconds = 0.5;
// The lines of a list without rows: a book without contacts, a search
// without a hit.
const char* const kNoContactsText = "No contacts";
const char* const kNoMatchText = "No results";

}  // namespace

QXSourceContactsVC::QXSourceContactsVC(QWidget* parent) : QXBaseSearchViewController(parent) {}

QXSourceContactsVC::~QXSourceContactsVC() {
    if (guideView_) guideView_->hidenView();
    // The rows of a large book, and perhaps its last share, are freed off
    // the main thread: the rows first, the book (handing back the heap's
    // pages when it goes) last.
    struct Held {
        std::shared_ptr<QXSourceContainer> book;
        std::vector<std::vector<ContactPtr>> sections;
        std::vector<ContactPtr> hits;
    };
    QXBookService::shared().releaseValue(
        Held{std::move(container), std::move(sectionArray_), std::move(searchedContacts_)});
}

// Life cycle -----------------------------------------------------------------

void QXSourceContactsVC::viewDidLoad() {
    QXBaseSearchViewController::viewDidLoad();
    searchText_.clear();
    cnTempContact_.reset();
    const auto source = container ? container->source() : nullptr;
    setTitle(source ? QString::fromStdString(source->title()) : QString());
    initNav();
    // A book as the service loaded it comes with its sections made on the
    // worker; any other is sectioned here.
    if (const auto listing = QXBookService::shared().listing(container))
        showListing(*listing);
    else
        loadData();
    tableView()->tableModel()->setPageSize(kQXContactListPageSize);
    tableView()->setEmptyText(QXLocalizedString(kNoContactsText));
    tableView()->reloadData();
    remindPermission();
}

void QXSourceContactsVC::viewWillAppear(bool animated) {
    QXBaseSearchViewController::viewWillAppear(animated);
    // Another screen changed the working set: the rows show its contacts'
    // values now; the sections stay as they were built.
    if (container && container->dataChanged()) tableView()->reloadData();
}

void QXSourceContactsVC::viewDidAppear(bool animated) {
    QXBaseSearchViewController::viewDidAppear(animated);
    showGuideView();
}

void QXSourceContactsVC::resizeEvent(QResizeEvent* event) {
    QXBaseSearchViewController::resizeEvent(event);
    if (appearanceState() != AppearanceState::Appeared || event->oldSize() == event->size()) return;
    tableView()->reloadData();
    // The highlighted row moved: the guide is made again over its new place.
    if (guideView_) {
        hideGuide();
        showGuideView();
    }
}

void QXSourceContactsVC::initNav() {
    navigationItem().setLeftBarButtonItem(makeBackButtonItem());
    if (allowEdit)
        navigationItem().setRightBarButtonItem(makeAddButtonItem([this] { onClickAddContact(); }));
    else
        navigationItem().setRightBarButtonItem(nullptr);
}

void QXSourceContactsVC::onClickBack() {
    deleteTempContact();
    QXBaseSearchViewController::onClickBack();
}

void QXSourceContactsVC::remindPermission() { QXRemindContactsPermission(this, container, kDontRemindKey); }

// Sections and search ---------------------------------------------------------

void QXSourceContactsVC::loadData() {
    sectionArray_.clear();
    sectionTitleArray_.clear();
    if (container) showListing(*QXBookService::makeListing(*container));
}

void QXSourceContactsVC::showListing(const QXBookService::Listing& listing) {
    // The rows before go on the background queue: a large book's are too
    // many to let go between two frames.
    listings_.release(std::exchange(sectionArray_, listing.sections));
    sectionTitleArray_.clear();
    for (const std::string& title : listing.titles) sectionTitleArray_ << QString::fromStdString(title);
}

void QXSourceContactsVC::onSearchTextUpdated(const QString& text) { searchContacts(text); }

void QXSourceContactsVC::searchContacts(const QString& text) {
    searchText_ = text;
    if (!isSearching() || !container) {
        // Nothing to search: the sections show at once.
        searches_.cancel();
        searches_.release(std::exchange(searchedContacts_, {}));
        shownText_.clear();
        tableView()->setEmptyText(QXLocalizedString(kNoContactsText));
        tableView()->reloadData();
        return;
    }
    searches_.debounce(kSearchDelaySeconds, [this] { startSearch(); });
}

void QXSourceContactsVC::startSearch() {
    // The book's words as the service keeps them (folded on a worker: the
    // one that loaded the book, or, for a book read elsewhere, one the
    // search waits for).
    QXBookService::shared().searchWords(
        container, searches_.later<QXBookService::Words>([this](QXBookService::Words words) { search(std::move(words)); }));
}

void QXSourceContactsVC::search(QXBookService::Words words) {
    // The book's words could not be folded (the log says why): the list
    // stays as it is, and the next search folds them anew.
    if (!words) return;
    const std::string text = searchText_.toStdString();
    // The hits take their device contacts on the background queue, from
    // those of the book now; only a change of them meanwhile has them taken
    // again here.
    searches_.run([this, text, words = std::move(words), devices = container->devContactsNow()]() mutable
                  -> QXLatestJob::Finish {
        auto hits = QXContactSearchIndex::objectsFor(words->holding(text));
        QXContactSearchIndex::attachDevContacts(*devices, hits);
        return [this, text, hits = std::move(hits), devices = std::move(devices)]() mutable {
            QXContactSearchIndex::attachChanged(*container, devices, hits);
            // Device contacts replaced meanwhile may be held by this share
            // alone: they go on the background queue; otherwise the share
            // is only a count dropped here.
            if (container->devContactsNow() != devices) searches_.release(std::move(devices));
            // The hits shown before go on the background queue: thousands of
            // objects, too many to let go between two frames.
            searches_.release(std::exchange(searchedContacts_, std::move(hits)));
            shownText_ = QString::fromStdString(text);
            tableView()->setEmptyText(QXLocalizedString(kNoMatchText));
            tableView()->reloadData();
            // A new search shows its first hits: from the top, none current.
            tableView()->setCurrentRow(IndexPath{});
            tableView()->scrollToTop();
        };
    });
}

QXSourceContactsVC::ContactPtr QXSourceContactsVC::contactAt(IndexPath indexPath) const {
    if (showsHits()) {
        if (indexPath.section != 0 || indexPath.row < 0 ||
            indexPath.row >= static_cast<int>(searchedContacts_.size()))
            return nullptr;
        return searchedContacts_[static_cast<size_t>(indexPath.row)];
    }
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sectionArray_.size())) return nullptr;
    const auto& rows = sectionArray_[static_cast<size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) return nullptr;
    return rows[static_cast<size_t>(indexPath.row)];
}

// Table -------------------------------------------------------------------------

int QXSourceContactsVC::numberOfSectionsInTableView(TableView*) {
    return showsHits() ? 1 : static_cast<int>(sectionArray_.size());
}

int QXSourceContactsVC::numberOfRowsInSection(TableView*, int section) {
    if (showsHits()) return section == 0 ? static_cast<int>(searchedContacts_.size()) : 0;
    if (section < 0 || section >= static_cast<int>(sectionArray_.size())) return 0;
    return static_cast<int>(sectionArray_[static_cast<size_t>(section)].size());
}

QString QXSourceContactsVC::titleForHeaderInSection(TableView*, int section) {
    if (showsHits() || section < 0 || section >= sectionTitleArray_.size()) return QString();
    return sectionTitleArray_[section];
}

QStringList QXSourceContactsVC::sectionIndexTitlesForTableView(TableView*) {
    return showsHits() ? QStringList() : sectionTitleArray_;
}

double QXSourceContactsVC::heightForHeaderInSection(TableView*, int) {
    return showsHits() ? 0 : kSectionHeaderHeight;
}

std::vector<UtilityButton> QXSourceContactsVC::rightButtons() const {
    std::vector<UtilityButton> buttons;
    buttons.push_back({TableTextTone::Destructive, QXLocalizedString("Delete")});
    return buttons;
}

TableRow QXSourceContactsVC::rowForIndexPath(TableView*, IndexPath indexPath) {
    const ContactPtr contact = contactAt(indexPath);
    if (!contact || !container) return {};
    const bool hasGroups = container->contactHasGroups(contact->index());
    TableRow row = QXContactRow(*contact, true, hasGroups, showsHits() ? shownText_.toStdString() : std::string());
    if (allowEdit) row.actions = rightButtons();
    if (!showsHits()) row.indexLetter = titleForHeaderInSection(nullptr, indexPath.section);
    return row;
}

// Opening a contact ------------------------------------------------------------

void QXSourceContactsVC::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    const ContactPtr contact = contactAt(indexPath);
    if (!contact || !container) return;
    origContact_ = contact;
    openContact(contact);
}

void QXSourceContactsVC::openContact(const ContactPtr& contact) {
    // A phone copy's card goes through the phone's contacts: the first time,
    // the person is asked, and the contact opens as the answer allows.
    const bool phoneCopy = container->source()->isPhoneCopy();
    // The card's save is one write of the book service: the card's contact,
    // the store and the working set, whether or not this screen still lives.
    QXPushContactCard(this, this, contact, phoneCopy, allowEdit, cnTempContact_,
                      [this, contact] { openContact(contact); }, QXCardAccessForContact(container, contact));
}

bool QXSourceContactsVC::pushCard(ContactCard* card) {
    card->setDelegate(this);
    NavigationController* nav = navigationController();
    if (nav == nullptr) {
        delete card;
        return false;
    }
    nav->pushViewController(card, true);
    return true;
}

void QXSourceContactsVC::deleteTempContact() { QXRemoveTempContact(cnTempContact_); }

void QXSourceContactsVC::onClickAddContact() {
    util_log_native("onClickAddContact");
    const MainQueueContext main(this);
    const bool keepsItsOwn = container && !container->source()->isPhoneCopy();
    if (!keepsItsOwn && ContactsAccess::askFirst(this, [this, main] {
            if (main.alive()) onClickAddContact();
        }))
        return;
    origContact_.reset();
    // A book that keeps its contacts itself does not need the device's
    // contacts for a new one: with access denied, or never asked (nobody is
    // asked for it), the card saves to a store of its own, and the book takes
    // the values from there.
    std::shared_ptr<DevContactStore> cardOnly;
    if (keepsItsOwn && (QXGlobal::shared().isPermissionDenied(QXGlobal::kPermissionContacts) ||
                        ContactsAccess::status() == DevAuthorizationStatus::NotDetermined))
        cardOnly = QXCardOnlyStore();
    newCardOnly_ = cardOnly != nullptr;
    ContactCard* card = ContactCard::forNewContact(DevContact(), QXCardAccess(), cardOnly);
    card->setAllowsActions(true);
    card->setAllowsEditing(true);
    pushCard(card);
}

// A card completes ------------------------------------------------------------------

void QXSourceContactsVC::contactCardDidComplete(ContactCard& card, ContactCardOutcome outcome,
                                                const DevContact* contact) {
    // A card saving to a store of its own created nothing in the device's contacts.
    if (outcome == ContactCardOutcome::Created && contact != nullptr && !contact->identifier.empty() && !newCardOnly_)
        cardCreatedIds_.insert(contact->identifier);
    // The card still shows an existing contact after its editor ends, and may
    // edit it again: its temporary contact stays until it is replaced or the
    // user goes back.
    if (outcome == ContactCardOutcome::Left || contact == nullptr || contact->identifier.empty()) {
        if (!origContact_)
            if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(false);
        return;
    }
    if (!container) return;
    if (origContact_) {
        editedContact();
    } else {
        const ContactPtr made = QXDevContactMap::initWithCNContact(*contact, container->source()->imageFolder());
        AppAnalysticsHelper::logAddContact();
        const bool cardCreatedIt = cardCreatedIds_.count(contact->identifier) > 0;
        addedContact(made, contact->identifier, cardCreatedIt, &card);
    }
}

void QXSourceContactsVC::editedContact() {
    AppAnalysticsHelper::logModifyContact();
    // The card's save wrote the book and the working set already (its access
    // is the service's write of the listed contact): the rows show it now.
    container->setDataChanged(true);
    tableView()->reloadData();
}

void QXSourceContactsVC::addedContact(const ContactPtr& added, const std::string& cardContactId,
                                      bool cardCreatedIt, ContactCard* shownIn) {
    // A refusal leaves the card's own contact with what the user typed.
    QPointer<ContactCard> card(shownIn);
    runBookWrite(this, QXBookService::shared().addContact(container, added), [this, added, cardContactId,
                                                                             cardCreatedIt, card] {
        // Only a phone contact the card made itself goes; one it updated stays.
        if (cardCreatedIt && !container->source()->identifier().empty()) {
            if (card && card->contact().identifier == cardContactId) card->releaseShownContact();
            // A refusal is shown; the stores hold the contact: it joins the list all the same.
            const MainQueueContext main(this);
            QXBookService& service = QXBookService::shared();
            service.run(service.removeDeviceContact(cardContactId), [this, main, cardContactId](const QXBookError& error) {
                if (!main.alive()) return;
                if (error.failed())
                    showFailure(this, error);
                else
                    cardCreatedIds_.erase(cardContactId);
            });
        }
        origContact_ = added;
        // The card's later edits of the contact are writes of the book, as for a listed one.
        if (card) card->setAccess(QXCardAccessForContact(container, added));
        container->setDataChanged(true);
        // The sections with the new contact are made on the worker; the rows
        // shown stay until they arrive.
        QXBookService::shared().makeListingOffMain(
            container, listings_.later<std::shared_ptr<const QXBookService::Listing>>(
                           [this](std::shared_ptr<const QXBookService::Listing> listing) {
                               showListing(*listing);
                               tableView()->reloadData();
                           }));
    });
}

// Deleting ------------------------------------------------------------------------

void QXSourceContactsVC::didTriggerRowAction(TableView*, IndexPath indexPath, int index) {
    if (index != 0) return;
    showAlertWithMessage(QXLocalizedString("Do you want to delete this contact?"), QString(),
                         QXLocalizedString("Yes"), QXLocalizedString("No"), [this, indexPath] { deleteContact(indexPath); });
}

void QXSourceContactsVC::deleteContact(IndexPath indexPath) {
    const ContactPtr contact = contactAt(indexPath);
    if (!contact || !container) return;
    AppAnalysticsHelper::logDeleteContact();
    const int32_t index = contact->index();
    runBookWrite(this, QXBookService::shared().deleteContact(container, contact),
                 [this, index] { removeDeleted(index); });
}

void QXSourceContactsVC::removeDeleted(int32_t index) {
    // Found by its index: new hits or sections may have come since it was asked for.
    std::erase_if(searchedContacts_, [index](const ContactPtr& c) { return c->index() == index; });
    removeFromSections(index);
    container->setDataChanged(true);
    tableView()->reloadData();
    // A search under way read the words before: it runs again.
    if (isSearching() && searches_.pending()) startSearch();
}

void QXSourceContactsVC::removeFromSections(int32_t contactIndex) {
    for (size_t s = 0; s < sectionArray_.size(); ++s) {
        auto& rows = sectionArray_[s];
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [contactIndex](const ContactPtr& c) { return c->index() == contactIndex; });
        if (found == rows.end()) continue;
        rows.erase(found);
        if (rows.empty()) {
            sectionArray_.erase(sectionArray_.begin() + static_cast<std::ptrdiff_t>(s));
            sectionTitleArray_.removeAt(static_cast<qsizetype>(s));
        }
        return;
    }
}

// Groups of a contact ------------------------------------------------------------

void QXSourceContactsVC::accessoryButtonTappedForRowWithIndexPath(TableView*, IndexPath indexPath) {
    const ContactPtr contact = contactAt(indexPath);
    if (!contact || !container) return;
    if (!container->contactHasGroups(contact->index()) && !allowEdit) return;
    QXScreenRoutes::showContactGroups(this, container, contact, allowEdit);
}

// Swipe guide ------------------------------------------------------------------------

void QXSourceContactsVC::showGuideView() {
    if (!allowEdit || isSearching() || sectionArray_.empty()) return;
    if (UserDefaults::standard().boolForKey(kGuideShowedKey)) return;
    const MainQueueContext main(this);
    main.postAfterSeconds(kGuideDelaySeconds, [this, main] {
        if (guideView_ || appearanceState() != AppearanceState::Appeared) return;
        // No tip over an alert: it waits until the alert is answered.
        if (AlertController::shownIn(window()) != nullptr) {
            showGuideView();
            return;
        }
        TableView* table = tableView();
        const IndexPath first{0, 0};
        const auto visible = table->indexPathsForVisibleRows();
        if (std::find(visible.begin(), visible.end(), first) == visible.end()) return;
        const QRect row = table->rectForRowAtIndexPath(first);
        QWidget* host = window();
        const QPoint origin = table->viewport()->mapTo(host, row.topLeft());
        table->openSwipeRow(first);
        auto* guide = new QXSwipeLeftGuideView();
        guide->tipMessage = QXLocalizedString(QXSwipeLeftGuideView::kDeleteRowTip);
        guide->highlightRect = QRect(origin, row.size());
        guideView_ = guide;
        guide->showView(host, [this, main] {
            if (!main.alive()) return;
            tableView()->closeSwipeRow();
            guideView_ = nullptr;
            // The defaults write their file: on the book service's worker.
            QXBookService& service = QXBookService::shared();
            service.run(service.setSetting(kGuideShowedKey, true), nullptr);
        }, [this, main] {
            // Put away by the person's typing: not seen, shown again another time.
            if (!main.alive()) return;
            tableView()->closeSwipeRow();
            guideView_ = nullptr;
        });
    });
}

void QXSourceContactsVC::hideGuide() {
    if (!guideView_) return;
    guideView_->hidenView();
    guideView_ = nullptr;
}
