// A benchmark's temporary home (TABULON_HOME) holding a device store seeded
// with generated contacts (a share of them with photos), installed as the
// process's shared store for the run and removed with the workspace.
// Header-only: the programs that use it link platform/foundation themselves.
#pragma once

#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/ContactGenerator.h"
#include "bench/gen/DevContactFromGenerated.h"
#include "core/QXCUtil.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "tests/support/TempFolder.h"

struct DevStoreWorkspace {
    std::string dir;
    std::shared_ptr<DevContactStore> store;  // null when seeding failed

    // `more` may add to the seeding request (groups, memberships), given the
    // contacts' identifiers in generation order.
    DevStoreWorkspace(const char* tag, size_t contacts, uint64_t seed,
                      const std::function<void(DevSaveRequest&, const std::vector<std::string>&)>&
                          more = nullptr) {
        dir = scratch::makeFolder(std::string("qxbench_") + tag + "_");
        setenv("TABULON_HOME", dir.c_str(), 1);
        AppHome(dir).ensureFolders();
        ContactGeneratorOptions options;
        options.seed = seed;
        options.photoFolder = dir + "/photos/";
        AppHome::makeFolders(options.photoFolder, 0700);
        if (DevContactStore::open(dir + "/device.db", store) != kDevContactsOk) return;
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        DevSaveRequest request;
        request.reserve(contacts);
        std::vector<std::string> contactIds;
        contactIds.reserve(contacts);
        ContactGenerator generator(options);
        for (size_t i = 0; i < contacts; ++i) {
            contactIds.push_back(request.addContact(bench_dev_contact(*generator.next()), ""));
        }
        if (more) more(request, contactIds);
        if (store->seedForTesting(request) != kDevContactsOk) store.reset();
        DevContactStore::setSharedForTesting(store);
    }
    ~DevStoreWorkspace() {
        DevContactStore::setSharedForTesting(nullptr);
        store.reset();
        scratch::removeFolder(dir);
    }
    DevStoreWorkspace(const DevStoreWorkspace&) = delete;
    DevStoreWorkspace& operator=(const DevStoreWorkspace&) = delete;
};
