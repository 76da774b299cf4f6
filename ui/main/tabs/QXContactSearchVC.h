// The root screen of the search tab: searches the contacts of every stored
// address book at once in the local store's search index and lists the hits
// by address book, with a section index of each book's first character
// ("#" for a book without a title). The matched text is marked in each hit
// while the search text is not blank; a hit opens read-only in the contact card.
//
// The search runs in QXBookSearch, off the main thread: every return to the
// tab loads the books anew there, and a change of the text is searched once
// it has rested (on the injected clock). The result replaces the list when it
// arrives, with its contacts ready: drawing a row reads no store row. A load
// that fails shows the manager's text.
//
// Main thread only; owned by its navigation controller.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/ui/ContactCard.h"
#include "services/book/search/QXBookSearch.h"
#include "ui/main/base/QXBaseSearchViewController.h"

class QXContactSearchVC : public QXBaseSearchViewController, public ContactCardDelegate {
  public:
    explicit QXContactSearchVC(QWidget* parent = nullptr);
    ~QXContactSearchVC() override;

    // The books with hits of the shown result, in the store's order.
    const QXBookSearch::Result& sections() const { return sections_; }
    const QStringList& sectionTitleArray() const { return sectionTitleArray_; }
    const QString& currentSearchText() const { return searchText_; }
    // The text whose result is shown (it lags the typed text until the search ends).
    const QString& shownText() const { return shownText_; }

    void loadData();
    void searchContacts(const QString& text);
    // The index title of a book: its first whole character (a letter with its
    // marks, a whole emoji), "#" when the title is empty.
    static QString indexTitleFor(const QString& title);

    int numberOfSectionsInTableView(TableView*) override;
    int numberOfRowsInSection(TableView* table, int section) override;
    TableRow rowForIndexPath(TableView* table, IndexPath indexPath) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    // One letter per book; none for a single book, whose letter would lead nowhere.
    QStringList sectionIndexTitlesForTableView(TableView*) override {
        return sectionTitleArray_.size() > 1 ? sectionTitleArray_ : QStringList();
    }
    int sectionForSectionIndexTitle(TableView*, const QString&, int index) override { return index; }
    double heightForRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    double heightForHeaderInSection(TableView*, int) override { return 30; }
    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;

    void contactCardDidComplete(ContactCard& card, ContactCardOutcome outcome, const DevContact* contact) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Shown as its tab is picked, the search field takes the keys; back from
    // a hit's card, the list keeps them on the hit.
    void viewDidAppear(bool animated) override;
    void initNav() override;
    void onSearchTextUpdated(const QString& text) override;

  private:
    // The contact of the row (null when there is no such row).
    std::shared_ptr<QXContactObj> contactAt(IndexPath indexPath) const;
    void showResult(QXBookSearch::Result result);

    QXBookSearch search_;
    QXBookSearch::Result sections_;
    QString searchText_;
    // The text of the shown result, whose matches the rows mark.
    QString shownText_;
    QStringList sectionTitleArray_;
    // A hit's card was pushed and this screen has not shown again since.
    bool cardShown_ = false;
};
