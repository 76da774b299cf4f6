/*
 * Lists one group's contacts in collation order, searches them and opens them in contact cards.
 * viewDidLoad sorts the members once into sortedMembers_ and has their search words folded in the
 * background; loadData then fills contactsArray, the list the rows are read from, with all members
 * or the search's hits. A call of loadData must therefore be followed by a table reload. A card
 * gets converted values, and its result is not written back to the group's contact.
 */
#include "ui/main/QXSourceGroupContactsVC.h"

#include <QPointer>

#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/IndexedCollation.h"
#include "platform/ui/NavigationController.h"
#include "services/device/QXDevContactMap.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXContactSearchWords.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/QXNamePrompt.h"

namespace {
}  // namespace

QXSourceGroupContactsVC::QXSourceGroupContactsVC(QWidget* parent)
    : QXBaseSearchViewController(parent) {}

QXSourceGroupContactsVC::~QXSourceGroupContactsVC() = default;

void QXSourceGroupContactsVC::viewDidLoad() {
    QXBaseSearchViewController::viewDidLoad();
    tableView()->tableModel()->setPageSize(kQXContactListPageSize);
    setTitle(group ? QString::fromStdString(group->name()) : QString());
    searchText_.clear();
    initNav();
    // What an earlier load left goes first, so without a container or a group the list is empty
    // and no job is pending.
    sortedMembers_.clear();
    searchWords_.reset();
    pendingWords_ = {};
    if (container && group) {
        sortedMembers_ = container->getAllGroupContacts(group->index(), std::string());
        std::vector<std::string> names;
        names.reserve(sortedMembers_.size());
        for (const auto& contact : sortedMembers_) names.push_back(contact->fullName());
        // The order lists positions in the unsorted list: for "Cara", "Adam", "Ben" it is 1, 2, 0.
        // Each position must come once, because the contacts are moved out of their old places and
        // a second move would leave a null entry.
        const std::vector<size_t> order = IndexedCollation::current().sortedOrder(names);
        std::vector<std::shared_ptr<QXContactObj>> sorted;
        sorted.reserve(order.size());
        for (size_t position : order) sorted.push_back(std::move(sortedMembers_[position]));
        sortedMembers_ = std::move(sorted);
        // The members' search words are folded on a background queue while
        // the list shows; the first search takes them (waiting for the rest
        // when it comes sooner). The job holds its own shares of the members,
        // whose values nothing changes while this screen shows.
        auto promise = std::make_shared<std::promise<std::shared_ptr<const QXContactSearchWords>>>();
        pendingWords_ = promise->get_future().share();
        GlobalQueue::shared().dispatchAsync([promise, members = sortedMembers_] {
            promise->set_value(std::make_shared<const QXContactSearchWords>(members));
        });
    }
    loadData();
    tableView()->reloadData();
}

void QXSourceGroupContactsVC::themeDidChanged() {
    QXBaseSearchViewController::themeDidChanged();
    initNav();
}

void QXSourceGroupContactsVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXSourceGroupContactsVC::loadData() {
    if (searchText_.isEmpty()) {
        contactsArray = sortedMembers_;
        return;
    }
    if (!searchWords_) {
        // Waits here if the background job has not finished. The words are then kept in
        // searchWords_, so later searches skip this step; without a job they are folded on the
        // spot.
        searchWords_ = pendingWords_.valid() ? pendingWords_.get() : nullptr;
        if (!searchWords_) searchWords_ = std::make_shared<const QXContactSearchWords>(sortedMembers_);
    }
    contactsArray.clear();
    // The hits are positions in sortedMembers_, which must stay in the order the words were built
    // from.
    for (size_t position : searchWords_->filter(searchText_.toStdString()))
        contactsArray.push_back(sortedMembers_[position]);
}

void QXSourceGroupContactsVC::onSearchTextUpdated(const QString& text) {
    searchText_ = text;
    loadData();
    tableView()->reloadData();
}

int QXSourceGroupContactsVC::numberOfRowsInSection(TableView*, int) {
    return static_cast<int>(contactsArray.size());
}

TableRow QXSourceGroupContactsVC::rowForIndexPath(TableView*, IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(contactsArray.size())) return {};
    const QXContactObj& contact = *contactsArray[static_cast<size_t>(indexPath.row)];
    return QXContactRow(contact, false, false, isSearching() ? searchText_.toStdString() : std::string());
}

void QXSourceGroupContactsVC::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(contactsArray.size())) return;
    NavigationController* nav = navigationController();
    if (nav == nullptr) return;
    setNavigationBarWhiteBlack();
    // The card is given `values`, a separate DevContact, so edits there leave the listed contact
    // as it is.
    DevContact values;
    QXDevContactMap::convert2CNContact(*contactsArray[static_cast<size_t>(indexPath.row)], values);
    ContactCard* card = ContactCard::forUnknownContact(values);
    card->setAllowsActions(true);
    card->setAllowsEditing(true);
    card->setDelegate(this);
    nav->pushViewController(card, true);
}

void QXSourceGroupContactsVC::contactCardDidComplete(ContactCard&, ContactCardOutcome outcome,
                                                     const DevContact* contact) {
    if (presentedViewController() != nullptr) dismissViewController(true);
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
    // Only a contact the card created goes again; one it updated was in the
    // phone before and keeps the user's change.
    if (outcome != ContactCardOutcome::Created || contact == nullptr || contact->identifier.empty()) return;
    // The removal may be answered after the user has left: the guarded pointer turns null when the
    // screen is destroyed, and a failure is then dropped.
    QPointer<QXSourceGroupContactsVC> self(this);
    QXBookService& service = QXBookService::shared();
    service.run(service.removeDeviceContact(contact->identifier), [self](const QXBookError& error) {
        if (!self.isNull() && error.failed()) showFailure(self, error);
    });
}
