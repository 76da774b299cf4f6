/*
 * Turns the chosen contacts of one address book into an Excel or VCF file, then offers that file
 * for saving or opening on the desktop, or uploads it to a cloud drive. A cloud run first checks
 * the sign-in, resolves the folder and lists its files, and then exports; a local run exports at
 * once. The export task reports through a relay to exportFinished, which picks sharing or
 * uploading. stage_ records the step a run is in, and late answers are dropped by comparing
 * against it. left_ is set once, when the screen is left, and ends whatever is still going.
 */
#include "ui/transfer/QXExportToFileMainVC.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include "platform/foundation/Clock.h"
#include "platform/native/util.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/FileHandOver.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationItem.h"
#include "services/book/service/QXBookError.h"
#include "services/device/QXPrefs.h"
#include "services/model/QXContactSource.h"
#include "services/model/QXSourceContainer.h"
#include "services/tasks/QXExportToExcelFileTask.h"
#include "services/tasks/QXExportToVCFTask.h"
#include "services/tasks/QXTaskPolling.h"
#include "transfer/cloud/CloudSignIn.h"
#include "transfer/cloud/CloudStorageHelper.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/base/QXSaveSettings.h"
#include "ui/main/book/QXScreenRoutes.h"
#include "ui/main/global/AppAnalysticsHelper.h"
#include "ui/main/global/QXFileObject.h"
#include "ui/main/global/QXStrings.h"
#include "ui/transfer/QXCloudRelay.h"
#include "ui/transfer/QXTransferNames.h"
#include "ui/transfer/QXTransferNavigation.h"
#include "ui/transfer/QXTransferRoutes.h"
#include "ui/transfer/QXTransferText.h"
#include "vocabulary/QXDateFormatter.h"
#include "vocabulary/QXLanguage.h"
#include "vocabulary/QXLanguageHelper.h"

namespace {

// The number is saved as text under kLastExportWayKey and parsed again in loadData, so renumbering
// these would change the meaning of a choice already stored.
enum Way { kWayOtherApp = 0, kWayDropbox = 1, kWayBox = 2, kWayGoogleDrive = 3 };
// The two Excel values are handed to the Excel task as they are, while kTypeVCF selects the other
// task and never reaches it.
enum FileType { kTypeSimple = 0, kTypeLabeled = 1, kTypeVCF = 2 };

// Values other than Box and Google Drive end up as Dropbox, kWayOtherApp included, so the answer
// does not tell whether a way is a cloud way; isCloudWay does that.
CloudType cloudTypeOfExportWay(int32_t way) {
    switch (way) {
        case kWayBox: return kCloudTypeBox;
        case kWayGoogleDrive: return kCloudTypeGoogleDrive;
        default: return kCloudTypeDropbox;
    }
}

bool isCloudWay(int32_t way) { return way == kWayDropbox || way == kWayBox || way == kWayGoogleDrive; }

// Each drive remembers its own folder, so switching between drives brings back the folder last
// picked for that drive. A way without a stored folder gets the root.
std::string storedFolderOfWay(int32_t way) {
    switch (way) {
        case kWayDropbox: return QXPrefs::getDropboxLastExportFolder();
        case kWayBox: return QXPrefs::getBoxLastExportFolder();
        case kWayGoogleDrive: return QXPrefs::getGoogleDriveLastExportFolder();
        default: return "/";
    }
}

QString yesNo(bool value) { return QXLocalizedString(value ? "Yes" : "No"); }

// The two lists are parallel: the title at position i belongs to the id at position i. The loop
// stops at the shorter list, and an id that is not found gives an empty text.
QString titleIn(const std::vector<int>& ids, const std::vector<QString>& titles, int id) {
    for (size_t i = 0; i < ids.size() && i < titles.size(); ++i)
        if (ids[i] == id) return titles[i];
    return QString();
}

}  // namespace

// The export tasks hold their delegate weakly: this relay is that delegate,
// owned by the screen, so nothing reaches a screen that has gone.
class QXExportToFileMainVC::Relay : public QXExportToExcelFileDelegate, public QXExportToVCFTaskDelegate {
  public:
    // The screen is kept as a QPointer, which turns null when the screen is destroyed, so the
    // relay can outlive it without a dangling pointer.
    explicit Relay(QXExportToFileMainVC* screen) : screen_(screen) {}
    void detach() { screen_ = nullptr; }

    void exportToExcelFileTask(QXExportToExcelFileTask& task, int64_t total, int64_t progress) override {
        // Comparing the task's address with the screen's current one drops reports from a task
        // that a later run has replaced.
        if (live() && &task == screen_->exportTask.get()) showProgress(total, progress);
    }
    void exportToExcelFileTask(QXExportToExcelFileTask& task, int32_t result) override {
        // The last argument tells exportFinished which kind of task ended, so it can compare that
        // with the kind the current run started.
        if (live() && &task == screen_->exportTask.get()) screen_->exportFinished(result, task.isStopped(), false);
    }
    void exportToVCFTask(QXExportToVCFTask& task, int64_t total, int64_t progress) override {
        if (live() && &task == screen_->exportVCFTask.get()) showProgress(total, progress);
    }
    void exportToVCFTask(QXExportToVCFTask& task, int32_t result) override {
        if (live() && &task == screen_->exportVCFTask.get()) screen_->exportFinished(result, task.isStopped(), true);
    }

