// One entry of the store's change history. Contact events name the contact
// (and its container); group events the group and its container; membership
// events the group and the contact. DropEverything tells the reader to forget
// what it knows: it opens the history handed out for a request without a token.
#pragma once

#include <string>

#include "platform/contacts/DevContactTypes.h"

struct DevHistoryEvent {
    DevHistoryEventKind kind = DevHistoryEventKind::DropEverything;
    std::string contactIdentifier;
    std::string groupIdentifier;
    std::string containerIdentifier;

    bool operator==(const DevHistoryEvent&) const = default;
};
