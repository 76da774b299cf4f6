/*
 * Runs the export screen: the person picks a range and a property style, a worker on the
 * background queue writes the file, and the finished file is handed to a pushed options screen.
 * The start button leads through selectLocalComputer to startExport, and the worker's result comes
 * back through exportFinished to finishExportFile. Two flags steer this: isProcessing_ says the
 * person still wants the running export, while exportIsEnded_ says no worker is outstanding. They
 * differ between a Stop and the worker's return, when a new start is refused. The worker gets a
 * copied request and posts its progress and result to the main thread, where the screen's fields
 * are changed.
 */
#include "oldversion/ui/export/ExportRootViewController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/ui/LocalNotificationManager.h"
#include "oldversion/ui/OldFilledButton.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/OldVersionSession.h"
#include "oldversion/ui/OldVersionTabs.h"
#include "oldversion/ui/export/ExportOptionsViewController.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/native/TestGate.h"
#include "platform/native/util.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "ui/main/theme/QXGlobal.h"

namespace {

// Progress of the worker, posted to the screen without waiting.
class ExportRootPostedProgress : public ExportProgress {
  public:
    ExportRootPostedProgress(MainQueueContext main, ExportRootViewController* screen)
        : main_(std::move(main)), screen_(screen) {}
    void updateCurrentExportContact(const std::string& name) override {
        // The pointer is copied to a local so that the posted closure does not capture this
        // progress object. The object lives on the worker's stack and can be gone before the main
        // thread runs the closure; the name is captured by value for the same reason.
        ExportRootViewController* screen = screen_;
        main_.post([screen, name] { screen->updateCurrentExportContact(name); });
    }
    void updateExportFileProgress(const std::string& text) override {
        ExportRootViewController* screen = screen_;
        main_.post([screen, text] { screen->updateExportFileProgress(text); });
    }

  private:
    MainQueueContext main_;
    ExportRootViewController* screen_;
};

QLabel* exportRootLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    // A QLabel otherwise guesses whether its text is markup. As plain text, a contact named
    // "<b>Ann</b>" is shown exactly as it is written.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// One gate serves every instance of the screen. startExport takes its function when an export
// begins.
TestGate exportWorkerGate;

}  // namespace

// The function runs on the background queue before the worker starts, so a test can hold an export
// in its processing state. An empty function means no wait.
void ExportRootViewController::setWorkerGateForTesting(std::function<void()> gate) {
    exportWorkerGate.set(std::move(gate));
}

const std::vector<std::string>& ExportRootViewController::propertyStyles() {
    // These are the values stored in Export_Property_Style, not the texts shown. Their order is
    // the order of the style sheet's actions, and selectLocalComputer looks for "Custom" by its
    // spelling.
    static const std::vector<std::string> kStyles = {"Backup",     "Mixed", "Separate", "Custom",
                                                     "Outlook",    "OutlookCSV", "Gmail", "VCF"};
    return kStyles;
}

ExportRootViewController::ExportRootViewController() {
    setObjectName("ExportRootViewController");
    setTitle(OldText("Export"));
    tabBarItem().setTitle(OldText("Export"));
    readTotalCount();
}

ExportRootViewController::~ExportRootViewController() = default;

// Called at construction and again when the screen appears. The number arrives later, so until
// then totalCount_ keeps its previous value.
void ExportRootViewController::readTotalCount() {
    // The count loads every phone contact: on the background queue.
    const MainQueueContext main(this);
    GlobalQueue::shared().dispatchAsync([main, this] {
        ContactsUtilObject engine;
        const int32_t count = engine.getCount();
        // The assignment is posted so that totalCount_ is written on the main thread, where
        // startExport reads it.
        main.post([this, count] { totalCount_ = count; });
    });
}

void ExportRootViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setTitle(OldText("Export Contacts"));
    tabBarItem().setTitle(OldText("Export"));
    initNav();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(14);

    chooseContactsLabel_ = exportRootLabel(this, "chooseContactsLabel");
    chooseContactsLabel_->setText(OldFormat("%@:", {OldText("Choose Contacts").toStdString()}));
    column->addWidget(chooseContactsLabel_);

    auto* segmentRow = new QHBoxLayout();
    segmentRow->setSpacing(0);
    const char* titles[] = {"All Contacts", "Groups", "Contacts"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(OldText(titles[i]), this);
        b->setObjectName(QString("exportRangeControl%1").arg(i));
        b->setCheckable(true);
        // The three buttons share a parent, so Qt unchecks the others when one is checked, and
        // they act as one segmented control.
        b->setAutoExclusive(true);
        b->setChecked(i == 0);
        connect(b, &QPushButton::clicked, this, [this, i] { exportRangeSelect(i); });
        segments_.push_back(b);
        segmentRow->addWidget(b);
    }
    column->addLayout(segmentRow);

    // The count and the Choose button sit in a widget of their own, so refreshView can hide or
    // show the whole row with one call.
    exportRangeExtraBackground_ = new QWidget(this);
    exportRangeExtraBackground_->setObjectName("exportRangeExtraBackground");
    auto* pickRow = new QHBoxLayout(exportRangeExtraBackground_);
    pickRow->setContentsMargins(0, 0, 0, 0);
    groupNameLabel_ = exportRootLabel(exportRangeExtraBackground_, "groupNameLabel");
    selectAGroupButton_ = new QPushButton(OldText("Choose"), exportRangeExtraBackground_);
    selectAGroupButton_->setObjectName("selectAGroupButton");
    connect(selectAGroupButton_, &QPushButton::clicked, this, [this] { selectAGroup(); });
    pickRow->addWidget(groupNameLabel_, 1);
    pickRow->addWidget(selectAGroupButton_);
    column->addWidget(exportRangeExtraBackground_);

    auto* styleRow = new QHBoxLayout();
    propertyStyleLabel_ = exportRootLabel(this, "propertyStyleLabel");
    propertyStyleLabel_->setText(OldFormat("%@:", {OldText("Property Style").toStdString()}));
    propertyStyleValueLabel_ = new QPushButton(this);
    propertyStyleValueLabel_->setObjectName("propertyStyleValueLabel");
    propertyStyleValueLabel_->setFlat(true);
    connect(propertyStyleValueLabel_, &QPushButton::clicked, this, [this] { selectStyle(); });
    styleRow->addWidget(propertyStyleLabel_);
    styleRow->addWidget(propertyStyleValueLabel_, 1, Qt::AlignLeft);
    column->addLayout(styleRow);
    // Without parameters the style button is left without text.
    if (std::shared_ptr<ParamsObject> params = gGlobalParams()) {
        propertyStyleValueLabel_->setText(
            QString::fromStdString(params->getAParamValueForDisplay("Export_Property_Style")));
    }

    progressView_ = new QProgressBar(this);
    progressView_->setObjectName("progressView");
    // The bar counts in thousandths; updateExportFileProgress scales its numbers to this range.
    progressView_->setRange(0, 1000);
    progressView_->setTextVisible(false);
    generatingLabel_ = exportRootLabel(this, "generatingLabel");
    progressLabel_ = exportRootLabel(this, "progressLabel");
    currentLabel_ = exportRootLabel(this, "currentLabel");
    column->addWidget(generatingLabel_);
    column->addWidget(progressView_);
    column->addWidget(progressLabel_);
    column->addWidget(currentLabel_);
    column->addStretch(1);

    startButton_ = new OldFilledButton(QString(), this);
    startButton_->setObjectName("startButton");
    connect(startButton_, &QPushButton::clicked, this, [this] { selectLocalComputer(); });
    column->addWidget(startButton_, 0, Qt::AlignHCenter);

    generatingLabel_->clear();
    // selectLocalComputer refuses to start while this is false, so the idle state has to be set
    // before the button can be used.
    exportIsEnded_ = true;
    customMapFieldsDone_ = false;
    refreshView();
}

void ExportRootViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    readTotalCount();
}

void ExportRootViewController::initNav() {
    const MainQueueContext main(this);
    navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(OldText("Close"), [this, main] {
        // The closure is kept by the bar button, so it checks that the screen still exists before
        // using it.
        if (main.alive()) CloseOldVersion(this);
    }));
}

void ExportRootViewController::refreshView() {
    // The range can be chosen before the view is loaded, when the widgets are still null.
    // viewDidLoad ends with a call to this method, which then shows the state set earlier.
    if (!startButton_) return;
    for (QWidget* w : std::initializer_list<QWidget*>{progressView_, generatingLabel_, progressLabel_, currentLabel_})
        w->setVisible(isProcessing_);
    chooseContactsLabel_->setVisible(!isProcessing_);
    for (QPushButton* b : segments_) b->setVisible(!isProcessing_);
    // All Contacts needs no pick, so the row appears for Groups and Contacts alone, and not during
    // an export.
    const bool picks = segment_ != 0 && !isProcessing_;
    exportRangeExtraBackground_->setVisible(picks);
    if (segment_ != 0) {
        groupNameLabel_->setText(OldFormat(
            "%d contacts", {static_cast<int64_t>(segment_ == 1 ? groupsContactsCheckCount_ : contactsCheckCount_)}));
    }
    startButton_->setText(OldText(isProcessing_ ? "Stop" : "Start"));
    styleColors();
}

