#include "ui/transfer/QXExportToDeviceMainVC.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ContactsAccess.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "services/book/service/QXBookService.h"
#include "services/book/saverun/QXDeviceSaveRun.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/global/AppAnalysticsHelper.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/base/QXContactCell.h"
#include "ui/transfer/QXExportSuccessVC.h"
#include "ui/transfer/QXTransferText.h"

QXExportToDeviceMainVC::QXExportToDeviceMainVC(QWidget* parent) : QXBaseTableViewController(parent) {}

QXExportToDeviceMainVC::~QXExportToDeviceMainVC() {
    // A run still going stops at its next contact and calls nothing more.
    if (run_) run_->detach();
    // The account's contents may be large: they are freed off the main thread.
    if (toContainer) QXBookService::shared().release(std::move(toContainer));
}

const char* QXExportToDeviceMainVC::wayText(int32_t way) {
    switch (way) {
        case 1: return QXDeviceSaveRun::kWayOverwrite;
        case 2: return QXDeviceSaveRun::kWaySkip;
        default: return QXDeviceSaveRun::kWayMerge;
    }
}

QString QXExportToDeviceMainVC::wayTitle(int32_t way) {
    static const char* const titles[] = {"Merge", "Overwrite", "Skip"};
    return way >= 0 && way < 3 ? QXLocalizedString(titles[way]) : QString();
}

QString QXExportToDeviceMainVC::clearActionTitle(int32_t action) {
    return QXLocalizedString(action == 0 ? "Clear all contacts and groups before saving"
                                         : "Clear all groups before saving");
}

bool QXExportToDeviceMainVC::isExportingAll() const { return run_ && run_->running(); }

void QXExportToDeviceMainVC::viewDidLoad() {
    QXBaseTableViewController::viewDidLoad();
    setTitle(QXLocalizedString("Save to your phone's contacts"));
    selectedDevSourceIndex = 0;
    // The way chosen last time (Merge the first time).
    const int64_t way = UserDefaults::standard().integerForKey(kDuplicateWayKey);
    selectedDuplicateWayIndex = way >= 0 && way < 3 ? static_cast<int32_t>(way) : 0;
    selectedClearAction = -1;
    toContainer.reset();
    initNav();
    loadData();
}

void QXExportToDeviceMainVC::initNav() {
    navigationItem().setLeftBarButtonItem(makeBackButtonItem());
    const MainQueueContext main(this);
    navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(QXLocalizedString("Start"), [this, main] {
        if (main.alive()) willStart();
    }));
}

void QXExportToDeviceMainVC::onClickBack() {
    // Leaving ends the run at its next contact.
    if (run_) run_->detach();
    QXBaseTableViewController::onClickBack();
}

void QXExportToDeviceMainVC::loadData() {
    sections = {QXLocalizedString("Your phone's contacts"), QXLocalizedString("Action"),
                QXLocalizedString("Deal with Duplicates")};
    clearActions = {1, 0};
    dealDuplicateWays = {0, 1, 2};
    tableView()->reloadData();
    loadAccounts();
}

void QXExportToDeviceMainVC::loadAccounts(std::function<void()> then) {
    // The accounts and their counts are read off the main thread: when the
    // page opens, after each run and once access is allowed.
    const MainQueueContext main(this);
    QXBookService::shared().loadAccounts([this, main, then = std::move(then)](
                                             std::vector<QXBookService::AccountSummary> accounts) {
        if (!main.alive()) return;
        devSources.clear();
        devSourceInfos.clear();
        for (const auto& account : accounts) {
            devSources.push_back(account.source);
            devSourceInfos.push_back({account.source->title(), account.source->devSourceId(),
                                      static_cast<uint32_t>(account.groups), static_cast<uint32_t>(account.contacts)});
        }
        accountsLoaded_ = true;
        tableView()->reloadData();
        if (then) then();
    });
}

// Table ---------------------------------------------------------------------

int QXExportToDeviceMainVC::numberOfSectionsInTableView(TableView*) {
    // Nothing is left to collide with once every contact goes first.
    return selectedClearAction == 0 ? 2 : 3;
}

