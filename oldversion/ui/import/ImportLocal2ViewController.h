// The import run: the file read by the picker (name, icon, "%d rows"), the
// row range ("From" and "To" fields), the "Backup before import?" switch,
// Cancel and Import. Import asks the erase question when the settings want
// all contacts or groups erased, then runs ImportRunWorker on the background
// queue with the progress ("Checking", "Removing", "Importing", and the
// backup's "Generating" / "Compressing"); Stop asks "Do you want to stop the
// import process?" while the worker waits. The end shows the success text
// with the phone's count, or the failure image and message, and "Done",
// which posts "ImportDone" and returns to the screen given.
//
// States: ready (form) -> erase question (optional) -> running ⇄ suspended
// (stop question) -> finished (result, "Done") or stopped (screen left).
//
// Main thread only; owned by its navigation controller. A worker outliving
// the screen is stopped and reports to nobody.
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "oldversion/ui/BaseViewController.h"
#include "oldversion/ui/import/ImportRunWorker.h"
#include "oldversion/ui/import/PreviewImportContactsViewController.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class ImportLocal2ViewController : public BaseViewController {
  public:
    static constexpr const char* kImportDoneNotification = "ImportDone";
    static constexpr const char* kSuccessFormat = "%@ was imported successfully. Now this %@ has %d contacts.";

    ImportLocal2ViewController();
    ~ImportLocal2ViewController() override;

    void setValues(const ImportFileValues& values) { values_ = values; }
    const ImportFileValues& values() const { return values_; }
    void setBacktoViewController(Screen* screen) { backto_ = screen; }
    Screen* backtoViewController() const { return backto_; }

    // User actions.
    void import();
    void prev();
    void stopOrDoneClick() { prev(); }
    void backupOrNotClick();

    // The worker's reports (main thread).
    void updateImportFileProgress(const std::string& text);
    void updateExportFileProgress(const std::string& text);
    void finishImportFile(const ImportRunOutcome& outcome);

    // State, for the tests.
    bool isProcessing() const { return isProcessing_; }
    bool isSuspending() const { return control_ && control_->isSuspending(); }
    bool finished() const { return finished_; }
    const ImportRunOutcome& outcome() const { return outcome_; }
    int32_t fromRow() const { return fromRow_; }
    int32_t toRow() const { return toRow_; }
    QLineEdit* fromField() const { return fromField_; }
    QLineEdit* toField() const { return toField_; }

    // Test hook: runs on the worker thread before each run (a test holds it there).
    static void setWorkerGateForTesting(std::function<void()> gate);

  protected:
    void viewDidLoad() override;
    // The controls' theme colours are set again.
    void themeDidChanged() override;

  private:
    void startImport();
    void refreshSwitch();
    // The file's badge, the range fields and the buttons in the theme's
    // colours; the outcome's mark red for a failure, else the accent.
    void styleColors();
    void styleOutcome();

    ImportFileValues values_;
    QPointer<Screen> backto_;
    bool isProcessing_ = false;
    bool finished_ = false;
    bool deleteAllContacts_ = false;
    bool deleteAllGroups_ = false;
    int32_t fromRow_ = 1;
    int32_t toRow_ = 0;
    ImportRunOutcome outcome_;
    std::shared_ptr<ImportRunControl> control_;
    std::shared_ptr<OldJobState> job_;

    QLabel* fileNameLabel_ = nullptr;
    QLabel* fileSizeLabel_ = nullptr;
    QLabel* fileTypeImageView_ = nullptr;
    QLabel* fromLabel_ = nullptr;
    QLabel* toLabel_ = nullptr;
    QLineEdit* fromField_ = nullptr;
    QLineEdit* toField_ = nullptr;
    QPushButton* backupOrNotButton_ = nullptr;
    QLabel* backupPromptLabel_ = nullptr;
    QProgressBar* progressView_ = nullptr;
    QLabel* importingLabel_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QLabel* successImageView_ = nullptr;
    QLabel* successMessageLabel_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* stopOrdoneButton_ = nullptr;
};
