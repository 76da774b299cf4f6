/*
 * Puts a search bar above a table screen and keeps the search state that goes with it. The
 * constructor reserves the bar's height, and viewDidLoad() creates the bar and the strip behind it
 * and connects the bar's callbacks to the methods below. Typed text becomes a trimmed search text
 * and a searching flag, and is then handed on through onSearchTextUpdated(). Both widgets are
 * missing until the view has loaded, which is why the resize, theme and editing code tests for
 * null.
 */
#include "ui/main/base/QXBaseSearchViewController.h"

#include "platform/native/util_native.h"
#include "ui/main/drawing/ContactPhotoCache.h"
#include "ui/main/global/QXNotificationNames.h"
#include "ui/main/global/QXStrings.h"
#include "ui/main/theme/QXGlobal.h"

namespace {
QString css(QXThemeColor key) { return QXGlobal::color(key).name(QColor::HexArgb); }
}  // namespace

QXBaseSearchViewController::QXBaseSearchViewController(QWidget* parent) : QXBaseTableViewController(parent) {
    // Must be the height used for the bar's geometry, or the bar would cover the first row or
    // leave a gap.
    setTableViewTopMargin(kSearchBarHeight);
}

void QXBaseSearchViewController::viewDidLoad() {
    QXBaseTableViewController::viewDidLoad();
    isSearching_ = false;
    initSearchView();
    // Contact rows show a placeholder until their photo is drawn in the
    // background: the rows in view are painted again as photos arrive.
    photoObservation_ = NotificationCenter::defaultCenter().observe(
        kQXContactPhotosArrivedNotification, &ContactPhotoCache::shared(), [this](const Notification&) {
            TableView* table = tableView();
            if (table == nullptr || table->tableModel() == nullptr) return;
            // Only visible rows are reported as changed, which avoids reloading the whole table
            // for each batch of photos.
            for (const IndexPath& shown : table->indexPathsForVisibleRows()) table->tableModel()->rowChanged(shown);
        });
}

void QXBaseSearchViewController::initSearchView() {
    searchBar_ = new SearchBar(this);
    searchBar_->setPlaceholder(QXLocalizedString(""));
    searchBar_->setGeometry(0, 0, width(), kSearchBarHeight);
    searchBar_->onBeginEditing = [this] { searchBarTextDidBeginEditing(); };
    searchBar_->onTextChanged = [this](const QString& text) { updateSearchResultsForSearchController(text); };
    searchBar_->onCancel = [this] { searchBarCancelButtonClicked(); };
    // Down from the field leads to the rows (the results while searching).
    searchBar_->onMoveDown = [this] {
        if (tableView() != nullptr) tableView()->focusFirstRow();
    };
    QFont f = searchTextField()->font();
    f.setPixelSize(12);
    searchTextField()->setFont(f);
    // A strip in the bar's colour over the search bar's place, shown while editing.
    topView_ = new QWidget(this);
    topView_->setObjectName("searchTopView");
    topView_->setAutoFillBackground(true);
    topView_->setGeometry(0, 0, width(), kSearchBarHeight);
    topView_->hide();
    // The strip fills the same rectangle as the bar, so it goes to the bottom and the bar to the
    // top; otherwise showing it would cover the field.
    topView_->lower();
    searchBar_->raise();
    // Has to follow the creation of topView_, because styleSearch() tests only searchBar_ before
    // it uses both.
    styleSearch();
    searchBar_->show();
}

void QXBaseSearchViewController::resizeEvent(QResizeEvent* event) {
    QXBaseTableViewController::resizeEvent(event);
    if (searchBar_ != nullptr) searchBar_->setGeometry(0, 0, width(), kSearchBarHeight);
    if (topView_ != nullptr) topView_->setGeometry(0, 0, width(), kSearchBarHeight);
}

// The thicker focus border is taken out of the padding, so the text does not move: 1 + 5 = 2 + 4
// vertically and 1 + 7 = 2 + 6 horizontally.
QString QXBaseSearchViewController::searchFieldStyle() {
    // Focused, the field's outline turns text_dark and thicker (3:1 on both
    // the bar and the field).
    return QString("QLineEdit#searchTextField { border: 1px solid %1; border-radius: 10px; padding: 5px 7px;"
                   " background: %2; color: %3; }"
                   "QLineEdit#searchTextField:focus { border: 2px solid %3; padding: 4px 6px; }")
        .arg(css(QXThemeColor::text_light), css(QXThemeColor::bg1), css(QXThemeColor::text_dark));
}

QString QXBaseSearchViewController::searchCancelStyle(QXThemeColor text) {
    return QString("QPushButton#searchCancelButton { color: %1; background: transparent; border: none; font-size: 15px; }")
        .arg(css(text));
}

void QXBaseSearchViewController::styleSearch() {
    if (searchBar_ == nullptr) return;
    // The bar's colours are the navigation bar's.
    searchBar_->setStyleSheet(QString("#searchBar { background: %1; }").arg(css(QXThemeColor::nav_bg)) +
                              searchCancelStyle(QXThemeColor::nav_text) + searchFieldStyle());
    QPalette top = topView_->palette();
    top.setColor(QPalette::Window, QXGlobal::color(QXThemeColor::nav_bg));
    topView_->setPalette(top);
}

void QXBaseSearchViewController::themeDidChanged() {
    QXBaseTableViewController::themeDidChanged();
    styleSearch();
}

void QXBaseSearchViewController::searchBarTextDidBeginEditing() {
    if (topView_ != nullptr) topView_->show();
}

// The flag is cleared before the reload so that rows are built for the normal list. It is also
// cleared after endEditing(), so a text change reported from there cannot leave it set.
// searchText_ is not reset here; isSearching_ is what tells whether a search is on.
void QXBaseSearchViewController::searchBarCancelButtonClicked() {
    if (topView_ != nullptr) topView_->hide();
    if (searchBar_ != nullptr) searchBar_->endEditing();
    isSearching_ = false;
    if (tableView() != nullptr) tableView()->reloadData();
}

void QXBaseSearchViewController::updateSearchResultsForSearchController(const QString& text) {
    util_log_native("searchText = " + text.toStdString());
    // Blanks alone do not count as a search: "  " gives an empty text and isSearching_ false,
    // while " ann " searches for "ann". Both members are set before onSearchTextUpdated(), which
    // receives the untrimmed text.
    searchText_ = text.trimmed();
    isSearching_ = !searchText_.isEmpty();
    onSearchTextUpdated(text);
}
