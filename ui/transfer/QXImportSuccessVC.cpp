/*
 * Shows the outcome of a finished import and leads back to where it began. The static show makes
 * the page, fills in its numbers and pushes it; viewDidLoad then builds the labels from those
 * numbers. The back button and the page's own button both end in returnToStart.
 */
#include "ui/transfer/QXImportSuccessVC.h"

#include <QStringList>

#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/transfer/QXImportOtherFileVC.h"
#include "ui/transfer/QXTransferNavigation.h"
#include "ui/transfer/QXTransferText.h"

QXImportSuccessVC::QXImportSuccessVC(QWidget* parent) : QXBaseViewController(parent) {}

void QXImportSuccessVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    setTitle(QXLocalizedString("Import"));
    initNav();
    createSubViews();
}

void QXImportSuccessVC::show(Screen* from, std::shared_ptr<QXSourceContainer> container, Screen* importMainParentVC,
                             uint64_t importedContacts, uint64_t importedGroups,
                             std::vector<QXCLeftOutColumn> leftOut, int64_t passedOverCards) {
    auto* success = new QXImportSuccessVC();
    // The fields are set before the push, because createSubViews reads them once when the page
    // loads; a later change would not reach the labels.
    success->container = std::move(container);
    success->importMainParentVC = importMainParentVC;
    success->importedContactsCount = importedContacts;
    success->importedGroupsCount = importedGroups;
    success->leftOutColumns = std::move(leftOut);
    success->passedOverCards = passedOverCards;
    QXPushScreen(from, success);
}

void QXImportSuccessVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXImportSuccessVC::themeDidChanged() {
    QXBaseViewController::themeDidChanged();
    styleLabels();
}

void QXImportSuccessVC::createSubViews() {
    // The views are kept so that styleLabels can restyle them when the theme changes.
    views_ = QXBuildResultPage(this, QXLocalizedString("Successfully imported"),
                               QXLocalizedFormat("A total of %d contacts and %d groups were imported",
                                                 {QString::number(importedContactsCount),
                                                  QString::number(importedGroupsCount)}),
                               [this] { onClickReturnButton(); });
    // Each note appears only when it has something to say: no left-out columns and 2 passed-over
    // cards give one line, both give two, neither adds no note.
    QStringList notes;
    if (!leftOutColumns.empty()) notes << QXLeftOutNote(leftOutColumns);
    if (passedOverCards > 0) notes << QXPassedOverCardsText(passedOverCards);
    if (!notes.isEmpty()) QXAddResultNote(this, views_, notes.join(QStringLiteral("\n")));
}

void QXImportSuccessVC::styleLabels() { QXStyleResultPage(views_); }

void QXImportSuccessVC::returnToStart() {
    // The screen of a file handed over by another application goes with the
    // result: the import it offered is done.
    if (auto* handOver = dynamic_cast<QXImportOtherFileVC*>(importMainParentVC.data())) return handOver->leave();
    QXPopBackTo(this, importMainParentVC);
}

void QXImportSuccessVC::onClickBack() { returnToStart(); }

void QXImportSuccessVC::onClickReturnButton() { returnToStart(); }