  private:
    // Two ways of being gone are covered: the screen object destroyed, and the screen still
    // existing after leave() has run.
    bool live() const { return !screen_.isNull() && !screen_->left_; }
    void showProgress(int64_t total, int64_t progress) {
        // A total of 0 is skipped, which avoids a division by zero. The division is done in double
        // because the counts are 64-bit: 3 of 12 gives 0.25.
        if (total >= 1)
            screen_->setProgressIndicatorWithProgress(
                static_cast<float>(static_cast<double>(progress) / static_cast<double>(total)));
    }
    QPointer<QXExportToFileMainVC> screen_;
};

QXExportToFileMainVC::QXExportToFileMainVC(QWidget* parent) : QXTitledRowsViewController(parent) {
    relay_ = std::make_shared<Relay>(this);
    // The lambda reads cloudHelper at the moment it is called, so it follows a change of drive,
    // and it yields null once the screen has been left.
    cloudRelay_ = std::make_shared<QXCloudRelay>(this, this, [this] { return left_ ? nullptr : cloudHelper.get(); });
}

// leave() does nothing if Back or the disappearing screen already ran it. The relays are detached
// afterwards because they are shared objects that may still be held elsewhere when this screen is
// gone.
QXExportToFileMainVC::~QXExportToFileMainVC() {
    leave();
    relay_->detach();
    cloudRelay_->detach();
}

// Options --------------------------------------------------------------------

const std::vector<std::string>& QXExportToFileMainVC::timeStampFormats() {
    static const std::vector<std::string> formats{"yyMMdd", "yyyyMMdd", "yyMMdd-HHmm", "yyyyMMdd-HHmm"};
    return formats;
}

// Sets up the state the rows show before loadData builds them. The timestamp choices and the date
// format come from the settings, whereas embedded photos start switched off at each load.
void QXExportToFileMainVC::viewDidLoad() {
    QXTitledRowsViewController::viewDidLoad();
    setTitle(QXLocalizedString("Export"));
    isUploadFile = false;
    uploadFilePath.clear();
    appendTimeStampToFileName = QXPrefs::getAppendTimeStampToFileName();
    timeStampFormat = QXPrefs::getFileNameTimeStampFormat();
    imageEmbedded = false;
    if (container) {
        filename = container->source() ? container->source()->title() : std::string();
        // All contacts start out selected, so an export without a visit to the Contacts row covers
        // the whole book.
        container->setAllContactsSelected(true);
    }
    const auto languages = QXLanguageHelper::getPreferedLanguages();
    // The first language is the fallback; the loop below replaces it when one of the listed
    // languages has the preferred code.
    if (!languages.empty()) selectedLanguage = languages.front();
    const std::string preferred = QXLanguageHelper::preferedLanguageCode();
    for (const auto& language : languages)
        if (language->languageCode() == preferred) {
            selectedLanguage = language;
            break;
        }
    const auto formatters = QXLanguageHelper::getDateFormatters();
    const int32_t stored = QXPrefs::getExportDateFormatterIndex();
    // A stored index outside the list falls back to the first format: with 5 formats, a stored 7
    // or -1 selects index 0. An empty list leaves the format unset, which backgroundExport and
    // rowOf both allow for.
    if (!formatters.empty())
        selectedDateFormatter =
            formatters[stored >= 0 && static_cast<size_t>(stored) < formatters.size() ? stored : 0];
    initNav();
    loadData();
}

void QXExportToFileMainVC::initNav() {
    navigationItem().setLeftBarButtonItem(makeBackButtonItem());
    auto start = BarButtonItem::withTitle(QXLocalizedString("Start"), [this] { willStart(); });
    navigationItem().setRightBarButtonItem(start);
}

void QXExportToFileMainVC::viewWillAppear(bool animated) {
    QXTitledRowsViewController::viewWillAppear(animated);
    refreshRows();  // the contacts chosen may have changed
}

// Fills the id lists and their titles in matching order, since titleIn and the choice sheets pair
// them by position. The file type starts at the simple Excel layout, while the way is restored
// from the settings.
void QXExportToFileMainVC::loadData() {
    fileTypes = {kTypeSimple, kTypeLabeled, kTypeVCF};
    fileTypeTitles = {QXLocalizedString("Excel(Simple Headers)"), QXLocalizedString("Excel(Labeled Headers)"),
                      QXLocalizedString("VCF")};
    selectedExportFileType = kTypeSimple;
    onSelectedExportFileTypeChanged();
    exportWays = {kWayOtherApp, kWayDropbox, kWayBox, kWayGoogleDrive};
    exportWayTitles = {QXLocalizedString("Other APP"), QXLocalizedString("Dropbox"), QXLocalizedString("Box"),
                       QXLocalizedString("Google Drive")};
    const std::optional<std::string> way = QXPrefs::getLastExportWay();
    // With nothing stored the way is 0, the other app; atoi also gives 0 for text that does not
    // start with a number.
    selectedExportWay = way ? static_cast<int32_t>(std::atoi(way->c_str())) : 0;
    onSelectedExportWayChanged();
}