void ExportRootViewController::styleColors() {
    // The selected segment filled in the accent colour, the others outlined.
    // The one with the keyboard, and the property style's value, are ringed
    // in the page's text colour, which stands out against the accent, its
    // fill and the page alike (the style's own focus frame, a darker line,
    // could hardly be seen); the ring takes the place of the padding it
    // covers, so nothing moves.
    const QString accent = QXGlobal::color(QXThemeColor::blue).name();
    const QString ring = QXGlobal::color(QXThemeColor::text_dark).name();
    // The chosen segment is filled in the dark blue, under which its white
    // title reads at 4.5:1 in both themes (the accent is too light for it
    // in the night theme).
    const QString chosen = QXGlobal::color(QXThemeColor::dark_blue).name();
    // The border and padding add up to 6 pixels in both states: 1 + 5 normally, 2 + 4 with focus.
    // The focus rule comes last so that its ring also wins over the border colour of a checked
    // button.
    for (QPushButton* b : segments_)
        b->setStyleSheet(QString("QPushButton { border: 1px solid %1; color: %1; padding: 5px; outline: none; }"
                                 "QPushButton:checked { background: %3; border-color: %3; color: white; }"
                                 "QPushButton:focus { border: 2px solid %2; padding: 4px; }")
                             .arg(accent, ring, chosen));
    // The 2 pixel border is there without focus too, but transparent. Focus changes just its
    // colour and the text stays in place.
    propertyStyleValueLabel_->setStyleSheet(
        QString("QPushButton { border: 2px solid transparent; border-radius: 4px; background: transparent; "
                "color: %1; padding: 2px 4px; outline: none; }"
                "QPushButton:focus { border-color: %2; }")
            .arg(accent, ring));
    OldFilledButton::look(startButton_, isProcessing_ ? QXThemeColor::red : QXThemeColor::blue);
}

void ExportRootViewController::themeDidChanged() {
    BaseViewController::themeDidChanged();
    // A theme change can come before the view is loaded; viewDidLoad sets the colours itself
    // through refreshView.
    if (startButton_) styleColors();
}

void ExportRootViewController::exportRangeSelect(int segment) {
    if (segment < 0 || segment > 2) return;
    segment_ = segment;
    // The list is empty until the view is loaded. setChecked does not emit clicked, so calling it
    // here does not lead back into this method.
    if (segments_.size() == 3) segments_[static_cast<size_t>(segment)]->setChecked(true);
    refreshView();
}

void ExportRootViewController::selectStyle() {
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    if (!params) return;
    auto* sheet = new AlertController(QString(), QString(), AlertControllerStyle::ActionSheet);
    sheet->setObjectName("propertyStyleSheet");
    const MainQueueContext main(this);
    // The current style is the default: focused and bold, kept by Return.
    const std::string current = params->getAParam("Export_Property_Style");
    const std::vector<std::string>& styles = propertyStyles();
    // The index refers to the actions added below in the same order, with Cancel after them. The
    // comparison ignores case, so a stored "backup" still marks "Backup"; a value outside the list
    // marks nothing.
    for (size_t i = 0; i < styles.size(); ++i)
        if (util_equals_ignore_case(styles[i], current)) sheet->setPreferredAction(static_cast<int>(i));
    for (const std::string& style : styles) {
        sheet->addAction(QString::fromStdString(params->getAParamValueForDisplay("Export_Property_Style", style)),
                         AlertActionStyle::Default, [this, main, style] {
                             if (!main.alive()) return;
                             // The parameters are asked for again when the action runs, so the
                             // choice goes into those current at that moment, not those from when
                             // the sheet opened.
                             std::shared_ptr<ParamsObject> p = gGlobalParams();
                             if (!p) return;
                             p->setAParam("Export_Property_Style", style);
                             propertyStyleValueLabel_->setText(QString::fromStdString(
                                 p->getAParamValueForDisplay("Export_Property_Style")));
                         });
    }
    sheet->addAction(OldText("Cancel"), AlertActionStyle::Cancel);
    sheet->show(this);
}

