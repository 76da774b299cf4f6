/*
 * Gives a group its initial letter and orders groups by the collation the contact lists use.
 */
#include "oldversion/engine/BriefGroupObject.h"

#include "oldversion/engine/BriefContactObject.h"
#include "oldversion/engine/CommonUtilObject.h"

void BriefGroupObject::genInitialLetter() {
    groupNameInitLetter = CommonUtilObject::initialLetter(groupName);
}

int BriefGroupObject::compareGroupName(const BriefGroupObject& other) const {
    if (groupName.empty() || other.groupName.empty()) {
        // Two empty names tie; one empty name goes first, before any initial or collation is
        // looked at.
        return groupName.empty() == other.groupName.empty() ? 0 : (groupName.empty() ? -1 : 1);
    }
    return BriefContactObject::localizedCaseInsensitiveCompare(
        groupNameInitLetter + " " + groupName, other.groupNameInitLetter + " " + other.groupName);
}
