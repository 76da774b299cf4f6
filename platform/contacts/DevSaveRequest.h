// A batch of changes to the device store, applied by
// DevContactStore::executeSaveRequest() as one transaction: either every
// operation takes effect or none does. Operations apply in the order they were
// added, so a contact or group added earlier in the batch can be updated,
// deleted or given members later in the same batch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/contacts/DevContact.h"
#include "platform/contacts/DevGroup.h"

class DevSaveRequest {
  public:
    enum class Kind {
        AddContact,
        UpdateContact,
        DeleteContact,
        AddGroup,
        UpdateGroup,
        DeleteGroup,
        AddMember,
        RemoveMember,
    };

    struct Operation {
        Kind kind = Kind::AddContact;
        DevContact contact;               // AddContact, UpdateContact
        DevGroup group;                   // AddGroup, UpdateGroup
        std::string identifier;           // the contact or group added, or the one changed
        std::string containerIdentifier;  // AddContact, AddGroup; empty: the default container
        std::string groupIdentifier;      // AddMember, RemoveMember
        std::optional<DevContact> asRead;  // UpdateContact: the contact as its edit read it
    };

    // Queues a new contact in a container (empty: the default container) and
    // returns the identifier it will have once the request has been executed.
    std::string addContact(const DevContact& contact, const std::string& containerIdentifier);
    std::string addContact(DevContact&& contact, const std::string& containerIdentifier);
    // Replaces the properties of `contact.keys` of the contact `contact.identifier`.
    void updateContact(const DevContact& contact);
    // The same, for an edit of the contact as it was read in `asRead`: the
    // request fails when a property the edit changes was changed meanwhile
    // by another writer (stored now with a value other than the one read and
    // other than the edit's).
    void updateContact(const DevContact& contact, const DevContact& asRead);
    // Gives the update at `index` of operations() the contact as it read it.
    void setAsRead(size_t index, DevContact asRead) { operations_.at(index).asRead = std::move(asRead); }
    // Deletes a contact with its memberships.
    void deleteContact(const std::string& contactIdentifier);

    // Queues a new group named `group.name`; returns its identifier to be.
    std::string addGroup(const DevGroup& group, const std::string& containerIdentifier);
    // Renames the group `group.identifier` to `group.name`.
    void updateGroup(const DevGroup& group);
    // Deletes a group and its memberships; its contacts stay.
    void deleteGroup(const std::string& groupIdentifier);

    // Makes a contact a member of a group of its own container (a member
    // already there stays, without a change).
    void addMember(const std::string& contactIdentifier, const std::string& groupIdentifier);
    // Ends a membership (nothing happens when there is none).
    void removeMember(const std::string& contactIdentifier, const std::string& groupIdentifier);

    // Makes room for `count` operations (large batches).
    void reserve(size_t count) { operations_.reserve(count); }

    const std::vector<Operation>& operations() const { return operations_; }
    [[nodiscard]] bool empty() const { return operations_.empty(); }

    // A new identifier of the kind the store hands out: 36 characters, upper-case
    // hexadecimal digits in groups of 8-4-4-4-12 separated by "-".
    static std::string newIdentifier();

  private:
    std::vector<Operation> operations_;
};
