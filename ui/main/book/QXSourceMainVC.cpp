#include "ui/main/book/QXSourceMainVC.h"

#include <QLineEdit>
#include <climits>

#include "platform/foundation/Clock.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util_native.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ReviewPrompt.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "services/book/service/QXBookService.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXGlobal.h"

QXSourceMainVC::QXSourceMainVC(QWidget* parent) : QXTitledRowsViewController(parent) {}

QXSourceMainVC::~QXSourceMainVC() {
    // The working set may be the last share of a whole book: freeing it is
    // left to the background queue, not to the main thread.
    QXBookService::shared().release(std::move(container));
}

void QXSourceMainVC::viewDidLoad() {
    QXTitledRowsViewController::viewDidLoad();
    const int type = source ? source->sourceType() : -1;
    if (type == 1)
        setTitle(QXLocalizedString("Phone Contacts"));
    else if (type == 0)
        setTitle(QXLocalizedString("Local Contacts"));
    initNav();
    loadData();
}

void QXSourceMainVC::viewWillAppear(bool animated) {
    QXTitledRowsViewController::viewWillAppear(animated);
    // Pushed over the tab bar: the bar stays hidden while this screen shows.
    if (TabBarController* tabs = tabBarController()) tabs->tabBar()->setHidden(true);
    reloadContainerData();
}

void QXSourceMainVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXSourceMainVC::loadData() {
    if (source && source->isPhoneCopy()) {
        sections = {QXLocalizedString("Basic info"), QXLocalizedString("Duplicates"),
                    QXLocalizedString("Incomplete Contacts"), QXLocalizedString("Action")};
        items = {{kItemAccount, kItemType, kItemContacts, kItemGroups},
                 {kItemDupName, kItemDupPhone, kItemDupEmail},
                 {kItemMissingName, kItemMissingPhone, kItemMissingGroup},
                 {kItemExport}};
    } else {
        sections = {QXLocalizedString("Basic info"), QXLocalizedString("Duplicates"),
                    QXLocalizedString("Incomplete Contacts"), QXLocalizedString("Action"), QString()};
        items = {{kItemName, kItemContacts, kItemGroups},
                 {kItemDupName, kItemDupPhone, kItemDupEmail},
                 {kItemMissingName, kItemMissingPhone, kItemMissingGroup},
                 {kItemImport, kItemExport, kItemSaveToPhone},
                 {kItemDelete}};
    }
    // The rows show at once; the counts fill in when the book arrives.
    container.reset();
    contactsRead_ = -1;
    refreshRows();
    if (!source) return;
    const MainQueueContext main(this);
    QXBookService::shared().loadBook(
        source->identifier(),
        [this, main](BookPtr book, const QXBookError& error) {
            if (!main.alive()) return;
            contactsRead_ = -1;
            showBook(std::move(book), error);
            // The first appearance considers the review once the book is there.
            askForStoreReview();
        },
        [this, main](const QXBookService::Progress& progress) {
            // Only the contacts row changes (refreshRows repaints what changed).
            if (!main.alive() || container) return;
            contactsRead_ = progress.done;
            refreshRows();
        });
}

void QXSourceMainVC::showBook(BookPtr book, const QXBookError& error) {
    container = std::move(book);
    refreshRows();
    if (error.failed()) showFailure(this, error);
}

void QXSourceMainVC::reloadContainerData() {
    // The book's counts wait behind the overlay for a write still under way,
    // so that no count of before it shows as the book's.
    if (container && QXAfterWritesUnderWay(this, [this] {
            stopIndicator();
            reloadContainerData();
        }))
        return;
    if (!container || !container->dataChanged()) {
        askForStoreReview();
        return;
    }
    // The changed working set goes to the job whole (no screen reads it
    // meanwhile); the book comes back loaded anew.
    startIndicatorWithMessage(QString(), nullptr);
    const MainQueueContext main(this);
    QXBookService::shared().reloadBook(std::move(container), [this, main](BookPtr book, const QXBookError& error) {
        if (!main.alive()) return;
        stopIndicator();
        showBook(std::move(book), error);
    });
}

void QXSourceMainVC::askForStoreReview() {
    if (!container || container->getContactsCount() < kStoreReviewMinContacts) return;
    // The rule reads and writes the user defaults (each write goes to their
    // file) on the book service's worker; the review is asked for here.
    const int64_t now = Clock::current().wallSeconds();
    auto due = std::make_shared<bool>(false);
    QXBookService& service = QXBookService::shared();
    const MainQueueContext main(this);
    service.run(service.changeSettings([now, due](UserDefaults& defaults) {
        const int64_t count = defaults.integerForKey(kShowStoreReviewCountKey);
        if (count > 3) return;
        // Staged: the service writes the file once, and says when it could not.
        if (!defaults.hasKey(kLastShowStoreReviewKey)) {
            if (defaults.stageObject(kLastShowStoreReviewKey, static_cast<double>(now)) != kPlatformOk)
                util_log_native("QXSourceMainVC: the review date was refused");
            return;
        }
        const double last = defaults.doubleForKey(kLastShowStoreReviewKey);
        if (static_cast<double>(now) - last < static_cast<double>(kStoreReviewInterval)) return;
        if (defaults.stageObject(kLastShowStoreReviewKey, static_cast<double>(now)) != kPlatformOk ||
            defaults.stageObject(kShowStoreReviewCountKey, count + 2) != kPlatformOk) {
            util_log_native("QXSourceMainVC: the review date was refused");
            return;
        }
        *due = true;
    }),
                [this, main, due](const QXBookError&) {
                    if (main.alive() && *due) ReviewPrompt::requestReview(this);
                });
}

