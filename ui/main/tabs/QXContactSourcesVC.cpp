/*
 * Shows the address books as a table and starts the jobs that keep the phone copies in step.
 * loadData() asks the book service for the books. Its answer goes through showSources(), which
 * sorts and splits them, and buildSections(), which turns the lists into section titles and row
 * types. The table callbacks read these through rowType(), then pick the book by row number.
 * Whoever changes a list must take currentRowIdentity() first, then call buildSections() and
 * refreshView(), or rows and lists no longer match. Results arrive later, so each callback checks
 * that the screen still exists before it touches a member.
 */
#include "ui/main/tabs/QXContactSourcesVC.h"

#include <QLineEdit>
#include <algorithm>

#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/IndexedCollation.h"
#include "platform/foundation/MainQueue.h"
#include "platform/native/util_native.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "services/book/service/QXBookService.h"
#include "services/device/QXPrefs.h"
#include "services/model/QXContactSource.h"
#include "ui/main/base/QXContactCell.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/book/QXSourceMainVC.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/tabs/QXUnreadableCardsVC.h"
#include "ui/main/theme/QXGlobal.h"

namespace {
// Row types as held in tableItems. rowType() returns a std::string, so comparing with these goes
// by text; comparing two of the constants with each other would compare pointers.
constexpr const char* kPhoneSource = "phone_source";
constexpr const char* kCreatePhoneContacts = "create_phone_contacts";
constexpr const char* kLocalSource = "local_source";
// The line that says the "Local Contacts" section holds no book yet.
constexpr const char* kNoLocalSource = "no_local_source";
// The line that counts the address-book cards that could not be read.
constexpr const char* kUnreadableCards = "unreadable_cards";

}  // namespace

QXContactSourcesVC::QXContactSourcesVC(QWidget* parent) : QXBaseTableViewController(parent) {}

QXContactSourcesVC::~QXContactSourcesVC() = default;

void QXContactSourcesVC::readPicturesAhead() {
    // The names initNav() and the table's style read.
    (void)QXThemedImage("icn_nav_add");
    (void)QXThemedImage("table_cell_arrow");
}

void QXContactSourcesVC::viewDidLoad() {
    // The bar first: the list takes the title as its accessible name.
    initNav();
    QXBaseTableViewController::viewDidLoad();
    // Starts out marked as changed, so the first appearance synchronises existing phone copies
    // although no change notice has come yet.
    devContactsChanged = true;
    storeObservation_ = NotificationCenter::defaultCenter().observe(
        QXBookService::kDeviceChangedNotification, nullptr, [this](const Notification&) { contactStoreDidChange(); });
}

void QXContactSourcesVC::viewWillAppear(bool animated) {
    QXBaseTableViewController::viewWillAppear(animated);
    if (TabBarController* tabs = tabBarController()) tabs->tabBar()->setHidden(false);
    // Set only here, so a sync follows an appearance and not the other reloads, such as the one
    // after adding a book.
    syncWhenLoaded_ = true;
    // The list is read once a write still under way has ended, behind the
    // overlay, so that no count of before it shows unmarked.
    if (QXAfterWritesUnderWay(this, [this] { loadData([this] { stopIndicator(); }); })) return;
    // Reached only when the helper above did not take over the read; without its return the books
    // would be read twice.
    loadData();
}

void QXContactSourcesVC::initNav() {
    setTitle(QXLocalizedString("Contacts"));
    navigationItem().setRightBarButtonItem(makeAddButtonItem([this] { addContactSource(); }));
}

void QXContactSourcesVC::loadData(std::function<void()> loaded) {
    const MainQueueContext main(this);
    QXBookService::shared().loadSources(
        [this, main, loaded = std::move(loaded)](std::vector<std::shared_ptr<QXContactSource>> all,
                                                 const QXBookError& error) {
            if (!main.alive()) return;
            // Must be taken before the lists change: the identity is looked up through tableItems
            // and the lists, so afterwards the same place could name another book.
            const std::string current = currentRowIdentity();
            if (error.failed()) {
                // The lists of the last read stay. The failure is said, once
                // until a read succeeds: the screen reads at every appearance,
                // and a store that did not open at the start (a damaged or
                // locked file, left as it is) fails each read the same way.
                if (!loadFailureShown_) showFailure(this, error);
                loadFailureShown_ = true;
            } else {
                loadFailureShown_ = false;
                showSources(std::move(all));
            }
            // Runs after a failed read as well, then drawing the lists that were kept.
            refreshView(current);
            // Called on success and failure alike, so a caller that passes stopIndicator() gets
            // its overlay taken down either way.
            if (loaded) loaded();
            loadUnreadableCards();
            // One use per appearance. The flag is cleared before the conditions are tested, so an
            // appearance that finds no phone copy, no change or a hidden section uses it up too.
            if (!syncWhenLoaded_) return;
            syncWhenLoaded_ = false;
            if (!phoneSources.empty() && devContactsChanged && !QXPrefs::getHidePhoneContactsCopy())
                syncPhoneContacts();
        });
}

