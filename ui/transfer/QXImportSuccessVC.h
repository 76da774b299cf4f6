// The import result page: a success mark, "Successfully imported" and the
// counts of what was read ("A total of %d contacts and %d groups were
// imported"), under them what the file held that was not imported (the
// columns whose header is not known, with their values; the cards of a vCard
// file that gave no contact), and an "OK" button. "OK" and the back button both return to
// `importMainParentVC` (the screen that opened the import), skipping the
// import screens between; when that is the screen of a file handed over by
// another application, it closes instead (see QXImportOtherFileVC).
//
// Main thread only; owned by its navigation controller.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/QXCSourceContainer.h"

#include "ui/main/base/QXBaseViewController.h"
#include "ui/transfer/QXResultPage.h"

class QXSourceContainer;

class QXImportSuccessVC : public QXBaseViewController {
  public:
    explicit QXImportSuccessVC(QWidget* parent = nullptr);
    // Pushes a result page on `from`'s navigation controller.
    static void show(Screen* from, std::shared_ptr<QXSourceContainer> container, Screen* importMainParentVC,
                     uint64_t importedContacts, uint64_t importedGroups,
                     std::vector<QXCLeftOutColumn> leftOut = {}, int64_t passedOverCards = 0);

    // Set before the page shows. The target is kept, not shown.
    std::shared_ptr<QXSourceContainer> container;
    QPointer<Screen> importMainParentVC;
    uint64_t importedContactsCount = 0;
    uint64_t importedGroupsCount = 0;
    std::vector<QXCLeftOutColumn> leftOutColumns;
    int64_t passedOverCards = 0;

    void themeDidChanged() override;
    void onClickReturnButton();

  protected:
    void viewDidLoad() override;
    void initNav() override;
    void onClickBack() override;

  private:
    void returnToStart();
    void createSubViews();
    void styleLabels();
    QXResultPageViews views_;
};
