// The old version's "Export" tab: which contacts go out (all of them, the
// sources and groups checked in the picker, or single contacts), the export
// layout (the Export_Property_Style setting, chosen on the "Property Style:"
// sheet), Start and Stop, the progress of the running export, and on success
// the transfer screen and the backup reminder. The export itself runs on the
// background queue (ExportWorker); the contact count is read there too.
//
// States: idle (not processing, ended), running (processing, not ended),
// stopping (not processing, not ended: Stop pressed or a failure reported,
// the worker still winding down; Start does nothing until it has ended).
//
// Main thread only; owned by its navigation controller. A worker outliving
// the screen reports to nobody (its posts carry the screen as context), and
// the old version's session stops it when the tab bar closes.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/SourcesAndGroups.h"
#include "oldversion/ui/BaseViewController.h"
#include "oldversion/ui/OldJobState.h"
#include "oldversion/ui/export/ExportWorker.h"
#include "oldversion/ui/export/MapColumnsViewController.h"
#include "oldversion/ui/export/SelectASourceOrGroupViewController.h"

class QLabel;
class QProgressBar;
class QPushButton;

class ExportRootViewController : public BaseViewController, public SelectASourceOrGroupDelegate,
                                 public MapColumnsViewControllerDelegate {
  public:
    static constexpr const char* kExportDoneNotification = "ExportDone";
    static constexpr const char* kNoAccessMessage =
        "This app does not have access to your contacts.\nYou can enable access in Privacy "
        "Settings.";
    // The eight layouts of the sheet, in its order (setting values).
    static const std::vector<std::string>& propertyStyles();

    ExportRootViewController();
    ~ExportRootViewController() override;

    // User actions (the segmented control, the style sheet, the picker, Start/Stop).
    void exportRangeSelect(int segment);
    void selectStyle();
    void selectAGroup();
    void selectLocalComputer();

    // The picker's and Map Columns' results.
    void didFinishWithSourcesAndGroups(std::shared_ptr<SourcesAndGroups> structure, int32_t checkedCount);
    void selectASourceOrGroupViewControllerDidFinish(SelectASourceOrGroupViewController& picker,
                                                     std::shared_ptr<SourcesAndGroups> structure,
                                                     int32_t checkedCount) override;
    void selectASourceOrGroupViewControllerDidCancel(SelectASourceOrGroupViewController& picker) override;
    void mapColumnsViewControllerDoneWithMapFields(MapColumnsViewController& screen,
                                                   std::vector<ColumnHeaderMapField> fields) override;
    void mapColumnsViewControllerDoCancel(MapColumnsViewController& screen) override;
    void mapColumnsDone(std::vector<ColumnHeaderMapField> fields);
    void mapColumnsCancelled();

    // Main-thread steps of the worker.
    void updateExportFileProgress(const std::string& text);
    void updateCurrentExportContact(const std::string& name);
    void finishExportFile();
    void failedWithError(const std::string& message);

    // Test hook: runs on the worker thread before each export (a test holds
    // the worker there); empty for none.
    static void setWorkerGateForTesting(std::function<void()> gate);

    // State, for the tests.
    bool isProcessing() const { return isProcessing_; }
    bool exportIsEnded() const { return exportIsEnded_; }
    int32_t totalCount() const { return totalCount_; }
    const std::string& exportFilePath() const { return exportFilePath_; }
    int selectedSegment() const { return segment_; }

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void initNav() override;
    // The buttons' theme colours are set again.
    void themeDidChanged() override;

  private:
    void refreshView();
    // The segments and the start button in the theme's colours.
    void styleColors();
    void readTotalCount();
    void showNoAccess();
    void startExport();
    void exportFinished(ExportOutcome outcome);

    bool isProcessing_ = false;
    bool exportIsEnded_ = true;
    bool customMapFieldsDone_ = false;
    bool inAGroup_ = false;
    int32_t totalCount_ = 0;
    int32_t fromRow_ = 1;
    int32_t toRow_ = 0;
    int32_t groupsContactsCheckCount_ = 0;
    int32_t contactsCheckCount_ = 0;
    int segment_ = 0;
    std::string exportFilePath_;
    std::vector<ColumnHeaderMapField> customFields_;
    std::shared_ptr<SourcesAndGroups> sourcesAndGroups_;
    std::shared_ptr<OldJobState> job_;
    std::shared_ptr<ExportOutcome> lastOutcome_;

    std::vector<QPushButton*> segments_;
    QLabel* chooseContactsLabel_ = nullptr;
    QLabel* groupNameLabel_ = nullptr;
    QPushButton* selectAGroupButton_ = nullptr;
    QWidget* exportRangeExtraBackground_ = nullptr;
    QLabel* propertyStyleLabel_ = nullptr;
    QPushButton* propertyStyleValueLabel_ = nullptr;
    QProgressBar* progressView_ = nullptr;
    QLabel* generatingLabel_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QLabel* currentLabel_ = nullptr;
    QPushButton* startButton_ = nullptr;
};
