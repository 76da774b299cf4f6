// A list entry for one phone group with its member count.
#pragma once

#include <cstdint>
#include <string>

class GroupObject {
  public:
    std::string groupName;
    std::string groupNameInitLetter;
    int32_t indexInGroups = 0;
    int32_t memberCount = 0;

    void genInitialLetter();
    // By group initial and group name: negative, 0 or positive.
    int compareGroupName(const GroupObject& other) const;
};
