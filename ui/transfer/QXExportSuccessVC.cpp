/*
 * Shows what a save into the device's contacts did, and leads back past the save screen.
 * countsOf() takes the numbers from a run, show() copies them into a new page and pushes it, and
 * viewDidLoad() turns them into a headline, a message and a mark. The text is made once, at load,
 * while whole() is evaluated again at a theme change to choose the mark, so the fields must be set
 * before the push and left alone afterwards.
 */
#include "ui/transfer/QXExportSuccessVC.h"

#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <utility>

#include "services/book/saverun/QXDeviceSaveRun.h"
#include "services/book/service/QXBookService.h"
#include "ui/main/global/QXStrings.h"
#include "ui/transfer/QXTransferNavigation.h"
#include "ui/transfer/QXTransferText.h"

QXExportSuccessVC::QXExportSuccessVC(QWidget* parent) : QXBaseViewController(parent) {}

// Moving the pointer out hands over the page's own reference, so the member's destruction does not
// free the contents here. A page without a container releases nothing.
QXExportSuccessVC::~QXExportSuccessVC() {
    // The account's contents may be large: they are freed off the main thread.
    if (container) QXBookService::shared().release(std::move(container));
}

void QXExportSuccessVC::show(Screen* from, std::shared_ptr<QXSourceContainer> container, Screen* exportMainParentVC,
                             const Counts& counts) {
    // Created without a parent, as the navigation controller owns it once pushed. The push comes
    // last because loading the page reads the fields filled in here.
    auto* page = new QXExportSuccessVC();
    page->container = std::move(container);
    page->exportMainParentVC = exportMainParentVC;
    page->exportedContactsCount = counts.saved;
    page->exportedGroupsCount = counts.groups;
    page->mergedContactsCount = counts.merged;
    page->skippedContactsCount = counts.skipped;
    page->failedContactsCount = counts.failed;
    page->failedReason = counts.failedReason;
    page->shortfall = counts.shortfall;
    QXPushScreen(from, page);
}

// Reads the run as it stands, so it can be called before the run has ended. failedReason stays
// empty unless the run reports a failure, and detailLines() then writes the failed count without a
// reason.
QXExportSuccessVC::Counts QXExportSuccessVC::countsOf(const QXDeviceSaveRun& run) {
    Counts counts;
    counts.saved = static_cast<uint64_t>(run.saved());
    counts.groups = static_cast<uint64_t>(run.groupsMade());
    counts.merged = static_cast<uint64_t>(run.merged());
    counts.skipped = static_cast<uint64_t>(run.skipped());
    counts.failed = static_cast<uint64_t>(run.failed());
    if (run.failure().failed()) counts.failedReason = run.failure().message;
    counts.shortfall = run.shortfall();
    return counts;
}

QStringList QXExportSuccessVC::detailLines(const Counts& counts) {
    // Each contact is counted once, so that a reader can tell what the
    // account holds now from what it does not.
    const auto with = [](QString line, const std::string& reason) {
        // With the reason "quota full" the line ends in ": quota full"; with an empty one it stays
        // as it is, without a dangling colon.
        if (!reason.empty()) line += QStringLiteral(": ") + QString::fromStdString(reason);
        return line;
    };
    // Zero counts add no line, so a run that merely saved contacts gives an empty list. The saved
    // and groups counts are not read here; message() puts them in its own first line.
    QStringList lines;
    if (counts.merged > 0)
        lines << QXLocalizedFormat("%d contacts were merged with contacts of the same name",
                                   {QString::number(counts.merged)});
    if (counts.skipped > 0)
        lines << QXLocalizedFormat("%d contacts were skipped: the account holds someone of the same name",
                                   {QString::number(counts.skipped)});
    if (counts.failed > 0)
        lines << with(QXLocalizedFormat("%d contacts could not be saved", {QString::number(counts.failed)}),
                      counts.failedReason);
    // The three kinds of refusal share one reason text, which is repeated after each of their
    // lines.
    const QXDevContactManager::SaveShortfall& refused = counts.shortfall;
    if (refused.groupsRefused > 0)
        lines << with(QXLocalizedFormat("%d groups could not be made in the account",
                                        {QString::number(refused.groupsRefused)}),
                      refused.reason);
    if (refused.membershipsRefused > 0)
        lines << with(QXLocalizedFormat("%d contacts could not be added to their groups",
                                        {QString::number(refused.membershipsRefused)}),
                      refused.reason);
    if (refused.duplicatesKept > 0)
        lines << with(QXLocalizedFormat("%d merged duplicates could not be deleted and stay in the account",
                                        {QString::number(refused.duplicatesKept)}),
                      refused.reason);
    return lines;
}

