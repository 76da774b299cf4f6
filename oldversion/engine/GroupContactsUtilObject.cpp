/*
 * Keeps a copy of the store's contacts and groups in memory and answers the queries from it.
 * Contacts are loaded first, then the groups, from which the links between the two are derived.
 * The sorted lists are built only on request and are not refreshed by a reload, so they have to be
 * generated again after one. Changes go to the store first; group changes that succeed are
 * followed by a reread, while membership changes leave the loaded lists as they were until the
 * next reload.
 */
#include "oldversion/engine/GroupContactsUtilObject.h"

#include <algorithm>

#include "core/QXCUtil.h"
#include "oldversion/engine/DeviceGroupMembers.h"
#include "platform/native/util_native.h"

GroupContactsUtilObject::GroupContactsUtilObject()
    : GroupContactsUtilObject(DevContactStore::shared()) {}

// A null pointer selects the shared store as well. The contacts and groups are loaded before the
// constructor returns; the sorted lists start empty.
GroupContactsUtilObject::GroupContactsUtilObject(std::shared_ptr<DevContactStore> deviceStore)
    : store(deviceStore ? std::move(deviceStore) : DevContactStore::shared()) {
    loadAllContact();
}

// Gives 0 even when the read fails, which shows only in the log. Positions in peoples may differ
// after a call, so indexes taken before it must be looked up again.
int32_t GroupContactsUtilObject::loadAllContact() {
    peoples.clear();
    positions_.clear();
    DevFetchRequest request;
    request.keys = kDevKeysAll;
    // A failed enumeration keeps what was enumerated, and is logged.
    const int32_t rc =
        store->enumerateContactBatches(request, 512, [this](std::vector<DevContact>& batch, bool&) {
            for (DevContact& contact : batch) peoples.push_back(std::move(contact));
        });
    if (rc != kDevContactsOk)
        util_log_native("group contacts read stopped early (" + std::to_string(rc) +
                        "): " + std::to_string(peoples.size()) + " kept");
    positions_.reserve(peoples.size());
    for (size_t i = 0; i < peoples.size(); ++i) {
        // Should an identifier occur twice, emplace keeps its first position.
        positions_.emplace(peoples[i].identifier, static_cast<int32_t>(i));
    }
    // Must come after peoples is filled, since the contacts without a group are found by going
    // through it.
    reloadGroups();
    return 0;
}

// Rereads the groups only and relinks them to the contacts already loaded. With group 0 holding x
// and y and group 1 holding y, memberGroups_ has x at {0} and y at {0, 1}; a loaded contact z goes
// to emptyGroupMembers.
void GroupContactsUtilObject::reloadGroups() {
    emptyGroupMembers.clear();
    memberGroups_.clear();
    readDeviceGroupsWithMembers(*store, groups, groupMembers);
    for (size_t i = 0; i < groups.size(); ++i)
        for (const std::string& id : groupMembers[i]) memberGroups_[id].push_back(static_cast<int32_t>(i));
    for (const DevContact& contact : peoples) {
        if (memberGroups_.count(contact.identifier) == 0) {
            emptyGroupMembers.push_back(contact.identifier);
        }
    }
}

int32_t GroupContactsUtilObject::getGroupCount() const {
    // With three groups and at least one contact outside them this gives 4, and index 3 is the
    // nameless group.
    return static_cast<int32_t>(groups.size()) + (emptyGroupMembers.empty() ? 0 : 1);
}

std::optional<std::string> GroupContactsUtilObject::getGroupName(int32_t n) const {
    if (n < 0 || n >= getGroupCount()) return std::nullopt;
    // The range check lets n equal groups.size() only when the nameless group is counted.
    if (static_cast<size_t>(n) == groups.size()) return std::string();
    return groups[static_cast<size_t>(n)].name;
}

bool GroupContactsUtilObject::groupNameIsExist(const std::string& name) const {
    return getGroupIndex(name) >= 0;
}

// When several groups share a name, the first position is taken, so renaming, removing and
// membership changes act on that group.
int32_t GroupContactsUtilObject::getGroupIndex(const std::string& name) const {
    for (size_t i = 0; i < groups.size(); ++i) {
        if (util_equals_ignore_case(groups[i].name, name)) return static_cast<int32_t>(i);
    }
    return -1;
}

