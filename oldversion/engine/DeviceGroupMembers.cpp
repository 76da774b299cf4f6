/*
 * Joins the store's groups with their members: the member lists are read container by container,
 * gathered by group identifier, and then laid out at the positions of the groups.
 */
#include "oldversion/engine/DeviceGroupMembers.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

void readDeviceGroupsWithMembers(DevContactStore& store, std::vector<DevGroup>& groups,
                                 std::vector<std::vector<std::string>>& members) {
    groups.clear();
    members.clear();
    if (store.fetchGroups(groups) != kDevContactsOk) groups.clear();
    std::unordered_map<std::string, std::vector<std::string>> byGroup;
    std::unordered_set<std::string> containers;
    for (const DevGroup& group : groups) {
        // insert reports false for a container already seen, so three groups in one container cost
        // one read.
        if (!containers.insert(group.containerIdentifier).second) continue;
        std::vector<DevContactStore::GroupMembers> lists;
        if (store.fetchGroupMembersInContainer(group.containerIdentifier, DevSortOrder::UserDefault,
                                               lists) != kDevContactsOk)
            continue;
        for (DevContactStore::GroupMembers& list : lists)
            byGroup[list.groupIdentifier] = std::move(list.contactIdentifiers);
    }
    // Sizing by groups keeps both vectors parallel; a group with no list found keeps an empty one.
    members.resize(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        auto found = byGroup.find(groups[i].identifier);
        if (found != byGroup.end()) members[i] = std::move(found->second);
    }
}
