// The old version's file picker and reader: a list of candidate files (name,
// time and size; "Sort" flips between name and date order), Cancel and
// Continue, and, once a file is chosen, the reading of ImportFileReader on
// the background queue (copy or unzip, the password prompt, layout and row
// count). A file that reads goes on to the Map Fields screen (headers not
// recognised) or to the preview, each presented in a navigation controller
// of its own; the preview's Import pushes the import run.
//
// Subclasses choose the files: SelectFromFileSharingViewController (the
// shared documents folder) and SelectFileFromTempViewController (one file in
// the temporary folder, read at once, no list buttons).
//
// States: listing -> reading (isProcessing; Continue refused) -> failed
// (alert, list again) | waiting for a password | cancelled (silent, list
// again) | handed over (the next screen presented).
//
// Main thread only; owned by its navigation controller. A reading that
// outlives the screen reports to nobody; the screen's end gives up any
// password question so that the reading ends.
#pragma once

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/fileObject.h"
#include "oldversion/ui/BaseViewController.h"
#include "oldversion/ui/OldJobState.h"
#include "oldversion/ui/import/ImportFileReader.h"
#include "oldversion/ui/import/MapFieldsViewController.h"
#include "oldversion/ui/import/PreviewImportContactsViewController.h"
#include "platform/ui/TableModel.h"
#include "platform/ui/TableView.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The listed files: name over time and size; the chosen one marked.
class ImportFilesModel : public TableModel {
  public:
    explicit ImportFilesModel(QObject* parent) : TableModel(parent) {}
    void setFiles(std::vector<fileObject> files, int selected);
    const std::vector<fileObject>& files() const { return files_; }
    int sectionCount() const override { return 1; }
    int rowCountInSection(int section) const override;
    TableRow rowAt(IndexPath indexPath) const override;

  private:
    std::vector<fileObject> files_;
    int selected_ = -1;
};

class SelectFileFromViewController : public BaseViewController, public TableViewDelegate,
                                     public PreviewImportContactsViewControllerDelegate,
                                     public MapFieldsViewControllerDelegate {
  public:
    static constexpr double kRowHeight = 60;

    SelectFileFromViewController();
    ~SelectFileFromViewController() override;

    // The list (the chosen file stays chosen when it is listed) and the chosen file.
    void setFilesInFolder(std::vector<fileObject> files);
    const std::vector<fileObject>& filesInFolder() const { return model_->files(); }
    void setSourceRootPath(const std::string& path) { sourceRootPath_ = path; }
    const std::string& sourceRootPath() const { return sourceRootPath_; }
    void setImportedFileName(const std::string& name) { importedFileName_ = name; }
    const std::string& getImportedFileName() const { return importedFileName_; }
    int selectedRow() const { return selectedRow_; }
    // Selects the row (and its file) as a tap does.
    void selectRow(int row);
    void sortFiles();
    bool sortByName() const { return sortByName_; }

    // Continue's and Cancel's common parts (YES: go on).
    bool selectContinueAction();
    bool selectCancelAction();
    // Starts readImportFileBackground on the background queue.
    void readImportFileBackground();

    // The reading's reports (main thread).
    void reportImportFileStatus();
    void finishImportFileFail(const std::string& message);
    void finishImportFileSuccess();
    void checkZipPassword(const std::string& message);
    // Opens the import run.
    void doImport();

    bool isProcessing() const { return isProcessing_; }
    const ImportReadOutcome& readOutcome() const { return read_; }
    const std::vector<ColumnHeaderMapField>& columnMapFields() const { return columnMapFields_; }
    // The exchange of the running (or last) reading (tests answer through it).
    std::shared_ptr<ZipPasswordExchange> passwordExchange() const { return passwords_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* continueButton() const { return continueButton_; }

    // Preview and Map Fields.
    void previewImportContactsViewControllerDoCancel(PreviewImportContactsViewController& screen) override;
    void previewImportContactsViewControllerDoImport(PreviewImportContactsViewController& screen) override;
    void mapFieldsViewControllerDoCancel(MapFieldsViewController& screen) override;
    void mapFieldsViewControllerDoneWithMapFields(MapFieldsViewController& screen,
                                                  std::vector<ColumnHeaderMapField> fields) override;

    // Table.
    double heightForRowAtIndexPath(TableView*, IndexPath) override { return kRowHeight; }
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;
    void didToggleCheckForRowAtIndexPath(TableView*, IndexPath indexPath, bool) override;

  protected:
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void themeDidChanged() override;
    // Sent just before the next screen is built (a hook for subclasses).
    virtual void willProcessSelectedFile() {}
    // Continue and Cancel: subclasses start the reading or pop.
    virtual void selectContinue();
    virtual void selectCancel();
    // Cancel and Continue hidden (the Wi-Fi screen).
    void hideListButtons();

    TableView* filesTableView_ = nullptr;

  private:
    // Cancel and Continue in the theme's colours.
    void styleButtons();
    // The running reading stops (and gives up a password question).
    void stopReading();
    // What the preview and the run are given of the file read.
    ImportFileValues fileValues() const;
    PreviewImportContactsViewController* makePreview();
    void restoreStack();
    void showBusy(bool busy);

    ImportFilesModel* model_ = nullptr;
    Qt::FocusPolicy tableFocusPolicy_ = Qt::StrongFocus;  // the list's own, while it lists files
    QLabel* folderLabel_ = nullptr;
    QProgressBar* waitingView_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* continueButton_ = nullptr;
    std::string sourceRootPath_;
    std::string importedFileName_;
    int selectedRow_ = -1;
    bool sortByName_ = false;
    bool isProcessing_ = false;
    bool listButtonsHidden_ = false;
    ImportReadOutcome read_;
    std::vector<ColumnHeaderMapField> columnMapFields_;
    std::shared_ptr<OldJobState> job_;
    std::shared_ptr<ZipPasswordExchange> passwords_;
};
