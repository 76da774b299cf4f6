// The duplicate sets of a working set for one kind (same name, phone number
// or e-mail address): one section per set, titled with the set's key, then,
// when editing is allowed, the set's "Merge" row ("Merged" once it holds a
// single contact), then its contacts. The search filters the sets by key.
//
// - A contact opens in the contact card as the other lists open it
//   (QXOpenContactCard); a card's edit of a listed contact reaches the book;
//   a device contact that the card itself created is deleted again, one that
//   existed before is left alone. The temporary contact goes on Back.
// - "Merge" opens the merge screen (titled "Merge") on the set and its
//   groups (sorted by name); Done merges through the book service: the
//   first contact takes the merged values and exactly the chosen groups, the
//   others go, in the store, a phone copy's account and the working set,
//   all or nothing (a refusal leaves the book as it was and shows the
//   store's message). Then the book's duplicate lists are rebuilt on the
//   background queue; sets by phone or e-mail are listed anew, a set by name
//   stays with its one contact as "Merged".
// - "Merge All" (duplicates by name, editing allowed, sets listed) asks
//   first, then merges the listed sets one after another behind the
//   "Merging" overlay: a set without conflicting values silently, any other
//   through the merge screen titled "<n>/<count>". The overlay's Cancel, a
//   cancelled merge screen, a refusal (shown) or leaving the screen stops the
//   run before its next set; what was merged stays merged. While a merge
//   runs, another Merge or Merge All is refused.
//
// Main thread only: the writes and the rebuild run in the book service,
// whose results come back on the main queue (a screen that is gone gets
// none). Owned by its navigation controller; shares the working set.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "core/QXCSourceContainer.h"
#include "platform/ui/ContactCard.h"
#include "ui/main/base/QXBaseSearchViewController.h"
#include "ui/main/book/QXMergeDuplicatesVC.h"

class QXContactGroup;
class QXContactObj;
class QXSourceContainer;

class QXSourceDuplicatesVC : public QXBaseSearchViewController,
                             public ContactCardDelegate,
                             public QXMergeDuplicatesVCDelegate {
  public:
    using ContactPtr = std::shared_ptr<QXContactObj>;
    using GroupPtr = std::shared_ptr<QXContactGroup>;
    static constexpr double kHeaderHeight = 50;
    static constexpr double kMergeRowHeight = 44;

    explicit QXSourceDuplicatesVC(QWidget* parent = nullptr);
    ~QXSourceDuplicatesVC() override;

    // Set before the screen is shown.
    std::shared_ptr<QXSourceContainer> container;
    QXCDupType dupType = QXCDupTypeName;
    bool allowEdit = true;

    // The listed sets: their keys, and their contacts (the working set's own).
    std::vector<std::string> sectionTitleArray;
    std::vector<std::vector<ContactPtr>> sectionItemArray;
    int mergingSection = -1;
    bool isMergingAll = false;
    int mergingAllProgressNo = 0;
    // A merge is being written (or its lists rebuilt).
    bool isSaving() const { return saving_; }

    void loadData();
    void willMergeAll();
    void doMergeAll();
    void doMergeAllProcess();
    void doMergeCancel();
    // The set's Merge row.
    void onClickMergeContacts(int section);

    int numberOfSectionsInTableView(TableView*) override { return static_cast<int>(sectionTitleArray.size()); }
    int numberOfRowsInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView* table, IndexPath indexPath) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    double heightForHeaderInSection(TableView*, int) override { return kHeaderHeight; }
    double heightForRowAtIndexPath(TableView*, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView* table, IndexPath indexPath) override;

    void contactCardDidComplete(ContactCard& card, ContactCardOutcome outcome, const DevContact* contact) override;
    void mergeDuplicatesVC(QXMergeDuplicatesVC* screen, ContactPtr mergedContact,
                           std::vector<GroupPtr> mergedGroups) override;
    void mergeDuplicatesVCDidCancel(QXMergeDuplicatesVC* screen) override;

  protected:
    void viewDidLoad() override;
    void initNav() override;
    void onSearchTextUpdated(const QString& text) override;
    void onClickBack() override;

  private:
    // Writes the merge of the set at mergingSection, then runs `then` (on
    // success; a refusal shows the store's message and runs `failed`).
    void saveMergedContact(const ContactPtr& merged, const std::vector<GroupPtr>& groups,
                           std::function<void()> then, std::function<void()> failed);
    // The set's groups, sorted by name, and the merge model of the set.
    std::shared_ptr<QXMergedContact> mergeModel(int section) const;
    void pushMergeScreen(std::shared_ptr<QXMergedContact> model, const QString& title);
    // A merge of one set (not a run) ended well: the lists follow.
    void singleMergeDone();
    // Makes the book's duplicate lists again on the background queue, then
    // lists the sets anew when `relist` (else only redraws the rows).
    void rebuildSets(bool relist);
    // The contact of a row (null for the Merge row or none).
    ContactPtr contactAt(IndexPath indexPath) const;
    int firstContactRow() const { return allowEdit ? 1 : 0; }

    QString searchText_;
    bool saving_ = false;
    // A merge was written since the lists were last rebuilt.
    bool listsStale_ = false;
    ContactPtr origContact_;
    std::shared_ptr<DevContact> cnTempContact_;
};
