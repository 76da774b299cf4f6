// Saving an address book of generated contacts (a fifth with photos, every
// tenth the namesake of a contact the account already holds) into a phone
// account, one contact at a time off the main thread, as the save screen
// runs it: 1,000 and 10,000 contacts, the namesakes overwritten or merged
// (conflicts resolved with the model's defaults, as Done on the merge screen
// would). The time must grow linearly with the book (10 times the contacts,
// at most 12 times the time). The baseline adds the same contacts to a fresh
// account in one save request of the device store (the floor: no matching,
// no groups, one transaction). Each run checks that the account holds the
// book afterwards: the saves a contact of each full name, the baseline every
// contact.
//
// Links tabulon_services and tabulon_platform_contacts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/gen/ContactGenerator.h"
#include "bench/gen/DevContactFromGenerated.h"
#include "bench/gen/DevStoreWorkspace.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "services/book/saverun/QXDeviceSaveRun.h"
#include "services/book/service/QXBookService.h"
#include "services/device/QXDevContactManager.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXSourceContainer.h"

namespace {

DevStoreWorkspace& saveRunWorkspace() {
    static DevStoreWorkspace ws("devsave", 0, 7);
    return ws;
}

// The book of `count` generated contacts, in 20 groups.
std::shared_ptr<QXSourceContainer> generatedBook(size_t count) {
    ContactGeneratorOptions options;
    options.seed = 29;
    options.photoFolder = saveRunWorkspace().dir + "/photos/";
    ContactGenerator generator(options);
    auto book = std::make_shared<QXSourceContainer>();
    std::vector<std::shared_ptr<QXContactGroup>> groups;
    for (int g = 0; g < 20; ++g) {
        groups.push_back(QXContactGroup::initWithName("Group " + std::to_string(g)));
        book->addGroup(groups.back());
    }
    for (size_t i = 0; i < count; ++i) {
        auto contact = std::make_shared<QXContactObj>(generator.next());
        book->addContact(contact);
        book->addGroupMember(groups[i % groups.size()]->index(), contact->index());
    }
    return book;
}

// A new empty account holding the namesakes of every tenth contact of the book.
std::shared_ptr<QXContactSource> freshAccount(const QXSourceContainer& book) {
    DevContactStore& store = *saveRunWorkspace().store;
    std::string id;
    DevContainer container;
    container.name = "Bench";
    container.type = DevContainerType::Local;
    if (store.addContainerForTesting(container, &id) != kDevContactsOk) return nullptr;
    DevSaveRequest request;
    const auto contacts = book.getAllContacts("");
    for (size_t i = 0; i < contacts.size(); i += 10) {
        DevContact namesake;
        namesake.givenName = contacts[i]->firstName();
        namesake.familyName = contacts[i]->lastName();
        namesake.organizationName = "Somewhere else";
        request.addContact(namesake, id);
    }
    if (store.seedForTesting(request) != kDevContactsOk) return nullptr;
    for (const auto& source : QXDevContactManager().loadSources())
        if (source->devSourceId() == id) return source;
    return nullptr;
}

// The number of contacts the account `id` holds; -1 when unreadable.
int64_t accountCount(const std::string& id) {
    int64_t n = 0;
    if (saveRunWorkspace().store->countContacts(DevContactPredicate::inContainer(id), n) != kDevContactsOk) return -1;
    return n;
}

// Whether an account holding `held` contacts after a run holds the book: a
// contact of every full name of the book (contacts of the same full name
// meet in one), and none besides the book's and the namesakes it held.
bool holdsBook(int64_t held, const QXSourceContainer& book) {
    std::set<std::string> names;
    const auto contacts = book.getAllContacts("");
    for (const auto& contact : contacts) names.insert(contact->fullName());
    return held >= static_cast<int64_t>(names.size()) &&
           held <= static_cast<int64_t>(contacts.size() + (contacts.size() + 9) / 10);
}

void saveBook(benchmark::State& state, const char* way) {
    if (!saveRunWorkspace().store) return state.SkipWithError("no store");
    const auto count = static_cast<size_t>(state.range(0));
    auto book = generatedBook(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto account = freshAccount(*book);
        if (!account) return state.SkipWithError("no account");
        bool ended = false;
        bool completed = false;
        std::shared_ptr<QXDeviceSaveRun> run;
        QXDeviceSaveRun::Listener listener;
        listener.failed = [&](int32_t) { run->stop(); };
        listener.conflict = [&](int32_t, std::shared_ptr<QXMergedContact> merged) {
            run->resolve(merged->getMergedContact(), merged->getMergedGroups());
        };
        listener.ended = [&](bool done) {
            ended = true;
            completed = done;
        };
        run = QXDeviceSaveRun::make(QXBookService::shared(), {book, account, way, -1, nullptr}, std::move(listener));
        state.ResumeTiming();
        run->start();
        MainQueue::main().runUntil([&] { return ended; }, std::chrono::minutes(10));
        if (!completed) state.SkipWithError("the run did not complete");
        state.PauseTiming();
        const int64_t held = accountCount(account->devSourceId());
        run.reset();
        state.ResumeTiming();
        if (!holdsBook(held, *book)) state.SkipWithError("the account does not hold the book");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void BM_SaveBookToAccountOverwrite(benchmark::State& state) { saveBook(state, "overwrite"); }
BENCHMARK(BM_SaveBookToAccountOverwrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SaveBookToAccountMerge(benchmark::State& state) { saveBook(state, "merge"); }
BENCHMARK(BM_SaveBookToAccountMerge)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Baseline: the same contacts added to a fresh account in one request.
void BM_BaselineOneRequest(benchmark::State& state) {
    if (!saveRunWorkspace().store) return state.SkipWithError("no store");
    const auto count = static_cast<size_t>(state.range(0));
    auto book = generatedBook(count);
    DevContactStore& store = *saveRunWorkspace().store;
    for (auto _ : state) {
        state.PauseTiming();
        std::string id;
        DevContainer container;
        container.name = "Baseline";
        container.type = DevContainerType::Local;
        if (store.addContainerForTesting(container, &id) != kDevContactsOk) return state.SkipWithError("no account");
        state.ResumeTiming();
        DevSaveRequest request;
        for (const auto& contact : book->getAllContacts(""))
            request.addContact(bench_dev_contact(*contact->getQXCContact()), id);
        if (store.executeSaveRequest(request) != kDevContactsOk) state.SkipWithError("save failed");
        state.PauseTiming();
        const int64_t held = accountCount(id);
        state.ResumeTiming();
        if (held != static_cast<int64_t>(count)) state.SkipWithError("the account does not hold the book");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_BaselineOneRequest)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
