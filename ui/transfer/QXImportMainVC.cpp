/*
 * Lists the places contacts can be imported from and turns the chosen one into a source set held
 * in fromContainer. Account rows go through the book service, picked and handed-over files through
 * the import run; both end in showImportContainer, which pushes the confirmation page with that
 * set and the target. The cloud and WiFi rows open screens of their own and hand them the target
 * and the parent. Answers of the loads, the picker and the run may come after the screen has gone,
 * so those callbacks test a MainQueueContext before they touch it.
 */
#include "ui/transfer/QXImportMainVC.h"

#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <system_error>

#include "platform/foundation/MainQueue.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"
#include "platform/ui/DocumentPicker.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "services/book/service/QXBookService.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/global/AppAnalysticsHelper.h"
#include "ui/main/global/QXFileObject.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/transfer/QXFileImportRun.h"
#include "ui/transfer/QXTransferNavigation.h"
#include "ui/transfer/QXTransferRoutes.h"
#include "ui/transfer/QXTransferText.h"

namespace {

// The values index the vector that titledSections builds, so they have to follow the order in
// which loadData fills sections.
enum Section { kSectionDevice = 0, kSectionCloud = 1, kSectionFile = 2 };

// The cloud rows' way -> cloud type of the file browser.
std::optional<CloudType> cloudTypeOfWay(int way) {
    switch (way) {
        case 0: return kCloudTypeDropbox;
        case 1: return kCloudTypeBox;
        case 2: return kCloudTypeGoogleDrive;
        // An unlisted way gives no type, and openCloudWay then opens nothing.
        default: return std::nullopt;
    }
}

QString cloudWayTitle(int way) {
    static const char* const titles[] = {"Dropbox", "Box", "Google Drive"};
    // The range test comes before the index, so way 3 or -1 gives an empty title instead of a read
    // outside the array.
    return way >= 0 && way < 3 ? QXLocalizedString(titles[way]) : QString();
}

QString fileWayTitle(int way) {
    // The index is the same number openFileWay branches on; titles moved here alone would sit on
    // another way's action.
    static const char* const titles[] = {"WiFi", "File", "Other APP"};
    return way >= 0 && way < 3 ? QXLocalizedString(titles[way]) : QString();
}

// Opens the file for real, because a file's attributes can be readable while its content is not.
// The temporary stream closes it again at once.
bool readable(const std::string& path) { return std::ifstream(path, std::ios::binary).is_open(); }

bool attributesReadable(const std::string& path, std::string* why = nullptr) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return true;
    // errno is read straight after the failed stat, before another call can overwrite it.
    if (why != nullptr) *why = std::error_code(errno, std::generic_category()).message();
    return false;
}

std::string lastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // In "/home/a/book.xls" the last slash is at 7, so the name starts at 8: "book.xls". A path
    // without a slash is its own name, and one that ends in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

QXImportMainVC::QXImportMainVC(QWidget* parent) : QXTitledRowsViewController(parent) {
    run_ = QXFileImportRun::make(this);
}

QXImportMainVC::~QXImportMainVC() {
    // The notification handler uses run_, so its registration is let go before the run is.
    fileObservation_ = {};
    // The run goes first: a running task stops while the screen still exists.
    run_.reset();
}

void QXImportMainVC::viewDidLoad() {
    QXTitledRowsViewController::viewDidLoad();
    setTitle(QXLocalizedString("Import"));
    fromContainer.reset();
    initNav();
    loadData();
    // The handler holds a bare this and makes no alive test, which is why the registration is kept
    // in a field that ends with the screen.
    fileObservation_ = NotificationCenter::defaultCenter().observe(
        kQXImportFileFromOtherAppNotification, nullptr,
        [this](const Notification& notification) { importFileNotification(notification); });
}

void QXImportMainVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXImportMainVC::viewDidAppear(bool animated) {
    QXTitledRowsViewController::viewDidAppear(animated);
    // Paired with the false in viewDidDisappear, so that the shared flag follows whether this
    // screen is on display.
    QXGlobal::shared().setIsInImportMainVC(true);
}

void QXImportMainVC::viewDidDisappear(bool animated) {
    QXTitledRowsViewController::viewDidDisappear(animated);
    QXGlobal::shared().setIsInImportMainVC(false);
    // Leaving while a file is read stops the task; nothing comes back.
    if (run_->isRunning()) run_->cancel();
}

