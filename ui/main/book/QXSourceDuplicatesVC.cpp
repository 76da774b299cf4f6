#include "ui/main/book/QXSourceDuplicatesVC.h"

#include "platform/foundation/IndexedCollation.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "services/book/service/QXBookService.h"
#include "services/device/QXDevContactMap.h"
#include "services/model/QXContactGroup.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXMergedContact.h"
#include "services/model/QXSourceContainer.h"
#include "services/model/QXSourceKind.h"
#include "ui/main/base/QXContactCardOpening.h"
#include "ui/main/base/QXContactCell.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/global/AppAnalysticsHelper.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXGlobal.h"

QXSourceDuplicatesVC::QXSourceDuplicatesVC(QWidget* parent) : QXBaseSearchViewController(parent) {}

QXSourceDuplicatesVC::~QXSourceDuplicatesVC() = default;

void QXSourceDuplicatesVC::viewDidLoad() {
    QXBaseSearchViewController::viewDidLoad();
    setTitle(QString::fromStdString(QXSourceKind::of(container).title));
    searchText_.clear();
    loadData();
    initNav();
    tableView()->reloadData();
}

void QXSourceDuplicatesVC::initNav() {
    navigationItem().setLeftBarButtonItem(makeBackButtonItem());
    // Offered for duplicates by name when a set is listed now.
    if (allowEdit && dupType == QXCDupTypeName && !sectionTitleArray.empty())
        navigationItem().setRightBarButtonItem(
            BarButtonItem::withTitle(QXLocalizedString("Merge All"), [this] { willMergeAll(); }));
    else
        navigationItem().setRightBarButtonItem(nullptr);
}

void QXSourceDuplicatesVC::loadData() {
    sectionTitleArray.clear();
    sectionItemArray.clear();
    if (container) container->getDupContacts(dupType, sectionTitleArray, sectionItemArray, searchText_.toStdString());
}

void QXSourceDuplicatesVC::onSearchTextUpdated(const QString& text) {
    searchText_ = text;
    loadData();
    tableView()->reloadData();
}

// ---- Table ----

int QXSourceDuplicatesVC::numberOfRowsInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(sectionItemArray.size())) return 0;
    return firstContactRow() + static_cast<int>(sectionItemArray[static_cast<size_t>(section)].size());
}

QString QXSourceDuplicatesVC::titleForHeaderInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(sectionTitleArray.size())) return QString();
    return QString::fromStdString(sectionTitleArray[static_cast<size_t>(section)]);
}

double QXSourceDuplicatesVC::heightForRowAtIndexPath(TableView*, IndexPath indexPath) {
    return indexPath.row < firstContactRow() ? kMergeRowHeight : kQXContactRowHeight;
}

QXSourceDuplicatesVC::ContactPtr QXSourceDuplicatesVC::contactAt(IndexPath indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sectionItemArray.size())) return nullptr;
    const auto& set = sectionItemArray[static_cast<size_t>(indexPath.section)];
    const int at = indexPath.row - firstContactRow();
    if (at < 0 || at >= static_cast<int>(set.size())) return nullptr;
    return set[static_cast<size_t>(at)];
}

TableRow QXSourceDuplicatesVC::rowForIndexPath(TableView*, IndexPath indexPath) {
    if (indexPath.row < firstContactRow()) {
        // The set's merge action: "Merge" while it holds more than one contact.
        const bool several = sectionItemArray[static_cast<size_t>(indexPath.section)].size() > 1;
        TableRow row;
        row.style = TableRowStyle::Default;
        row.title = QXLocalizedString(several ? "Merge" : "Merged");
        row.titleTone = several ? TableTextTone::Count : TableTextTone::Secondary;
        row.accessory = TableCellAccessoryType::None;
        // "Merged" stays legible (a disabled row would dim it below the
        // themes' contrast); a tap on it does nothing.
        row.accessibleName = row.title + QStringLiteral(" ") + titleForHeaderInSection(nullptr, indexPath.section);
        return row;
    }
    const auto contact = contactAt(indexPath);
    if (!contact) return {};
    return QXContactRow(*contact, false, false, isSearching() ? searchText_.trimmed().toStdString() : std::string());
}

void QXSourceDuplicatesVC::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    if (indexPath.row < firstContactRow()) {
        onClickMergeContacts(indexPath.section);
        return;
    }
    const auto contact = contactAt(indexPath);
    if (!contact) return;
    origContact_ = contact;
    // The card's save is one write of the book service: the card's contact,
    // the store and the working set.
    QXPushContactCard(this, this, contact, QXSourceKind::of(container).phoneCopy, allowEdit, cnTempContact_,
                      [this, indexPath] { didSelectRowAtIndexPath(tableView(), indexPath); },
                      QXCardAccessForContact(container, contact));
}

