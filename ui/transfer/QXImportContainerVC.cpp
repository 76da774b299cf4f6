/*
 * Presents a set of read contacts as rows of counts and, once the user confirms, has them merged
 * into a target address book. Loading builds fixed lists of section titles and item numbers;
 * titledSections() turns them into rows on demand, and a pressed row goes through openItem() to a
 * list or to the clear switch. The lists work on the same shared set, so when one has changed it,
 * the next appearance sorts and counts it again in the background. Import runs from willImport()
 * to doImport(), which hands the set to the book service. Both containers must be set before the
 * view loads, because the titles are taken then.
 */
#include "ui/transfer/QXImportContainerVC.h"

#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"
#include "services/book/service/QXBookService.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/main/global/QXStrings.h"
#include "ui/transfer/QXImportSuccessVC.h"
#include "ui/transfer/QXTransferNavigation.h"
#include "ui/transfer/QXTransferText.h"

namespace {
// Gives an empty string when the container or its source is null, so callers need no check of
// their own.
QString titleOf(const std::shared_ptr<QXSourceContainer>& container) {
    const auto source = container ? container->source() : nullptr;
    return source ? QString::fromStdString(source->title()) : QString();
}
}  // namespace

QXImportContainerVC::QXImportContainerVC(QWidget* parent) : QXTitledRowsViewController(parent) {}

QXImportContainerVC::~QXImportContainerVC() = default;

void QXImportContainerVC::viewDidLoad() {
    QXTitledRowsViewController::viewDidLoad();
    setTitle(fromTitle());
    // Each load starts with the switch off, so a value set on the field before the view loads does
    // not last.
    clearContactsBeforeImport = false;
    initNav();
    loadData();
}

void QXImportContainerVC::initNav() {
    navigationItem().setLeftBarButtonItem(makeBackButtonItem());
    // The closure holds a plain pointer to the screen, so alive() is asked before the pointer is
    // used.
    const MainQueueContext main(this);
    navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(QXLocalizedString("Import"), [this, main] {
        if (main.alive()) willImport();
    }));
}

QString QXImportContainerVC::targetTitle() const { return titleOf(container); }

QString QXImportContainerVC::fromTitle() const { return titleOf(fromContainer); }

void QXImportContainerVC::loadData() {
    // sections and items are parallel: the title at an index heads the items at that index, so an
    // entry added to one needs its partner in the other. The target's title is fixed into the
    // first heading here and is not read again by refreshRows().
    sections = {QXLocalizedFormat("Import to %@", {targetTitle()}), QXLocalizedString("Basic info"),
                QXLocalizedString("Duplicates"), QXLocalizedString("Incomplete Contacts")};
    items = {{kItemClearAll},
             {kItemContacts, kItemGroups},
             {kItemDupName, kItemDupPhone, kItemDupEmail},
             {kItemMissingName, kItemMissingPhone, kItemMissingGroup}};
    refreshRows();
}

void QXImportContainerVC::viewWillAppear(bool animated) {
    QXTitledRowsViewController::viewWillAppear(animated);
    if (!fromContainer || !fromContainer->dataChanged()) return;
    // A list changed the read contacts: order and counts are made again. The
    // set goes to the job whole and comes back when it is done; meanwhile
    // the screen shows no counts of it.
    startIndicatorWithMessage(QString(), nullptr);
    // Moving leaves the member null until the job hands the set back. Meanwhile itemDetail() gives
    // empty counts, doImport() returns at its null check, and another appearance of the screen
    // starts no second job.
    std::shared_ptr<QXSourceContainer> read = std::move(fromContainer);
    refreshRows();
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([this, read, main]() mutable {
        read->sortContacts();
        read->regenDupNoContacts();
        // Cleared before the set returns to the member, so the next appearance does not repeat the
        // work unless a list marks it changed again.
        read->setDataChanged(false);
        main.post([this, read = std::move(read)]() mutable {
            fromContainer = std::move(read);
            stopIndicator();
            refreshRows();
        });
    });
}

QString QXImportContainerVC::itemTitle(int item) const {
    // Indexed by the Item value, so the order must follow the enum: kItemDupEmail is 4 and picks
    // "Duplicate email address". kItemClearAll is 8, one past the end, and is answered before the
    // lookup.
    static const char* const titles[] = {"Contacts",          "Groups",         "Duplicate name",
                                         "Duplicate phone number", "Duplicate email address", "Missing name",
                                         "Missing phone number",   "Missing group"};
    if (item == kItemClearAll)
        return QXLocalizedFormat("Clear all %d contacts before importing",
                                 {QString::number(container ? container->getContactsCount() : 0)});
    return item >= 0 && item < kItemClearAll ? QXLocalizedString(titles[item]) : QString();
}

QString QXImportContainerVC::itemDetail(int item) const {
    if (item == kItemClearAll) return QXLocalizedString(clearContactsBeforeImport ? "Yes" : "No");
    // The other items are the counts of what was read, in their order.
    if (item < kItemContacts || item > kItemMissingGroup || !fromContainer) return QString();
    // The cast relies on QXContainerCount listing its values in the order of Item: kItemDupPhone
    // is 3, so it asks for count 3.
    return QXContainerCountText(fromContainer.get(), static_cast<QXContainerCount>(item - kItemContacts));
}

