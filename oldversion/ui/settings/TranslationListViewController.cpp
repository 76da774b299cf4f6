/*
 * Shows the application's texts as a searchable table and opens an editor for the row tapped. The
 * entries are handed in ready-made and stay unchanged here; a search only fills a second list with
 * indices into them, and a flag decides which of the two the table shows. Row count, drawing, taps
 * and the list of shown keys all have to follow that flag. The current wording is not kept in the
 * entries but looked up in the shared MyTranslationHelper at each draw, so a reload when the
 * screen appears brings in new edits.
 */
#include "oldversion/ui/settings/TranslationListViewController.h"

#include <QVBoxLayout>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/ui/OldText.h"
#include "oldversion/ui/settings/EditATranslationViewController.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/FieldFrameStyle.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "ui/main/theme/QXThemeHelper.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeTableTones.h"

TranslationListViewController::TranslationListViewController(std::vector<TranslationEntry> entries)
    : entries_(std::move(entries)) {
    setObjectName("TranslationListViewController");
}

void TranslationListViewController::initView() {
    // The base class goes first, because the column layout looked up at the end has to exist
    // before the search bar can be put in it.
    BaseTableViewController::initView();
    searchBar_ = new SearchBar(this);
    searchBar_->setPlaceholder(QString());
    searchBar_->setFixedHeight(44);
    FieldFrameStyle::frame(searchBar_->searchTextField());
    searchBar_->onTextChanged = [this](const QString& text) { searchTextDidChange(text); };
    // Cancelling only drops the flag; the old matches stay in `searched_` unread until the next
    // search clears them.
    searchBar_->onCancel = [this] {
        searching_ = false;
        tableView()->reloadData();
    };
    // Index 0 puts the bar above whatever the base class has already laid out.
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->insertWidget(0, searchBar_);
}

bool TranslationListViewController::usesOwnColors() {
    return QXThemeHelper::shared().getCurrentTheme() != QXThemeHelper::kThemeNight;
}

void TranslationListViewController::styleTable() {
    BaseTableViewController::styleTable();
    TableView* table = tableView();
    if (table == nullptr) return;
    // Blue for a text as the application has it (the theme's blue: a
    // lighter one read at 3.4:1 only), red for a revised one, the key in
    // dark grey; in the night theme the theme's own red and text colour.
    // Set in either theme, so that a switch to night does not keep the
    // light theme's colours on the night ground.
    const bool own = usesOwnColors();
    TableTones tones = QXThemeTableTones();
    tones.setTone(ownTone(), QXThemeToneColor(QXGlobal::color(QXThemeColor::blue)));
    tones.setTone(revisedTone(), QXThemeToneColor(own ? QColor(227, 44, 44) : QXGlobal::color(QXThemeColor::red)));
    tones.setTone(TableTextTone::Normal,
                  QXThemeToneColor(own ? QColor(74, 74, 74) : QXGlobal::color(QXThemeColor::table_text)));
    table->setTones(tones);
}

void TranslationListViewController::viewDidLoad() {
    BaseTableViewController::viewDidLoad();
    setTitle(OldText("My Translation"));
    const MainQueueContext main(this);
    navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(OldText("Back"), [this, main] {
        if (main.alive()) Done();
    }));
}

void TranslationListViewController::viewWillAppear(bool animated) {
    BaseTableViewController::viewWillAppear(animated);
    // Redraws with the current texts but does not search again, so during a search an edited row
    // stays listed even if its new text no longer matches.
    if (tableView() != nullptr) tableView()->reloadData();
}

