/*
 * Shows the import screen and drives one import run from it. The range and the settings are copied
 * into an ImportRunRequest on the main thread, a worker runs it, and its progress and outcome are
 * posted back to the widgets. ImportRunControl carries suspend, resume and stop from the screen to
 * the worker, while isProcessing_ guards against a second start and decides whether leaving needs
 * a question. The screen moves from the form to the progress view and then to the result, or
 * straight back when the user stopped the run.
 */
#include "oldversion/ui/import/ImportLocal2ViewController.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <future>
#include <memory>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/LocalNotificationManager.h"
#include "oldversion/ui/OldFilledButton.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/OldVersionSession.h"
#include "oldversion/ui/import/ImportTableStyle.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/native/TestGate.h"
#include "platform/native/util.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/FieldFrameStyle.h"
#include "platform/ui/IdleTimer.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "services/book/service/QXBookService.h"
#include "ui/main/theme/QXGlobal.h"

namespace {

// Runs the step as a job of the book service's writer and waits for it on
// the calling worker: the step then never writes the phone's contacts beside
// a card's save, a phone-copy sync or a rebuild. The wait ends with the step,
// however it ends (a step that throws ends as the writer's failure; a job
// dropped unrun lets go of the promise, which ends the wait too).
void writeInTurn(const std::function<void()>& step) {
    // The promise is moved into the job, so that no copy stays in this function: if one did, a job
    // dropped unrun would leave the promise alive and the wait below would not end.
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    QXBookService& service = QXBookService::shared();
    // step is captured by reference, which holds because this function does not return before the
    // job has run or been dropped.
    service.run(service.deviceJob([&step, ran = std::move(ran)] {
                    struct Ended {
                        // Declared before step() is called, so its destructor runs after the step,
                        // on a normal return as well as while an exception unwinds.
                        std::shared_ptr<std::promise<void>> ran;
                        ~Ended() { ran->set_value(); }
                    } ended{ran};
                    step();
                    return QXBookError();
                }),
                nullptr);
    // wait() and not get(): a dropped job leaves a broken promise, which get() would throw as an
    // exception.
    done.wait();
}

}  // namespace

namespace {

// The worker's reports, posted to the screen without waiting.
class ImportRunPostedProgress : public ImportRunProgress {
  public:
    ImportRunPostedProgress(MainQueueContext main, ImportLocal2ViewController* screen)
        : main_(std::move(main)), screen_(screen) {}
    void updateImportFileProgress(const std::string& text) override {
        // The pointer is copied to a local so that the posted lambda does not capture this object,
        // which lives on the worker's stack and may be gone when the main thread gets to the text.
        ImportLocal2ViewController* screen = screen_;
        main_.post([screen, text] { screen->updateImportFileProgress(text); });
    }
    void updateExportFileProgress(const std::string& text) override {
        ImportLocal2ViewController* screen = screen_;
        main_.post([screen, text] { screen->updateExportFileProgress(text); });
    }
    // The screen shows the step and its counts, so the name of the current contact is let go.
    void updateCurrentExportContact(const std::string&) override {}

