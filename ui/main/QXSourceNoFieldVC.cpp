/*
 * Lists the contacts of a working set that lack one field, and lets the user search, edit and
 * delete them or open their groups. loadData collects the list; typed text goes to search_, whose
 * hits come back through the callback set in the constructor and replace contactsArray, the rows
 * on screen. Changes go through runBookWrite, and the rows, search_ and the working set's changed
 * mark follow only once a write has succeeded.
 */
#include "ui/main/QXSourceNoFieldVC.h"

#include <unordered_set>

#include "platform/ui/NavigationController.h"
#include "services/book/QXBookService.h"
#include "services/device/QXDevContactMap.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/QXContactCardOpening.h"
#include "ui/main/QXNamePrompt.h"
#include "ui/main/QXScreenRoutes.h"
#include "ui/main/QXSourceKind.h"
#include "ui/main/QXStrings.h"

namespace {
}  // namespace

QXSourceNoFieldVC::QXSourceNoFieldVC(QWidget* parent)
    : QXBaseSearchViewController(parent) {
    search_.setOnHits([this](const std::string& text, QXListSearch::List hits) {
        search_.replaceShown(contactsArray, std::move(hits));
        // Records which text these rows answer. With the hits for "an" on screen and "ann" just
        // typed, the rows are still drawn with "an" until the new hits come.
        shownText_ = QString::fromStdString(text);
        tableView()->reloadData();
    });
}

QXSourceNoFieldVC::~QXSourceNoFieldVC() = default;

void QXSourceNoFieldVC::viewDidLoad() {
    QXBaseSearchViewController::viewDidLoad();
    setTitle(QString::fromStdString(QXSourceKind::of(container).title));
    cnTempContact_.reset();
    searchText_.clear();
    initNav();
    loadData();
    tableView()->tableModel()->setPageSize(kQXContactListPageSize);
    tableView()->reloadData();
    QXRemindContactsPermission(this, container, kDontRemindKey);
}

void QXSourceNoFieldVC::initNav() {
    navigationItem().setLeftBarButtonItem(makeBackButtonItem());
    if (allowClearAll)
        navigationItem().setRightBarButtonItem(
            BarButtonItem::withTitle(QXLocalizedString("Delete all"), [this] { willClearAllContacts(); }));
    else
        navigationItem().setRightBarButtonItem(nullptr);
}

void QXSourceNoFieldVC::loadData() {
    contactsArray.clear();
    shownText_.clear();
    if (container) container->getMissingFieldContacts(noFieldType, contactsArray, std::string());
    // Searches run on the background queue over the book's folded words.
    search_.setList(container, contactsArray);
    // Set after the list, so that a text still in the field is searched in the new contacts.
    search_.setText(searchText_.toStdString());
}

void QXSourceNoFieldVC::onSearchTextUpdated(const QString& text) {
    searchText_ = text;
    search_.setText(text.toStdString());
    if (!text.isEmpty()) return;  // the hits replace the list when they come
    // An empty text needs no search: the full list returns at once from search_, which is told of
    // each deletion, instead of being collected again.
    contactsArray = search_.list();
    shownText_.clear();
    tableView()->reloadData();
}

std::shared_ptr<QXContactObj> QXSourceNoFieldVC::contactAt(int row) const {
    // Null for a row outside the list; callers test it, since a stored index path may come back
    // after the rows have changed.
    if (row < 0 || row >= static_cast<int>(contactsArray.size())) return nullptr;
    return contactsArray[static_cast<size_t>(row)];
}

int QXSourceNoFieldVC::numberOfRowsInSection(TableView*, int) { return static_cast<int>(contactsArray.size()); }

std::vector<UtilityButton> QXSourceNoFieldVC::rightButtons() const {
    std::vector<UtilityButton> buttons;
    // These fractions are RGB 255, 59, 48, a red.
    SwipeableTableCell::addUtilityButton(buttons, QColor::fromRgbF(1.0f, 0.231f, 0.188f, 1.0f),
                                         QXLocalizedString("Delete"));
    return buttons;
}

TableRow QXSourceNoFieldVC::rowForIndexPath(TableView*, IndexPath indexPath) {
    const auto contact = contactAt(indexPath.row);
    if (!contact) return {};
    const bool hasGroups = container && container->contactHasGroups(contact->index());
    TableRow row = QXContactRow(*contact, true, hasGroups, isSearching() ? shownText_.toStdString() : std::string());
    if (allowEdit) row.actions = rightButtons();
    return row;
}

// ---- The contact card ----

void QXSourceNoFieldVC::deleteTempContact() { QXRemoveTempContact(cnTempContact_); }

void QXSourceNoFieldVC::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    const auto contact = contactAt(indexPath.row);
    if (!contact) return;
    // The card reports only a DevContact, so the contact it was opened for is remembered here for
    // contactCardDidComplete to update.
    origContact_ = contact;
    // The first time, the person is asked; the contact then opens as the answer allows.
    QXPushContactCard(this, this, contact, QXSourceKind::of(container).phoneCopy, allowEdit, cnTempContact_,
                      [this, indexPath] { didSelectRowAtIndexPath(tableView(), indexPath); });
}