int QXExportToDeviceMainVC::numberOfRowsInSection(TableView*, int section) {
    switch (section) {
        case kSectionAccounts: return static_cast<int>(devSourceInfos.size());
        case kSectionClearActions: return static_cast<int>(clearActions.size());
        case kSectionDuplicateWays: return static_cast<int>(dealDuplicateWays.size());
        default: return 0;
    }
}

QString QXExportToDeviceMainVC::titleForHeaderInSection(TableView*, int section) {
    return section >= 0 && section < static_cast<int>(sections.size()) ? sections[static_cast<size_t>(section)]
                                                                        : QString();
}

TableRow QXExportToDeviceMainVC::rowForIndexPath(TableView*, IndexPath indexPath) {
    const auto row = static_cast<size_t>(indexPath.row);
    TableRow out;
    switch (indexPath.section) {
        case kSectionAccounts: {
            if (row >= devSourceInfos.size()) return {};
            const DevSourceInfo& info = devSourceInfos[row];
            out = QXCheckRow(QString::fromStdString(info.title),
                             QXLocalizedFormat("%d contacts, %d groups", {QString::number(info.contactsCount),
                                                                          QString::number(info.groupsCount)}),
                             indexPath.row == selectedDevSourceIndex);
            out.style = TableRowStyle::Subtitle;
            out.radio = true;
            break;
        }
        case kSectionClearActions:
            if (row >= clearActions.size()) return {};
            out = QXCheckRow(clearActionTitle(clearActions[row]), QString(), clearActions[row] == selectedClearAction);
            out.accessory = TableCellAccessoryType::None;
            out.wrapsTitle = true;
            break;
        case kSectionDuplicateWays:
            if (row >= dealDuplicateWays.size()) return {};
            out = QXCheckRow(wayTitle(dealDuplicateWays[row]), QString(),
                             dealDuplicateWays[row] == selectedDuplicateWayIndex);
            out.radio = true;
            out.accessory = TableCellAccessoryType::None;
            break;
        default: return {};
    }
    out.style = indexPath.section == kSectionAccounts ? TableRowStyle::Subtitle : TableRowStyle::Default;
    // Assistive tools hear whether the row is the chosen one.
    out.accessibleName = out.title + (out.detail.isEmpty() ? QString() : QStringLiteral(", ") + out.detail) +
                         QStringLiteral(", ") + QXLocalizedString(out.checked ? "chosen" : "not chosen");
    return out;
}

double QXExportToDeviceMainVC::heightForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    if (indexPath.section == kSectionClearActions && indexPath.row >= 0 &&
        indexPath.row < static_cast<int>(clearActions.size())) {
        // A long action wraps: the row grows with its lines at the screen's width
        // (the text starts after the box, 44 in, and keeps 15 from the right).
        QFont font = table->font();
        font.setPixelSize(17);
        const QString title = clearActionTitle(clearActions[static_cast<size_t>(indexPath.row)]);
        const QRect lines = QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width() - 59), 400),
                                                            Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, title);
        return std::max(44, lines.height() + 20);
    }
    return indexPath.section == kSectionAccounts ? kQXCheckSubtitleRowHeight : kQXTitleRowHeight;
}

void QXExportToDeviceMainVC::resizeEvent(QResizeEvent* event) {
    QXBaseTableViewController::resizeEvent(event);
    // The wrapped rows' heights follow the width.
    if (event->size().width() != event->oldSize().width() && tableView() != nullptr) tableView()->reloadData();
}

void QXExportToDeviceMainVC::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    switch (indexPath.section) {
        case kSectionAccounts:
            if (indexPath.row >= 0 && indexPath.row < static_cast<int>(devSources.size()))
                viewToContainer(devSources[static_cast<size_t>(indexPath.row)]);
            return;
        case kSectionClearActions: return toggleClearAction(indexPath.row);
        case kSectionDuplicateWays: return chooseWay(indexPath.row);
        default: return;
    }
}

void QXExportToDeviceMainVC::didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool) {
    switch (indexPath.section) {
        case kSectionAccounts: return chooseAccount(indexPath.row);
        case kSectionClearActions: return toggleClearAction(indexPath.row);
        case kSectionDuplicateWays: return chooseWay(indexPath.row);
        default: return;
    }
}