void QXImportMainVC::loadData() {
    sections = {QXLocalizedString("Import from your phone's contacts"), QXLocalizedString("Import from cloud drive"),
                QXLocalizedString("Import from file")};
    // The numbers are row identities, not positions: titles and actions are looked up by them. The
    // same number means different things in the two lists, as 2 is "Other APP" here and "Google
    // Drive" in the next.
    importFileWays = {0, 1, 2};
    importCloudFileWays = {0, 1, 2};
    // Shows the cloud and file rows at once, without waiting for the accounts.
    refreshRows();
    // The device's accounts are read off the main thread and join the list when they come.
    const MainQueueContext main(this);
    QXBookService::shared().loadAccounts([this, main](std::vector<QXBookService::AccountSummary> accounts) {
        if (!main.alive()) return;
        // Both lists are emptied and refilled together, because titledSections pairs them by
        // index.
        devSources.clear();
        devSourceInfos.clear();
        for (const auto& account : accounts) {
            devSources.push_back(account.source);
            devSourceInfos.push_back({account.source->title(), account.groups, account.contacts});
        }
        refreshRows();
    });
}

std::vector<QXTitledSection> QXImportMainVC::titledSections() {
    std::vector<QXTitledSection> out;
    for (const QString& title : sections) out.push_back({title, {}});
    // Before loadData has run there are no titles, and the fixed section indexes used below would
    // lie outside the vector. Three titles are the least that passes.
    if (out.size() <= kSectionFile) return out;
    // The double bound stops at the shorter list: with 3 sources and 2 infos, two rows are made.
    for (size_t i = 0; i < devSources.size() && i < devSourceInfos.size(); ++i) {
        const DevSourceInfo& info = devSourceInfos[i];
        QXTitledRow row;
        row.style = QXRowStyle::Subtitle;
        row.title = QString::fromStdString(info.title);
        row.detail = QXLocalizedFormat("%d contacts, %d groups",
                                       {QString::number(info.contactsCount), QString::number(info.groupsCount)});
        // The row keeps its own shared pointer, so its action still has a source after devSources
        // is refilled.
        row.action = [this, source = devSources[i]] { importFromDevSource(source); };
        out[kSectionDevice].rows.push_back(std::move(row));
    }
    // One builder serves both way sections; the flag picks the title table and the action, so way
    // 0 becomes "Dropbox" with it and "WiFi" without.
    auto wayRows = [this](const std::vector<int>& ways, bool cloud) {
        std::vector<QXTitledRow> rows;
        for (int way : ways) {
            QXTitledRow row;
            row.style = QXRowStyle::Title;
            row.title = cloud ? cloudWayTitle(way) : fileWayTitle(way);
            if (cloud)
                row.action = [this, way] { openCloudWay(way); };
            else
                row.action = [this, way] { openFileWay(way); };
            rows.push_back(std::move(row));
        }
        return rows;
    };
    out[kSectionCloud].rows = wayRows(importCloudFileWays, true);
    out[kSectionFile].rows = wayRows(importFileWays, false);
    return out;
}

void QXImportMainVC::openCloudWay(int way) {
    // importMainParentVC is a QPointer: a parent already destroyed reads as null, and the cast of
    // null is null too.
    if (const auto cloudType = cloudTypeOfWay(way))
        QXTransferRoutes::showSelectCloudFile(this, *cloudType, container,
                                              dynamic_cast<QXBaseViewController*>(importMainParentVC.data()));
}

void QXImportMainVC::openFileWay(int way) {
    if (way == 0) {
        QXTransferRoutes::showWiFiImport(this, container, dynamic_cast<QXBaseViewController*>(importMainParentVC.data()));
    } else if (way == 1) {
        openDocumentPicker();
    } else if (way == 2) {
        showAlertWithMessage(QXLocalizedString(
                    "You can import files (.xlsx, .xls or .zip files) from other applications (such as "
                    "your e-mail program or your file manager). Here\u2019s the way to import from your file "
                    "manager.\n\n"
                    "1. Open your file manager and go to the file that you want to import to Tabulon.\n"
                    "2. Right-click the file, choose Open With, then choose Tabulon."));
    }
}

// Phone accounts -----------------------------------------------------------

