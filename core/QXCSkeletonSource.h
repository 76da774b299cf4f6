// One source in the result of a search over all sources: its id, its title and
// the ids of its matching contacts in the order the store returned them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QXCSkeletonSource {
  public:
    std::string identifier;
    std::string title;
    std::vector<std::string> contactIds;

    QXCSkeletonSource() = default;

    // Number of matching contact ids.
    int32_t getContactsCount() const;
    // Copy of the id at `position` (0 first); empty when out of range.
    std::string getContactId(int32_t position) const;
};
