// The import result page: a success mark, "Successfully imported" and the
// counts of what was read ("A total of %d contacts and %d groups were
// imported"), and an "OK" button. "OK" and the back button both return to
// `importMainParentVC` (the screen that opened the import), skipping the
// import screens between; when that is the screen of a file handed over by
// another application, it closes instead (see QXImportOtherFileVC).
//
// Main thread only; owned by its navigation controller.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>

#include "ui/main/base/QXBaseViewController.h"
#include "ui/transfer/QXResultPage.h"

class QXSourceContainer;

class QXImportSuccessVC : public QXBaseViewController {
  public:
    explicit QXImportSuccessVC(QWidget* parent = nullptr);
    // Pushes a result page on `from`'s navigation controller.
    static void show(Screen* from, std::shared_ptr<QXSourceContainer> container, Screen* importMainParentVC,
                     uint64_t importedContacts, uint64_t importedGroups);

    // Set before the page shows. The target is kept, not shown.
    std::shared_ptr<QXSourceContainer> container;
    QPointer<Screen> importMainParentVC;
    uint64_t importedContactsCount = 0;
    uint64_t importedGroupsCount = 0;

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
