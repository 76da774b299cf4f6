/*
 * Passes typed text to search_ and turns each result that comes back into table sections, one per
 * address book. Text goes from onSearchTextUpdated through searchContacts to search_. The callback
 * set in the constructor hands the result to showResult, which replaces sections_, shownText_ and
 * sectionTitleArray_ together and reloads the table. The table methods read only this stored
 * state, so rows, headers and index titles belong to the same result.
 */
#include "ui/main/tabs/QXContactSearchVC.h"

#include <QTextBoundaryFinder>
#include <utility>

#include "platform/contacts/DevContactTypes.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "services/device/QXDevContactMap.h"
#include "services/model/QXContactObj.h"
#include "ui/main/base/QXContactCell.h"
#include "ui/main/base/QXNamePrompt.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXThemeHelper.h"
#include "ui/main/base/QXContactCardOpening.h"

QXContactSearchVC::QXContactSearchVC(QWidget* parent) : QXBaseSearchViewController(parent) {
    search_.setOnResult([this](QXBookSearch::Result result, const QXBookError& error) {
        // A failure does not end the callback: showResult still runs, so the list shows what came
        // with the error, not the rows from before it.
        if (error.failed()) showFailure(this, error);
        showResult(std::move(result));
    });
}

QXContactSearchVC::~QXContactSearchVC() = default;

void QXContactSearchVC::viewDidLoad() {
    // The bar first: the list takes the title as its accessible name.
    initNav();
    QXBaseSearchViewController::viewDidLoad();
    tableView()->tableModel()->setPageSize(kQXContactListPageSize);
    searchText_.clear();
}

void QXContactSearchVC::initNav() { setTitle(QXLocalizedString("Search")); }

void QXContactSearchVC::viewWillAppear(bool animated) {
    QXBaseSearchViewController::viewWillAppear(animated);
    if (TabBarController* tabs = tabBarController()) tabs->tabBar()->setHidden(false);
    loadData();
    // Draws what sections_ holds at this moment; a result that comes in later reloads the table
    // again through showResult.
    tableView()->reloadData();
}

void QXContactSearchVC::viewDidAppear(bool animated) {
    QXBaseSearchViewController::viewDidAppear(animated);
    // Reads and clears the flag in one step, so a pushed card suppresses the focus for one
    // appearance and not for the ones after it.
    if (std::exchange(cardShown_, false)) return;
    if (QLineEdit* field = searchTextField(); field != nullptr && field->isVisible())
        field->setFocus(Qt::OtherFocusReason);
}

QString QXContactSearchVC::indexTitleFor(const QString& title) {
    if (title.isEmpty()) return QStringLiteral("#");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    // The boundary counts UTF-16 units: an "e" followed by a combining accent ends at 2, and
    // left(2) keeps both, where left(1) would drop the accent.
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? title.left(end) : title.left(1);
}

void QXContactSearchVC::loadData() { search_.refreshIfChanged(); }

void QXContactSearchVC::showResult(QXBookSearch::Result result) {
    // The rows shown before go on the background queue: up to every
    // contact's share, too many to let go between two frames.
    search_.release(std::exchange(sections_, std::move(result)));
    // Set ahead of the reload: rowForIndexPath marks matches with this text, and the empty-list
    // message below is chosen by it.
    shownText_ = QString::fromStdString(search_.text());
    // A text that finds nothing says so; a blank one lists every contact.
    tableView()->setEmptyText(shownText_.trimmed().isEmpty() ? QString() : QXLocalizedString("No results"));
    // Rebuilt in step with sections_: the position of a picked index title is used unchanged as
    // the section number.
    sectionTitleArray_.clear();
    for (const QXBookSearch::Section& section : sections_)
        sectionTitleArray_ << indexTitleFor(QString::fromStdString(section.title));
    tableView()->reloadData();
}

void QXContactSearchVC::searchContacts(const QString& text) { search_.setText(text.toStdString()); }

void QXContactSearchVC::onSearchTextUpdated(const QString& text) {
    searchText_ = text;
    searchContacts(text);
}

int QXContactSearchVC::numberOfSectionsInTableView(TableView*) { return static_cast<int>(sections_.size()); }

int QXContactSearchVC::numberOfRowsInSection(TableView*, int section) {
    // Checked before the cast, as a negative section would become a huge size_t.
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return static_cast<int>(sections_[static_cast<size_t>(section)].contacts.size());
}

QString QXContactSearchVC::titleForHeaderInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(sections_.size())) return {};
    return QString::fromStdString(sections_[static_cast<size_t>(section)].title);
}

std::shared_ptr<QXContactObj> QXContactSearchVC::contactAt(IndexPath indexPath) const {
    // An index path that the current result does not cover gives null; the caller then returns an
    // empty row or opens no card.
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sections_.size())) return nullptr;
    const auto& contacts = sections_[static_cast<size_t>(indexPath.section)].contacts;
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(contacts.size())) return nullptr;
    return contacts[static_cast<size_t>(indexPath.row)];
}

TableRow QXContactSearchVC::rowForIndexPath(TableView*, IndexPath indexPath) {
    // The rows come ready with the result: nothing is read from the store here.
    const std::shared_ptr<QXContactObj> contact = contactAt(indexPath);
    if (!contact) return {};
    // Text of spaces alone counts as blank and marks nothing; other text is passed untrimmed, so "
    // ann" keeps its leading space.
    return QXContactRow(*contact, false, false,
                        shownText_.trimmed().isEmpty() ? std::string() : shownText_.toStdString());
}

double QXContactSearchVC::heightForRowAtIndexPath(TableView*, IndexPath) { return kQXContactRowHeight; }

void QXContactSearchVC::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    setNavigationBarWhiteBlack();
    const std::shared_ptr<QXContactObj> contact = contactAt(indexPath);
    if (!contact) return;
    DevContact values;
    QXDevContactMap::convert2CNContact(*contact, values);
    ContactCard* card = ContactCard::forUnknownContact(values, QXCardAccess());
    card->setAllowsActions(true);
    card->setAllowsEditing(false);
    card->setDelegate(this);
    // Set before the push so that viewDidAppear finds it on the way back.
    cardShown_ = true;
    if (NavigationController* nav = navigationController()) nav->pushViewController(card, true);
}

void QXContactSearchVC::contactCardDidComplete(ContactCard&, ContactCardOutcome, const DevContact*) {
    // Outcome and contact are ignored: however the card ends, a screen presented over this one is
    // dismissed and the card is popped.
    if (presentedViewController() != nullptr) dismissViewController(true);
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
}
