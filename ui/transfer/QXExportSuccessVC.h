// The result page of a save into the phone's contacts, titled "Saved": a
// mark, the headline ("Successfully saved" under the success mark; a partial
// result, "Not every contact was saved" when some were skipped or failed, or
// "Not everything was saved" when the account refused groups, memberships
// or deletions, under the alert mark) and what the run did, each count
// apart: "A total of %d contacts and %d groups were saved" (contacts new or
// overwritten, groups made in the account), then, when there were any, the
// contacts merged into namesakes, those skipped for a namesake, those that
// failed and what the account refused beside them, with the account's
// reasons; and an "OK" button. "OK" and the back button both
// return to `exportMainParentVC`, so the save screen and this page leave
// together.
//
// Main thread only; owned by its navigation controller.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>

#include "services/device/QXDevContactManager.h"
#include "ui/main/base/QXBaseViewController.h"
#include "ui/transfer/QXResultPage.h"

class QXDeviceSaveRun;
class QXSourceContainer;

class QXExportSuccessVC : public QXBaseViewController {
  public:
    explicit QXExportSuccessVC(QWidget* parent = nullptr);
    ~QXExportSuccessVC() override;
    // What the run did with the book's contacts.
    struct Counts {
        uint64_t saved = 0;    // new contacts, or namesakes overwritten
        uint64_t groups = 0;   // groups made in the account
        uint64_t merged = 0;   // merged into namesakes
        uint64_t skipped = 0;  // passed over for a namesake
        uint64_t failed = 0;   // refused, and passed over
        std::string failedReason;  // the account's reason for the last refusal
        // What the account refused beside the contacts.
        QXDevContactManager::SaveShortfall shortfall;
    };
    // What a run did so far.
    static Counts countsOf(const QXDeviceSaveRun& run);
    // A line per count beyond the contacts saved: merged, skipped, failed
    // and each kind of refusal, with its reason (the stop alert says them
    // too).
    static QStringList detailLines(const Counts& counts);
    // Pushes a result page on `from`'s navigation controller.
    static void show(Screen* from, std::shared_ptr<QXSourceContainer> container, Screen* exportMainParentVC,
                     const Counts& counts);

    // Set before the page shows. The destination is kept, not shown.
    std::shared_ptr<QXSourceContainer> container;
    QPointer<Screen> exportMainParentVC;
    uint64_t exportedContactsCount = 0;
    uint64_t exportedGroupsCount = 0;
    uint64_t mergedContactsCount = 0;
    uint64_t skippedContactsCount = 0;
    uint64_t failedContactsCount = 0;
    std::string failedReason;
    QXDevContactManager::SaveShortfall shortfall;
    // Every contact saved or merged and nothing refused.
    bool whole() const;
    // The message's text, a line per count.
    QString message() const;

    void themeDidChanged() override;
    void onClickReturnButton();

  protected:
    void viewDidLoad() override;
    void initNav() override;
    void onClickBack() override;

  private:
    // The success mark for a whole result, else the alert mark.
    void styleMark();
    QXResultPageViews views_;
};
