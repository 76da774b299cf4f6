// Saving one device contact of many list items through the address-books
// folder: the card's bytes made over the card as it is (DevContactCard::write,
// one number edited), and the whole save request that rewrites the card file.
// Every number has a label of its own, so each item is a grouped pair of lines
// (itemN.TEL and itemN.X-ABLabel), the case where every item looks for its
// label line.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/contacts/DevContactCard.h"
#include "platform/contacts/DevContactStore.h"
#include "tests/support/TempFolder.h"

namespace {

DevContact contactOf(int64_t items) {
    DevContact c;
    c.givenName = "Many";
    c.familyName = "Numbers";
    for (int64_t i = 0; i < items; ++i)
        c.phoneNumbers.push_back({"line " + std::to_string(i), "+1 555 " + std::to_string(1000000 + i)});
    return c;
}

void BM_CardWriteOverCard(benchmark::State& state) {
    const int64_t items = state.range(0);
    DevContact c = contactOf(items);
    DevContactCard card;
    std::string reason;
    if (!card.read(DevContactCard().write(c, {}, "many"), reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    DevContact edited = card.contact;
    edited.phoneNumbers[size_t(items / 2)].value = "+1 555 0000000";
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = card.write(edited, {}, "many");
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["card_bytes"] = double(bytes);
}
BENCHMARK(BM_CardWriteOverCard)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FolderSaveOfOneCard(benchmark::State& state) {
    const int64_t items = state.range(0);
    const std::string dir = scratch::makeFolder("qxbench_cardsave_");
    {
        std::shared_ptr<DevContactStore> store;
        if (DevContactStore::openFolder(dir + "/cache.db", dir + "/books", true, store) !=
            kDevContactsOk) {
            state.SkipWithError("cannot open the store");
            scratch::removeFolder(dir);
            return;
        }
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        DevContact c = contactOf(items);
        DevSaveRequest add;
        c.identifier = add.addContact(c, "");
        DevContactError error;
        if (store->executeSaveRequest(add, &error) != kDevContactsOk) {
            state.SkipWithError(error.text.c_str());
        } else {
            c.keys = kDevKeysAll;
            int round = 0;
            for (auto _ : state) {
                c.phoneNumbers[size_t(items / 2)].value = "+1 555 " + std::to_string(round++);
                DevSaveRequest update;
                update.updateContact(c);
                if (store->executeSaveRequest(update, &error) != kDevContactsOk) {
                    state.SkipWithError(error.text.c_str());
                    break;
                }
            }
        }
    }
    scratch::removeFolder(dir);
}
BENCHMARK(BM_FolderSaveOfOneCard)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