// The photo, language and date format rows are left out for VCF because those values are passed to
// the Excel task alone.
void QXExportToFileMainVC::onSelectedExportFileTypeChanged() {
    if (selectedExportFileType == kTypeVCF)
        items = {kItemFilename, kItemFileType, kItemAppendTimeStamp, kItemTimeStampFormat, kItemContacts};
    else
        items = {kItemFilename,        kItemFileType,        kItemPhotosInExcel, kItemAppendTimeStamp,
                 kItemTimeStampFormat, kItemContacts,        kItemLanguage,      kItemDateFormat};
    refreshRows();
}

// Runs at loading as well as after a choice, so the way just read is also written back. Going to
// the other app keeps the previous drive's helper, which is why willStart and exportFinished test
// isCloudWay and not just cloudHelper.
void QXExportToFileMainVC::onSelectedExportWayChanged() {
    if (selectedExportWay == kWayOtherApp) {
        exportItems = {kItemExportTo};
    } else {
        exportItems = {kItemExportTo, kItemFolder};
        destFolderPath = storedFolderOfWay(selectedExportWay);
        cloudHelper = CloudStorageHelper::getCloudStorageHelper(cloudTypeOfExportWay(selectedExportWay), this);
        // The helper's messages go to the shared cloud relay, so a newly picked drive reports
        // through the same object as the one before it.
        if (cloudHelper) cloudHelper->setDelegate(cloudRelay_);
    }
    // Written as text because loadData reads this setting as a string and parses it.
    QXSaveSettings(this, {{QXPrefs::kLastExportWayKey, std::to_string(selectedExportWay)}});
    refreshRows();
}

std::vector<QXTitledSection> QXExportToFileMainVC::titledSections() {
    return itemSections({QXLocalizedString("File options"), QXLocalizedString("Export options")},
                        {items, exportItems}, [this](int item) { return rowOf(item); });
}

// Builds a row from the current fields each time, so a changed field shows up after refreshRows()
// and needs no copy kept in step. A new item id needs a case here and one in didSelectItem.
QXTitledRow QXExportToFileMainVC::rowOf(int item) {
    QXTitledRow row;
    row.style = QXRowStyle::Value;
    row.strongDetail = true;
    switch (item) {
        case kItemFilename:
            row.title = QXLocalizedString("Filename");
            row.detail = QString::fromStdString(filename);
            break;
        case kItemAppendTimeStamp:
            row.title = QXLocalizedString("Append timestamp to filename");
            row.detail = yesNo(appendTimeStampToFileName);
            break;
        case kItemTimeStampFormat:
            row.title = QXLocalizedString("Timestamp format");
            row.detail = QString::fromStdString(timeStampFormat);
            break;
        case kItemFileType:
            row.title = QXLocalizedString("File type");
            row.detail = titleIn(fileTypes, fileTypeTitles, selectedExportFileType);
            break;
        case kItemContacts: {
            row.title = QXLocalizedString("Contacts");
            const int32_t total = container ? container->getContactsCount() : 0;
            const int32_t selected = container ? container->getSelectedContactsCount() : 0;
            // Equal counts read as all contacts, which includes 0 of 0 when there is no book.
            // Otherwise 3 chosen out of 10 reads "3/10".
            row.detail = selected == total ? QXLocalizedString("All Contacts")
                                           : QXLocalizedFormat("%d/%d", {QString::number(selected), QString::number(total)});
            break;
        }
        case kItemLanguage:
            row.title = QXLocalizedString("Language");
            row.detail = selectedLanguage ? QString::fromStdString(selectedLanguage->localizedString()) : QString();
            break;
        case kItemDateFormat:
            row.title = QXLocalizedString("Date Format");
            row.detail =
                selectedDateFormatter ? QString::fromStdString(selectedDateFormatter->localizedString()) : QString();
            break;
        case kItemExportTo:
            row.title = QXLocalizedString("Export to");
            row.detail = titleIn(exportWays, exportWayTitles, selectedExportWay);
            break;
        case kItemFolder:
            row.title = QXLocalizedString("Folder");
            row.detail = cloudHelper ? QString::fromStdString(cloudHelper->realFolderPath(destFolderPath)) : QString();
            break;
        case kItemPhotosInExcel:
            row.title = QXLocalizedString("Photos in Excel");
            row.detail = yesNo(imageEmbedded);
            break;
        default: break;
    }
    row.action = [this, item] { didSelectItem(item); };
    return row;
}