// ---- The contact card ----

void QXSourceDuplicatesVC::contactCardDidComplete(ContactCard&, ContactCardOutcome outcome, const DevContact* contact) {
    if (outcome == ContactCardOutcome::Left || contact == nullptr || contact->identifier.empty()) return;
    QXBookService& service = QXBookService::shared();
    if (outcome == ContactCardOutcome::Created) {
        // A contact the card made itself in the device's contacts (its values
        // saved as a new contact) belongs to no book here: it goes again.
        service.run(service.removeDeviceContact(contact->identifier), nullptr);
        return;
    }
    if (!origContact_ || !container) return;
    // The card's save wrote the listed contact, the store and the working
    // set already (its access is the service's write).
    container->setDataChanged(true);
    // The edit may take the contact out of its set or into another: the sets
    // are made again from the book's contacts, after the work under way.
    if (saving_ || isMergingAll) {
        listsStale_ = true;
        return;
    }
    rebuildSets(true);
}

void QXSourceDuplicatesVC::onClickBack() {
    // A run stops before its next set; nothing calls back a screen that is gone.
    isMergingAll = false;
    QXRemoveTempContact(cnTempContact_);
    QXBaseSearchViewController::onClickBack();
}

// ---- Merging one set ----

std::shared_ptr<QXMergedContact> QXSourceDuplicatesVC::mergeModel(int section) const {
    const auto& set = sectionItemArray[static_cast<size_t>(section)];
    std::vector<GroupPtr> groups = container->getContactsGroups(set);
    std::vector<std::string> names;
    names.reserve(groups.size());
    for (const auto& group : groups) names.push_back(group->name());
    std::vector<GroupPtr> sorted;
    sorted.reserve(groups.size());
    for (size_t position : IndexedCollation::current().sortedOrder(names)) sorted.push_back(groups[position]);
    return std::make_shared<QXMergedContact>(set, sorted);
}

void QXSourceDuplicatesVC::pushMergeScreen(std::shared_ptr<QXMergedContact> model, const QString& title) {
    NavigationController* nav = navigationController();
    if (nav == nullptr) return;
    auto* screen = new QXMergeDuplicatesVC();
    screen->setDelegate(this);
    screen->mergedContact = std::move(model);
    screen->setTitle(title);
    nav->pushViewController(screen, true);
}

void QXSourceDuplicatesVC::onClickMergeContacts(int section) {
    if (!allowEdit || !container || isMergingAll || saving_) return;
    if (section < 0 || section >= static_cast<int>(sectionItemArray.size())) return;
    if (sectionItemArray[static_cast<size_t>(section)].size() < 2) return;
    AppAnalysticsHelper::logMergeContact();
    mergingSection = section;
    pushMergeScreen(mergeModel(section), QXLocalizedString("Merge"));
}

void QXSourceDuplicatesVC::mergeDuplicatesVC(QXMergeDuplicatesVC*, ContactPtr mergedContact,
                                             std::vector<GroupPtr> mergedGroups) {
    if (isMergingAll) {
        saveMergedContact(
            mergedContact, mergedGroups,
            [this] {
                ++mergingAllProgressNo;
                doMergeAllProcess();
            },
            // A refused set keeps its contacts; the run goes on with the next.
            [this] {
                ++mergingAllProgressNo;
                doMergeAllProcess();
            });
        return;
    }
    saveMergedContact(mergedContact, mergedGroups, [this] { singleMergeDone(); }, [this] { tableView()->reloadData(); });
}

void QXSourceDuplicatesVC::mergeDuplicatesVCDidCancel(QXMergeDuplicatesVC*) { doMergeCancel(); }