void QXSourceNoFieldVC::contactCardDidComplete(ContactCard&, ContactCardOutcome outcome, const DevContact* contact) {
    // Cancelled: nothing changes (the temporary contact stays until it is
    // replaced or the user goes back).
    if (outcome == ContactCardOutcome::Left || contact == nullptr || contact->identifier.empty()) return;
    if (!origContact_ || !container) return;
    const auto edited = QXDevContactMap::initWithCNContact(*contact, QXSourceKind::of(container).imageFolder);
    // The listed contact takes the values (it keeps its index and identifiers).
    runBookWrite(this, QXBookService::shared().updateContact(container, origContact_, edited), [this] {
        container->setDataChanged(true);
        // The edited contact's words are folded again at the next search.
        search_.valuesChanged();
        tableView()->reloadData();
    });
}

// ---- Deleting ----

void QXSourceNoFieldVC::didTriggerRowAction(TableView*, IndexPath indexPath, int index) {
    // 0 is the "Delete" button, the only one rightButtons adds.
    if (index != 0) return;
    showAlertWithMessage(QXLocalizedString("Do you want to delete this contact?"), QString(),
                         QXLocalizedString("Yes"), QXLocalizedString("No"),
                         [this, indexPath] { deleteContact(indexPath); });
}

void QXSourceNoFieldVC::deleteContact(IndexPath indexPath) {
    const auto contact = contactAt(indexPath.row);
    if (!contact || !container) return;
    // The row goes only after the service has deleted the contact. search_ is told as well,
    // because clearing the search text restores the rows from search_.list().
    runBookWrite(this, QXBookService::shared().deleteContact(container, contact), [this, indexPath, contact] {
        search_.remove(*contact);
        contactsArray.erase(contactsArray.begin() + indexPath.row);
        container->setDataChanged(true);
        tableView()->reloadData();
    });
}

void QXSourceNoFieldVC::willClearAllContacts() {
    // Counts the rows shown, so a search narrows the number: with 3 hits out of 40 contacts, the
    // message says 3.
    const QString message =
        QXLocalizedString("Do you want to delete all %lu contacts?")
            .replace("%lu", QString::number(static_cast<qulonglong>(contactsArray.size())));
    showAlertWithMessage(message, QString(), QXLocalizedString("Yes"), QXLocalizedString("No"),
                         [this] { doClearAllContacts(); });
}

void QXSourceNoFieldVC::doClearAllContacts() {
    // A copy is taken because hits arriving during the run may replace contactsArray; the
    // deletions go on over this fixed list.
    clearContactsFrom(std::make_shared<const QXListSearch::List>(contactsArray), 0);
}

// `done` is both the number deleted and the index of the next contact. With three contacts the
// calls run with 0, 1, 2 and then 3, which equals the size and leaves the screen; an empty list
// leaves at once. Each further call is started by the previous deletion's success, and all share
// `listed`, which keeps the contacts alive.
void QXSourceNoFieldVC::clearContactsFrom(std::shared_ptr<const QXListSearch::List> listed, size_t done) {
    if (!container) return;
    if (done == listed->size()) {
        container->setDataChanged(true);
        onClickBack();
        return;
    }
    // One contact after another; a refusal stops there: the screen stays,
    // without the contacts already deleted, and the working set is marked
    // changed when any went.
    runBookWrite(
        this, QXBookService::shared().deleteContact(container, (*listed)[done]),
        [this, listed, done] {
            search_.remove(*(*listed)[done]);
            clearContactsFrom(listed, done + 1);
        },
        [this, listed, done] {
            // The contacts deleted leave the rows, wherever a search put them.
            std::unordered_set<const QXContactObj*> gone;
            // If the third deletion is refused, `done` is 2 and entries 0 and 1 leave the rows,
            // matched by pointer because their positions may differ.
            for (size_t i = 0; i < done; ++i) gone.insert((*listed)[i].get());
            std::erase_if(contactsArray, [&gone](const auto& c) { return gone.count(c.get()) > 0; });
            if (done > 0) container->setDataChanged(true);
            tableView()->reloadData();
        });
}

// ---- Groups, leaving ----

void QXSourceNoFieldVC::accessoryButtonTappedForRowWithIndexPath(TableView*, IndexPath indexPath) {
    if (!container) return;
    const auto contact = contactAt(indexPath.row);
    if (!contact) return;
    // A contact in no group has nothing to show unless editing is allowed.
    if (!container->contactHasGroups(contact->index()) && !allowEdit) return;
    QXScreenRoutes::showContactGroups(this, container, contact, allowEdit);
}

void QXSourceNoFieldVC::onClickBack() {
    // The temporary contact is removed before the base class takes over, also when the screen
    // closes itself after deleting all.
    deleteTempContact();
    QXBaseSearchViewController::onClickBack();
}
