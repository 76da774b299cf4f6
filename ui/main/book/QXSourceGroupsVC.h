// The groups of a working set with their member counts, in the collation
// order of their names, filtered by the search text (names containing it,
// without regard to case). With editing allowed, "+" adds a group and a
// swipe offers "Update" (rename) and "Delete"; a group opens its contacts.
// Names are taken as typed: untrimmed, a name of spaces and a name already
// in use are accepted; an empty one asks again.
//
// Each change goes to the phone's store for a phone copy, then to the local
// store for a stored book, then to the working set, and stops at the first
// refusal with that store's message, leaving the working set as it was (a
// refused rename puts the old name back). Deleting a group keeps its
// contacts. The screen marks the working set changed after each change.
//
// The swipe guide shows once (the user default below), over the first row,
// half a second after the screen appears with editing allowed, no search and
// at least one group.
//
// Main thread only. Owned by its navigation controller; shares the working
// set with the screen that opened it.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "ui/main/base/QXBaseSearchViewController.h"
#include "ui/main/base/QXTipViews.h"

class QXContactGroup;
class QXSourceContainer;

class QXSourceGroupsVC : public QXBaseSearchViewController {
  public:
    static constexpr const char* kGuideShowedKey = "__SourceGroups_GuideShowed_202302";
    // The guide's wait after the screen appears, in seconds.
    static constexpr double kGuideDelay = 0.5;

    explicit QXSourceGroupsVC(QWidget* parent = nullptr);
    ~QXSourceGroupsVC() override;

    // Set before the screen is shown.
    std::shared_ptr<QXSourceContainer> container;
    bool allowEdit = true;

    std::vector<std::shared_ptr<QXContactGroup>> groupsArray;
    const QString& currentSearchText() const { return searchText_; }
    // The guide while it shows, else nullptr.
    QXSwipeLeftGuideView* guideView() const { return guideView_.data(); }

    void loadData();
    void onClickAddGroup();
    void changeGroupName(const std::shared_ptr<QXContactGroup>& group);
    void deleteGroup(const std::shared_ptr<QXContactGroup>& group);
    std::vector<UtilityButton> rightButtons() const;
    void showGuideView();

    int numberOfRowsInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView* table, IndexPath indexPath) override;
    double heightForRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;
    // "Update" (0) or "Delete" (1) on a row.
    void didTriggerRowAction(TableView* table, IndexPath indexPath, int index) override;

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void initNav() override;
    void onSearchTextUpdated(const QString& text) override;
    // The window's size changed: the rows are laid out again and a shown
    // guide is shown again over the first row's new place.
    void resizeEvent(QResizeEvent* event) override;

  private:
    void addGroup(const QString& name);
    void renameGroup(const std::shared_ptr<QXContactGroup>& group, const QString& name);
    void removeGroup(const std::shared_ptr<QXContactGroup>& group);
    void changed();
    std::shared_ptr<QXContactGroup> groupAt(int row) const;

    QString searchText_;
    QPointer<QXSwipeLeftGuideView> guideView_;
};