// A null entry gets an empty title instead of being left out, so that titles and books keep the
// same index. With B, null, A and a sorted order of 1, 2, 0, the loop skips the null and stores A,
// then B.
void QXContactSourcesVC::showSources(std::vector<std::shared_ptr<QXContactSource>> all) {
    std::vector<std::string> titles;
    titles.reserve(all.size());
    for (const auto& source : all) titles.push_back(source ? source->title() : std::string());
    const std::vector<size_t> order = IndexedCollation::current().sortedOrder(titles);
    sources.clear();
    phoneSources.clear();
    localSources.clear();
    for (size_t index : order) {
        const auto& source = all[index];
        if (!source) continue;
        sources.push_back(source);
        // A book that is neither local nor a phone copy stays in sources but gets no row, since
        // buildSections() reads only the two narrower lists.
        if (source->isLocal())
            localSources.push_back(source);
        else if (source->isPhoneCopy())
            phoneSources.push_back(source);
    }
    buildSections();
}

// tableSections and tableItems run in parallel: each section pushed needs its list of rows pushed
// too. Two phone copies, one unreadable card and no local book give {phone_source, phone_source,
// unreadable_cards} and {no_local_source}.
void QXContactSourcesVC::buildSections() {
    std::vector<Section> newSections;
    std::vector<std::vector<std::string>> newItems;
    if (!QXPrefs::getHidePhoneContactsCopy()) {
        newSections.push_back({"phone", QXLocalizedString("Phone Contacts")});
        std::vector<std::string> rows;
        if (phoneSources.empty())
            rows.push_back(kCreatePhoneContacts);
        else
            rows.assign(phoneSources.size(), kPhoneSource);
        // Must stay behind the book rows: the row number is used directly as the index into
        // phoneSources, so a line above them would shift every book by one.
        if (!unreadableCards.empty()) rows.push_back(kUnreadableCards);
        newItems.push_back(rows);
    }
    // This section has index 1 while the phone section shows and 0 when it is hidden, so callers
    // go by row type and not by section number.
    newSections.push_back({"local", QXLocalizedString("Local Contacts")});
    if (localSources.empty())
        newItems.push_back({kNoLocalSource});
    else
        newItems.emplace_back(localSources.size(), kLocalSource);
    tableSections = std::move(newSections);
    tableItems = std::move(newItems);
}

void QXContactSourcesVC::loadUnreadableCards() {
    // The same conditions under which no copies show. Cards held from before are dropped without a
    // read, and the sections are built again so that their line goes too.
    if (phoneSources.empty() || QXPrefs::getHidePhoneContactsCopy()) {
        if (unreadableCards.empty()) return;
        const std::string current = currentRowIdentity();
        unreadableCards.clear();
        buildSections();
        refreshView(current);
        return;
    }
    const MainQueueContext main(this);
    QXBookService::shared().loadUnreadableCards(
        [this, main](QXBookService::UnreadableCards cards, const QXBookError& error) {
            if (!main.alive()) return;
            // A refused read is said once in the log; the books' own
            // synchronisation reports the device store's failures.
            if (error.failed()) util_log_native("Unreadable cards not listed: " + error.message);
            // An unchanged list ends here, which spares the table a second reload right after the
            // one in loadData().
            if (cards == unreadableCards) return;
            const std::string current = currentRowIdentity();
            unreadableCards = std::move(cards);
            buildSections();
            refreshView(current);
        });
}

void QXContactSourcesVC::showUnreadableCards() {
    NavigationController* nav = navigationController();
    if (nav == nullptr || unreadableCards.empty()) return;
    nav->pushViewController(new QXUnreadableCardsVC(unreadableCards), true);
}