void QXImportMainVC::importFromDevSource(const std::shared_ptr<QXContactSource>& source) {
    if (!source) return;
    // The spinner started here has to be stopped on both ways out: in the posted block for an
    // account already read, in the load's answer otherwise.
    startIndicatorWithMessage(QString(), nullptr);
    const MainQueueContext main(this);
    const auto cachedSource = fromContainer ? fromContainer->source() : nullptr;
    // Two sources without an id would compare equal, so an empty id never counts as the same
    // account. The set in fromContainer may also come from a file by now, so its id is compared
    // and not merely its presence.
    if (cachedSource && !source->devSourceId().empty() && cachedSource->devSourceId() == source->devSourceId()) {
        // The same account again: what was read serves.
        main.post([this] {
            stopIndicator();
            showImportContainer();
        });
        return;
    }
    QXBookService::shared().loadAccount(source, false, [this, main](QXBookService::BookPtr loaded,
                                                                   const QXBookError& error) {
        if (!main.alive()) return;
        stopIndicator();
        if (!loaded) {
            // fromContainer is left as it was, so a set read earlier can still serve after this
            // failure.
            showFailure(this, error);
            return;
        }
        fromContainer = loaded;
        AppAnalysticsHelper::logImport("Device", "");
        showImportContainer();
    });
}

void QXImportMainVC::showImportContainer() {
    // The callers see to fromContainer first: an account load assigns it, a repeated account has
    // just been matched against it, and a file run hands over its own.
    QXPushImportContainer(this, container, fromContainer, importMainParentVC);
}

// Files ----------------------------------------------------------------------

void QXImportMainVC::openDocumentPicker() {
    const MainQueueContext main(this);
    // No value means that nothing was chosen. One path is wrapped in a list because the handler
    // takes several.
    DocumentPicker::pick(this, [this, main](const std::optional<std::string>& path) {
        if (!main.alive()) return;
        if (path)
            documentPickerDidPickDocumentsAtURLs({*path});
        else
            documentPickerWasCancelled();
    });
}

void QXImportMainVC::documentPickerWasCancelled() { util_log_native("Import: the file picker was cancelled"); }

void QXImportMainVC::documentPickerDidPickDocumentsAtURLs(const std::vector<std::string>& paths) {
    // A file of the wrong kind or without access is passed over and the next one tried, while
    // unreadable attributes end the whole loop. For "a.csv" and "b.xlsx" the first brings the
    // alert and the second is read.
    for (const std::string& path : paths) {
        // Lower case first, so that "Book.XLSX" passes the test below as "xlsx".
        const std::string extension = util_to_lower(QXFileObject::getFileExtension(lastComponent(path)));
        if (extension != "xls" && extension != "xlsx" && extension != "vcf" && extension != "zip") {
            // Said in an alert that stays until it is dismissed: a short
            // message goes before it is read. A .csv is read by the old
            // version's import, which is named.
            QString refused = QXLocalizedString("Please select a file with the extension .xlsx, .xls, .zip, or .vcf.");
            if (extension == "csv")
                refused += "\n\n" + QXLocalizedString("A CSV file is imported in the old version: Setting \u203a Old "
                                                        "version \u203a Import.");
            showAlertWithMessage(refused);
            continue;
        }
        if (!readable(path)) {
            util_log_native("Import: no access to the picked file");
            continue;
        }
        std::string why;
        if (!attributesReadable(path, &why)) {
            util_log_native("Error getting file attributes: " + why);
            return;
        }
        // The run reads the picked file where it lies, on its worker, as it
        // does a file handed over: no copy is made on the main thread, and
        // the user's file is never moved or removed.
        backgroundImport(path);
    }
}

void QXImportMainVC::importFileNotification(const Notification& notification) {
    const std::string path = notification.stringValue(kNotificationKeyFilePath);
    // The run is tested before the file, so a file that comes during a run is logged whether or
    // not it could be read.
    if (run_->isRunning()) {
        util_log_native("Import: a file handed over during a run was dropped: " + path);
        return;
    }
    if (!attributesReadable(path)) return;
    backgroundImport(path);
}

void QXImportMainVC::backgroundImport(const std::string& path) {
    if (run_->isRunning()) {
        util_log_native("Import: a run is under way; " + path + " was not read");
        return;
    }
    const MainQueueContext main(this);
    // Failure has two ways back: the returned error when the run does not start, and the
    // callback's error when the reading itself fails.
    const QXBookError started =
        run_->start(path, lastComponent(path), std::string(), [this, main](const QXBookError& error) {
            if (!main.alive()) return;
            // Taken over before the error test, so a failed read also replaces the set an earlier
            // account or file left here. Choosing that account again then loads it anew.
            fromContainer = run_->fromContainer();
            if (!error.failed()) {
                showImportContainer();
                return;
            }
            showFailure(this, error);
            // A failed read also leaves the screen, whereas a run that did not start only reports
            // it and keeps the list open.
            if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
        });
    if (started.failed()) showFailure(this, started);
}

void QXImportMainVC::doImportCancel() { run_->cancel(); }
