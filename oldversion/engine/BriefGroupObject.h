// An entry of a group list in the group screens; indexInGroups -1 with an
// empty name stands for the contacts without a group.
#pragma once

#include <cstdint>
#include <string>

class BriefGroupObject {
  public:
    std::string groupName;
    std::string groupNameInitLetter;
    int32_t indexInGroups = 0;
    bool checked = false;

    void genInitialLetter();
    // An empty name comes first; named entries by group initial and name.
    int compareGroupName(const BriefGroupObject& other) const;
};