// The two yes/no rows flip in place; the others open a sheet, a prompt or another screen. The
// flipped timestamp choice is saved when an export begins, in backgroundExport, and the photo
// choice is not saved.
void QXExportToFileMainVC::didSelectItem(int item) {
    switch (item) {
        case kItemFilename: changeFilename(QString::fromStdString(filename)); break;
        case kItemAppendTimeStamp:
            appendTimeStampToFileName = !appendTimeStampToFileName;
            refreshRows();
            break;
        case kItemTimeStampFormat: chooseTimeStampFormat(); break;
        case kItemFileType: chooseExportFileType(); break;
        case kItemContacts: QXScreenRoutes::showChooseContacts(this, container); break;
        case kItemLanguage: chooseLanguage(); break;
        case kItemDateFormat: chooseDateFormatter(); break;
        case kItemExportTo: chooseExportToWay(); break;
        case kItemFolder: openFolderBrowser(); break;
        case kItemPhotosInExcel:
            imageEmbedded = !imageEmbedded;
            refreshRows();
            break;
        default: break;
    }
}

// Shows one action per title and passes the position of the picked one to onChoice. The rows are
// refreshed after onChoice has stored the new value, so callers need not do it. A current of -1
// means that no title matches the present value, and then none is marked.
void QXExportToFileMainVC::showChoiceSheet(const QStringList& titles, int current, std::function<void(int)> onChoice) {
    auto* sheet = new AlertController(QString(), QString(), AlertControllerStyle::ActionSheet);
    const MainQueueContext main(this);
    for (int i = 0; i < titles.size(); ++i)
        sheet->addAction(titles[i], i == current ? AlertActionStyle::Destructive : AlertActionStyle::Default,
                         [this, main, onChoice, i] {
                             if (!main.alive()) return;
                             onChoice(i);
                             refreshRows();
                         });
    // Cancel is added after the options so that the position of each action equals its index in
    // titles, which setPreferredAction(current) relies on.
    sheet->addAction(QXLocalizedString("Cancel"), AlertActionStyle::Cancel);
    // The keys start on the current option.
    sheet->setPreferredAction(current);
    sheet->show(this);
}

void QXExportToFileMainVC::chooseExportFileType() {
    QStringList titles;
    int current = -1;
    for (size_t i = 0; i < fileTypes.size(); ++i) {
        // A missing title becomes an empty line instead of being skipped, so the picked index
        // still points at the right entry of fileTypes.
        titles << (i < fileTypeTitles.size() ? fileTypeTitles[i] : QString());
        if (fileTypes[i] == selectedExportFileType) current = static_cast<int>(i);
    }
    showChoiceSheet(titles, current, [this](int i) {
        selectedExportFileType = fileTypes[static_cast<size_t>(i)];
        onSelectedExportFileTypeChanged();
    });
}

void QXExportToFileMainVC::chooseExportToWay() {
    QStringList titles;
    int current = -1;
    for (size_t i = 0; i < exportWays.size(); ++i) {
        titles << (i < exportWayTitles.size() ? exportWayTitles[i] : QString());
        if (exportWays[i] == selectedExportWay) current = static_cast<int>(i);
    }
    showChoiceSheet(titles, current, [this](int i) {
        selectedExportWay = exportWays[static_cast<size_t>(i)];
        onSelectedExportWayChanged();
    });
}

void QXExportToFileMainVC::chooseLanguage() {
    const auto languages = QXLanguageHelper::getPreferedLanguages();
    QStringList titles;
    int current = -1;
    for (size_t i = 0; i < languages.size(); ++i) {
        titles << QString::fromStdString(languages[i]->localizedString());
        // Compared by language code and not by pointer, so the match does not depend on the helper
        // handing out the same objects on each call.
        if (selectedLanguage && languages[i]->languageCode() == selectedLanguage->languageCode())
            current = static_cast<int>(i);
    }
    // The list is captured with the sheet, so the picked index is applied to the very list whose
    // titles were shown.
    showChoiceSheet(titles, current, [this, languages](int i) { selectedLanguage = languages[static_cast<size_t>(i)]; });
}

void QXExportToFileMainVC::chooseDateFormatter() {
    const auto formatters = QXLanguageHelper::getDateFormatters();
    QStringList titles;
    int current = -1;
    for (size_t i = 0; i < formatters.size(); ++i) {
        titles << QString::fromStdString(formatters[i]->localizedString());
        if (selectedDateFormatter && formatters[i]->ymdFormatter() == selectedDateFormatter->ymdFormatter())
            current = static_cast<int>(i);
    }
    showChoiceSheet(titles, current, [this, formatters](int i) {
        selectedDateFormatter = formatters[static_cast<size_t>(i)];
        // The position in the list is what gets stored, and viewDidLoad uses it as an index again.
        // Reordering getDateFormatters() would therefore make a saved choice point at another
        // format.
        QXSaveSettings(this, {{QXPrefs::kExportDateFormatterIndexKey, int64_t{i}}});
    });
}

// The picked format stays in memory until backgroundExport saves it. A format from the settings
// that is not among the four offered stays in use, with no option marked.
void QXExportToFileMainVC::chooseTimeStampFormat() {
    QStringList titles;
    int current = -1;
    for (size_t i = 0; i < timeStampFormats().size(); ++i) {
        titles << QString::fromStdString(timeStampFormats()[i]);
        if (timeStampFormats()[i] == timeStampFormat) current = static_cast<int>(i);
    }
    showChoiceSheet(titles, current, [this](int i) { timeStampFormat = timeStampFormats()[static_cast<size_t>(i)]; });
}