void QXExportToDeviceMainVC::chooseAccount(int row) {
    // The run works on the chosen account until it ends.
    if (!isExportingAll() && row >= 0 && row < static_cast<int>(devSources.size())) selectedDevSourceIndex = row;
    tableView()->reloadData();
}

void QXExportToDeviceMainVC::toggleClearAction(int row) {
    if (!isExportingAll() && row >= 0 && row < static_cast<int>(clearActions.size())) {
        const int32_t action = clearActions[static_cast<size_t>(row)];
        selectedClearAction = action == selectedClearAction ? -1 : action;
    }
    tableView()->reloadData();
}

void QXExportToDeviceMainVC::chooseWay(int row) {
    if (!isExportingAll() && row >= 0 && row < static_cast<int>(dealDuplicateWays.size()) &&
        dealDuplicateWays[static_cast<size_t>(row)] != selectedDuplicateWayIndex) {
        selectedDuplicateWayIndex = dealDuplicateWays[static_cast<size_t>(row)];
        // The page opens with this way next time.
        const MainQueueContext main(this);
        QXBookService& service = QXBookService::shared();
        service.run(service.setSetting(kDuplicateWayKey, int64_t{selectedDuplicateWayIndex}),
                    [this, main](const QXBookError& error) {
                        if (main.alive() && error.failed()) showFailure(this, error);
                    });
    }
    tableView()->reloadData();
}

// Overview ------------------------------------------------------------------

void QXExportToDeviceMainVC::viewToContainer(const std::shared_ptr<QXContactSource>& source) {
    // The run reads and writes the loaded account until it ends.
    if (!source || isExportingAll()) return;
    startIndicatorWithMessage(QString(), nullptr);
    const MainQueueContext main(this);
    const bool loaded = toContainer && toContainer->source() && toContainer->source()->devSourceId() == source->devSourceId();
    auto container = loaded ? toContainer : nullptr;
    auto show = [this, main](QXBookService::BookPtr book, const QXBookError& error) {
        if (!main.alive()) return;
        stopIndicator();
        if (!book) {
            showFailure(this, error);
            return;
        }
        toContainer = book;
        QXScreenRoutes::showViewContainer(this, book);
    };
    if (container) {
        // The account was read already: what was read serves.
        main.post([show, container] { show(container, QXBookError()); });
        return;
    }
    QXBookService::shared().loadAccount(source, true, std::move(show));
}

// The save run ----------------------------------------------------------------

QString QXExportToDeviceMainVC::accountTitle() const {
    const auto index = static_cast<size_t>(selectedDevSourceIndex);
    return index < devSourceInfos.size() ? QString::fromStdString(devSourceInfos[index].title) : QString();
}

void QXExportToDeviceMainVC::willStart() {
    if (isExportingAll()) return;
    const MainQueueContext main(this);
    auto denied = [this] {
        showAlertWithMessage(QXLocalizedString(
            "The permission to access contacts is disabled, the app can not access your phone's contacts."));
    };
    if (ContactsAccess::status() == DevAuthorizationStatus::NotDetermined) {
        // Access was never decided: the person is asked first, and once it
        // is allowed the accounts (none could be read before) are read again.
        ContactsAccess::requestAccess(this, [this, main, denied](bool granted) {
            if (!main.alive()) return;
            if (!granted) {
                denied();
                return;
            }
            loadAccounts([this, main] {
                if (main.alive()) willStart(false);
            });
        });
        return;
    }
    if (QXGlobal::shared().isPermissionDenied(QXGlobal::kPermissionContacts)) {
        denied();
        return;
    }
    willStart(false);
}