  private:
    MainQueueContext main_;
    ImportLocal2ViewController* screen_;
};

TestGate importWorkerGate;

QLabel* importRunLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// A setting that is missing, empty or holds another word counts as No.
bool importSettingYes(const ParamsObject& params, const char* key) {
    return util_equals_ignore_case(params.getAParam(key), "Yes");
}

// "n,total" parts of a progress text; false unless it has three parts.
bool importSplitProgress(const std::string& text, std::string& step, int64_t& n, int64_t& total) {
    // "Reading,5,20" gives the step "Reading", n 5 and total 20. A text with fewer or more commas
    // is refused before the outputs are touched, and the callers then leave the screen as it is. A
    // part that is not a number is read as 0.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() != 3) return false;
    step = parts[0];
    n = std::atoll(parts[1].c_str());
    total = std::atoll(parts[2].c_str());
    return true;
}

// A range field's number: digits only, else the fallback (huge values capped).
int32_t importRangeValue(const QString& text, int32_t fallback) {
    // " 12 " gives 12, an empty field or "12a" gives the fallback, and "9999999999" gives
    // 2147483647. Zero and negative numbers pass through here and are left to clampRange().
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok) return fallback;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

void ImportLocal2ViewController::setWorkerGateForTesting(std::function<void()> gate) {
    importWorkerGate.set(std::move(gate));
}

ImportLocal2ViewController::ImportLocal2ViewController() { setObjectName("ImportLocal2ViewController"); }

ImportLocal2ViewController::~ImportLocal2ViewController() {
    // The worker holds its own references to the control and the job, so the stop still reaches it
    // once the screen is gone; nothing here waits for it to end.
    if (control_) control_->stop();
    // Balances the call in startImport() when the screen goes in the middle of a run, as
    // finishImportFile() then does not get to do it.
    if (isProcessing_) IdleTimer::setIdleTimerDisabled(false);
}

// Builds the widgets for all the stages at once and hides those of the later ones. values_ has to
// be filled in before this runs, as the file name, the row count and the default range are read
// from it here.
void ImportLocal2ViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setTitle(OldText("Import Contacts"));
    // Leaving has to go through prev(), which asks first during a run and posts the notification
    // afterwards.
    navigationItem().setHidesBackButton(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(12);

    auto* fileRow = new QHBoxLayout();
    fileTypeImageView_ = importRunLabel(this, "fileTypeImageView");
    const std::string& name = values_.importedFileName;
    // Goes by the name's ending alone; names with none of the three endings, .xls and .xlsx among
    // them, show XLS.
    const char* icon = util_has_suffix_ignore_case(name, ".zip")   ? "ZIP"
                       : util_has_suffix_ignore_case(name, ".csv") ? "CSV"
                       : util_has_suffix_ignore_case(name, ".vcf") ? "VCF"
                                                                   : "XLS";
    fileTypeImageView_->setText(icon);
    fileTypeImageView_->setAlignment(Qt::AlignCenter);
    fileTypeImageView_->setFixedSize(56, 56);
    auto* fileTexts = new QVBoxLayout();
    fileNameLabel_ = importRunLabel(this, "fileNameLabel");
    fileNameLabel_->setText(QString::fromStdString(name));
    fileNameLabel_->setWordWrap(true);
    fileSizeLabel_ = importRunLabel(this, "fileSizeLabel");
    fileSizeLabel_->setText(OldFormat("%d %@", {int64_t{values_.importedRowNum}, OldText("rows").toStdString()}));
    fileTexts->addWidget(fileNameLabel_);
    fileTexts->addWidget(fileSizeLabel_);
    fileRow->addWidget(fileTypeImageView_);
    fileRow->addLayout(fileTexts, 1);
    column->addLayout(fileRow);

    auto* rangeRow = new QHBoxLayout();
    fromLabel_ = importRunLabel(this, "fromLabel");
    fromLabel_->setText(OldText("From"));
    fromField_ = new QLineEdit(QString::number(1), this);
    fromField_->setObjectName("fromField");
    toLabel_ = importRunLabel(this, "toLabel");
    toLabel_->setText(OldText("To"));
    // The default range is the whole file, from 1 to the number of data rows.
    toField_ = new QLineEdit(QString::number(values_.importedRowNum), this);
    toField_->setObjectName("toField");
    for (QLineEdit* f : {fromField_, toField_}) {
        f->setAlignment(Qt::AlignCenter);
        // Ten characters are just enough for 2147483647, the largest row number that
        // importRangeValue() returns.
        f->setMaxLength(10);
        FieldFrameStyle::frame(f);
    }
    rangeRow->addWidget(fromLabel_);
    rangeRow->addWidget(fromField_);
    rangeRow->addWidget(toLabel_);
    rangeRow->addWidget(toField_);
    column->addLayout(rangeRow);

    auto* backupRow = new QHBoxLayout();
    backupPromptLabel_ = importRunLabel(this, "backupPromptLabel");
    backupPromptLabel_->setText(OldText("Backup before import?"));
    backupOrNotButton_ = new QPushButton(this);
    backupOrNotButton_->setObjectName("backupOrNotButton");
    backupOrNotButton_->setCheckable(true);
    keyImportButton(backupOrNotButton_);
    connect(backupOrNotButton_, &QPushButton::clicked, this, [this] { backupOrNotClick(); });
    backupRow->addWidget(backupPromptLabel_, 1);
    backupRow->addWidget(backupOrNotButton_);
    column->addLayout(backupRow);
    // Puts the stored setting on the new button, which has neither text nor colours until then.
    refreshSwitch();

    importingLabel_ = importRunLabel(this, "importingLabel");
    progressView_ = new QProgressBar(this);
    progressView_->setObjectName("progressView");
    // The bar counts in thousandths, whatever the number of rows; both progress methods scale to
    // this range.
    progressView_->setRange(0, 1000);
    progressView_->setTextVisible(false);
    progressLabel_ = importRunLabel(this, "progressLabel");
    column->addWidget(importingLabel_);
    column->addWidget(progressView_);
    column->addWidget(progressLabel_);
    successImageView_ = importRunLabel(this, "successImageView");
    successImageView_->setAlignment(Qt::AlignCenter);
    successMessageLabel_ = importRunLabel(this, "successMessageLabel");
    successMessageLabel_->setWordWrap(true);
    successMessageLabel_->setAlignment(Qt::AlignCenter);
    column->addWidget(successImageView_);
    column->addWidget(successMessageLabel_);
    for (QWidget* w : std::initializer_list<QWidget*>{importingLabel_, progressView_, progressLabel_,
                                                       successImageView_, successMessageLabel_})
        w->hide();
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    cancelButton_ = new OldFilledButton(OldText("Cancel"), this);
    cancelButton_->setObjectName("cancelButton");
    importButton_ = new OldFilledButton(OldText("Import"), this);
    importButton_->setObjectName("importButton");
    stopOrdoneButton_ = new OldFilledButton(OldText("Stop"), this);
    stopOrdoneButton_->setObjectName("stopOrdoneButton");
    stopOrdoneButton_->hide();
    // Escape leaves as Cancel does, and as Stop (its question) or Done later.
    cancelButton_->setProperty(AppWindow::kBackButtonProperty, true);
    stopOrdoneButton_->setProperty(AppWindow::kBackButtonProperty, true);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { prev(); });
    connect(importButton_, &QPushButton::clicked, this, [this] { import(); });
    connect(stopOrdoneButton_, &QPushButton::clicked, this, [this] { stopOrDoneClick(); });
    buttons->addWidget(cancelButton_);
    buttons->addStretch(1);
    buttons->addWidget(stopOrdoneButton_);
    buttons->addStretch(1);
    buttons->addWidget(importButton_);
    column->addLayout(buttons);
    // Comes last because it styles widgets from all parts of the form.
    styleColors();
}