void QXExportToFileMainVC::changeFilename(const QString& text) {
    QXShowFileNamePrompt(this, QXLocalizedString("Please enter the file name"), QXLocalizedString("Invalid file name"),
                         text, QXLocalizedString("OK"), [this](const std::string& name) {
                             filename = name;
                             refreshRows();
                         });
}

void QXExportToFileMainVC::openFolderBrowser() {
    const MainQueueContext main(this);
    QXTransferRoutes::showSelectCloudFolder(this, cloudTypeOfExportWay(selectedExportWay), destFolderPath,
                                            QXLocalizedString("Export here"), [this, main](const std::string& path) {
                                                if (main.alive()) selectCloudFileVCSelectedFolderPath(path);
                                            });
}

// Saves the folder under the key of the current drive, the same one storedFolderOfWay reads, so it
// comes back the next time this drive is chosen.
void QXExportToFileMainVC::selectCloudFileVCSelectedFolderPath(const std::string& path) {
    destFolderPath = path;
    switch (selectedExportWay) {
        case kWayDropbox: QXSaveSettings(this, {{QXPrefs::kDropboxLastExportFolderKey, path}}); break;
        case kWayBox: QXSaveSettings(this, {{QXPrefs::kBoxLastExportFolderKey, path}}); break;
        case kWayGoogleDrive: QXSaveSettings(this, {{QXPrefs::kGoogleDriveLastExportFolderKey, path}}); break;
        default: break;
    }
    refreshRows();
}

// The run ---------------------------------------------------------------------

bool QXExportToFileMainVC::isRunning() const { return stage_ != Stage::Idle; }

// Both kinds of task write here, and stopExport removes the folder as a whole, so nothing that
// must last may be put in it.
std::string QXExportToFileMainVC::exportFolderPath() { return QXFileObject::temporaryFilePath() + "export/"; }

// Gives the name without an extension. With the format yyMMdd-HHmm, an export of "Friends" at
// 09:05 gets a name ending in "-0905". The clock is read on each call, so backgroundExport asks
// once and reuses the result for the file and the failure message.
std::string QXExportToFileMainVC::exportFileName() const {
    if (!appendTimeStampToFileName) return filename;
    // The pattern's letters (yy, yyyy, MM, dd, HH, mm) read alike in Qt's
    // date formats; the C locale keeps the digits Western.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(Clock::current().wallSeconds(), QTimeZone::systemTimeZone());
    const QString stamp = QLocale::c().toString(now, QString::fromStdString(timeStampFormat));
    return filename + "-" + stamp.toStdString();
}

void QXExportToFileMainVC::willStart() {
    // A sign-in still waiting in the browser (the page closed or lost) gives
    // way to this Start, which begins again, instead of refusing it.
    if (stage_ == Stage::Cloud && cloudHelper && CloudSignIn::pending(cloudHelper->cloudType())) {
        CloudSignIn::cancel(cloudHelper->cloudType());
        stopIndicator();
        // Set by hand so that the isRunning() test just below lets this new Start through.
        stage_ = Stage::Idle;
    }
    if (isRunning() || left_) return;  // one run at a time
    // The name is checked as typed, before a timestamp is added. OK in the alert opens the name
    // prompt with the refused name filled in, and the export has to be started again afterwards.
    if (!QXIsUsableFileName(filename)) {
        const MainQueueContext main(this);
        showAlertWithMessage(QXLocalizedString("Invalid file name"), QString(), QXLocalizedString("OK"), [this, main] {
            if (main.alive()) changeFilename(QString::fromStdString(filename));
        });
        return;
    }
    // One repeat is granted per Start; cloudStorageHelperRetryWithError uses it up.
    retriesLeft_ = 1;
    // A cloud way for which no helper could be made is exported locally. exportFinished tests the
    // same two conditions, so such a file is offered for sharing and not uploaded.
    if (!isCloudWay(selectedExportWay) || !cloudHelper) {
        backgroundExport();
        return;
    }
    stage_ = Stage::Cloud;
    cloudHelper->initSession();
    // Whether the drive is signed in is asked of the keyring on a worker: the
    // spinner shows meanwhile, and the Cloud stage keeps a second Start from
    // asking again.
    startLoadingIndicator();
    const MainQueueContext main(this);
    // Keeps the helper alive during the check and lets the answer be matched to it: if another
    // drive was chosen meanwhile, asked differs from cloudHelper and the answer is dropped.
    const std::shared_ptr<CloudStorageHelper> asked = cloudHelper;
    asked->checkLinked([this, main, asked](bool linked) {
        if (!main.alive() || left_ || asked != cloudHelper || stage_ != Stage::Cloud) return;
        if (linked) {
            getFilesWithFolderPath(destFolderPath);
            return;
        }
        main.postAfterSeconds(0.5, [this] {
            // Tested again because the screen may have been left during the half second, and
            // leave() resets cloudHelper.
            if (left_ || !cloudHelper) return;
            startLoadingIndicator();
            cloudHelper->startAuthentication();
        });
    });
}