void ExportRootViewController::showNoAccess() { showAlertWithMessage(OldText(kNoAccessMessage), QString()); }

void ExportRootViewController::selectAGroup() {
    if (!ContactsUtilObject::canAccessContacts()) {
        showNoAccess();
        return;
    }
    // Past this point segment_ is 1 or 2, which the picker's mode and title below depend on.
    if (segment_ == 0) return;
    auto* picker = new SelectASourceOrGroupViewController(segment_ == 2);
    picker->setTitle(OldText(segment_ == 2 ? "Contacts" : "Groups"));
    picker->setDelegate(this);
    auto* nav = new NavigationController(picker);
    presentViewController(nav, true);
}

void ExportRootViewController::selectASourceOrGroupViewControllerDidFinish(SelectASourceOrGroupViewController&,
                                                                           std::shared_ptr<SourcesAndGroups> structure,
                                                                           int32_t checkedCount) {
    didFinishWithSourcesAndGroups(std::move(structure), checkedCount);
    dismissViewController(true);
}

// Cancel leaves the earlier pick and its count as they were.
void ExportRootViewController::selectASourceOrGroupViewControllerDidCancel(SelectASourceOrGroupViewController&) {
    dismissViewController(true);
}

// Keeps the picked structure, from which startExport reads the checked contacts. The count goes to
// the range selected at this moment, as Groups and Contacts show separate numbers.
void ExportRootViewController::didFinishWithSourcesAndGroups(std::shared_ptr<SourcesAndGroups> structure,
                                                             int32_t checkedCount) {
    sourcesAndGroups_ = std::move(structure);
    if (segment_ == 1)
        groupsContactsCheckCount_ = checkedCount;
    else
        contactsCheckCount_ = checkedCount;
    refreshView();
}

void ExportRootViewController::mapColumnsDone(std::vector<ColumnHeaderMapField> fields) {
    customFields_ = std::move(fields);
    // Must be set before the call below. Otherwise selectLocalComputer would take the Custom
    // branch again and open the column mapping instead of exporting.
    customMapFieldsDone_ = true;
    selectLocalComputer();
}

void ExportRootViewController::mapColumnsViewControllerDoneWithMapFields(MapColumnsViewController&,
                                                                         std::vector<ColumnHeaderMapField> fields) {
    dismissViewController(false);
    mapColumnsDone(std::move(fields));
}

void ExportRootViewController::mapColumnsViewControllerDoCancel(MapColumnsViewController&) {
    dismissViewController(true);
    mapColumnsCancelled();
}

// The fields of an earlier mapping stay in customFields_, but with the flag cleared the next
// Custom start asks for the columns again.
void ExportRootViewController::mapColumnsCancelled() { customMapFieldsDone_ = false; }

// Serves as both Start and Stop. While an export runs it cancels the job; otherwise it checks
// access, asks for the columns if the style is Custom, and then starts. It is called a second time
// when the mapping is done.
void ExportRootViewController::selectLocalComputer() {
    if (isProcessing_) {
        // Clearing the flag marks the result as unwanted: even if the worker still completes its
        // file, finishExportFile will not push the options screen.
        isProcessing_ = false;
        if (job_) job_->cancel();
        refreshView();
        if (exportIsEnded_) finishExportFile();
        return;
    }
    // After a Stop the worker may still be running. The tap is ignored until exportFinished has
    // arrived, so two exports of this screen do not overlap.
    if (!exportIsEnded_) return;
    if (!ContactsUtilObject::canAccessContacts()) {
        showNoAccess();
        return;
    }
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    // Missing parameters count as a style other than Custom, so the export goes ahead without a
    // mapping.
    const bool custom = params && util_equals_ignore_case(params->getAParam("Export_Property_Style"), "Custom");
    if (custom && !customMapFieldsDone_) {
        // The Map Columns screen comes first; its Done starts the export.
        auto* map = new MapColumnsViewController();
        map->setDelegate(this);
        presentViewController(new NavigationController(map), true);
        return;
    }
    startExport();
}

