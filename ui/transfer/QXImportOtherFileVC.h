// The import of a file opened from another application, presented full
// screen in its own navigation bar when neither the old version nor the
// import screen shows. It shows the file's name and size and offers
// "Import to old version" (the old version opens on its import tab, which
// receives the path half a second later), "Import to a new address book" and,
// when there is a local address book, "Import to an existing address book".
// The two last read the file with the file import run first; the new book is
// stored at once (then the result page), an existing one is chosen in an
// action sheet and confirmed on the confirmation page. Once an import is
// stored, the result page's "OK" (or back) closes this screen with it: the
// file has gone where it was meant to, and a second import of it would only
// make doubles.
//
// A file that cannot be read shows "The file cannot be accessed" and the
// screen closes. Leaving the screen while the file is read stops the task.
//
// Main thread only, except storing a new address book (one job on the global
// queue behind the spinner). Owned by its navigation controller.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/main/base/QXTitledRowsViewController.h"

class QXContactSource;
class QXFileImportRun;
class QXSourceContainer;

class QXImportOtherFileVC : public QXTitledRowsViewController {
  public:
    enum Action { kActionOldVersion = 0, kActionNewAddressBook = 1, kActionExistingAddressBook = 2 };
    static constexpr double kOldVersionHandOverDelaySeconds = 0.5;

    explicit QXImportOtherFileVC(QWidget* parent = nullptr);
    ~QXImportOtherFileVC() override;

    // The full path of the file to import; set before the screen shows.
    const std::string& filePath() const { return filePath_; }
    void setFilePath(const std::string& path) { filePath_ = path; }

    std::vector<int> importActions;
    std::string fileName;
    uint64_t fileSize = 0;
    std::shared_ptr<QXSourceContainer> fromContainer;
    int32_t actionId = 0;
    std::vector<std::shared_ptr<QXContactSource>> sources;

    // The run of the screen's file reads.
    QXFileImportRun& run() const { return *run_; }

    void backgroundImport(const std::string& path);
    void doImportCancel();
    void launchOldVersionForImport();
    void importToNewAddressbook();
    void chooseAddressBook();
    void importToExistingAddressbook(const std::shared_ptr<QXContactSource>& source);

    // Closes the screen (dismissed with its navigation controller).
    void leave() { onClickBack(); }

    // The section titles (one, once the file can be read).
    std::vector<QString> sections;
    std::vector<QXTitledSection> titledSections() override;

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void initNav() override;
    void onClickBack() override;

  private:
    void loadData();
    QWidget* createHeaderView();
    void runAction(int action);
    std::string filePath_;
    bool accessible_ = false;
    bool accessAlertShown_ = false;
    std::shared_ptr<QXFileImportRun> run_;
};
