// The device store over an address-books folder of 100,000 vCard files:
// loading the whole folder into a new cache, against reading the same files'
// bytes (directory listing, open, read, close: the least any reader does);
// and the incremental sync after 100 cards were changed by another program,
// beside the sync of an unchanged folder (its snapshot check alone).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/ContactGenerator.h"
#include "bench/gen/DevContactFromGenerated.h"
#include "platform/contacts/DevContactCard.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "platform/native/util.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr size_t kCards = 100000;
constexpr int kChanged = 100;

struct Workspace {
    std::string dir, root, book;
    std::vector<std::string> files;
    std::shared_ptr<DevContactStore> loaded;  // synced once, for the incremental runs
    int round = 0;

    Workspace() {
        dir = scratch::makeFolder("qxbench_vdir_");
        root = dir + "/books";
        book = root + "/contacts";
        AppHome::makeFolders(book, 0700);
        ContactGeneratorOptions options;
        options.seed = 17;
        options.photoFolder = dir + "/photos/";
        AppHome::makeFolders(options.photoFolder, 0700);
        size_t i = 0;
        for (const auto& generated : ContactGenerator(options).generate(kCards)) {
            DevContact c = bench_dev_contact(*generated);
            std::string uid = "bench-" + std::to_string(i);
            std::vector<std::string> categories;
            if (i % 5 == 0) categories.push_back("Group " + std::to_string(i % 40));
            std::string name = uid + ".vcf";
            std::ofstream(book + "/" + name, std::ios::binary) << DevContactCard().write(c, categories, uid);
            files.push_back(name);
            ++i;
        }
        loaded = open("loaded.db");
        int64_t n = 0;
        // Opening is what this does; the count only makes the store read the folder.
        if (loaded && loaded->countContacts(DevContactPredicate::all(), n) != kDevContactsOk)
            loaded.reset();
    }
    ~Workspace() {
        loaded.reset();
        scratch::removeFolder(dir);
    }
    std::shared_ptr<DevContactStore> open(const std::string& name) const {
        std::string cache = dir + "/" + name;
        for (const char* suffix : {"", "-wal", "-shm"}) util_remove_file(cache + suffix);
        std::shared_ptr<DevContactStore> store;
        if (DevContactStore::openFolder(cache, root, false, store) != kDevContactsOk) return nullptr;
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        return store;
    }
};

Workspace& workspace() {
    static Workspace ws;
    return ws;
}

void BM_ReadCardBytes(benchmark::State& state) {
    Workspace& ws = workspace();
    for (auto _ : state) {
        size_t bytes = 0, count = 0;
        DIR* d = opendir(ws.book.c_str());
        std::string data;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            int fd = ::open((ws.book + "/" + e->d_name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char buf[65536];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes += static_cast<size_t>(n);
            ::close(fd);
            ++count;
        }
        closedir(d);
        benchmark::DoNotOptimize(bytes);
        state.counters["cards"] = static_cast<double>(count);
        state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
    }
}
BENCHMARK(BM_ReadCardBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadFolder(benchmark::State& state) {
    Workspace& ws = workspace();
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<DevContactStore> store = ws.open("load.db");
        state.ResumeTiming();
        int64_t n = 0;
        if (!store || store->countContacts(DevContactPredicate::all(), n) != kDevContactsOk)
            state.SkipWithError("load failed");
        state.counters["contacts"] = static_cast<double>(n);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SyncAfter100OutsideChanges(benchmark::State& state) {
    Workspace& ws = workspace();
    for (auto _ : state) {
        state.PauseTiming();
        ++ws.round;
        for (int k = 0; k < kChanged; ++k) {
            size_t index = (static_cast<size_t>(ws.round) * 7919 + static_cast<size_t>(k) * 997) %
                           ws.files.size();
            std::string path = ws.book + "/" + ws.files[index];
            std::string bytes;
            {
                std::ifstream in(path, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            size_t end = bytes.rfind("END:VCARD");
            bytes.insert(end, "NOTE:changed in round " + std::to_string(ws.round) + "\r\n");
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        }
        int64_t before = ws.loaded ? ws.loaded->cardsReadForTesting() : 0;
        state.ResumeTiming();
        if (!ws.loaded || ws.loaded->syncFolder() != kDevContactsOk) state.SkipWithError("sync failed");
        state.counters["cards_read"] =
            static_cast<double>(ws.loaded ? ws.loaded->cardsReadForTesting() - before : 0);
    }
}
BENCHMARK(BM_SyncAfter100OutsideChanges)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SyncUnchanged(benchmark::State& state) {
    Workspace& ws = workspace();
    for (auto _ : state)
        if (!ws.loaded || ws.loaded->syncFolder() != kDevContactsOk) state.SkipWithError("sync failed");
}
BENCHMARK(BM_SyncUnchanged)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
