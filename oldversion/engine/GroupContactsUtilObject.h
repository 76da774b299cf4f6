// The model behind the old version's group management screen: every contact
// and group of the phone's contact store, which contacts belong to which
// groups and which to none, the sorted contact and group lists the screen
// shows, and the screen's changes made directly in the store (adding,
// renaming and removing a group, adding a contact to a group or removing it).
//
// The nameless group stands for the contacts that belong to no group: its
// name is the empty text and its group index -1. Contacts are matched between
// the lists by their identifiers.
//
// Main thread only (the screen builds a new model at each refresh); the model
// takes no lock. Store failures are logged and the operations still give 0
// (after their checks); without access to the contacts every list is empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "oldversion/engine/BriefContactObject.h"
#include "oldversion/engine/BriefGroupObject.h"
#include "platform/contacts/DevContact.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/contacts/DevGroup.h"

class GroupContactsUtilObject {
  public:
    // Loads everything from the process's device store, or the given one.
    GroupContactsUtilObject();
    explicit GroupContactsUtilObject(std::shared_ptr<DevContactStore> store);

    int32_t loadAllContact();
    void reloadGroups();

    int32_t getCount() const { return static_cast<int32_t>(peoples.size()); }
    int32_t getSortedContactsCount() const { return static_cast<int32_t>(sortedContacts.size()); }
    int32_t getSortedGroupsCount() const { return static_cast<int32_t>(sortedGroups.size()); }
    // The groups, plus the nameless group when some contact has no group.
    int32_t getGroupCount() const;
    // nullopt at or past getGroupCount; the empty text for the nameless group.
    std::optional<std::string> getGroupName(int32_t n) const;
    bool groupNameIsExist(const std::string& name) const;
    int32_t getGroupIndex(const std::string& name) const;
    // Names of the groups holding the contact at that position, in group order.
    std::vector<std::string> contactGroupNames(int32_t index) const;
    const BriefContactObject* getASortedBriefContact(int32_t n) const;
    const BriefGroupObject* getASortedBriefGroup(int32_t n) const;

    // Orders "lastName", "firstName", "groupAndLastName", "groupAndFirstName"
    // (any case); a group order lists a contact once per group.
    void genSortedContacts(const std::string& order, bool reGenerate);
    void genSortedGroups(bool reGenerate);

    // Changes in the store.
    int32_t addAGroup(const std::string& name);
    // -1 when no group has the old name, -2 when a group has the new name
    // (both without regard to case), else 0.
    int32_t renameAGroup(const std::string& oldName, const std::string& newName);
    int32_t removeAGroup(const std::string& name);
    // -1 when the index is not below getCount, else 0.
    int32_t addContactTo(const std::string& groupName, int32_t contactIndex);
    int32_t removeContactFrom(const std::string& groupName, int32_t contactIndex);

    // The position in `peoples` of a contact identifier; -1 when not loaded.
    int32_t indexOfContact(const std::string& identifier) const;

    // Whether the store refused the last change asked of the model (the
    // change operations still give 0 then); cleared by each change.
    bool lastChangeFailed = false;

    std::shared_ptr<DevContactStore> store;
    std::vector<DevContact> peoples;
    std::vector<BriefContactObject> sortedContacts;
    std::vector<BriefGroupObject> sortedGroups;
    std::vector<DevGroup> groups;
    // Member identifiers of each group, in the user's sort order.
    std::vector<std::vector<std::string>> groupMembers;
    // Identifiers of the contacts of `peoples` that belong to no group, in order.
    std::vector<std::string> emptyGroupMembers;

  private:
    int32_t membership(const std::string& groupName, int32_t contactIndex, bool add);

    std::unordered_map<std::string, int32_t> positions_;
    std::unordered_map<std::string, std::vector<int32_t>> memberGroups_;
};