void ImportLocal2ViewController::styleColors() {
    const QString blue = QXGlobal::color(QXThemeColor::blue).name();
    fileTypeImageView_->setStyleSheet(
        QString("border: 2px solid %1; border-radius: 6px; color: %1; font-weight: bold;").arg(blue));
    // The numbers in the theme's blue through the field's own palette: the
    // field's ground, frame and selection keep following the theme's palette
    // (a style sheet here drew the fields in the light theme's white).
    for (QLineEdit* f : {fromField_, toField_}) {
        QPalette palette = f->palette();
        palette.setColor(QPalette::Text, QXGlobal::color(QXThemeColor::blue));
        f->setPalette(palette);
    }
    styleImportButton(cancelButton_, QXThemeColor::red);
    styleImportButton(importButton_, QXThemeColor::blue);
    // The same button is Stop in red during the run and Done in blue afterwards, so a theme change
    // has to look at finished_ to pick the colour again.
    styleImportButton(stopOrdoneButton_, finished_ ? QXThemeColor::blue : QXThemeColor::red);
    styleOutcome();
}

void ImportLocal2ViewController::styleOutcome() {
    // The imageName property doubles as the record of the outcome. Until finishImportFile() sets
    // it there is nothing to colour, and a later theme change reads from it whether the mark is
    // red or blue.
    const QVariant image = successImageView_->property("imageName");
    if (!image.isValid()) return;
    const bool failed = image.toString() == "icon_fail.png";
    successImageView_->setStyleSheet(QString("color: %1; font-size: 48px;")
                                         .arg(QXGlobal::color(failed ? QXThemeColor::red : QXThemeColor::blue).name()));
}