int QXSourceMainVC::intValue(const QString& text) {
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void QXSourceMainVC::changeSourceName() {
    const QString current =
        container && container->source() ? QString::fromStdString(container->source()->title()) : QString();
    QXShowNamePrompt(this, current, QXLocalizedString("OK"), [this](const QString& name) {
        runBookWrite(this, QXBookService::shared().renameBook(container, name.toStdString()),
                     [this] { refreshRows(); });
    });
}

void QXSourceMainVC::confirmDeleteSource(const QString& message) {
    auto* alert = new AlertController(QXLocalizedString("Please enter the total number of contacts in this address book."),
                                      message, AlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([](QLineEdit* field) {
        field->setPlaceholderText(QString());
        field->setText(QString());
        field->setInputMethodHints(Qt::ImhDigitsOnly);
    });
    alert->addAction(QXLocalizedString("Cancel"), AlertActionStyle::Cancel);
    alert->addAction(QXLocalizedString("Delete"), AlertActionStyle::Default, [this, alert] {
        QLineEdit* field = alert->textFields().empty() ? nullptr : alert->textFields().front();
        const int number = intValue(field != nullptr ? field->text() : QString());
        if (field != nullptr) field->clearFocus();
        const int count = container ? container->getContactsCount() : 0;
        if (number == count)
            deleteSource();
        else  // said, and asked again: a wrong number never passes in silence
            confirmDeleteSource(QXLocalizedString(kWrongCountMessage));
    });
    alert->show(this);
}

void QXSourceMainVC::deleteSource() {
    if (!source) return;
    // A refused deletion keeps the book and this screen, with the manager's message.
    runBookWrite(this, QXBookService::shared().deleteBook(source), [this] {
        if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
    });
}

QString QXSourceMainVC::itemTitle(int item) const {
    static const char* const titles[] = {"Name", "Account", "Type", "Contacts", "Groups", "Export",
                                         "Save to your phone's contacts", "Import", "Duplicate name",
                                         "Duplicate phone number", "Duplicate email address", "Missing name",
                                         "Missing phone number", "Missing group", "Delete the address book"};
    return item >= 0 && item <= kItemDelete ? QXLocalizedString(titles[item]) : QString();
}

QString QXSourceMainVC::itemDetail(int item) const {
    // Until the book arrives its record names it and its counts stay empty.
    const auto owner = container ? container->source() : source;
    const bool count = item == kItemContacts || item == kItemGroups || (item >= kItemDupName && item <= kItemMissingGroup);
    if (count && !container) {
        // While the book loads, its contacts row counts what has been read.
        if (item == kItemContacts && contactsRead_ >= 0)
            return QXProgressText({QXBookService::Progress::Step::ReadingContacts, contactsRead_, 0});
        return QString();
    }
    switch (item) {
        case kItemName:
            return owner ? QString::fromStdString(owner->title()) : QString();
        case kItemAccount:
            return owner ? QString::fromStdString(owner->devAccountName()) : QString();
        case kItemType:
            return owner ? QString::fromStdString(owner->devAccountType()) : QString();
        case kItemContacts:
            return QXContainerCountText(container.get(), QXContainerCount::Contacts);
        case kItemGroups:
            return QXContainerCountText(container.get(), QXContainerCount::Groups);
        case kItemDupName:
        case kItemDupPhone:
        case kItemDupEmail:
            return QXContainerCountText(container.get(),
                                        static_cast<QXContainerCount>(static_cast<int>(QXContainerCount::DupName) +
                                                                      item - kItemDupName));
        case kItemMissingName:
        case kItemMissingPhone:
        case kItemMissingGroup:
            return QXContainerCountText(container.get(),
                                        static_cast<QXContainerCount>(static_cast<int>(QXContainerCount::MissingName) +
                                                                      item - kItemMissingName));
        default:
            return QString();
    }
}

std::vector<QXTitledSection> QXSourceMainVC::titledSections() {
    return itemSections(sections, items, [this](int item) {
        QXTitledRow row;
        row.title = itemTitle(item);
        row.detail = itemDetail(item);
        // The book's own values read as values, not as counts; they open nothing.
        row.strongDetail = item == kItemName || item == kItemAccount || item == kItemType;
        row.indicator = item != kItemAccount && item != kItemType;
        if (item == kItemDelete) row.style = QXRowStyle::Destructive;
        row.action = [this, item] { openItem(item); };
        return row;
    });
}

void QXSourceMainVC::openItem(int item) {
    // Nothing opens before the book has arrived (nor when it failed to load).
    if (!container) return;
    switch (item) {
        case kItemName:
            changeSourceName();
            break;
        case kItemContacts:
            QXScreenRoutes::showSourceContacts(this, container);
            break;
        case kItemGroups:
            QXScreenRoutes::showSourceGroups(this, container);
            break;
        case kItemExport:
            QXScreenRoutes::showExportToFileMain(this, container, this);
            break;
        case kItemSaveToPhone:
            QXScreenRoutes::showExportToDeviceMain(this, container, this);
            break;
        case kItemImport:
            QXScreenRoutes::showImportMain(this, container, this);
            break;
        case kItemDupName:
        case kItemDupPhone:
        case kItemDupEmail:
            QXScreenRoutes::showSourceDuplicates(this, container, static_cast<QXCDupType>(item - kItemDupName));
            break;
        case kItemMissingName:
        case kItemMissingPhone:
        case kItemMissingGroup:
            QXScreenRoutes::showSourceNoField(this, container, static_cast<QXCNoFieldType>(item - kItemMissingName),
                                              item == kItemMissingName);
            break;
        case kItemDelete:
            showAlertWithMessage(QXLocalizedString("Do you want to delete this address book?"), QString(),
                                 QXLocalizedString("Yes"), QXLocalizedString("No"), [this] { confirmDeleteSource(); });
            break;
        default:
            break;
    }
}
