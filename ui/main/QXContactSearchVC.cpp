/*
 * Searches the contacts and shows the hits in one section per source. Typed text is stored in
 * searchText_, loadData() runs the search with it, and the table reloads from skSources_. Those
 * entries give only titles, counts and contact ids here; each contact is fetched by id when its
 * row is built or tapped. A tap pushes a read-only card with this screen as its delegate, which
 * pops it on completion.
 */
#include "ui/main/QXContactSearchVC.h"

#include <QTextBoundaryFinder>

#include "platform/contacts/DevContactTypes.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"
#include "services/device/QXDevContactMap.h"
#include "services/model/QXContactObj.h"
#include "services/store/QXContactManager.h"
#include "ui/main/QXContactCell.h"
#include "ui/main/QXStrings.h"
#include "ui/main/QXThemeHelper.h"

QXContactSearchVC::QXContactSearchVC(QWidget* parent) : QXBaseSearchViewController(parent) {}

void QXContactSearchVC::viewDidLoad() {
    QXBaseSearchViewController::viewDidLoad();
    // Cleared before the first viewWillAppear(), which already runs a search with this text.
    searchText_.clear();
    initNav();
}

void QXContactSearchVC::initNav() { setTitle(QXLocalizedString("Search")); }

void QXContactSearchVC::viewWillAppear(bool animated) {
    QXBaseSearchViewController::viewWillAppear(animated);
    if (TabBarController* tabs = tabBarController()) tabs->tabBar()->setHidden(false);
    loadData();
    tableView()->reloadData();
}

void QXContactSearchVC::themeDidChanged() {
    QXBaseSearchViewController::themeDidChanged();
    initNav();
}

// Takes the first grapheme, not the first QChar, so a letter with a combining mark stays whole:
// "e" followed by U+0301 gives both units, where left(1) would lose the accent. An empty title
// gives "#".
QString QXContactSearchVC::indexTitleFor(const QString& title) {
    if (title.isEmpty()) return QStringLiteral("#");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? title.left(end) : title.left(1);
}

void QXContactSearchVC::loadData() {
    std::vector<QXSkeletonSource> found;
    // The search fills a local list, so a failure returns with the previous sources and index
    // titles still in place and matching each other.
    if (QXContactManager::shared().searchAllContacts(searchText_.toStdString(), found) != 0) return;
    skSources_ = std::move(found);
    // Rebuilt in the order of skSources_, so that title n belongs to section n.
    sectionTitleArray_.clear();
    for (const QXSkeletonSource& source : skSources_)
        sectionTitleArray_ << indexTitleFor(QString::fromStdString(source.title()));
}

// The argument is ignored: the search reads searchText_, which must be set before this call, as
// onSearchTextUpdated() does.
void QXContactSearchVC::searchContacts(const QString&) {
    loadData();
    tableView()->reloadData();
}

void QXContactSearchVC::onSearchTextUpdated(const QString& text) {
    searchText_ = text;
    searchContacts(text);
}

int QXContactSearchVC::numberOfSectionsInTableView(TableView*) { return static_cast<int>(skSources_.size()); }

int QXContactSearchVC::numberOfRowsInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(skSources_.size())) return 0;
    return skSources_[section].getContactsCount();
}

QString QXContactSearchVC::titleForHeaderInSection(TableView*, int section) {
    if (section < 0 || section >= static_cast<int>(skSources_.size())) return {};
    return QString::fromStdString(skSources_[section].title());
}

// Gives an empty id for a path outside the current results. With three contacts in a section, rows
// 0 to 2 are valid and row 3 is not.
std::string QXContactSearchVC::contactIdAt(IndexPath indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(skSources_.size())) return {};
    const QXSkeletonSource& source = skSources_[indexPath.section];
    if (indexPath.row < 0 || indexPath.row >= source.getContactsCount()) return {};
    return source.getContactId(indexPath.row);
}

TableCell* QXContactSearchVC::cellForRowAtIndexPath(TableView* table, IndexPath indexPath) {
    // With the theme's name in the identifier, a cell made under one theme is not dequeued under
    // another.
    const QString identifier = QString("ContactCell-%1").arg(QString::fromStdString(QXThemeHelper::shared().getCurrentTheme()));
    auto* cell = dynamic_cast<QXContactCell*>(table->dequeueReusableCellWithIdentifier(identifier));
    if (cell == nullptr) cell = new QXContactCell(identifier);
    std::string sourceId;
    std::shared_ptr<QXContactObj> contact;
    // A contact that cannot be read leaves the cell as it was.
    if (QXContactManager::shared().getContact(contactIdAt(indexPath), sourceId, contact) != 1 || !contact)
        return cell;
    // Trimming serves only this test: text of spaces alone marks no hit, while other text goes to
    // the highlighter untrimmed.
    if (!searchText_.trimmed().isEmpty()) {
        int32_t fieldName = 0;
        std::string labelKey, highlighted;
        contact->getHighlightedField(searchText_.toStdString(), fieldName, labelKey, highlighted);
        cell->setCellData(*contact, false, fieldName, labelKey, highlighted);
    } else {
        cell->setCellData(*contact);
    }
    return cell;
}

double QXContactSearchVC::heightForRowAtIndexPath(TableView*, IndexPath) { return QXContactCellViews::kCellHeight; }

void QXContactSearchVC::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    setNavigationBarWhiteBlack();
    std::string sourceId;
    std::shared_ptr<QXContactObj> contact;
    // Success is 1 here, unlike searchAllContacts(), where it is 0. When the contact cannot be
    // read, the tap opens nothing.
    if (QXContactManager::shared().getContact(contactIdAt(indexPath), sourceId, contact) != 1 || !contact) return;
    DevContact values;
    // The card is built from converted values with editing off, not from a stored phone contact.
    QXDevContactMap::convert2CNContact(*contact, values);
    ContactCard* card = ContactCard::forUnknownContact(values);
    card->setAllowsActions(true);
    card->setAllowsEditing(false);
    card->setDelegate(this);
    if (NavigationController* nav = navigationController()) nav->pushViewController(card, true);
}

// Whatever the outcome, a screen presented on top is dismissed first, then the card pushed by the
// tap is popped.
void QXContactSearchVC::contactCardDidComplete(ContactCard&, ContactCardOutcome, const DevContact*) {
    if (presentedViewController() != nullptr) dismissViewController(true);
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
}
