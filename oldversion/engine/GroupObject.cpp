/*
 * Derives a group's initial from its name and compares groups by initial, then name, so
 * genInitialLetter() must run again whenever groupName changes.
 */
#include "oldversion/engine/GroupObject.h"

#include "oldversion/engine/BriefContactObject.h"
#include "oldversion/engine/CommonUtilObject.h"

void GroupObject::genInitialLetter() {
    groupNameInitLetter = CommonUtilObject::initialLetter(groupName);
}

int GroupObject::compareGroupName(const GroupObject& other) const {
    return BriefContactObject::localizedCaseInsensitiveCompare(
        groupNameInitLetter + " " + groupName, other.groupNameInitLetter + " " + other.groupName);
}
