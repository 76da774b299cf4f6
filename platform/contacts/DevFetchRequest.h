// Which contacts a fetch returns, which properties it fills and in which order.
#pragma once

#include <string>
#include <vector>

#include "platform/contacts/DevContactTypes.h"

struct DevContactPredicate {
    enum class Kind {
        All,              // every contact of the store
        InContainer,      // the contacts of one container (`identifiers[0]`)
        InGroup,          // the members of one group (`identifiers[0]`)
        WithIdentifiers,  // the contacts named in `identifiers`, unknown ones passed over
    };
    Kind kind = Kind::All;
    std::vector<std::string> identifiers;

    static DevContactPredicate all() { return {}; }
    static DevContactPredicate inContainer(const std::string& containerIdentifier) {
        return {Kind::InContainer, {containerIdentifier}};
    }
    static DevContactPredicate inGroup(const std::string& groupIdentifier) {
        return {Kind::InGroup, {groupIdentifier}};
    }
    static DevContactPredicate withIdentifiers(std::vector<std::string> identifiers) {
        return {Kind::WithIdentifiers, std::move(identifiers)};
    }
};

struct DevFetchRequest {
    DevContactPredicate predicate;
    DevFetchKeys keys = kDevKeysAll;
    // None keeps the store's order (the order in which the contacts were added,
    // or by name, see DevContactStore::setUnsortedReadsInNameOrder), also for
    // WithIdentifiers.
    DevSortOrder sortOrder = DevSortOrder::None;
    // Whether linked contacts of several containers come as one. The store
    // keeps no links between contacts, so every contact is its own unified
    // contact and both kinds of fetch give the same contacts; a per-container
    // listing asks for false to say it wants each container's own contacts.
    bool unifyResults = true;
};