void ExportRootViewController::startExport() {
    // A finished mapping is good for one export; the next one in the Custom style asks again.
    customMapFieldsDone_ = false;
    inAGroup_ = segment_ != 0;
    fromRow_ = 1;
    // Rows count from 1, so with 120 contacts the request covers 1 to 120. The total is the last
    // one readTotalCount delivered.
    toRow_ = totalCount_;
    ExportRequest request;
    request.fromRow = fromRow_;
    request.toRow = toRow_;
    request.totalCount = totalCount_;
    request.inAGroup = inAGroup_;
    request.customFields = customFields_;
    if (inAGroup_ && sourcesAndGroups_) {
        // The checked ids are copied into the request, so the worker does not need the picker's
        // structure. With nothing picked the list stays empty.
        for (const auto& [id, contact] : sourcesAndGroups_->allContacts)
            if (contact->checked) request.checkedContactIds.push_back(id);
    }
    progressView_->setValue(0);
    generatingLabel_->setText(OldText("Waiting"));
    progressLabel_->clear();
    currentLabel_->clear();
    isProcessing_ = true;
    exportIsEnded_ = false;
    refreshView();

    job_ = OldVersionSession::current().startJob();
    // The worker holds its own reference to the job state, while job_ keeps one for Stop to
    // cancel.
    std::shared_ptr<OldJobState> job = job_;
    const MainQueueContext main(this);
    // Taken on the main thread at the start, so setting another gate later does not affect this
    // run.
    std::function<void()> gate = exportWorkerGate.current();
    // The request is captured by value, and the background code passes the screen's pointer on
    // without reading its fields, which belong to the main thread.
    GlobalQueue::shared().dispatchAsync([request, job, main, gate, this] {
        if (gate) gate();
        ExportRootPostedProgress progress(main, this);
        ExportOutcome outcome = ExportWorker::run(request, *job, progress);
        // The job is marked finished here on the background queue, so this does not wait for the
        // main thread to handle the result.
        job->finish();
        main.post([this, outcome] { exportFinished(outcome); });
    });
}

void ExportRootViewController::exportFinished(ExportOutcome outcome) {
    fromRow_ = outcome.fromRow;
    toRow_ = outcome.toRow;
    // A completed export leaves isProcessing_ alone. It is still true unless Stop was tapped in
    // the meantime, and finishExportFile decides by it whether to show the file.
    if (outcome.kind == ExportOutcome::kDone) {
        exportFilePath_ = outcome.exportFilePath;
    } else if (outcome.kind == ExportOutcome::kFailed) {
        isProcessing_ = false;
    } else {
        // Stopped: the flag was cleared by Stop already (or by the session's end).
        isProcessing_ = false;
    }
    // The screen goes back to idle before the failure alert is raised, so the button behind it
    // already reads Start.
    finishExportFile();
    if (outcome.kind == ExportOutcome::kFailed) failedWithError(outcome.message);
}

// Takes a text of the form "label,current,total". The label must not contain a comma: a split into
// anything but three parts is ignored and the display stays as it was.
void ExportRootViewController::updateExportFileProgress(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() != 3) return;
    const int64_t current = std::atoll(parts[1].c_str());
    const int64_t total = std::atoll(parts[2].c_str());
    progressLabel_->setText(QString("%1 / %2").arg(current).arg(total));
    generatingLabel_->setText(QString::fromStdString(parts[0]));
    // With "Writing,50,200" the bar goes to 50 * 1000 / 200 = 250, a quarter. A current above the
    // total is capped at 1000, and a total below 1 shows a full bar, which also avoids dividing by
    // zero.
    progressView_->setValue(total < 1 ? progressView_->maximum()
                                      : static_cast<int>(std::min<int64_t>(1000, current * 1000 / total)));
}

void ExportRootViewController::updateCurrentExportContact(const std::string& name) {
    currentLabel_->setText(QString::fromStdString(name));
}

// Common end of a completed, failed or stopped export. It clears the progress display and allows a
// new start; the options screen follows only if isProcessing_ is still true.
void ExportRootViewController::finishExportFile() {
    exportIsEnded_ = true;
    progressView_->setValue(0);
    generatingLabel_->clear();
    progressLabel_->clear();
    currentLabel_->clear();
    if (isProcessing_) {
        auto* options = new ExportOptionsViewController();
        options->setExportFilePath(exportFilePath_);
        // The navigation controller takes the new screen. Without one nobody would own it, so it
        // is deleted here; the notification is saved in both cases.
        if (NavigationController* nav = navigationController()) nav->pushViewController(options, true);
        else delete options;
        LocalNotificationManager::saveBackupNotification();
        isProcessing_ = false;
    }
    // Comes after the flag is cleared, so that the range controls return and the button reads
    // Start again.
    refreshView();
}

void ExportRootViewController::failedWithError(const std::string& message) {
    showAlertWithMessage(QString::fromStdString(message), QString());
}
