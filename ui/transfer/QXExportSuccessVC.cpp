#include "ui/transfer/QXExportSuccessVC.h"

#include <QLabel>
#include <QStringList>
#include <utility>

#include "services/book/service/QXBookService.h"
#include "ui/main/global/QXStrings.h"
#include "ui/transfer/QXTransferNavigation.h"
#include "ui/transfer/QXTransferText.h"

QXExportSuccessVC::QXExportSuccessVC(QWidget* parent) : QXBaseViewController(parent) {}

QXExportSuccessVC::~QXExportSuccessVC() {
    // The account's contents may be large: they are freed off the main thread.
    if (container) QXBookService::shared().release(std::move(container));
}

void QXExportSuccessVC::show(Screen* from, std::shared_ptr<QXSourceContainer> container, Screen* exportMainParentVC,
                             const Counts& counts) {
    auto* page = new QXExportSuccessVC();
    page->container = std::move(container);
    page->exportMainParentVC = exportMainParentVC;
    page->exportedContactsCount = counts.saved;
    page->exportedGroupsCount = counts.groups;
    page->mergedContactsCount = counts.merged;
    page->skippedContactsCount = counts.skipped;
    page->failedContactsCount = counts.failed;
    QXPushScreen(from, page);
}

QString QXExportSuccessVC::message() const {
    // Each contact is counted once, so that a reader can tell what the
    // account holds now from what it does not.
    QStringList lines{QXLocalizedFormat("A total of %d contacts and %d groups were saved",
                                        {QString::number(exportedContactsCount), QString::number(exportedGroupsCount)})};
    if (mergedContactsCount > 0)
        lines << QXLocalizedFormat("%d contacts were merged with contacts of the same name",
                                   {QString::number(mergedContactsCount)});
    if (skippedContactsCount > 0)
        lines << QXLocalizedFormat("%d contacts were skipped: the account holds someone of the same name",
                                   {QString::number(skippedContactsCount)});
    if (failedContactsCount > 0)
        lines << QXLocalizedFormat("%d contacts could not be saved", {QString::number(failedContactsCount)});
    return lines.join(QLatin1Char('\n'));
}

void QXExportSuccessVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    setTitle(QXLocalizedString("Saved"));
    initNav();
    const bool whole = skippedContactsCount == 0 && failedContactsCount == 0;
    views_ = QXBuildResultPage(
        this, QXLocalizedString(whole ? "Successfully saved" : "Not every contact was saved"), message(),
        [this] { onClickReturnButton(); });
    // The counts may take more lines than the shared page's message holds.
    views_.successMessageLabel->setMinimumHeight(80);
    views_.successMessageLabel->setMaximumHeight(QWIDGETSIZE_MAX);
}

void QXExportSuccessVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXExportSuccessVC::themeDidChanged() {
    QXBaseViewController::themeDidChanged();
    QXStyleResultPage(views_);
}

void QXExportSuccessVC::onClickBack() { QXPopBackTo(this, exportMainParentVC.data()); }

void QXExportSuccessVC::onClickReturnButton() { QXPopBackTo(this, exportMainParentVC.data()); }
