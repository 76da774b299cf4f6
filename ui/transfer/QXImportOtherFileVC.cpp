/*
 * Takes one file path, checks that it can be read and offers what to do with it. Handing it to the
 * old version passes on the path alone; the other two actions record actionId and read the file
 * through the import run, whose callback then branches on actionId. A new book is stored from the
 * read set and leads to the result page, while an existing one is loaded first and then pushed
 * with the set to the confirmation page. The path has to be set before viewDidLoad, which checks
 * the file and builds the header from it.
 */
#include "ui/transfer/QXImportOtherFileVC.h"

#include <QVBoxLayout>
#include <fstream>
#include <sys/stat.h>

#include "platform/foundation/IndexedCollation.h"
#include "platform/foundation/MainQueue.h"
#include "platform/native/util.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "services/book/service/QXBookService.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/global/AppAnalysticsHelper.h"
#include "ui/main/global/QXFileObject.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/tabs/QXOldVersionScreens.h"
#include "ui/main/global/QXStrings.h"
#include "ui/transfer/QXFileImportRun.h"
#include "ui/transfer/QXImportContainerVC.h"
#include "ui/transfer/QXImportSuccessVC.h"
#include "ui/transfer/QXTransferNavigation.h"
#include "ui/transfer/QXTransferText.h"