// Merged contacts do not count against a whole result, since their data did reach the account: 5
// merged with nothing skipped, failed or refused is still whole.
bool QXExportSuccessVC::whole() const {
    return skippedContactsCount == 0 && failedContactsCount == 0 && !shortfall.any();
}

QString QXExportSuccessVC::message() const {
    // Saved and groups are left at zero because detailLines() ignores them; the total line below
    // takes them straight from the fields.
    Counts counts;
    counts.merged = mergedContactsCount;
    counts.skipped = skippedContactsCount;
    counts.failed = failedContactsCount;
    counts.failedReason = failedReason;
    counts.shortfall = shortfall;
    QStringList lines{QXLocalizedFormat("A total of %d contacts and %d groups were saved",
                                        {QString::number(exportedContactsCount), QString::number(exportedGroupsCount)})};
    lines << detailLines(counts);
    return lines.join(QLatin1Char('\n'));
}

void QXExportSuccessVC::viewDidLoad() {
    QXBaseViewController::viewDidLoad();
    setTitle(QXLocalizedString("Saved"));
    initNav();
    // Separates the two partial headlines. With 2 contacts skipped the page says "Not every
    // contact was saved", even if groups were refused too; with no contact skipped or failed but a
    // shortfall, it says "Not everything was saved".
    const bool contactsWhole = skippedContactsCount == 0 && failedContactsCount == 0;
    views_ = QXBuildResultPage(this,
                               QXLocalizedString(whole()           ? "Successfully saved"
                                                 : !contactsWhole ? "Not every contact was saved"
                                                                  : "Not everything was saved"),
                               message(), [this] { onClickReturnButton(); });
    // Needs views_ from the call above, and replaces the mark that the shared page was built with
    // when the result is partial.
    styleMark();
    // The counts may take more lines than the shared page's message holds.
    views_.successMessageLabel->setMinimumHeight(80);
    // QWIDGETSIZE_MAX is Qt's value for no maximum, so the label can grow: message() may join up
    // to seven entries, the total and six details.
    views_.successMessageLabel->setMaximumHeight(QWIDGETSIZE_MAX);
}

void QXExportSuccessVC::initNav() { navigationItem().setLeftBarButtonItem(makeBackButtonItem()); }

void QXExportSuccessVC::themeDidChanged() {
    QXBaseViewController::themeDidChanged();
    // The shared styling goes first, so that whatever mark it sets, the alert mark is the one left
    // standing on a partial result.
    QXStyleResultPage(views_);
    styleMark();
}

void QXExportSuccessVC::styleMark() {
    // A partial result is not shown under the success mark.
    if (!whole() && views_.successImageView != nullptr)
        views_.successImageView->setPixmap(QPixmap::fromImage(QXThemedImage("icn_shortmessage_alert")));
}

// The QPointer turns null by itself when the target screen is destroyed, so data() yields nullptr
// then and not a dangling pointer.
void QXExportSuccessVC::onClickBack() { QXPopBackTo(this, exportMainParentVC.data()); }

void QXExportSuccessVC::onClickReturnButton() { QXPopBackTo(this, exportMainParentVC.data()); }