// Reached when the drive is already linked and after a sign-in, so both record the drive as
// connected. The path is first turned into a folder id; the id's answer then asks for the files,
// and their arrival starts the export.
void QXExportToFileMainVC::getFilesWithFolderPath(const std::string& path) {
    if (!cloudHelper) return;
    QXSaveCloudConnected(this, cloudHelper->cloudType(), true);
    stage_ = Stage::Cloud;
    startLoadingIndicator();
    cloudHelper->getFolderIdWithPath(path);
}

// Starts the task for the chosen file type. In a cloud run this comes after the folder's files
// were listed, so destFolderId and cloudFiles are already filled for the upload that follows.
void QXExportToFileMainVC::backgroundExport() {
    const std::string folder = exportFolderPath();
    const std::string name = exportFileName();
    QXSaveSettings(this, {{QXPrefs::kAppendTimeStampToFileNameKey, appendTimeStampToFileName},
                          {QXPrefs::kFileNameTimeStampFormatKey, timeStampFormat}});
    const char* way = selectedExportWay == kWayDropbox      ? "Dropbox"
                      : selectedExportWay == kWayBox         ? "Box"
                      : selectedExportWay == kWayGoogleDrive ? "Google Drive"
                                                             : "Other app";
    const char* type = selectedExportFileType == kTypeVCF        ? "vcf"
                       : selectedExportFileType == kTypeLabeled ? "excel_separated"
                                                                : "excel_default";
    AppAnalysticsHelper::logExport(way, type);
    int started = 0;
    std::optional<QXError> error;
    // Remembers the kind of the run in progress; stopExport and exportFinished go by this and not
    // by the file type selected in the rows.
    exportingVCF_ = selectedExportFileType == kTypeVCF;
    if (exportingVCF_) {
        exportVCFTask = QXExportToVCFTask::initWithExportFolderPath(folder, name);
        exportVCFTask->setDelegate(relay_);
        started = exportVCFTask->exportFromContainer(container);
        if (started != 0) error = exportVCFTask->qxError();
    } else {
        // Without a chosen format or language the task gets a default formatter and "en".
        const QXDateFormatter formatter = selectedDateFormatter ? *selectedDateFormatter : QXDateFormatter();
        exportTask = QXExportToExcelFileTask::initWithExportFolderPath(
            folder, name, selectedLanguage ? selectedLanguage->languageCode() : std::string("en"), formatter,
            selectedExportFileType, imageEmbedded);
        exportTask->setDelegate(relay_);
        started = exportTask->exportFromContainer(container);
        if (started != 0) error = exportTask->qxError();
    }
    // A task that did not start ends the run here. The stage has to go back to Idle because a
    // cloud run arrives in the Cloud stage, which would refuse the next Start.
    if (started != 0) {
        stage_ = Stage::Idle;
        if (!error) {
            showAlertWithMessage(QXLocalizedFormat("Failed to export file %@.", {QString::fromStdString(name)}));
            return;
        }
        showFailure(this, QXBookError::fromTask(started, error));
        return;
    }
    // Set after the task has accepted the job. exportFinished ignores an end that arrives in
    // another stage, so a task must not report its end from within exportFromContainer.
    stage_ = Stage::Exporting;
    const MainQueueContext main(this);
    startProgressIndicatorWithMessage(QXLocalizedString("Exporting"), [this, main] {
        if (main.alive()) doExportCancel();
    });
}

// Does nothing outside the Exporting stage, so leave() can call it whatever the run is doing.
// Going to Idle makes exportFinished drop the result that the stopped task may still deliver.
void QXExportToFileMainVC::stopExport() {
    if (stage_ != Stage::Exporting) return;
    if (exportingVCF_ && exportVCFTask) exportVCFTask->stop();
    if (!exportingVCF_ && exportTask) exportTask->stop();
    stage_ = Stage::Idle;
    // What a stopped job wrote so far is of no use: the folder is the export's own.
    qx_remove_work_root(exportFolderPath());
}

void QXExportToFileMainVC::doExportCancel() {
    stopExport();
    stopIndicator();
}

void QXExportToFileMainVC::exportFinished(int32_t result, bool stopped, bool vcf) {
    if (stage_ != Stage::Exporting || vcf != exportingVCF_) return;  // a stopped run's late end
    // Idle comes first because uploadFileToCloud moves the stage on to Uploading; setting it later
    // would undo that and the upload's answers would be ignored.
    stage_ = Stage::Idle;
    stopIndicator();
    if (result == 0) {
        // Kept for local exports too, since leave() uses this path to remove the exported file.
        uploadFilePath = vcf ? exportVCFTask->exportedFilePath() : exportTask->exportedFilePath();
        if (isCloudWay(selectedExportWay) && cloudHelper)
            uploadFileToCloud(uploadFilePath);
        else
            showShare(uploadFilePath);
        return;
    }
    if (stopped) return;
    // A task that failed without a record of why still says that it failed.
    showFailure(this, QXBookError::fromTask(result, vcf ? exportVCFTask->qxError() : exportTask->qxError()));
}