void QXExportToDeviceMainVC::willStart(bool confirmed) {
    // One run at a time: it owns the loaded account until it ends.
    if (isExportingAll()) return;
    if (selectedDevSourceIndex < 0 || selectedDevSourceIndex >= static_cast<int32_t>(devSources.size())) {
        // No account to save to (none listed, or not read yet): nothing is saved.
        showAlertWithMessage(QXLocalizedString("No account of your phone's contacts was found."));
        return;
    }
    const MainQueueContext main(this);
    const QString account = accountTitle();
    if (!confirmed && selectedClearAction == 0) {
        showAlertWithMessage(QXLocalizedFormat("Do you really want to delete all contacts and groups in %@?", {account}),
                             QString(), QXLocalizedString("Yes"), QXLocalizedString("No"), [this, main] {
                                 if (main.alive()) willStart(true);
                             });
    } else if (!confirmed && selectedClearAction == 1) {
        showAlertWithMessage(QXLocalizedFormat("Do you really want to delete all groups in %@?", {account}), QString(),
                             QXLocalizedString("Yes"), QXLocalizedString("No"), [this, main] {
                                 if (main.alive()) willStart(true);
                             });
    } else {
        // The names in quotes, so the question reads as a sentence whatever they are.
        const QString book =
            container && container->source() ? QString::fromStdString(container->source()->title()) : QString();
        showAlertWithMessage(
            QXLocalizedFormat("Do you want to save the contacts of “%@” to the account “%@”?", {book, account}),
            QString(), QXLocalizedString("OK"), QXLocalizedString("Cancel"), [this, main] {
                if (main.alive()) doExport();
            });
    }
}

void QXExportToDeviceMainVC::doExport() {
    const auto index = static_cast<size_t>(selectedDevSourceIndex);
    if (isExportingAll() || !container || index >= devSources.size()) return;
    AppAnalysticsHelper::logExport("Device", "");
    QXDeviceSaveRun::Options options;
    options.book = container;
    options.account = devSources[index];
    options.way = wayText(selectedDuplicateWayIndex);
    options.clearAction = selectedClearAction;
    // The run takes the loaded account over until it ends.
    options.loaded = std::move(toContainer);
    QXDeviceSaveRun::Listener listener;
    listener.progress = [this](int32_t n, int32_t total) {
        setProgressIndicatorWithProgress(total > 0 ? static_cast<float>(n) / static_cast<float>(total) : 0.0f);
    };
    listener.failed = [this](int32_t n) { doExportFail(n); };
    listener.conflict = [this](int32_t n, std::shared_ptr<QXMergedContact> merged) { showMerge(n, std::move(merged)); };
    listener.mergeFailed = [this](int32_t n) {
        // The run waits here; the overlay's Cancel ends it.
        showAlertWithMessage(QXLocalizedFormat("Failed to save no.%d contact.", {QString::number(n + 1)}));
    };
    listener.ended = [this](bool completed) { runEnded(completed); };
    // The run calls back on the main queue only while this screen holds it
    // (the destructor detaches it), so `this` is alive in every callback.
    run_ = QXDeviceSaveRun::make(QXBookService::shared(), std::move(options), std::move(listener));
    const MainQueueContext main(this);
    startProgressIndicatorWithMessage(QXLocalizedString("Saving"), [this, main] {
        if (main.alive()) doExportCancel();
    });
    run_->start();
}

void QXExportToDeviceMainVC::doExportFail(int32_t n) {
    auto* alert = new AlertController(
        QString(), QXLocalizedFormat("Failed to save no.%d contact, do you want to retry again?", {QString::number(n + 1)}),
        AlertControllerStyle::Alert);
    const MainQueueContext main(this);
    const std::weak_ptr<QXDeviceSaveRun> run = run_;
    // The answer reaches the run that asked, while it and this screen live.
    const auto answer = [main, run](void (QXDeviceSaveRun::*step)()) -> std::function<void()> {
        return [main, run, step] {
            if (auto r = run.lock(); r && main.alive()) (r.get()->*step)();
        };
    };
    alert->addAction(QXLocalizedString("Retry"), AlertActionStyle::Cancel, answer(&QXDeviceSaveRun::retry));
    alert->addAction(QXLocalizedString("Continue"), AlertActionStyle::Default, answer(&QXDeviceSaveRun::skip));
    alert->addAction(QXLocalizedString("Stop"), AlertActionStyle::Default, [this, main] {
        if (main.alive()) doExportCancel();
    });
    alert->show(this);
}

