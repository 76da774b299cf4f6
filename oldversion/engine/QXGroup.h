// One group of a container in the pickers: identifier, name and members
// (shared QXContact records). Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oldversion/engine/QXContact.h"

class QXGroup {
  public:
    QXGroup(std::string groupId, std::string name)
        : groupId(std::move(groupId)), name(std::move(name)) {}

    std::string groupId;
    std::string name;
    std::vector<std::shared_ptr<QXContact>> contacts;

    // The plain (case-sensitive) comparison of the names: negative, 0 or positive.
    int compareGroupName(const QXGroup& other) const;
    int32_t getMemberCount() const { return static_cast<int32_t>(contacts.size()); }
    int32_t getCheckedCount() const;
    void checkAll();
    void uncheckAll();
};