// Puts the number before the last dot: "book.vcf" with 2 becomes "book (2).vcf", "a.b.vcf" becomes
// "a.b (2).vcf", and a name without a dot just gets " (2)" at its end.
std::string QXExportToFileMainVC::appendFileName(const std::string& name, int number) {
    const size_t dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    return QXLocalizedFormat("%@ (%d)%@", {QString::fromStdString(stem), QString::number(number),
                                            QString::fromStdString(extension)})
        .toStdString();
}

// Compares exactly, including upper and lower case, with the list fetched before the export began.
// A file added to the folder since then is not seen.
bool QXExportToFileMainVC::cloudFileNameIsExisting(const std::string& name) const {
    for (const CloudStorageFile& file : cloudFiles)
        if (file.fileName == name) return true;
    return false;
}

std::string QXExportToFileMainVC::uniqueCloudFileName(const std::string& baseName) const {
    std::string candidate = baseName;
    // Counts from 2 and builds each candidate from the base name, so the suffixes do not pile up:
    // with "book.vcf" and "book (2).vcf" in the folder the result is "book (3).vcf".
    for (int n = 2; cloudFileNameIsExisting(candidate); ++n) candidate = appendFileName(baseName, n);
    return candidate;
}

void QXExportToFileMainVC::uploadFileToCloud(const std::string& path) {
    destFileName = uniqueCloudFileName(util_file_name(path));
    // Tells leave() to cancel the upload instead of closing the session. This and the stage are
    // set before uploadFile, so that an early progress or result message is accepted.
    isUploadFile = true;
    stage_ = Stage::Uploading;
    const MainQueueContext main(this);
    startProgressIndicatorWithMessage(QXLocalizedString("Uploading"), [this, main] {
        if (main.alive()) doUploadCancel();
    });
    cloudHelper->uploadFile(path, destFileName, destFolderId);
}

// After the stage is Idle, a late progress, success or failure message of this upload is ignored
// by the handlers below. uploadFilePath stays set, so leave() can still remove the exported file.
void QXExportToFileMainVC::doUploadCancel() {
    if (cloudHelper) cloudHelper->uploadFileCancel();
    isUploadFile = false;
    stage_ = Stage::Idle;
    stopIndicator();
}

void QXExportToFileMainVC::showShare(const std::string& path) {
    // The desktop's Open-in: save a copy where the person picks, or open the
    // file with the application the desktop has for its type.
    auto* sheet = new AlertController(QString::fromStdString(util_file_name(path)), QString(),
                                      AlertControllerStyle::ActionSheet);
    const MainQueueContext main(this);
    sheet->addAction(QXLocalizedString("Save As..."), AlertActionStyle::Default, [this, main, path] {
        if (!main.alive()) return;
        // The exported file itself is removed when the screen is left, so the saved copy is the
        // one that lasts. An outcome other than Saved or Failed shows nothing.
        FileHandOver::saveAs(this, path, [this](const FileHandOver::SaveResult& result) {
            const QString where = QString::fromStdString(result.path);
            if (result.outcome == FileHandOver::Outcome::Saved)
                toastMessageShort(QXLocalizedFormat("Saved to %@", {where}));
            else if (result.outcome == FileHandOver::Outcome::Failed)
                showAlertWithMessage(QXLocalizedFormat("The file could not be saved to %@.", {where}));
        });
    });
    sheet->addAction(QXLocalizedString("Open With Default Application"), AlertActionStyle::Default, [this, main, path] {
        if (!main.alive()) return;
        if (!FileHandOver::openWithDefaultApplication(path))
            showAlertWithMessage(QXLocalizedString("No application could open the file."));
    });
    sheet->addAction(QXLocalizedString("Cancel"), AlertActionStyle::Cancel);
    sheet->show(this);
}

void QXExportToFileMainVC::startLoadingIndicator() { startIndicatorWithMessage(QString(), false, nullptr); }

void QXExportToFileMainVC::stopLoadingIndicator() { stopIndicator(); }

void QXExportToFileMainVC::deleteUploadFile() {
    // Empty means that no export has finished since the screen was loaded.
    if (uploadFilePath.empty()) return;
    util_remove_file(uploadFilePath);
}

// Ends the run for good; Back, the disappearing screen and the destructor all come here, and the
// first one does the work. left_ is set before the stops so that the relay already refuses what
// they may report. stopExport must come before the stage is reset, because it acts in the
// Exporting stage alone, and the file is removed last, after its upload was cancelled.
void QXExportToFileMainVC::leave() {
    if (left_) return;
    left_ = true;
    stopExport();
    if (cloudHelper) {
        if (isUploadFile)
            cloudHelper->uploadFileCancel();
        else
            cloudHelper->closeSession();
    }
    isUploadFile = false;
    stage_ = Stage::Idle;
    cloudHelper.reset();
    deleteUploadFile();
}

