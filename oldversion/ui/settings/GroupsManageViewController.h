// The old version's group manager: the phone's contacts listed by group
// ("None Group" first, for the contacts in no group), or alphabetically
// ("A..Z", with a section index and, under each name, the groups it is in).
// Tapping a contact opens SelectEditAGroupViewController, a checklist of the
// groups where the contact is put into groups or taken out, and where groups
// are added, renamed and removed. The row of the contact last edited shows
// selected. A row's detail button opens the contact card of the phone's
// contact (editing and actions allowed); when the card's editor ends, the
// lists are loaded again.
//
// The lists change at once on the screen; the group model (which reads and
// writes the contact store) lives on a serial chain of background tasks and
// carries each change to the store in order. When the store or the model
// refuses a change, the lists are built again from what the store holds.
// Loading shows "Please waiting..." over the screen once it has taken a
// second (on the application's clock); a quicker load shows no overlay.
//
// Main thread only; owned by its navigation controller.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oldversion/engine/BriefContactObject.h"
#include "oldversion/engine/BriefGroupObject.h"
#include "oldversion/ui/BaseTableViewController.h"
#include "platform/ui/ContactCard.h"
#include "platform/ui/WeakDelegate.h"

class GroupsManageDelegate {
  public:
    virtual ~GroupsManageDelegate() = default;
    virtual void GroupsManageDone() = 0;
};

// What the group editor asks of the group screen (sections are rows of the
// editor's first section, in the group screen's order).
class SelectEditAGroupDelegate {
  public:
    virtual ~SelectEditAGroupDelegate() = default;
    virtual void SelectAGroup(int section) = 0;
    virtual void UnselectAGroup(int section) = 0;
    // 0, or -1 when a group of that name exists (ignoring case).
    virtual int AddAGroup(const QString& name) = 0;
    virtual int RemoveAGroup(int section) = 0;
    // 0, or -1 when a group of the new name exists (ignoring case).
    virtual int RenameAGroup(int section, const QString& name) = 0;
};

// The group sections, shared by the group screen and its editor.
using GroupSections = std::shared_ptr<std::vector<BriefGroupObject>>;

class GroupsManageViewController : public BaseTableViewController,
                                   public SelectEditAGroupDelegate,
                                   public ContactCardDelegate {
  public:
    // How long a load runs before the wait overlay shows.
    static constexpr double kWaitOverlayDelaySeconds = 1.0;
    // The name of a row's detail button.
    static constexpr const char* kDetailButton = "detailButton";
    // Said when a row's contact is no longer in the phone's contacts.
    static constexpr const char* kContactGoneText =
        "Could not find the corresponding record in the phone contacts.";

    GroupsManageViewController();
    ~GroupsManageViewController() override;

    void setDelegate(GroupsManageDelegate* delegate) { delegate_.set(delegate); }

    // Loads the model and both views again (the wait overlay shows meanwhile).
    void refresh();
    void chooseAZ();
    void chooseGroups();
    void Done();

    bool showAZ() const { return showAZ_; }
    bool loading() const { return loading_; }
    const GroupSections& sections() const { return sections_; }
    // The rows of a group (by name), of a letter; empty when none.
    std::vector<std::string> entryNames(const std::string& groupName) const;
    const std::vector<QString>& AZsections() const { return AZsections_; }
    const std::optional<BriefContactObject>& selectedContact() const { return selectedContact_; }

    void SelectAGroup(int section) override;
    void UnselectAGroup(int section) override;
    int AddAGroup(const QString& name) override;
    int RemoveAGroup(int section) override;
    int RenameAGroup(int section, const QString& name) override;

    int numberOfSectionsInTableView(TableView*) override;
    int numberOfRowsInSection(TableView*, int section) override;
    QString titleForHeaderInSection(TableView*, int section) override;
    TableRow rowForIndexPath(TableView*, IndexPath indexPath) override;
    QStringList sectionIndexTitlesForTableView(TableView*) override;
    double heightForRowAtIndexPath(TableView*, IndexPath) override { return 56; }
    double heightForHeaderInSection(TableView*, int) override { return 30; }
    void didSelectRowAtIndexPath(TableView*, IndexPath indexPath) override;
    // The detail button: the contact card of the row's contact.
    void accessoryButtonTappedForRowWithIndexPath(TableView*, IndexPath indexPath) override;
    void contactCardDidComplete(ContactCard& card, ContactCardOutcome outcome, const DevContact* contact) override;

    // Holds each load on the background queue until the gate returns (tests).
    static void setLoadGateForTesting(std::function<void()> gate);

    // The lists as loaded from the store (built on the background chain).
    struct Lists {
        std::vector<BriefGroupObject> groups;
        std::vector<BriefContactObject> byGroup;
        std::vector<BriefContactObject> byName;
        int contactCount = 0;
    };

  protected:
    void viewDidLoad() override;
    void initNav() override;

  private:
    class Work;
    void showLists(Lists lists);
    // The store's side of a change, run in order after the changes before it;
    // a refusal rebuilds the lists.
    void change(std::function<bool(class GroupContactsUtilObject&)> step);
    const BriefContactObject* entryAt(IndexPath indexPath) const;
    std::vector<BriefContactObject>& rowsOf(const std::string& groupName);
    static bool holds(const std::vector<BriefContactObject>& rows, int indexInPeoples);
    static void removeFrom(std::vector<BriefContactObject>& rows, int indexInPeoples);
    static void sortRows(std::vector<BriefContactObject>& rows);
    void sortSections();
    int groupCount(int indexInPeoples) const;
    void setGroupCount(int indexInPeoples, int count);
    QString groupNamesOf(int indexInPeoples) const;
    void reloadTable();

    GroupSections sections_;
    std::map<std::string, std::vector<BriefContactObject>> entries_;
    std::vector<QString> AZsections_;
    std::map<QString, std::vector<BriefContactObject>> AZentries_;
    std::vector<int> contactGroupCount_;
    std::optional<BriefContactObject> selectedContact_;
    bool showAZ_ = false;
    bool loading_ = false;
    // Counts the loads, so that a late overlay timer of an earlier one does nothing.
    uint64_t loadNumber_ = 0;
    bool waitShown_ = false;
    WeakDelegate<GroupsManageDelegate> delegate_;
    std::shared_ptr<Work> work_;
};