namespace {
QLabel* centredLabel(const QString& text, int pixelSize, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Without this a QLabel guesses the format, and a file name that looks like markup would be
    // rendered instead of shown as it is.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}
}  // namespace

QXImportOtherFileVC::QXImportOtherFileVC(QWidget* parent) : QXTitledRowsViewController(parent) {
    run_ = QXFileImportRun::make(this);
}

QXImportOtherFileVC::~QXImportOtherFileVC() { run_.reset(); }

void QXImportOtherFileVC::viewDidLoad() {
    QXTitledRowsViewController::viewDidLoad();
    setTitle(QXLocalizedString("Import"));
    initNav();
    loadData();
    // Has to follow loadData, which sets accessible_ and the name and size the header shows. The
    // cast relies on the base screen's layout being a vertical box; position 0 puts the header
    // above the rows.
    if (accessible_) static_cast<QVBoxLayout*>(layout())->insertWidget(0, createHeaderView());
}

void QXImportOtherFileVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXImportOtherFileVC::viewDidAppear(bool animated) {
    QXTitledRowsViewController::viewDidAppear(animated);
    QXGlobal::shared().setIsInOldVersion(false);
    // The access check ran while the screen loaded; its alert waits until the
    // screen is on display, so that it is seen.
    if (!accessible_ && !accessAlertShown_) {
        accessAlertShown_ = true;
        const MainQueueContext main(this);
        showAlertWithMessage(QXLocalizedString("The file cannot be accessed"), QString(), QXLocalizedString("OK"),
                             [this, main] {
                                 if (main.alive()) onClickBack();
                             });
    }
}

void QXImportOtherFileVC::viewDidDisappear(bool animated) {
    QXTitledRowsViewController::viewDidDisappear(animated);
    if (run_->isRunning()) run_->cancel();
}

void QXImportOtherFileVC::onClickBack() {
    if (run_->isRunning()) run_->cancel();
    // The controller is fetched once, before the pop, and the lines after the pop work on it alone
    // and use no member of this screen.
    NavigationController* nav = navigationController();
    if (nav == nullptr) {
        QXTitledRowsViewController::onClickBack();
        return;
    }
    nav->popViewControllerAnimated(true);
    // Popping is not enough when the controller was itself presented for this screen; it is then
    // dismissed as well.
    if (nav->presentingViewController() != nullptr) nav->dismissViewController(true);
}

void QXImportOtherFileVC::loadData() {
    struct stat info {};
    // Readable means both: its attributes and its content.
    accessible_ = ::stat(filePath_.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                  std::ifstream(filePath_, std::ios::binary).is_open();
    // sections stays empty here, so titledSections returns no rows and the header is not made;
    // viewDidAppear tells the user.
    if (!accessible_) return;
    const size_t slash = filePath_.find_last_of('/');
    fileName = slash == std::string::npos ? filePath_ : filePath_.substr(slash + 1);
    fileSize = static_cast<uint64_t>(info.st_size);
    sections = {QXLocalizedString("Action")};

    sources.clear();
    // These two need no stored book, so they are on offer before the books have been loaded.
    importActions = {kActionOldVersion, kActionNewAddressBook};
    refreshRows();
    // The stored books come from the service's worker; the action into an
    // existing one shows once there is one.
    const MainQueueContext main(this);
    QXBookService::shared().loadSources(
        [this, main](std::vector<std::shared_ptr<QXContactSource>> all, const QXBookError& error) {
            if (!main.alive()) return;
            // Without the books only a new one is offered; the reason is said.
            if (error.failed()) showFailure(this, error);
            std::vector<std::shared_ptr<QXContactSource>> local;
            std::vector<std::string> titles;
            for (const auto& source : all) {
                if (!source || !source->isLocal()) continue;
                // local and titles grow in step, because the sorted order that comes back is a
                // list of indexes into both. For the titles "Work" and "Family" an order of 1, 0
                // puts "Family" first in sources.
                local.push_back(source);
                titles.push_back(source->title());
            }
            sources.clear();
            for (size_t i : IndexedCollation::current().sortedOrder(titles)) sources.push_back(local[i]);
            // Built anew rather than added to, so the third action can appear only once.
            importActions = {kActionOldVersion, kActionNewAddressBook};
            if (!sources.empty()) importActions.push_back(kActionExistingAddressBook);
            refreshRows();
        });
}

QWidget* QXImportOtherFileVC::createHeaderView() {
    auto* header = new QWidget(this);
    header->setObjectName("fileHeaderView");
    header->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(header);
    // The header comes to 79 pixels: 15 above, 24 for the name, 5 between, 20 for the size and 15
    // below.
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(5);
    QLabel* name = centredLabel(QString::fromStdString(fileName), 17, "fileNameLabel", header);
    name->setFixedHeight(24);
    QLabel* size =
        centredLabel(QString::fromStdString(QXFileObject::storage2String(fileSize)), 14, "fileSizeLabel", header);
    size->setFixedHeight(20);
    column->addWidget(name);
    column->addWidget(size);
    return header;
}

std::vector<QXTitledSection> QXImportOtherFileVC::titledSections() {
    // Indexed by the Action values, so the order has to match that enum.
    static const char* const titles[] = {"Import to old version", "Import to a new address book",
                                         "Import to an existing address book"};
    std::vector<QXTitledSection> out;
    for (const QString& title : sections) out.push_back({title, {}});
    if (out.empty()) return out;
    for (int action : importActions) {
        QXTitledRow row;
        row.style = QXRowStyle::Title;
        row.title = action >= 0 && action < 3 ? QXLocalizedString(titles[action]) : QString();
        row.action = [this, action] { runAction(action); };
        // All actions go into the first section, the only one loadData makes.
        out.front().rows.push_back(std::move(row));
    }
    return out;
}

void QXImportOtherFileVC::runAction(int action) {
    switch (action) {
        case kActionOldVersion:
            launchOldVersionForImport();
            break;
        case kActionNewAddressBook:
            // Kept in a field because the read ends later, and its callback has to know what the
            // set is for.
            actionId = kActionNewAddressBook;
            backgroundImport(filePath_);
            break;
        case kActionExistingAddressBook:
            actionId = kActionExistingAddressBook;
            backgroundImport(filePath_);
            break;
        default:
            break;
    }
}

void QXImportOtherFileVC::backgroundImport(const std::string& path) {
    if (run_->isRunning()) return;
    // Logged before the start, so an attempt that then fails is counted too. What is passed on is
    // the extension in lower case, not the file's name.
    AppAnalysticsHelper::logImport("Other app", util_to_lower(QXFileObject::getFileExtension(path)));
    const MainQueueContext main(this);
    // Shared by both failures, the run that does not start and the read that goes wrong. The
    // alert's button is pressed later still, so it makes an alive test of its own before closing
    // the screen.
    auto failed = [this, main](const QXBookError& error) {
        showAlertWithMessage(QString::fromStdString(error.message), QString(), QXLocalizedString("OK"), [this, main] {
            if (main.alive()) onClickBack();
        });
    };
    const QXBookError started = run_->start(path, fileName, std::string(), [this, main, failed](const QXBookError& error) {
        if (!main.alive()) return;
        fromContainer = run_->fromContainer();
        if (error.failed()) return failed(error);
        // actionId is looked at when the read ends, not when it began.
        if (actionId == kActionNewAddressBook)
            importToNewAddressbook();
        else if (actionId == kActionExistingAddressBook)
            chooseAddressBook();
    });
    // A task that does not start says so too.
    if (started.failed()) failed(started);
}

void QXImportOtherFileVC::doImportCancel() { run_->cancel(); }

void QXImportOtherFileVC::importToNewAddressbook() {
    if (!fromContainer) return;
    startIndicatorWithMessage(QString(), nullptr);
    // The read set goes to the book service's write whole (the screen does
    // not hold it while the store takes it) and comes back with the result.
    std::shared_ptr<QXSourceContainer> read = std::move(fromContainer);
    // Counts and notes are taken before the write gets the set, so the result page reports what
    // was read from the file and not what the store has made of it.
    const uint64_t contacts = static_cast<uint64_t>(read->getContactsCount());
    const uint64_t groups = static_cast<uint64_t>(read->getGroupsCount());
    std::vector<QXCLeftOutColumn> leftOut = read->leftOutColumns();
    const int64_t passedOver = read->passedOverCards();
    const MainQueueContext main(this);
    QXBookService& service = QXBookService::shared();
    // The lambda is mutable because it moves read and leftOut out of its own captures.
    service.run(service.addBookFrom(read), [this, main, read, contacts, groups, leftOut = std::move(leftOut),
                                            passedOver](const QXBookError& error) mutable {
        // A screen gone by then lets the set go off the main thread.
        if (!main.alive()) return QXBookService::shared().release(std::move(read));
        // Put back before the error test, so the screen holds the set again after a failed write
        // as well.
        fromContainer = read;
        stopIndicator();
        if (error.failed()) return showFailure(this, error);
        // Passing this screen as the parent is what lets the result page recognise it and close it
        // on return.
        QXImportSuccessVC::show(this, read, this, contacts, groups, std::move(leftOut), passedOver);
    });
}

void QXImportOtherFileVC::chooseAddressBook() {
    auto* sheet = new AlertController(QString(), QString(), AlertControllerStyle::ActionSheet);
    const MainQueueContext main(this);
    for (const auto& source : sources) {
        // Each action keeps its own pointer to the book, so it does not depend on sources staying
        // unchanged while the sheet is open.
        sheet->addAction(QString::fromStdString(source->title()), AlertActionStyle::Default, [this, main, source] {
            if (main.alive()) importToExistingAddressbook(source);
        });
    }
    // Cancel has no handler: nothing is stored, and the read set stays in fromContainer.
    sheet->addAction(QXLocalizedString("Cancel"), AlertActionStyle::Cancel);
    sheet->show(this);
}

void QXImportOtherFileVC::importToExistingAddressbook(const std::shared_ptr<QXContactSource>& source) {
    if (!source) return;
    startIndicatorWithMessage(QString(), nullptr);
    const MainQueueContext main(this);
    // The list holds only the sources, so the chosen book itself is loaded by its identifier
    // before the page can use it as the target.
    QXBookService::shared().loadBook(source->identifier(), [this, main](std::shared_ptr<QXSourceContainer> target,
                                                                          const QXBookError& error) {
        if (!main.alive()) return;
        stopIndicator();
        if (error.failed()) return showFailure(this, error);
        auto* page = new QXImportContainerVC();
        page->container = std::move(target);
        // Shared, not moved: this screen keeps the set too, so another book can be chosen after
        // coming back from the page.
        page->fromContainer = fromContainer;
        page->importMainParentVC = this;
        QXPushScreen(this, page);
    });
}

void QXImportOtherFileVC::launchOldVersionForImport() {
    // Only an identity for the notification. The blocks below capture this pointer and a copy of
    // the path, never the screen itself, so the hand-over still works if the screen has closed
    // within the delay.
    const void* sender = this;
    const std::string path = filePath_;
    // The file follows the opened tabs by the hand-over delay.
    QXPresentOldVersion(this, 1, [sender, path](TabBarController*) {
        MainQueue::main().postAfterSeconds(kOldVersionHandOverDelaySeconds, [sender, path] {
            NotificationCenter::defaultCenter().post(kImportFileFromOtherAppNotification, sender,
                                                     {{kNotificationKeyFilePath, path}});
        });
    });
}