void QXContactSourcesVC::refreshView(const std::string& currentIdentity) {
    TableView* table = tableView();
    if (table == nullptr) return;
    table->reloadData();
    // The table keeps its current row by place; a book added or gone above
    // it would move the keyboard's row onto another book, so the row that
    // shows what was current before becomes current again. A row that is
    // gone leaves the table's own choice.
    if (currentIdentity.empty()) return;
    // Example: B is current at row 0 of its section and a new book A sorts above it. The table
    // would stay on row 0, now A; the search finds B at row 1 and makes that current. Types other
    // than books occur at most once, so their bare type is enough to find them.
    for (int section = 0; section < static_cast<int>(tableItems.size()); ++section) {
        const int rows = static_cast<int>(tableItems[static_cast<size_t>(section)].size());
        for (int row = 0; row < rows; ++row) {
            const IndexPath place{section, row};
            if (rowIdentity(place) != currentIdentity) continue;
            if (table->currentRow() != place) table->setCurrentRow(place);
            return;
        }
    }
}

std::string QXContactSourcesVC::currentRowIdentity() const {
    const TableView* table = tableView();
    return table != nullptr ? rowIdentity(table->currentRow()) : std::string();
}

std::string QXContactSourcesVC::rowIdentity(IndexPath indexPath) const {
    const std::string type = rowType(indexPath);
    if (type != kPhoneSource && type != kLocalSource) return type;
    const auto& list = type == kPhoneSource ? phoneSources : localSources;
    // No test for a negative row is needed: rowType() has already returned an empty string for
    // one, which left the method above.
    if (indexPath.row >= static_cast<int>(list.size()) || !list[static_cast<size_t>(indexPath.row)]) return {};
    // The identifier follows the type after a line break, as in "local_source" and then the book's
    // identifier, so a book's row never equals a bare row type.
    return type + '\n' + list[static_cast<size_t>(indexPath.row)]->identifier();
}

void QXContactSourcesVC::addContactSource() {
    QXShowNamePrompt(this, QString(), QXLocalizedString("Create"), [this](const QString& name) {
        // The new book is not put into the lists by hand; the reload after the write sorts it into
        // place.
        runBookWrite(this, QXBookService::shared().addBook(name.toStdString()), [this] { loadData(); });
    });
}

void QXContactSourcesVC::createPhoneContactsClicked() { createPhoneContactsCopy(); }

// True means the alert has been shown and the caller must stop.
bool QXContactSourcesVC::refusedForPermission() {
    if (!QXGlobal::shared().isPermissionDenied(QXGlobal::kPermissionContacts)) return false;
    showAlertWithMessage(
        QXLocalizedString("The permission to access contacts is disabled, the app can not access your phone's contacts."),
        QString(), QXLocalizedString("Set permission"), QXLocalizedString("OK"), [] {},
        [this] { ContactsAccess::showSettings(this); });
    return true;
}

void QXContactSourcesVC::createPhoneContactsCopy() {
    // The first time, the person is asked; the answer then decides.
    const MainQueueContext main(this);
    // True ends this pass. The callback starts the method over, and the permission check below
    // then sees the answer.
    if (ContactsAccess::askFirst(this, [this, main] {
            if (main.alive()) createPhoneContactsCopy();
        }))
        return;
    if (refusedForPermission()) return;
    runPhoneCopyJob(false);
}

void QXContactSourcesVC::syncPhoneContacts() {
    const MainQueueContext main(this);
    if (ContactsAccess::askFirst(this, [this, main] {
            if (main.alive()) syncPhoneContacts();
        }))
        return;
    // A refusal leaves devContactsChanged set, so the next appearance tries again.
    if (refusedForPermission()) return;
    runPhoneCopyJob(true);
}

// Both jobs share the overlay and the reload; syncOnly only picks between bringing the copy up to
// date and building it anew.
void QXContactSourcesVC::runPhoneCopyJob(bool syncOnly) {
    auto& service = QXBookService::shared();
    // A failure shows its sentence; the list shows what the store holds
    // either way. The overlay counts the cards read and the contacts copied.
    runBookWriteWithProgress(
        this,
        [&service, syncOnly](QXBookService::OnProgress progress) {
            return syncOnly ? service.syncPhoneCopy(std::move(progress)) : service.rebuildPhoneCopy(std::move(progress));
        },
        [this] {
            // Cleared in this callback alone. The other one just reloads, so the mark stays and
            // the next appearance synchronises again.
            devContactsChanged = false;
            // The work shows on until the list holds the copy: in the same
            // turn as the run's end, so no frame shows the list without it.
            startIndicatorWithMessage(QString(), nullptr);
            loadData([this] { stopIndicator(); });
        },
        [this] { loadData(); });
}

