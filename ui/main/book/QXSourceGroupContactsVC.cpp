#include "ui/main/book/QXSourceGroupContactsVC.h"

#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/IndexedCollation.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "services/device/QXDevContactMap.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/base/QXContactCardOpening.h"

namespace {
}  // namespace

QXSourceGroupContactsVC::QXSourceGroupContactsVC(QWidget* parent)
    : QXBaseSearchViewController(parent) {
    search_.setOnHits([this](const std::string& text, QXListSearch::List hits) {
        search_.replaceShown(shown_, std::make_shared<const QXListSearch::List>(std::move(hits)));
        shownText_ = QString::fromStdString(text);
        tableView()->reloadData();
    });
}

QXSourceGroupContactsVC::~QXSourceGroupContactsVC() = default;

void QXSourceGroupContactsVC::viewDidLoad() {
    QXBaseSearchViewController::viewDidLoad();
    tableView()->tableModel()->setPageSize(kQXContactListPageSize);
    setTitle(group ? QString::fromStdString(group->name()) : QString());
    searchText_.clear();
    initNav();
    QXListSearch::List sorted;
    if (container && group) {
        QXListSearch::List members = container->getAllGroupContacts(group->index(), std::string());
        std::vector<std::string> names;
        names.reserve(members.size());
        for (const auto& contact : members) names.push_back(contact->fullName());
        const std::vector<size_t> order = IndexedCollation::current().sortedOrder(names);
        sorted.reserve(order.size());
        for (size_t position : order) sorted.push_back(std::move(members[position]));
        // Searches run on the background queue over the book's folded words.
        search_.setList(container, sorted);
    }
    sortedMembers_ = std::make_shared<const QXListSearch::List>(std::move(sorted));
    loadData();
    tableView()->reloadData();
}

void QXSourceGroupContactsVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXSourceGroupContactsVC::loadData() {
    search_.replaceShown(shown_, sortedMembers_);
    shownText_.clear();
}

void QXSourceGroupContactsVC::onSearchTextUpdated(const QString& text) {
    searchText_ = text;
    search_.setText(text.toStdString());
    if (!text.isEmpty()) return;  // the hits replace the list when they come
    loadData();
    tableView()->reloadData();
}

int QXSourceGroupContactsVC::numberOfRowsInSection(TableView*, int) {
    return static_cast<int>(shown_->size());
}

TableRow QXSourceGroupContactsVC::rowForIndexPath(TableView*, IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(shown_->size())) return {};
    const QXContactObj& contact = *(*shown_)[static_cast<size_t>(indexPath.row)];
    return QXContactRow(contact, false, false, isSearching() ? shownText_.toStdString() : std::string());
}

void QXSourceGroupContactsVC::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(shown_->size())) return;
    NavigationController* nav = navigationController();
    if (nav == nullptr) return;
    setNavigationBarWhiteBlack();
    DevContact values;
    QXDevContactMap::convert2CNContact(*(*shown_)[static_cast<size_t>(indexPath.row)], values);
    ContactCard* card = ContactCard::forUnknownContact(values, QXCardAccess());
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
    const MainQueueContext main(this);
    QXBookService& service = QXBookService::shared();
    service.run(service.removeDeviceContact(contact->identifier), [this, main](const QXBookError& error) {
        if (main.alive() && error.failed()) showFailure(this, error);
    });
}