void QXExportToDeviceMainVC::showMerge(int32_t n, std::shared_ptr<QXMergedContact> merged) {
    // The run waits for the merge screen's answer (its delegate calls below).
    auto* merge = new QXMergeDuplicatesVC();
    merge->setDelegate(this);
    // A long run of namesakes can be ended from any of its merge pages.
    merge->setStoppable(true);
    merge->mergedContact = std::move(merged);
    merge->setTitle(QStringLiteral("%1/%2").arg(n + 1).arg(run_ ? run_->total() : 0));
    QXPushScreen(this, merge);
}

void QXExportToDeviceMainVC::mergeDuplicatesVC(QXMergeDuplicatesVC*, std::shared_ptr<QXContactObj> mergedContact,
                                               std::vector<std::shared_ptr<QXContactGroup>> mergedGroups) {
    mergeResolved(std::move(mergedContact), std::move(mergedGroups));
}

void QXExportToDeviceMainVC::mergeDuplicatesVCDidCancel(QXMergeDuplicatesVC*) { mergeCancelled(); }

void QXExportToDeviceMainVC::mergeDuplicatesVCDidStop(QXMergeDuplicatesVC*) {
    // The run waits for this page's answer, so it ends at once: nothing more
    // reaches the account.
    doExportCancel();
}

void QXExportToDeviceMainVC::mergeResolved(std::shared_ptr<QXContactObj> mergedContact,
                                           std::vector<std::shared_ptr<QXContactGroup>> mergedGroups) {
    if (run_) run_->resolve(std::move(mergedContact), std::move(mergedGroups));
}

void QXExportToDeviceMainVC::mergeCancelled() {
    if (run_) run_->skip();
}

void QXExportToDeviceMainVC::doExportCancel() {
    // The contact in flight finishes; the run ends before the next one (or
    // completes when that was the last).
    if (run_) run_->stop();
    if (!isExportingAll()) return;
    stopIndicator();
    tableView()->reloadData();
}

void QXExportToDeviceMainVC::runEnded(bool completed) {
    stopIndicator();
    // The account's contents come back from the run: a later overview or a
    // run without clearing uses them.
    toContainer = run_ ? run_->destination() : nullptr;
    tableView()->reloadData();
    // The account's counts changed with what the run saved, however it ended.
    loadAccounts();
    // The account's own reason follows what was not done.
    const auto because = [](QString text, const QXBookError& error) {
        if (error.failed()) text += QLatin1Char('\n') + QString::fromStdString(error.message);
        return text;
    };
    if (run_ && run_->readRefused()) {
        // Namesakes left unread would have had doubles saved beside them.
        showAlertWithMessage(because(QXLocalizedFormat("The contacts of “%@” could not all be read, so nothing was saved.",
                                                       {accountTitle()}),
                                     run_->error()));
        return;
    }
    if (run_ && run_->clearRefused()) {
        // Nothing was saved beside the contacts that stayed.
        showAlertWithMessage(QXLocalizedFormat(
            selectedClearAction == 0 ? "The contacts and groups of “%@” could not all be deleted, so nothing was saved."
                                     : "The groups of “%@” could not all be deleted, so nothing was saved.",
            {accountTitle()}));
        return;
    }
    if (run_ && run_->error().failed()) {
        // The run's first job failed: nothing was saved, and nobody stopped it.
        showAlertWithMessage(because(QXLocalizedFormat("Nothing was saved to “%@”.", {accountTitle()}), run_->error()));
        return;
    }
    if (!completed && run_ && run_->total() > 0) {
        // A stopped run says how far it got: the contacts saved, and apart
        // from them those merged, skipped or failed and what was refused.
        QStringList lines{QXLocalizedFormat("The save was stopped: %d of %d contacts were saved.",
                                            {QString::number(run_->saved()), QString::number(run_->total())})};
        lines << QXExportSuccessVC::detailLines(QXExportSuccessVC::countsOf(*run_));
        showAlertWithMessage(lines.join(QLatin1Char('\n')));
        return;
    }
    if (!completed || !container || !run_) return;
    const QXExportSuccessVC::Counts counts = QXExportSuccessVC::countsOf(*run_);
    QXExportSuccessVC::show(this, toContainer, exportMainParentVC.data(), counts);
}