std::vector<std::string> GroupContactsUtilObject::contactGroupNames(int32_t index) const {
    std::vector<std::string> names;
    if (index < 0 || static_cast<size_t>(index) >= peoples.size()) return names;
    auto found = memberGroups_.find(peoples[static_cast<size_t>(index)].identifier);
    if (found == memberGroups_.end()) return names;
    // The stored positions fit groups only because reloadGroups rebuilds both together; a change
    // to groups alone would break this lookup.
    for (int32_t g : found->second) names.push_back(groups[static_cast<size_t>(g)].name);
    return names;
}

int32_t GroupContactsUtilObject::indexOfContact(const std::string& identifier) const {
    auto found = positions_.find(identifier);
    return found == positions_.end() ? -1 : found->second;
}

// The pointer leads into sortedContacts and must not be kept across genSortedContacts, which can
// rebuild or reorder the vector.
const BriefContactObject* GroupContactsUtilObject::getASortedBriefContact(int32_t n) const {
    if (n < 0 || static_cast<size_t>(n) >= sortedContacts.size()) return nullptr;
    return &sortedContacts[static_cast<size_t>(n)];
}

const BriefGroupObject* GroupContactsUtilObject::getASortedBriefGroup(int32_t n) const {
    if (n < 0 || static_cast<size_t>(n) >= sortedGroups.size()) return nullptr;
    return &sortedGroups[static_cast<size_t>(n)];
}

// Without reGenerate the present entries are only sorted again. The entries per group are made
// while generating, so a switch between a name order and a group order needs reGenerate. A contact
// in three groups gets three entries in a group order and one in a name order, each with a
// groupCount of 3.
void GroupContactsUtilObject::genSortedContacts(const std::string& order, bool reGenerate) {
    const bool byGroup = util_equals_ignore_case(order, "groupAndLastName") ||
                         util_equals_ignore_case(order, "groupAndFirstName");
    if (reGenerate) {
        sortedContacts.clear();
        sortedContacts.reserve(peoples.size());
        for (size_t i = 0; i < peoples.size(); ++i) {
            const DevContact& contact = peoples[i];
            BriefContactObject entry;
            entry.firstName = contact.givenName;
            entry.middleName = contact.middleName;
            entry.lastName = contact.familyName;
            entry.companyName = contact.organizationName;
            // Leads from a sorted entry back to its contact; all the entries of one contact share
            // it.
            entry.indexInPeoples = static_cast<int32_t>(i);
            entry.contactRecordId = contact.identifier;
            entry.genFullName();
            std::vector<std::string> names = contactGroupNames(static_cast<int32_t>(i));
            if (names.empty()) {
                entry.genInitialLetter();
                entry.groupCount = 0;
                sortedContacts.push_back(std::move(entry));
                continue;
            }
            entry.groupCount = static_cast<int32_t>(names.size());
            entry.groupName = names[0];
            entry.genInitialLetter();
            // Copied rather than moved, because entry is still the pattern for the copies made
            // below.
            sortedContacts.push_back(entry);
            if (!byGroup) continue;
            for (size_t g = 1; g < names.size(); ++g) {
                BriefContactObject copy = entry;
                copy.groupName = names[g];
                copy.genFullName();
                copy.genInitialLetter();
                sortedContacts.push_back(std::move(copy));
            }
        }
    }
    // Both name orders share one sort key, and both group orders share another. Any other order
    // text leaves the entries in the order they have.
    if (util_equals_ignore_case(order, "lastName") || util_equals_ignore_case(order, "firstName")) {
        BriefContactObject::sortEntries(sortedContacts, BriefContactObject::SortKey::FullName);
    } else if (byGroup) {
        BriefContactObject::sortEntries(sortedContacts,
                                        BriefContactObject::SortKey::GroupAndFullName);
    }
}

void GroupContactsUtilObject::genSortedGroups(bool reGenerate) {
    if (reGenerate) {
        sortedGroups.clear();
        for (size_t i = 0; i < groups.size(); ++i) {
            // Groups with an empty name are left out, as the single entry added after the loop
            // stands for the nameless group. That entry is added even when every contact has a
            // group, unlike in getGroupCount.
            if (groups[i].name.empty()) continue;
            BriefGroupObject entry;
            entry.groupName = groups[i].name;
            entry.indexInGroups = static_cast<int32_t>(i);
            entry.genInitialLetter();
            sortedGroups.push_back(std::move(entry));
        }
        BriefGroupObject nameless;
        nameless.indexInGroups = -1;
        nameless.genInitialLetter();
        sortedGroups.push_back(std::move(nameless));
    }
    // Being stable, the sort keeps groups that compare equal in the order they had before.
    std::stable_sort(sortedGroups.begin(), sortedGroups.end(),
                     [](const BriefGroupObject& a, const BriefGroupObject& b) {
                         return a.compareGroupName(b) < 0;
                     });
}