void ImportLocal2ViewController::themeDidChanged() {
    BaseViewController::themeDidChanged();
    // A theme change can come before viewDidLoad() has made the widgets; the cancel button stands
    // for all of them here.
    if (!cancelButton_) return;
    styleColors();
    refreshSwitch();
}

void ImportLocal2ViewController::refreshSwitch() {
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    // The setting decides the state and not the button: without a settings object the switch shows
    // OFF.
    const bool on = params && importSettingYes(*params, "BackupBeforeImport");
    backupOrNotButton_->setChecked(on);
    backupOrNotButton_->setText(on ? OldText("ON") : OldText("OFF"));
    // On: white on the theme's dark blue; off: the theme's text on its light grey
    // (both pairs in the theme's table of text colours, at 4.5:1 in both themes).
    // The light grey stands too close to the page to tell the switch's edge,
    // so it is outlined in the placeholder colour (3:1 on the page); the
    // dark blue stands out on its own.
    const QColor title = QXGlobal::color(on ? QXThemeColor::white : QXThemeColor::text_dark);
    const QColor ground = QXGlobal::color(on ? QXThemeColor::dark_blue : QXThemeColor::light_gray);
    const QColor edge = on ? ground : QXGlobal::color(QXThemeColor::placeholder);
    backupOrNotButton_->setStyleSheet(
        QString("QPushButton { border-radius: 12px; padding: 3px 13px; color: %1; background: %2; "
                "border: 1px solid %3; }")
            .arg(title.name(), ground.name(), edge.name()));
}

void ImportLocal2ViewController::backupOrNotClick() {
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    if (!params) return;
    params->setAParam("BackupBeforeImport", importSettingYes(*params, "BackupBeforeImport") ? "No" : "Yes");
    refreshSwitch();
}

// Asks about deletion first when a setting calls for it, and starts the run at once otherwise.
// When both erase settings are on, the one question is about contacts, and Yes sets
// deleteAllContacts_ alone.
void ImportLocal2ViewController::import() {
    if (isProcessing_) return;
    // Both flags are cleared for each start, so that an earlier Yes does not carry over.
    deleteAllContacts_ = false;
    deleteAllGroups_ = false;
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    const bool eraseContacts = params && importSettingYes(*params, "Import_EraseContacts");
    const bool eraseGroups = params && importSettingYes(*params, "Import_ERaseGroups");
    if (!eraseContacts && !eraseGroups) {
        startImport();
        return;
    }
    auto* alert = new AlertController(
        QString(),
        OldText(eraseContacts ? "Do you really want to delete all contacts before importing ?"
                              : "Do you really want to delete all groups before importing ?"),
        AlertControllerStyle::Alert);
    const MainQueueContext main(this);
    // No refuses the deletion but not the import, which goes on with both flags false.
    alert->addAction(OldText("No"), AlertActionStyle::Cancel, [this, main] {
        if (main.alive()) startImport();
    });
    // The alert can outlive the screen, so alive() is tested before a member is touched.
    alert->addAction(OldText("Yes"), AlertActionStyle::Default, [this, main, eraseContacts] {
        if (!main.alive()) return;
        (eraseContacts ? deleteAllContacts_ : deleteAllGroups_) = true;
        startImport();
    });
    alert->show(this);
}

