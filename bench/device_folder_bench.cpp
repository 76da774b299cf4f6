// The device store over an address-books folder of 100,000 vCard files:
// loading the whole folder into a new cache, against reading the same files'
// bytes (directory listing, open, read, close: the least any reader does);
// and the incremental sync after 100 cards were changed by another program,
// beside the sync of an unchanged folder (its snapshot check alone); and the
// first read of a few large cards in UTF-8 or in Latin-1 under a CHARSET.
// DEVICE_FOLDER_BENCH_CARDS and DEVICE_FOLDER_BENCH_LARGE_MB in the
// environment set another number of cards (at least 100) and another size of
// the large cards' values. Each benchmark checks that every card was read,
// and the syncs that they read the changed cards and no other.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "bench/gen/DevContactFromGenerated.h"
#include "platform/contacts/DevContactCard.h"
#include "platform/contacts/DevContactStore.h"
#include "platform/foundation/AppHome.h"
#include "platform/native/util.h"
#include "tests/support/TempFolder.h"

namespace {

const size_t kCards = static_cast<size_t>(bench_size_from_env("DEVICE_FOLDER_BENCH_CARDS", 100000));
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
    // A card read in the tick of the kernel's clock that stamped it is read
    // again by the next sync (its snapshot is not yet trusted). The syncs
    // measured here count the cards they read, so the cards last written are
    // first read once more after the clock has passed them.
    void settle() {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (loaded && loaded->syncFolder() != kDevContactsOk) loaded.reset();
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
        if (count != kCards) state.SkipWithError("not every card was read");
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
        if (!store || store->countContacts(DevContactPredicate::all(), n) != kDevContactsOk ||
            n != static_cast<int64_t>(kCards))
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
        ws.settle();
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
        const int64_t read = ws.loaded ? ws.loaded->cardsReadForTesting() - before : 0;
        if (read != kChanged) state.SkipWithError("the sync did not read the changed cards alone");
        state.counters["cards_read"] = static_cast<double>(read);
    }
}
BENCHMARK(BM_SyncAfter100OutsideChanges)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SyncUnchanged(benchmark::State& state) {
    Workspace& ws = workspace();
    ws.settle();
    const int64_t before = ws.loaded ? ws.loaded->cardsReadForTesting() : 0;
    for (auto _ : state)
        if (!ws.loaded || ws.loaded->syncFolder() != kDevContactsOk) state.SkipWithError("sync failed");
    if (ws.loaded && ws.loaded->cardsReadForTesting() != before) state.SkipWithError("an unchanged card was read");
}
BENCHMARK(BM_SyncUnchanged)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first read of a folder of a few large cards, each a distinct 30 MB
// value of accented text: written in UTF-8 (argument 0) or in Latin-1 under
// a CHARSET parameter (1), the same text either way. The figure to compare
// is the time per card (and the MB of text decoded a second).
void BM_FirstReadOfLargeCards(benchmark::State& state) {
    constexpr int kLarge = 4;
    const size_t kValue = static_cast<size_t>(bench_size_from_env("DEVICE_FOLDER_BENCH_LARGE_MB", 30)) << 20;
    const bool latin1 = state.range(0) == 1;
    const std::string dir = scratch::makeFolder("qxbench_charset_");
    const std::string book = dir + "/books/contacts";
    AppHome::makeFolders(book, 0700);
    for (int i = 0; i < kLarge; ++i) {
        std::string value(kValue, '\xE9');
        for (size_t k = 0; k < value.size(); k += 64) value[k] = static_cast<char>('a' + (k / 64 + i) % 26);
        if (!latin1) {
            std::string utf8;
            utf8.reserve(value.size() * 2);
            for (unsigned char ch : value) util_append_utf8(utf8, ch);
            value.swap(utf8);
        }
        const std::string n = std::to_string(i);
        std::ofstream(book + "/large" + n + ".vcf", std::ios::binary)
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:large-" << n << "\r\nFN:Large " << n
            << "\r\nN:;Large " << n << ";;;\r\nX-LONG" << (latin1 ? ";CHARSET=ISO-8859-1" : "") << ":"
            << value << "\r\nEND:VCARD\r\n";
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<DevContactStore> store;
        const std::string cache = dir + "/cache" + std::to_string(round++) + ".db";
        if (DevContactStore::openFolder(cache, dir + "/books", false, store) != kDevContactsOk) {
            state.SkipWithError("open failed");
            break;
        }
        store->setAuthorizationStatusForTesting(DevAuthorizationStatus::Authorized);
        state.ResumeTiming();
        int64_t n = 0;
        if (store->countContacts(DevContactPredicate::all(), n) != kDevContactsOk || n != kLarge)
            state.SkipWithError("read failed");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["cards"] = kLarge;
    state.counters["text_MB_per_s"] = benchmark::Counter(
        double(kLarge) * double(kValue) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    scratch::removeFolder(dir);
}
BENCHMARK(BM_FirstReadOfLargeCards)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
