// A group membership waiting for the contacts to be saved: the engine queues
// one per group name of each contact it adds to the phone, and turns them into
// memberships when it saves (ContactsUtilObject::saveToAddressBook).
#pragma once

#include <string>

class UnsavedGroupMember {
  public:
    std::string groupName;
    std::string contactId;  // identifier of the saved phone contact

    bool operator==(const UnsavedGroupMember&) const = default;
};
