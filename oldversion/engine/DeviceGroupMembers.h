// The phone's groups with their members, as the old version's engines read
// them: every group of the device store and, at the same position, the
// identifiers of its members in the user's sort order. Stateless; safe on
// any thread the store itself may be called from.
#pragma once

#include <string>
#include <vector>

#include "platform/contacts/DevContactStore.h"
#include "platform/contacts/DevGroup.h"

// Reads `groups` and `members` anew (both cleared first). The members of all
// the groups of one container come in one read. A failed group read gives
// no groups; a container whose members cannot be read gives its groups none.
void readDeviceGroupsWithMembers(DevContactStore& store, std::vector<DevGroup>& groups,
                                 std::vector<std::vector<std::string>>& members);