std::vector<QXTitledSection> QXImportContainerVC::titledSections() {
    std::vector<QXTitledSection> shown = itemSections(sections, items, [this](int item) {
        QXTitledRow row;
        row.title = itemTitle(item);
        row.detail = itemDetail(item);
        row.action = [this, item] { openItem(item); };
        return row;
    });
    // What the file held that the import leaves out comes first: it is read
    // before "Import" is pressed.
    QXTitledSection leftOut = leftOutSection();
    if (!leftOut.rows.empty()) shown.insert(shown.begin(), std::move(leftOut));
    QXTitledSection passedOver = passedOverSection();
    // Inserted at the front after the columns section, so the cards section stands above it when
    // both are present.
    if (!passedOver.rows.empty()) shown.insert(shown.begin(), std::move(passedOver));
    return shown;
}

QXTitledSection QXImportContainerVC::passedOverSection() {
    QXTitledSection section;
    const QString said = fromContainer ? QXPassedOverCardsText(fromContainer->passedOverCards()) : QString();
    // A section without rows is the sign for "nothing to say"; titledSections() then leaves it
    // out.
    if (said.isEmpty()) return section;
    section.title = QXLocalizedString("Cards not imported");
    QXTitledRow row;
    row.title = said;
    row.indicator = false;
    // A narrow window cuts the line; pressed, it is read whole.
    row.action = [this, said] { showAlertWithMessage(said); };
    section.rows.push_back(std::move(row));
    return section;
}

QXTitledSection QXImportContainerVC::leftOutSection() {
    QXTitledSection section;
    if (!fromContainer) return section;
    // The title is set even when no column was left out, so the caller must test the rows and not
    // the title.
    section.title = QXLocalizedString("Columns not imported");
    for (const QXCLeftOutColumn& column : fromContainer->leftOutColumns()) {
        QXTitledRow row;
        row.title = QString::fromStdString(column.name);
        row.detail = QXLeftOutValuesText(column);
        row.indicator = false;
        // Made now and captured by value, because the action runs after the loop's column
        // reference has ended.
        const QString explained = QXLeftOutColumnExplained(column);
        row.action = [this, explained] { showAlertWithMessage(explained); };
        section.rows.push_back(std::move(row));
    }
    return section;
}

void QXImportContainerVC::openItem(int item) {
    switch (item) {
        case kItemContacts:
            QXScreenRoutes::showSourceContacts(this, fromContainer, true);
            break;
        case kItemGroups:
            QXScreenRoutes::showSourceGroups(this, fromContainer, true);
            break;
        case kItemDupName:
        case kItemDupPhone:
        case kItemDupEmail:
            // The offset from the first duplicate item is the type: name gives 0, phone 1 and
            // email 2, so QXCDupType must keep that order.
            QXScreenRoutes::showSourceDuplicates(this, fromContainer, static_cast<QXCDupType>(item - kItemDupName), true);
            break;
        case kItemMissingName:
        case kItemMissingPhone:
        case kItemMissingGroup:
            // Same offset scheme: name gives 0, phone 1, group 2. The flag after it is true for
            // the missing name row alone.
            QXScreenRoutes::showSourceNoField(this, fromContainer, static_cast<QXCNoFieldType>(item - kItemMissingName),
                                              item == kItemMissingName, true);
            break;
        case kItemClearAll:
            switchClearAll();
            break;
        default:
            break;
    }
}

void QXImportContainerVC::switchClearAll() {
    // Turning the switch off takes effect at once; turning it on waits for "Yes", and "No" leaves
    // it off.
    if (clearContactsBeforeImport) {
        clearContactsBeforeImport = false;
        refreshRows();
        return;
    }
    const MainQueueContext main(this);
    showAlertWithMessage(
        QXLocalizedFormat("Are you sure you want to clear the contacts in the address book %@ when importing",
                          {targetTitle()}),
        QString(), QXLocalizedString("Yes"), QXLocalizedString("No"), [this, main] {
            if (!main.alive()) return;
            clearContactsBeforeImport = true;
            refreshRows();
        });
}

void QXImportContainerVC::willImport() {
    const MainQueueContext main(this);
    showAlertWithMessage(QXLocalizedFormat("Do you want to import contacts from %@ to %@?", {fromTitle(), targetTitle()}),
                         QString(), QXLocalizedString("OK"), QXLocalizedString("Cancel"), [this, main] {
                             if (main.alive()) doImport();
                         });
}

void QXImportContainerVC::doImport() {
    if (!container || !fromContainer) return;
    startIndicatorWithMessage(QString(), nullptr);
    std::shared_ptr<QXSourceContainer> target = container;
    std::shared_ptr<QXSourceContainer> read = fromContainer;
    const bool clearFirst = clearContactsBeforeImport;
    // The counts and the left-out details are taken before the set goes to the service, so the
    // result page reports what was read, whatever the target holds afterwards.
    const uint64_t contacts = static_cast<uint64_t>(read->getContactsCount());
    const uint64_t groups = static_cast<uint64_t>(read->getGroupsCount());
    const std::vector<QXCLeftOutColumn> leftOut = read->leftOutColumns();
    const int64_t passedOver = read->passedOverCards();
    const auto owner = target->source();
    // The job works on a copy of the book of its own: the working set the
    // book's screens show is not written while they may read it. Once the
    // store holds the import, that set is marked changed and its screen loads
    // the book anew when it shows again.
    const MainQueueContext main(this);
    QXBookService::shared().importIntoBook(
        owner ? owner->identifier() : std::string(), read, clearFirst,
        [this, main, target, contacts, groups, leftOut, passedOver](
            const std::shared_ptr<QXSourceContainer>& imported, const QXBookError& error) {
            if (!main.alive()) return;
            stopIndicator();
            // On failure the containers and the switch stay as they were, so "Import" can be
            // pressed again with the same choices.
            if (error.failed()) {
                refreshRows();
                showFailure(this, error);
                return;
            }
            target->setDataChanged(true);
            QXImportSuccessVC::show(this, imported, importMainParentVC, contacts, groups, leftOut, passedOver);
        });
}
