#include "ui/main/book/QXSourceNoFieldVC.h"

#include <algorithm>
#include <unordered_set>

#include <QLocale>

#include "platform/ui/InteractionBlocker.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressOverlay.h"
#include "services/book/service/QXBookService.h"
#include "services/device/QXDevContactMap.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXSourceContainer.h"
#include "services/model/QXSourceKind.h"
#include "ui/main/base/QXContactCardOpening.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/main/global/QXStrings.h"

namespace {
}  // namespace

QXSourceNoFieldVC::QXSourceNoFieldVC(QWidget* parent)
    : QXBaseSearchViewController(parent) {
    search_.setOnHits([this](const std::string& text, QXListSearch::List hits) {
        search_.replaceShown(contactsArray, std::move(hits));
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
    search_.setText(searchText_.toStdString());
}

void QXSourceNoFieldVC::onSearchTextUpdated(const QString& text) {
    searchText_ = text;
    search_.setText(text.toStdString());
    if (!text.isEmpty()) return;  // the hits replace the list when they come
    contactsArray = search_.list();
    shownText_.clear();
    tableView()->reloadData();
}

std::shared_ptr<QXContactObj> QXSourceNoFieldVC::contactAt(int row) const {
    if (row < 0 || row >= static_cast<int>(contactsArray.size())) return nullptr;
    return contactsArray[static_cast<size_t>(row)];
}

int QXSourceNoFieldVC::numberOfRowsInSection(TableView*, int) { return static_cast<int>(contactsArray.size()); }

std::vector<UtilityButton> QXSourceNoFieldVC::rightButtons() const {
    std::vector<UtilityButton> buttons;
    buttons.push_back({TableTextTone::Destructive, QXLocalizedString("Delete")});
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
    origContact_ = contact;
    // The first time, the person is asked; the contact then opens as the answer allows.
    // The card's save is one write of the book service: the card's contact,
    // the store and the working set.
    QXPushContactCard(this, this, contact, QXSourceKind::of(container).phoneCopy, allowEdit, cnTempContact_,
                      [this, indexPath] { didSelectRowAtIndexPath(tableView(), indexPath); },
                      QXCardAccessForContact(container, contact));
}

void QXSourceNoFieldVC::contactCardDidComplete(ContactCard&, ContactCardOutcome outcome, const DevContact* contact) {
    // Cancelled: nothing changes (the temporary contact stays until it is
    // replaced or the user goes back).
    if (outcome == ContactCardOutcome::Left || contact == nullptr || contact->identifier.empty()) return;
    if (!origContact_ || !container) return;
    // The card's save wrote the listed contact, the store and the working
    // set already (its access is the service's write): the rows show it now.
    container->setDataChanged(true);
    // The edited contact's words are folded again at the next search.
    search_.valuesChanged();
    tableView()->reloadData();
}

// ---- Deleting ----

void QXSourceNoFieldVC::didTriggerRowAction(TableView*, IndexPath indexPath, int index) {
    if (index != 0) return;
    showAlertWithMessage(QXLocalizedString("Do you want to delete this contact?"), QString(),
                         QXLocalizedString("Yes"), QXLocalizedString("No"),
                         [this, indexPath] { deleteContact(indexPath); });
}

void QXSourceNoFieldVC::deleteContact(IndexPath indexPath) {
    const auto contact = contactAt(indexPath.row);
    if (!contact || !container) return;
    runBookWrite(this, QXBookService::shared().deleteContact(container, contact), [this, indexPath, contact] {
        search_.remove(*contact);
        contactsArray.erase(contactsArray.begin() + indexPath.row);
        container->setDataChanged(true);
        tableView()->reloadData();
    });
}

void QXSourceNoFieldVC::willClearAllContacts() {
    const QString message =
        QXLocalizedString("Do you want to delete all %lu contacts?")
            .replace("%lu", QString::number(static_cast<qulonglong>(contactsArray.size())));
    showAlertWithMessage(message, QString(), QXLocalizedString("Yes"), QXLocalizedString("No"),
                         [this] { doClearAllContacts(); });
}

void QXSourceNoFieldVC::doClearAllContacts() {
    if (!container || clearRun_) return;
    auto run = std::make_shared<ClearRun>();
    // The run keeps the contacts listed as "Delete all" was confirmed: a
    // search's hits coming meanwhile change the rows shown only.
    run->listed = contactsArray;
    clearRun_ = run;
    // Input waits for the whole run, not only for each deletion.
    InteractionBlocker::beginIgnoringInteractionEvents();
    const MainQueueContext main(this);
    main.postAfterSeconds(kBookWriteIndicatorSeconds, [this, run] {
        if (run->over) return;
        run->shown = true;
        startIndicatorWithMessage(clearingText(), false, nullptr);
    });
    clearContactsFrom(0);
}

QString QXSourceNoFieldVC::clearingText() const {
    if (!clearRun_) return QString();
    const QLocale locale;
    return QXLocalizedString("Deleting contacts… %1 of %2")
        .arg(locale.toString(static_cast<qulonglong>(clearRun_->done)),
             locale.toString(static_cast<qulonglong>(clearRun_->listed.size())));
}

void QXSourceNoFieldVC::endClearRun() {
    const std::shared_ptr<ClearRun> run = std::move(clearRun_);
    if (!run) return;
    run->over = true;
    if (run->shown)
        stopIndicator();  // ends the run's ignoring with the indicator
    else
        InteractionBlocker::endIgnoringInteractionEvents();
}

void QXSourceNoFieldVC::clearContactsFrom(size_t done) {
    if (!container) {
        endClearRun();
        return;
    }
    const QXListSearch::List& listed = clearRun_->listed;
    if (done == listed.size()) {
        endClearRun();
        container->setDataChanged(true);
        onClickBack();
        return;
    }
    clearRun_->done = done;
    if (clearRun_->shown && hud() != nullptr) hud()->setLabelText(clearingText());
    // A run of contacts after another, each deleted whole or not at all; a
    // refusal stops there: the screen stays, without the contacts already
    // deleted, and the working set is marked changed when any went. A screen
    // gone meanwhile took its indicator, and with it the run's ignoring,
    // along; otherwise the ignoring ends here.
    const size_t end = std::min(listed.size(), done + kClearRunContacts);
    const QXListSearch::List part(listed.begin() + static_cast<std::ptrdiff_t>(done),
                                  listed.begin() + static_cast<std::ptrdiff_t>(end));
    const MainQueueContext main(this);
    const std::shared_ptr<ClearRun> run = clearRun_;
    QXBookService::shared().run(
        QXBookService::shared().deleteContacts(container, part),
        [this, main, run, done, end, part](const QXBookError& error) {
            if (!main.alive()) {
                if (!run->shown) InteractionBlocker::endIgnoringInteractionEvents();
                return;
            }
            if (!error.failed()) {
                search_.remove(part);
                clearContactsFrom(end);
                return;
            }
            // The contacts deleted leave the rows, wherever a search put them.
            std::unordered_set<const QXContactObj*> gone;
            for (size_t i = 0; i < done; ++i) gone.insert(run->listed[i].get());
            std::erase_if(contactsArray, [&gone](const auto& c) { return gone.count(c.get()) > 0; });
            endClearRun();
            showFailure(this, error);
            if (done > 0) container->setDataChanged(true);
            tableView()->reloadData();
        });
}

// ---- Groups, leaving ----

void QXSourceNoFieldVC::accessoryButtonTappedForRowWithIndexPath(TableView*, IndexPath indexPath) {
    if (!container) return;
    const auto contact = contactAt(indexPath.row);
    if (!contact) return;
    if (!container->contactHasGroups(contact->index()) && !allowEdit) return;
    QXScreenRoutes::showContactGroups(this, container, contact, allowEdit);
}

void QXSourceNoFieldVC::onClickBack() {
    deleteTempContact();
    QXBaseSearchViewController::onClickBack();
}
