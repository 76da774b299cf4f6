// The set-up the old engine's harnesses share, once a process: a home of
// their own inside the scratch folder, in memory (the engine keeps its
// working files and its device store there), and a picture bound that keeps
// the runs with photos short; and a device store of its own file for the
// engines they make.
#pragma once

#include <stdlib.h>

#include <memory>

#include "fuzz/FuzzFiles.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/ImageUtil.h"

inline void oldEngineFuzzInitialize() {
    FuzzFiles::inMemory();
    setenv("TABULON_HOME", (FuzzFiles::folder() + "home").c_str(), 1);
    ImageUtil::setMaxPixels(4000000);
}

// The device store an engine of a harness reads its contacts from, opened once
// (null when it cannot be: the engine then takes the home's). It is of its own
// file, with no address-books folder: the home's store would read its empty
// folder again at each of the three reads a new engine makes. The importers
// never write to it, so every input finds it as empty as the first.
inline std::shared_ptr<DevContactStore> oldEngineFuzzStore() {
    static const std::shared_ptr<DevContactStore> store = [] {
        std::shared_ptr<DevContactStore> opened;
        if (DevContactStore::open(FuzzFiles::folder() + "engine-contacts.db", opened) != kDevContactsOk)
            opened = nullptr;
        return opened;
    }();
    return store;
}
