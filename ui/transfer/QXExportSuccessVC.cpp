#include "ui/transfer/QXExportSuccessVC.h"

#include <utility>

#include "services/book/QXBookService.h"
#include "ui/main/QXStrings.h"
#include "ui/transfer/QXTransferNavigation.h"
#include "ui/transfer/QXTransferText.h"

QXExportSuccessVC::QXExportSuccessVC(QWidget* parent) : QXBaseViewController(parent) {}

QXExportSuccessVC::~QXExportSuccessVC() {
    // The account's contents may be large: they are freed off the main thread.
    if (container) QXBookService::shared().release(std::move(container));
}

void QXExportSuccessVC::show(Screen* from, std::shared_ptr<QXSourceContainer> container, Screen* exportMainParentVC,
                             uint64_t exportedContacts, uint64_t exportedGroups) {
    auto* page = new QXExportSuccessVC();
    page->container = std::move(container);
    page->exportMainParentVC = exportMainParentVC;
    page->exportedContactsCount = exportedContacts;
    page->exportedGroupsCount = exportedGroups;
    QXPushScreen(from, page);
}

void QXExportSuccessVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    setTitle(QXLocalizedString("Export"));
    initNav();
    views_ = QXBuildResultPage(this, QXLocalizedString("Successfully exported"),
                               QXLocalizedFormat("A total of %d contacts and %d groups were exported",
                                                 {QString::number(exportedContactsCount),
                                                  QString::number(exportedGroupsCount)}),
                               [this] { onClickReturnButton(); });
}

void QXExportSuccessVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXExportSuccessVC::themeDidChanged() {
    QXBaseViewController::themeDidChanged();
    QXStyleResultPage(views_);
}

void QXExportSuccessVC::onClickBack() { QXPopBackTo(this, exportMainParentVC.data()); }

void QXExportSuccessVC::onClickReturnButton() { QXPopBackTo(this, exportMainParentVC.data()); }
