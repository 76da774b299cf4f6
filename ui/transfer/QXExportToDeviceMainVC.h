// "Save to your phone's contacts": writes every contact of an address book
// into one account of the device. Three sections: the device's accounts
// (radio rows "%d contacts, %d groups"; the radio chooses, the rest of the
// row opens the account's overview), the two clear actions (check boxes, at
// most one chosen; tapping the chosen one clears the choice) and the
// duplicate ways Merge / Overwrite / Skip, hidden while "Clear all contacts
// and groups before saving" is chosen (no duplicates can be left then).
//
// "Start" checks the contacts permission (asking for it when it was never
// decided, then reading the accounts again), asks the question of the chosen
// clear action (or "Do you want to save the contacts of “%@” to the account
// “%@”?" with the book's and the account's titles), then saves the contacts
// one at a time off the main thread (QXDeviceSaveRun) behind the "Saving"
// overlay with its "Cancel". A refused contact asks "Retry", "Continue" or
// "Stop"; a merge with conflicting values opens the merge screen titled
// "n/total" (its Cancel leaves the contact unsaved, its Stop or Escape ends
// the run at once); a refused merge result waits until the overlay's Cancel.
// The end is the result page (QXExportSuccessVC, with what was saved,
// merged, skipped and failed), which returns to `exportMainParentVC`; a
// stopped run says in an alert how many were saved, and a clear action the
// account refused ends the run before any contact, with an alert saying so.
//
// - One run at a time: Start while a run goes is refused, and so are the
//   account rows (the run owns the loaded account until it ends).
// - Back (or the screen going) stops the run at the next contact; nothing
//   calls the screen once it is gone.
// - With no account listed, Start says so and nothing is saved.
// - The account rows' counts are read again after each run; the duplicate
//   way is kept in the settings and chosen again when the page opens.
//
// Main thread only. Owned by its navigation controller; shares the address
// book with the screen that opened it.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/main/base/QXBaseTableViewController.h"
#include "ui/main/book/QXMergeDuplicatesVC.h"

class QXContactGroup;
class QXContactObj;
class QXContactSource;
class QXDeviceSaveRun;
class QXMergedContact;
class QXSourceContainer;

class QXExportToDeviceMainVC : public QXBaseTableViewController, public QXMergeDuplicatesVCDelegate {
  public:
    enum Section { kSectionAccounts = 0, kSectionClearActions = 1, kSectionDuplicateWays = 2 };

    // The settings key of the duplicate way last chosen, kept for the next opening.
    static constexpr const char* kDuplicateWayKey = "ExportToDeviceDuplicateWay";

    explicit QXExportToDeviceMainVC(QWidget* parent = nullptr);
    ~QXExportToDeviceMainVC() override;

    // Set before the screen is shown.
    std::shared_ptr<QXSourceContainer> container;
    QPointer<Screen> exportMainParentVC;

    struct DevSourceInfo {
        std::string title;
        std::string devId;
        uint32_t groupsCount = 0;
        uint32_t contactsCount = 0;
    };
    std::vector<QString> sections;
    std::vector<std::shared_ptr<QXContactSource>> devSources;
    std::vector<DevSourceInfo> devSourceInfos;
    std::vector<int32_t> dealDuplicateWays;
    std::vector<int32_t> clearActions;
    // The chosen account as last loaded (with its device contacts).
    std::shared_ptr<QXSourceContainer> toContainer;
    int32_t selectedDevSourceIndex = 0;
    int32_t selectedDuplicateWayIndex = 0;
    int32_t selectedClearAction = -1;

    // The way's text the device side takes, and a way's or clear action's row title.
    static const char* wayText(int32_t way);
    static QString wayTitle(int32_t way);
    static QString clearActionTitle(int32_t action);

    bool isExportingAll() const;
    // The accounts have been read (they come off the main thread).
    bool accountsLoaded() const { return accountsLoaded_; }

    void loadData();
    // Reads the accounts and their counts anew (off the main thread).
    // Reads the accounts again, then runs `then` (when given) on the main queue.
    void loadAccounts(std::function<void()> then = nullptr);
    void willStart();
    void willStart(bool confirmed);
    void doExport();
    void doExportCancel();
    void viewToContainer(const std::shared_ptr<QXContactSource>& source);

    // The merge screen's answers for the contact the run waits on.
    void mergeResolved(std::shared_ptr<QXContactObj> mergedContact,
                       std::vector<std::shared_ptr<QXContactGroup>> mergedGroups);
    void mergeCancelled();
    void mergeDuplicatesVC(QXMergeDuplicatesVC* screen, std::shared_ptr<QXContactObj> mergedContact,
                           std::vector<std::shared_ptr<QXContactGroup>> mergedGroups) override;
    void mergeDuplicatesVCDidCancel(QXMergeDuplicatesVC* screen) override;
    void mergeDuplicatesVCDidStop(QXMergeDuplicatesVC* screen) override;

    int numberOfSectionsInTableView(TableView*) override;
    int numberOfRowsInSection(TableView*, int section) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    double heightForHeaderInSection(TableView*, int) override { return 30; }
    TableRow rowForIndexPath(TableView* table, IndexPath indexPath) override;
    double heightForRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    void didToggleCheckForRowAtIndexPath(TableView* table, IndexPath indexPath, bool checked) override;

  protected:
    void viewDidLoad() override;
    void initNav() override;
    void onClickBack() override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Section 1 and 2 choices, by row.
    void toggleClearAction(int row);
    void chooseWay(int row);
    void chooseAccount(int row);
    QString accountTitle() const;
    // Opens the merge screen for contact n of the run.
    void showMerge(int32_t n, std::shared_ptr<QXMergedContact> merged);
    void doExportFail(int32_t n);
    void runEnded(bool completed);

    std::shared_ptr<QXDeviceSaveRun> run_;
    bool accountsLoaded_ = false;
};
