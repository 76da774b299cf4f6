// The sources and groups of the phone's contact store as the pickers show
// them (ContactsUtilObject::getAllSourcesAndGroups): every loaded contact's
// QXContact by identifier ("allcontacts"), then one entry per container in
// store order with its source and its groups sorted by name. The QXContact
// records of the sources and groups are those of `allContacts`. The
// structure keeps identifiers and flags only; it is built on the main thread
// each time a picker opens and is never stored.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "oldversion/engine/QXContact.h"
#include "oldversion/engine/QXGroup.h"
#include "oldversion/engine/QXTBSource.h"

struct SourcesAndGroups {
    struct Entry {
        std::shared_ptr<QXTBSource> source;
        std::vector<std::shared_ptr<QXGroup>> groups;
    };

    std::unordered_map<std::string, std::shared_ptr<QXContact>> allContacts;
    std::vector<Entry> sources;

    bool empty() const { return allContacts.empty() && sources.empty(); }
};