void ImportLocal2ViewController::startImport() {
    // Tested again, as a run may have started between the question and its answer.
    if (isProcessing_) return;
    for (QWidget* w : std::initializer_list<QWidget*>{importingLabel_, progressView_, progressLabel_}) w->show();
    progressView_->setValue(0);
    importingLabel_->clear();
    progressLabel_->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{cancelButton_, importButton_, fromLabel_, toLabel_, fromField_,
                                                       toField_, backupOrNotButton_, backupPromptLabel_})
        w->hide();
    stopOrdoneButton_->setText(OldText("Stop"));
    styleImportButton(stopOrdoneButton_, QXThemeColor::red);
    stopOrdoneButton_->show();

    ImportRunRequest request;
    // Hands the worker a way to send its writes through the book service's queue instead of
    // writing from its own thread.
    request.inTurn = writeInTurn;
    request.importedFileName = values_.importedFileName;
    request.importedRootPath = values_.importedRootPath;
    request.dataFilePath = values_.dataFilePath;
    request.unzipRootPath = values_.unzipRootPath;
    request.fileFormat = values_.fileFormat;
    request.importedRowNum = values_.importedRowNum;
    request.hasColumnMap = values_.hasColumnMap;
    request.columnMapFields = values_.columnMapFields;
    request.workFolder = values_.workFolder;
    // Anything but a number keeps the whole file's end of the range.
    fromRow_ = importRangeValue(fromField_->text(), 1);
    toRow_ = importRangeValue(toField_->text(), values_.importedRowNum);
    // The clamped values stay in the members as well, because updateImportFileProgress() needs
    // fromRow_ to scale the bar.
    ImportRunWorker::clampRange(fromRow_, toRow_, values_.importedRowNum);
    request.fromRow = fromRow_;
    request.toRow = toRow_;
    request.deleteAllContacts = deleteAllContacts_;
    request.deleteAllGroups = deleteAllGroups_;
    // Read on the main thread and copied, so a setting changed during the run does not affect it.
    // Without a settings object the request keeps its own defaults.
    if (std::shared_ptr<ParamsObject> params = gGlobalParams()) {
        request.backupBeforeImport = importSettingYes(*params, "BackupBeforeImport");
        const std::string option = params->getAParam("Import_DuplicatesMergeOption");
        // Tells an option that was never chosen from one that holds a value.
        request.mergeOptionSet = !option.empty();
        request.mergeOption = option;
        request.comparison = params->getAParam("Import_DuplicatesComparison");
        request.exportFileName = params->getAParam("Export_FileName");
        request.fileNameWithDate = importSettingYes(*params, "Export_FileName_YYYYMMDD");
        request.orderBy = params->getAParam("Export_OrderBy");
    }
    IdleTimer::setIdleTimerDisabled(true);
    isProcessing_ = true;
    // A new control for each run, so that a stop or suspension left from an earlier one cannot
    // reach it.
    control_ = std::make_shared<ImportRunControl>();
    job_ = OldVersionSession::current().startJob();
    const MainQueueContext main(this);
    std::shared_ptr<ImportRunControl> control = control_;
    std::shared_ptr<OldJobState> job = job_;
    std::function<void()> gate = importWorkerGate.current();
    GlobalQueue::shared().dispatchAsync([this, main, control, job, gate, request] {
        if (gate) gate();
        // Carries a cancel of the job made before the worker got its turn over to the control,
        // which is what the run is given to look at.
        if (job->isCancelled()) control->stop();
        ImportRunPostedProgress progress(main, this);
        ImportRunOutcome outcome = ImportRunWorker::run(request, *control, progress);
        // Ends the job on the worker, before the result is posted, so the job's end does not
        // depend on the main thread handling the outcome.
        job->finish();
        main.post([this, outcome] { finishImportFile(outcome); });
    });
}

void ImportLocal2ViewController::updateImportFileProgress(const std::string& text) {
    std::string step;
    int64_t n = 0, total = 0;
    if (!importSplitProgress(text, step, n, total)) return;
    importingLabel_->setText(QString::fromStdString(step));
    // "step,0,0" announces a step that has no count yet: the label is emptied and the bar goes
    // back to its start.
    if (n == 0 && total == 0) {
        progressLabel_->clear();
        progressView_->setValue(0);
        return;
    }
    progressLabel_->setText(QString("%1 / %2").arg(n).arg(total));
    // The bar measures the chosen range and not the file. With fromRow_ 11, total 30 and n 20,
    // span is 20 and done is 10, so the bar stands at 500 while the label reads "20 / 30".
    const int64_t span = total - fromRow_ + 1;
    const int64_t done = n - fromRow_ + 1;
    // An empty range shows a full bar, which also keeps the division away from zero; the clamp
    // covers an n outside the range.
    progressView_->setValue(total < 1 || span < 1
                                ? progressView_->maximum()
                                : static_cast<int>(std::clamp<int64_t>(done * 1000 / span, 0, 1000)));
}

void ImportLocal2ViewController::updateExportFileProgress(const std::string& text) {
    std::string step;
    int64_t n = 0, total = 0;
    if (!importSplitProgress(text, step, n, total)) return;
    importingLabel_->setText(QString::fromStdString(step));
    progressLabel_->setText(QString("%1 / %2").arg(n).arg(total));
    // A backup has no chosen range, so n is scaled directly: 25 of 200 gives 125. A total of 0
    // shows a full bar.
    progressView_->setValue(total < 1 ? progressView_->maximum()
                                      : static_cast<int>(std::clamp<int64_t>(n * 1000 / total, 0, 1000)));
}