void QXExportToFileMainVC::viewDidDisappear(bool animated) {
    QXTitledRowsViewController::viewDidDisappear(animated);
    // The screen also disappears when another one, such as the contact chooser, covers it. It is
    // then still on the navigation stack, and its state must survive until it shows again.
    if (!QXIsOnNavigationStack(this)) leave();
}

void QXExportToFileMainVC::onClickBack() {
    leave();
    // leave() ends the work but does not take down the overlay, so that is done here.
    stopIndicator();
    QXTitledRowsViewController::onClickBack();
}

// The drive's messages ----------------------------------------------------------

void QXExportToFileMainVC::cloudStorageHelperWithAuthSuccess(CloudStorageHelper&) {
    stopLoadingIndicator();
    // Takes up the run where willStart left it for the sign-in; the stage has been Cloud all
    // along.
    getFilesWithFolderPath(destFolderPath);
}

void QXExportToFileMainVC::cloudStorageHelperAuthFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) {
    stopLoadingIndicator();
    // Without this the Cloud stage would remain and a later Start would be refused as a second
    // run.
    stage_ = Stage::Idle;
    // A sign-in the person closed comes without an error and says nothing.
    if (error)
        showAlertWithMessage(QString::fromStdString(QXCloudFailure(error).message), QString(), QXLocalizedString("OK"),
                             [] {});
}

void QXExportToFileMainVC::cloudStorageHelperGetFolderIdFinished(CloudStorageHelper&,
                                                                 const std::optional<std::string>& folderId) {
    // An answer that comes after the run has ended or the screen has been left must not start the
    // next step.
    if (stage_ != Stage::Cloud || !cloudHelper) return;
    // No id means that the folder was not found. The run ends with a message, and the folder is
    // not created.
    if (folderId) {
        cloudHelper->getFilesWithFolderId(*folderId);
        return;
    }
    stopLoadingIndicator();
    stopIndicator();
    stage_ = Stage::Idle;
    showAlertWithMessage(QXLocalizedFormat("The folder '%@' does not exist in the cloud drive",
                                           {QString::fromStdString(destFolderPath)}));
}

void QXExportToFileMainVC::cloudStorageHelperGetFilesFinishedFolderId(CloudStorageHelper&,
                                                                      const std::vector<CloudStorageFile>& files,
                                                                      const std::string& folderId) {
    if (stage_ != Stage::Cloud) return;
    stopLoadingIndicator();
    // The list and the folder id are stored before the export starts, because uploadFileToCloud
    // needs the first to pick a free name and the second as the destination.
    cloudFiles = files;
    destFolderId = folderId;
    backgroundExport();
}

void QXExportToFileMainVC::cloudStorageHelperUploadProgress(CloudStorageHelper&, float fraction) {
    if (stage_ == Stage::Uploading) setProgressIndicatorWithProgress(fraction);
}

void QXExportToFileMainVC::cloudStorageHelperUploadFileSuccessWithFileIdSourceFilePath(CloudStorageHelper&,
                                                                                      const std::string&,
                                                                                      const std::string&) {
    if (stage_ != Stage::Uploading) return;
    isUploadFile = false;
    stage_ = Stage::Idle;
    stopIndicator();
    // The drive has its copy now, so the local file is no longer needed. The message names
    // destFileName, which may carry a number the exported file does not have.
    deleteUploadFile();
    showAlertWithMessage(QXLocalizedFormat("The file '%@' has been uploaded successfully.",
                                           {QString::fromStdString(destFileName)}));
}

void QXExportToFileMainVC::cloudStorageHelperFailedWithError(CloudStorageHelper&, const CloudErrorPtr& error) {
    const std::string description = QXCloudFailure(error).message;
    if (stage_ != Stage::Cloud && stage_ != Stage::Uploading) return;  // a cancelled upload's late word
    stopLoadingIndicator();
    stopIndicator();
    isUploadFile = false;
    // Both the steps before the export and the upload can end here; afterwards a new Start begins
    // again from the sign-in check.
    stage_ = Stage::Idle;
    showAlertWithMessage(QString::fromStdString(description));
}

void QXExportToFileMainVC::cloudStorageHelperRetryWithError(CloudStorageHelper&, const CloudErrorPtr& error) {
    const std::string description = QXCloudFailure(error).message;
    if (stage_ != Stage::Cloud || !cloudHelper) return;
    // The first such error in a run lowers the count from 1 to 0 and begins again at the folder's
    // path, even if listing the files was the step that failed. The second finds 0 and ends the
    // run with the drive's name and the reason.
    if (retriesLeft_ > 0) {
        --retriesLeft_;
        cloudHelper->getFolderIdWithPath(destFolderPath);
        return;
    }
    stopLoadingIndicator();
    stage_ = Stage::Idle;
    const QString service = QString::fromStdString(cloudHelper->cloudName());
    showAlertWithMessage(QXLocalizedFormat("%@: %@", {service, QString::fromStdString(description)}));
}
