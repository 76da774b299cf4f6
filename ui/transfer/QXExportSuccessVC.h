// The result page of a save into the phone's contacts, titled "Export": a
// success mark, "Successfully exported" and "A total of %d contacts and %d
// groups were exported" with the counts its creator passes (those of the
// whole address book, however many contacts were saved), and an "OK"
// button. "OK" and the back button both return to `exportMainParentVC`, so
// the save screen and this page leave together.
//
// Main thread only; owned by its navigation controller.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>

#include "ui/main/QXBaseViewController.h"
#include "ui/transfer/QXResultPage.h"

class QXSourceContainer;

class QXExportSuccessVC : public QXBaseViewController {
  public:
    explicit QXExportSuccessVC(QWidget* parent = nullptr);
    ~QXExportSuccessVC() override;
    // Pushes a result page on `from`'s navigation controller.
    static void show(Screen* from, std::shared_ptr<QXSourceContainer> container, Screen* exportMainParentVC,
                     uint64_t exportedContacts, uint64_t exportedGroups);

    // Set before the page shows. The destination is kept, not shown.
    std::shared_ptr<QXSourceContainer> container;
    QPointer<Screen> exportMainParentVC;
    uint64_t exportedContactsCount = 0;
    uint64_t exportedGroupsCount = 0;

    void themeDidChanged() override;
    void onClickReturnButton();

  protected:
    void viewDidLoad() override;
    void initNav() override;
    void onClickBack() override;

  private:
    QXResultPageViews views_;
};