void QXContactSourcesVC::contactStoreDidChange() {
    util_log_native("Contacts have changed.");
    // Only marks the change. The sync starts from loadData() after an appearance, so a notice does
    // not interrupt someone using the list.
    devContactsChanged = true;
}

int QXContactSourcesVC::numberOfSectionsInTableView(TableView*) { return static_cast<int>(tableSections.size()); }

int QXContactSourcesVC::numberOfRowsInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(tableItems.size())) return 0;
    return static_cast<int>(tableItems[static_cast<size_t>(section)].size());
}

QString QXContactSourcesVC::titleForHeaderInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(tableSections.size())) return QString();
    return tableSections[static_cast<size_t>(section)].title;
}

void QXContactSourcesVC::willDisplayHeaderView(TableView* table, TableHeaderLook& header, int section) {
    // The base class goes first, so that the colours set below are the ones that stay.
    QXBaseTableViewController::willDisplayHeaderView(table, header, section);
    header.tintColor = QXGlobal::color(QXThemeColor::table_section_bg);
    header.textColor = QXGlobal::color(QXThemeColor::table_text);
}

// Gives an empty string for a place outside the table, which equals none of the row types.
std::string QXContactSourcesVC::rowType(IndexPath indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(tableItems.size())) return {};
    const auto& rows = tableItems[static_cast<size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) return {};
    return rows[static_cast<size_t>(indexPath.row)];
}

double QXContactSourcesVC::heightForRowAtIndexPath(TableView*, IndexPath indexPath) {
    const std::string type = rowType(indexPath);
    // Taller than the others because this row carries a long explanation under its title.
    if (type == kCreatePhoneContacts) return heightForCreatePhoneContactsCell();
    if (type == kNoLocalSource || type == kUnreadableCards) return 44;
    return kQXSourceRowHeight;
}

TableRow QXContactSourcesVC::rowForIndexPath(TableView*, IndexPath indexPath) {
    const std::string type = rowType(indexPath);
    if (type == kCreatePhoneContacts) {
        // The action in the tint colour over what it does; the whole row acts.
        TableRow row;
        row.style = TableRowStyle::Action;
        row.title = QXLocalizedString("Create Phone Contact Copy");
        row.detail = QXLocalizedString(
            "Create an account-based copy of your phone contacts, automatically updated with any changes. "
            "This copy allows you to quickly search, merge duplicates, export contacts, and manage them "
            "more efficiently.");
        row.titleTone = TableTextTone::Accent;
        row.accessory = TableCellAccessoryType::None;
        row.trailingName = "createPhoneContactsButton";
        row.accessibleName = row.title;
        return row;
    }
    if (type == kUnreadableCards) {
        TableRow row;
        row.style = TableRowStyle::Default;
        row.title = QXUnreadableCardsVC::countLine(unreadableCards.size());
        row.accessory = TableCellAccessoryType::DisclosureIndicator;
        row.accessibleName = row.title;
        return row;
    }
    if (type == kNoLocalSource) {
        TableRow row;
        row.style = TableRowStyle::Default;
        row.title = QXLocalizedString("No address books");
        row.accessory = TableCellAccessoryType::None;
        row.accessibleName = row.title;
        return row;
    }
    const auto& list = type == kPhoneSource ? phoneSources : localSources;
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(list.size())) return {};
    // The pointer needs no null check, because showSources() keeps null books out of both lists.
    return QXContactSourceRow(*list[static_cast<size_t>(indexPath.row)], indexPath.row);
}

void QXContactSourcesVC::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    const std::string type = rowType(indexPath);
    if (type == kCreatePhoneContacts) {
        createPhoneContactsClicked();
        return;
    }
    if (type == kUnreadableCards) {
        showUnreadableCards();
        return;
    }
    std::shared_ptr<QXContactSource> source;
    if (type == kPhoneSource && indexPath.row < static_cast<int>(phoneSources.size()))
        source = phoneSources[static_cast<size_t>(indexPath.row)];
    else if (type == kLocalSource && indexPath.row < static_cast<int>(localSources.size()))
        source = localSources[static_cast<size_t>(indexPath.row)];
    // Still null for the "No address books" line and for a place without a row, so a tap there
    // does nothing.
    if (!source) return;
    NavigationController* nav = navigationController();
    if (nav == nullptr) return;
    auto* screen = new QXSourceMainVC();
    // Set before the push, so the screen has its book by the time it is shown.
    screen->source = source;
    nav->pushViewController(screen, true);
}
