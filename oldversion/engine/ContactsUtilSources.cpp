/*
 * Builds the tree that a picker shows, the store's containers with their groups and contacts, and
 * turns the checked entries back into contacts. getAllSourcesAndGroups makes one QXContact per
 * loaded identifier in allContacts, and sources and groups point to those same objects, so a check
 * made through one place shows in the others. The two methods that take a structure walk peoples
 * and look up the checked flag by identifier, so they answer for the contacts loaded at the time
 * of the call.
 */
#include <algorithm>

#include "oldversion/engine/ContactsUtilObject.h"
#include "platform/native/util_native.h"

// The sources and groups of the pickers, and the checked contacts they give.

namespace {

// The QXContact entries of the contacts a request fetches, in its order;
// contacts the engine has not loaded are passed over.
std::vector<std::shared_ptr<QXContact>> entriesOf(DevContactStore& store,
                                                  const DevFetchRequest& request,
                                                  const SourcesAndGroups& structure) {
    std::vector<std::shared_ptr<QXContact>> entries;
    const int32_t rc = store.enumerateContacts(request, [&](const DevContact& contact, bool&) {
        auto found = structure.allContacts.find(contact.identifier);
        if (found != structure.allContacts.end()) entries.push_back(found->second);
    });
    // A failed read keeps the entries read before it.
    if (rc != kDevContactsOk)
        util_log_native("source contacts read stopped early (" + std::to_string(rc) +
                        "): " + std::to_string(entries.size()) + " kept");
    return entries;
}

}  // namespace

SourcesAndGroups ContactsUtilObject::getAllSourcesAndGroups() {
    SourcesAndGroups structure;
    structure.allContacts.reserve(peoples.size());
    for (const DevContact& contact : peoples) {
        // emplace keeps the first entry if an identifier comes twice. The map has to be filled
        // before entriesOf is called, which would otherwise find no match and return empty lists.
        structure.allContacts.emplace(contact.identifier,
                                      std::make_shared<QXContact>(contact.identifier));
    }
    std::vector<DevContainer> containers;
    // When the containers cannot be read, the result still carries allContacts but has no sources.
    if (store->fetchContainers(containers) != kDevContactsOk) return structure;
    for (const DevContainer& container : containers) {
        DevFetchRequest request;
        request.predicate = DevContactPredicate::inContainer(container.identifier);
        request.keys = kDevKeyNames;
        request.sortOrder = DevSortOrder::UserDefault;
        request.unifyResults = false;
        SourcesAndGroups::Entry entry;
        entry.source = std::make_shared<QXTBSource>(
            container.identifier,
            container.name.empty() ? std::nullopt : std::optional<std::string>(container.name),
            static_cast<int32_t>(container.type));
        entry.source->contacts = entriesOf(*store, request, structure);
        std::vector<DevGroup> containerGroups;
        if (store->fetchGroupsInContainer(container.identifier, containerGroups) !=
            kDevContactsOk) {
            // A failed group read drops whatever groups had arrived, unlike entriesOf, which keeps
            // its partial result; the source itself still goes in with its contacts.
            containerGroups.clear();
        }
        for (const DevGroup& group : containerGroups) {
            DevFetchRequest members;
            members.predicate = DevContactPredicate::inGroup(group.identifier);
            members.keys = kDevKeyNames;
            members.sortOrder = DevSortOrder::UserDefault;
            auto qxGroup = std::make_shared<QXGroup>(group.identifier, group.name);
            qxGroup->contacts = entriesOf(*store, members, structure);
            entry.groups.push_back(std::move(qxGroup));
        }
        // Groups whose names compare equal stay in the order the store gave them.
        std::stable_sort(entry.groups.begin(), entry.groups.end(),
                         [](const std::shared_ptr<QXGroup>& a, const std::shared_ptr<QXGroup>& b) {
                             return a->compareGroupName(*b) < 0;
                         });
        structure.sources.push_back(std::move(entry));
    }
    return structure;
}

int32_t ContactsUtilObject::getCheckedCountFromSourcesAndGroups(
    const SourcesAndGroups* structure) const {
    if (structure == nullptr || structure->allContacts.empty()) return 0;
    int32_t count = 0;
    for (const DevContact& contact : peoples) {
        // Walking peoples instead of the tree counts a contact once: a checked contact shown in a
        // source and in two of its groups adds 1, not 3.
        auto found = structure->allContacts.find(contact.identifier);
        if (found != structure->allContacts.end() && found->second->checked) ++count;
    }
    return count;
}

std::vector<DevContact> ContactsUtilObject::getPersonsFromSourcesAndGroups(
    const SourcesAndGroups* structure) const {
    std::vector<DevContact> persons;
    if (structure == nullptr || structure->allContacts.empty()) return persons;
    for (const DevContact& contact : peoples) {
        auto found = structure->allContacts.find(contact.identifier);
        if (found != structure->allContacts.end() && found->second->checked) {
            // Copies the contact, in the order of peoples rather than that of the picker.
            persons.push_back(contact);
        }
    }
    return persons;
}
