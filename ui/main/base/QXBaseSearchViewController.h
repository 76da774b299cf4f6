// The base of the searchable list screens: a table screen with a search bar
// in the 56-high strip above the table, and the search state.
//
// Every change of the search text, typed or set, runs
// updateSearchResultsForSearchController(): searchText() becomes the text
// trimmed of white space at both ends, isSearching() becomes whether that is
// not empty, then onSearchTextUpdated() gets the untrimmed text (so a search
// of spaces reaches it with isSearching() off). A subclass filters its list
// there. The bar's Cancel button hides topView(), ends the search
// (isSearching() off) and reloads the table. Starting to edit shows topView().
//
// Main thread only; owned by its container.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/SearchBar.h"
#include "ui/main/base/QXBaseTableViewController.h"
#include "ui/main/theme/QXGlobal.h"

class QXBaseSearchViewController : public QXBaseTableViewController {
  public:
    static constexpr int kSearchBarHeight = 56;

    explicit QXBaseSearchViewController(QWidget* parent = nullptr);

    SearchBar* searchController() const { return searchBar_; }
    QLineEdit* searchTextField() const { return searchBar_ != nullptr ? searchBar_->searchTextField() : nullptr; }
    QWidget* topView() const { return topView_; }
    const QString& searchText() const { return searchText_; }
    bool isSearching() const { return isSearching_; }

    void themeDidChanged() override;

    // The search field's rule for a search bar's style sheet, in the current
    // theme: text_dark on bg1 inside a rounded text_light edge (a field
    // styled by a sheet takes its ground from the application's palette, not
    // the window's theme palette, so every colour is named).
    static QString searchFieldStyle();
    // The rule for the bar's Cancel button: plain text of that colour.
    static QString searchCancelStyle(QXThemeColor text);

    // The search bar's events (also callable by subclasses and tests).
    void searchBarTextDidBeginEditing();
    void searchBarCancelButtonClicked();
    void updateSearchResultsForSearchController(const QString& text);

  protected:
    void viewDidLoad() override;
    // Empty here; subclasses filter their lists.
    virtual void onSearchTextUpdated(const QString& text) { (void)text; }
    virtual void initSearchView();
    void resizeEvent(QResizeEvent* event) override;

  private:
    void styleSearch();
    SearchBar* searchBar_ = nullptr;
    QWidget* topView_ = nullptr;
    QString searchText_;
    bool isSearching_ = false;
    // Repaints the rows in view as contact photos arrive.
    NotificationCenter::Registration photoObservation_;
};