int32_t GroupContactsUtilObject::addAGroup(const std::string& name) {
    lastChangeFailed = false;
    // An existing name, in any case, sends no request and gives 0 with lastChangeFailed false.
    if (groupNameIsExist(name)) return 0;
    DevGroup group;
    group.name = name;
    DevSaveRequest request;
    request.addGroup(group, std::string());
    if (store->executeSaveRequest(request) != kDevContactsOk) {
        util_log_native("addAGroup " + name + " fail");
        lastChangeFailed = true;
        return 0;
    }
    util_log_native("addAGroup [" + name + "] ok");
    // Adding a group changes no contact, so rereading the groups is enough.
    reloadGroups();
    return 0;
}

int32_t GroupContactsUtilObject::renameAGroup(const std::string& oldName,
                                              const std::string& newName) {
    lastChangeFailed = false;
    int32_t index = getGroupIndex(oldName);
    if (index < 0) return -1;
    if (groupNameIsExist(newName)) return -2;
    // The change is made on a copy, so the loaded group keeps its old name if the store refuses.
    DevGroup group = groups[static_cast<size_t>(index)];
    group.name = newName;
    DevSaveRequest request;
    request.updateGroup(group);
    if (store->executeSaveRequest(request) != kDevContactsOk) {
        util_log_native("renameAGroup " + oldName + " fail");
        lastChangeFailed = true;
        return 0;
    }
    util_log_native("renameAGroup [" + oldName + "] ok");
    reloadGroups();
    return 0;
}

int32_t GroupContactsUtilObject::removeAGroup(const std::string& name) {
    lastChangeFailed = false;
    int32_t index = getGroupIndex(name);
    // An unknown name gives 0 just as a removal does, and lastChangeFailed stays false.
    if (index < 0) return 0;
    DevSaveRequest request;
    request.deleteGroup(groups[static_cast<size_t>(index)].identifier);
    if (store->executeSaveRequest(request) != kDevContactsOk) {
        util_log_native("removeAGroup " + name + " fail");
        lastChangeFailed = true;
        return 0;
    }
    util_log_native("removeAGroup [" + name + "] ok");
    // Contacts are reread here too, unlike after adding or renaming, so contact indexes from
    // before the removal may no longer hold.
    loadAllContact();
    return 0;
}

int32_t GroupContactsUtilObject::addContactTo(const std::string& groupName, int32_t contactIndex) {
    return membership(groupName, contactIndex, true);
}

int32_t GroupContactsUtilObject::removeContactFrom(const std::string& groupName,
                                                   int32_t contactIndex) {
    return membership(groupName, contactIndex, false);
}

// The index counts in peoples, not in sortedContacts; a sorted entry supplies it as
// indexInPeoples. The result 0 says only that the index was in range, so callers read
// lastChangeFailed for the outcome.
int32_t GroupContactsUtilObject::membership(const std::string& groupName, int32_t contactIndex,
                                            bool add) {
    lastChangeFailed = false;
    if (contactIndex < 0 || contactIndex >= getCount()) return -1;
    // A name that matches no group makes an empty request.
    DevSaveRequest request;
    int32_t index = getGroupIndex(groupName);
    if (index >= 0) {
        const std::string& contactId = peoples[static_cast<size_t>(contactIndex)].identifier;
        const std::string& groupId = groups[static_cast<size_t>(index)].identifier;
        if (add) {
            request.addMember(contactId, groupId);
        } else {
            request.removeMember(contactId, groupId);
        }
    }
    // Runs for an empty request too, so with an unknown group the store's answer to that request
    // decides lastChangeFailed.
    bool ok = store->executeSaveRequest(request) == kDevContactsOk;
    util_log_native(ok ? "moveContact ok" : "moveContact fail");
    lastChangeFailed = !ok;
    return 0;
}