void TranslationListViewController::Done() {
    MyTranslationHelper& texts = MyTranslationHelper::shared();
    if (texts.isModified()) {
        // The sheet in the shared folder follows the accepted changes.
        const std::string name = texts.defaultFileName();
        const std::string path = CommonUtilObject::documentFilePath() + name;
        // Looked up before onClickBack(), while this screen still has its place in the navigation.
        // The alert goes to the presenter because the write may end after this list has gone.
        Screen* presenter = navigationController() != nullptr ? navigationController()->presentingViewController()
                                                              : presentingViewController();
        const MainQueueContext main(presenter);
        // The list closes without waiting for the write. The task captures copies of the path and
        // name and does not capture `this`, so it does not depend on this screen still existing.
        GlobalQueue::shared().dispatchAsync([main, path, name, presenter] {
            if (MyTranslationHelper::shared().exportToFile(path)) return;
            main.post([presenter, name] {
                if (auto* screen = dynamic_cast<BaseTableViewController*>(presenter))
                    screen->showAlert(OldText("Warning"),
                                      QString("Unable to create file %1 in File Sharing.").arg(QString::fromStdString(name)));
            });
        });
    }
    onClickBack();
}

// Three cases: an empty text ends the search, a text of blanks only leaves the present rows as
// they are, and anything else is trimmed and searched. Each search runs over all entries rather
// than the last matches, so deleting a letter can bring rows back.
void TranslationListViewController::searchTextDidChange(const QString& text) {
    const std::string needle = text.trimmed().toStdString();
    if (text.isEmpty()) {
        searching_ = false;
    } else if (!needle.empty()) {
        MyTranslationHelper& texts = MyTranslationHelper::shared();
        searched_.clear();
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key.find(needle) != std::string::npos ||
                texts.localizedStringForKey(entries_[i].key).find(needle) != std::string::npos)
                searched_.push_back(i);
        searching_ = true;
    }
    if (tableView() != nullptr) tableView()->reloadData();
}

std::vector<std::string> TranslationListViewController::shownKeys() const {
    std::vector<std::string> keys;
    // Stops at the first row for which entryAt() gives null, so the keys follow the search without
    // a separate check of the flag.
    for (int row = 0; const TranslationEntry* entry = entryAt(row); ++row) keys.push_back(entry->key);
    return keys;
}

// Maps a table row to its entry, or null when out of range. During a search the row is first an
// index into `searched_`: with matches {4, 9}, row 1 gives entries_[9], and row 2 gives null.
const TranslationEntry* TranslationListViewController::entryAt(int row) const {
    if (row < 0) return nullptr;
    if (searching_) return row < static_cast<int>(searched_.size()) ? &entries_[searched_[static_cast<size_t>(row)]] : nullptr;
    return row < static_cast<int>(entries_.size()) ? &entries_[static_cast<size_t>(row)] : nullptr;
}

int TranslationListViewController::numberOfRowsInSection(TableView*, int section) {
    if (section != 0) return 0;
    // Must use the same flag and lists as entryAt(), or the table would ask for rows that come
    // back empty.
    return static_cast<int>(searching_ ? searched_.size() : entries_.size());
}

TableRow TranslationListViewController::rowForIndexPath(TableView*, IndexPath indexPath) {
    const TranslationEntry* entry = entryAt(indexPath.row);
    if (entry == nullptr) return {};
    const QString current =
        QString::fromStdString(MyTranslationHelper::shared().localizedStringForKey(entry->key)).trimmed();
    TableRow row;
    row.style = TableRowStyle::Subtitle;
    row.accessory = TableCellAccessoryType::DisclosureIndicator;
    // Both sides of the comparison below are trimmed, so a text that differs from the
    // application's own only by blanks at its ends, such as "Back " and "Back", counts as
    // unchanged.
    row.title = current;
    // The user's own wording in the accent colour, a revised one (since
    // changed by an update) in the warning colour.
    row.titleTone = current == QString::fromStdString(entry->own).trimmed() ? ownTone() : revisedTone();
    row.detail = QString::fromStdString(entry->key);
    row.detailTone = TableTextTone::Normal;
    return row;
}

void TranslationListViewController::didSelectRowAtIndexPath(TableView*, IndexPath indexPath) {
    const TranslationEntry* entry = entryAt(indexPath.row);
    if (entry == nullptr || navigationController() == nullptr) return;
    navigationController()->pushViewController(new EditATranslationViewController(entry->key, entry->english), true);
}