void QXSourceDuplicatesVC::saveMergedContact(const ContactPtr& merged, const std::vector<GroupPtr>& groups,
                                             std::function<void()> then, std::function<void()> failed) {
    if (!container || !merged || mergingSection < 0 || mergingSection >= static_cast<int>(sectionItemArray.size()) ||
        sectionItemArray[static_cast<size_t>(mergingSection)].empty()) {
        then();
        return;
    }
    QXBookService& service = QXBookService::shared();
    auto write = service.mergeContacts(container, sectionItemArray[static_cast<size_t>(mergingSection)], merged, groups);
    saving_ = true;
    const size_t section = static_cast<size_t>(mergingSection);
    // The set keeps its first contact, which holds the merge now.
    auto merged_ = [this, section, then = std::move(then)] {
        saving_ = false;
        listsStale_ = true;
        if (section < sectionItemArray.size() && sectionItemArray[section].size() > 1) sectionItemArray[section].resize(1);
        then();
    };
    auto refused = [this, failed = std::move(failed)] {
        saving_ = false;
        failed();
    };
    if (!isMergingAll) {
        runBookWrite(this, std::move(write), std::move(merged_), std::move(refused));
        return;
    }
    // During a run the "Merging" overlay shows: the write goes without the
    // working indicator, which would replace it.
    const MainQueueContext main(this);
    service.run(std::move(write), [this, main, merged_ = std::move(merged_), refused = std::move(refused)](
                                      const QXBookError& error) {
        if (!main.alive()) return;
        if (error.failed()) {
            refused();
            showFailure(this, error);
            return;
        }
        merged_();
    });
}

void QXSourceDuplicatesVC::singleMergeDone() {
    // Sets by phone or e-mail change with the merged values; a set by name
    // stays, with its one contact, as "Merged".
    rebuildSets(dupType != QXCDupTypeName);
}

void QXSourceDuplicatesVC::rebuildSets(bool relist) {
    // The book's duplicate lists are made again from its contacts now, on the
    // background queue; input waits meanwhile (nothing changes the book).
    saving_ = true;
    listsStale_ = false;
    startIndicatorWithMessage(QString(), nullptr);
    const MainQueueContext main(this);
    QXBookService::shared().rebuildLists(container, [this, main, relist] {
        if (!main.alive()) return;
        saving_ = false;
        stopIndicator();
        // A card's edit came back while the lists were made: again.
        if (listsStale_ && !isMergingAll) {
            rebuildSets(true);
            return;
        }
        if (relist) {
            loadData();
            initNav();
        }
        tableView()->reloadData();
    });
}

// ---- Merge All ----

void QXSourceDuplicatesVC::willMergeAll() {
    if (isMergingAll || saving_) return;
    showAlertWithMessage(QXLocalizedString("Do you want merge all duplicate contacts?"), QString(),
                         QXLocalizedString("OK"), QXLocalizedString("Cancel"), [this] { doMergeAll(); });
}

void QXSourceDuplicatesVC::doMergeAll() {
    // A second run while one goes is refused.
    if (isMergingAll || saving_ || !allowEdit || !container) return;
    startProgressIndicatorWithMessage(QXLocalizedString("Merging"), [this] { doMergeCancel(); });
    isMergingAll = true;
    mergingAllProgressNo = 0;
    // The run walks the sets listed now: the search waits until it ends.
    if (searchTextField() != nullptr) searchTextField()->setEnabled(false);
    AppAnalysticsHelper::logMergeAllContacts();
    doMergeAllProcess();
}

void QXSourceDuplicatesVC::doMergeAllProcess() {
    const int count = static_cast<int>(sectionTitleArray.size());
    if (mergingAllProgressNo >= count) isMergingAll = false;
    if (!isMergingAll) {
        doMergeCancel();
        return;
    }
    setProgressIndicatorWithProgress(static_cast<float>(mergingAllProgressNo) / static_cast<float>(count));
    mergingSection = mergingAllProgressNo;
    auto model = mergeModel(mergingSection);
    if (model->hasConflict()) {
        pushMergeScreen(std::move(model), QXLocalizedString("%d/%lu")
                                              .replace("%d", QString::number(mergingAllProgressNo + 1))
                                              .replace("%lu", QString::number(count)));
        return;
    }
    saveMergedContact(
        model->getMergedContact(), model->getMergedGroups(),
        [this] {
            // Merged; a run that was stopped meanwhile ends here.
            ++mergingAllProgressNo;
            doMergeAllProcess();
        },
        // Refused: the error shows, the set keeps its contacts, and the run
        // goes on with the next set.
        [this] {
            ++mergingAllProgressNo;
            doMergeAllProcess();
        });
}

void QXSourceDuplicatesVC::doMergeCancel() {
    isMergingAll = false;
    if (searchTextField() != nullptr) searchTextField()->setEnabled(true);
    if (hud() != nullptr) stopIndicator();
    tableView()->reloadData();
    // The lists follow once, at the end of the run (a write still going
    // ends the run when it comes back).
    if (!saving_ && listsStale_) singleMergeDone();
}
