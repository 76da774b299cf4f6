// The "Import" screen of one local address book (`container`, the target):
// the phone's contact accounts with their counts, the three cloud drives,
// and the file ways ("WiFi", "File" through the document picker, "Other APP"
// with a help text). An account is read into `fromContainer` (the same
// account chosen again is not read again); a picked file is copied into the
// temporary folder and read by the file import run (QXFileImportRun), and a
// file opened from another application while this screen shows is read the
// same way. Every way ends on the confirmation page, which returns to
// `importMainParentVC` when done.
//
// While a run is under way a second one does not start: a file handed over
// then is logged and dropped. Leaving the screen stops the run's task; the
// screen is never called back after that. The picked file's copy is removed
// when its run ends.
//
// Main thread only, except the account load (one job on the global queue
// with a device bridge of its own, behind the spinner). Owned by its
// navigation controller.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "ui/main/base/QXTitledRowsViewController.h"

class QXContactSource;
class QXFileImportRun;
class QXSourceContainer;

class QXImportMainVC : public QXTitledRowsViewController {
  public:
    struct DevSourceInfo {
        std::string title;
        uint64_t groupsCount = 0;
        uint64_t contactsCount = 0;
    };

    explicit QXImportMainVC(QWidget* parent = nullptr);
    ~QXImportMainVC() override;

    // Set before the screen shows.
    std::shared_ptr<QXSourceContainer> container;
    QPointer<Screen> importMainParentVC;

    std::vector<std::shared_ptr<QXContactSource>> devSources;
    std::vector<DevSourceInfo> devSourceInfos;
    std::vector<int> importCloudFileWays;
    std::vector<int> importFileWays;
    std::shared_ptr<QXSourceContainer> fromContainer;

    // The run of the screen's file imports.
    QXFileImportRun& run() const { return *run_; }

    void importFromDevSource(const std::shared_ptr<QXContactSource>& source);
    // The document picker's answer: the full paths chosen (one, as a rule).
    void documentPickerDidPickDocumentsAtURLs(const std::vector<std::string>& paths);
    void documentPickerWasCancelled();
    void importFileNotification(const Notification& notification);
    // Reads the file where it lies; it is neither moved nor removed.
    void backgroundImport(const std::string& path);
    void doImportCancel();

    // The three sections' titles: the phone's accounts, the cloud drives, the file ways.
    std::vector<QString> sections;
    std::vector<QXTitledSection> titledSections() override;

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void initNav() override;

  private:
    void loadData();
    void openDocumentPicker();
    void openCloudWay(int way);
    void openFileWay(int way);
    void showImportContainer();
    std::shared_ptr<QXFileImportRun> run_;
    NotificationCenter::Registration fileObservation_;
};