// Leaves the screen, or asks first while a run is going. Yes does not leave at once: it stops the
// control, and finishImportFile() calls this method again when the worker has ended.
void ImportLocal2ViewController::prev() {
    if (isProcessing_) {
        // The worker is held while the question is open, so contacts are not written on while the
        // user decides.
        control_->suspend();
        auto* alert = new AlertController(QString(), OldText("Do you want to stop the import process?"),
                                          AlertControllerStyle::Alert);
        const MainQueueContext main(this);
        // The answers capture the control and not the screen, so they still work on a valid object
        // if the screen goes first.
        std::shared_ptr<ImportRunControl> control = control_;
        alert->addAction(OldText("No"), AlertActionStyle::Cancel, [control] { control->resume(); });
        alert->addAction(OldText("Yes"), AlertActionStyle::Default, [control] { control->stop(); });
        alert->show(this);
        return;
    }
    // Posted before the stack changes, and also when there is no navigation controller to leave
    // through.
    NotificationCenter::defaultCenter().post(kImportDoneNotification);
    NavigationController* nav = navigationController();
    if (!nav) return;
    std::vector<Screen*> stack = nav->viewControllers();
    // Goes back to a given screen when one was set and still exists. If it is no longer in the
    // stack, the size test stops at the root and keeps the stack from becoming empty.
    if (backto_) {
        while (stack.size() > 1 && stack.back() != backto_.data()) stack.pop_back();
        nav->setViewControllers(stack, true);
    } else {
        nav->popViewControllerAnimated(true);
    }
}

void ImportLocal2ViewController::finishImportFile(const ImportRunOutcome& outcome) {
    IdleTimer::setIdleTimerDisabled(false);
    outcome_ = outcome;
    // Has to be cleared before prev() is called below, or prev() would ask whether to stop a run
    // that has already ended.
    isProcessing_ = false;
    // The import has ended: the file's working copies go.
    values_.workFolder.reset();
    // No error text together with processing false means that the user stopped the run. A failure
    // brings its text and goes on to the result view.
    if (!outcome.processing && outcome.errorMessage.empty()) {
        // Stopped by the user: back to where the import began.
        prev();
        return;
    }
    finished_ = true;
    stopOrdoneButton_->setText(OldText("Done"));
    styleImportButton(stopOrdoneButton_, QXThemeColor::blue);
    for (QWidget* w : std::initializer_list<QWidget*>{importingLabel_, progressView_, progressLabel_}) w->hide();
    successImageView_->show();
    successMessageLabel_->show();
    if (!outcome.errorMessage.empty()) {
        // Set before styleOutcome(), which returns without doing anything while the property is
        // missing.
        successImageView_->setProperty("imageName", "icon_fail.png");
        successImageView_->setText(QString::fromUtf8("\u2716"));
        styleOutcome();
        successMessageLabel_->setText(QString::fromStdString(outcome.errorMessage));
    } else {
        successImageView_->setProperty("imageName", "icon_success.png");
        successImageView_->setText(QString::fromUtf8("\u2714"));
        styleOutcome();
        // The count reads every phone contact: on the background queue.
        successMessageLabel_->setText(OldText("Waiting"));
        const MainQueueContext main(this);
        // The name is copied so that the worker does not read values_, which belongs to the main
        // thread.
        const std::string name = values_.importedFileName;
        GlobalQueue::shared().dispatchAsync([this, main, name] {
            ContactsUtilObject engine;
            const int64_t count = engine.getCount();
            main.post([this, name, count] {
                // "Waiting" stays on the screen until this runs. The count is that of the phone's
                // contacts after the import, not the number of rows imported.
                successMessageLabel_->setText(
                    OldFormat(kSuccessFormat, {name, CommonUtilObject::deviceName(), count}));
            });
        });
    }
    // Reached after success and failure alike, but not after a stop, which has returned above. It
    // does not wait for the count.
    LocalNotificationManager::saveBackupNotification();
}
