// vCard export and import speed: 100,000 generated contacts (every field kind,
// unicode names, a small photo in a fifth of them) written as one vCard file
// and read back into contacts, and imported by the import job into a source
// container as the application does. Reported per contact.
// VCARD_BENCH_DIR names the work folder, which then keeps the file written
// ("out/contacts.vcf"); a temporary folder otherwise.
//
// For bench/vcard_compare.sh, two benchmarks work on given files instead:
//   VCARD_SIMPLE_OUT=<file> VCARD_SIMPLE_CARDS=<n>  BM_VcardWriteSimple writes n
//       generated contacts without photos to the file, one at a time;
//   VCARD_READ_FILE=<file>  BM_VcardReadFile reads every card of the file into
//       contacts, once, and gives the cards and the process's peak RSS.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "core/QXCContactGroup.h"
#include "core/QXCSourceContainer.h"
#include "core/QXCUtil.h"
#include "formats/tasks/QXCImportFromVCFTask.h"
#include "formats/vcard/QXCVcfReader.h"
#include "formats/vcard/QXCVcfWriter.h"
#include "tests/support/TempFolder.h"

namespace {

// VCARD_BENCH_CONTACTS in the environment sets another number; each
// benchmark checks that it wrote, read or imported every contact.
const size_t kContacts = static_cast<size_t>(bench_size_from_env("VCARD_BENCH_CONTACTS", 100000));

struct Fixture {
    std::string root;
    std::vector<std::shared_ptr<QXCContact>> contacts;
    std::vector<std::shared_ptr<QXCContactGroup>> groups;
    std::string file;

    bool owned = false;

    Fixture() {
        const char* given = std::getenv("VCARD_BENCH_DIR");
        if (given && *given) {
            root = given;
        } else {
            root = scratch::makeFolder("tabulon_vcard_bench_");
            owned = !root.empty();
        }
        mkdir((root + "/photos").c_str(), 0777);
        mkdir((root + "/out").c_str(), 0777);
        mkdir((root + "/work").c_str(), 0777);
        ContactGeneratorOptions options;
        options.photoFolder = root + "/photos";
        ContactGenerator generator(options);
        contacts = generator.generate(kContacts);
        for (const char* name : {"Friends", "Work"}) {
            auto g = std::make_shared<QXCContactGroup>();
            g->name = name;
            groups.push_back(g);
        }
        file = writeAll();
    }
    ~Fixture() {
        if (owned) scratch::removeFolder(root);
    }

    std::string writeAll() {
        QXCVcfWriter writer(root + "/out", "contacts", static_cast<int>(contacts.size()));
        if (writer.open() != 0) return std::string();
        for (const auto& c : contacts) writer.writeContact(*c, groups);
        writer.close();
        return writer.getOutputFilePath();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

long readAllCards(const std::string& file, const std::string& work);

void BM_VcardWrite(benchmark::State& state) {
    Fixture& f = fixture();
    std::string written;
    for (auto _ : state) {
        written = f.writeAll();
        benchmark::DoNotOptimize(written.data());
    }
    if (written.empty() || readAllCards(written, f.root + "/work") != static_cast<long>(kContacts))
        state.SkipWithError("the file does not hold every contact");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
    state.counters["ns_per_contact"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kContacts),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Reads every card of the file into contacts; the number read, or -1 when the
// file does not open.
long readAllCards(const std::string& file, const std::string& work) {
    QXCVcfReader reader(file, work);
    if (reader.open() != 0) return -1;
    long read = 0;
    while (!reader.isEnd()) {
        QXCContact c;
        std::vector<std::string> groups;
        if (reader.readContact(c, groups) != 1) break;
        benchmark::DoNotOptimize(c);
        ++read;
    }
    reader.close();
    return read;
}

void BM_VcardRead(benchmark::State& state) {
    Fixture& f = fixture();
    size_t read = 0;
    for (auto _ : state) {
        const long n = readAllCards(f.file, f.root + "/work");
        if (n < 0) {
            state.SkipWithError("cannot open the vCard file");
            break;
        }
        read += static_cast<size_t>(n);
    }
    if (read != state.iterations() * kContacts) state.SkipWithError("not every card was read");
    state.SetItemsProcessed(static_cast<int64_t>(read));
    state.counters["ns_per_contact"] = benchmark::Counter(
        static_cast<double>(read), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The import job: every card read and added, with its groups, to a new
// container, and the duplicate lists built. The container's release is not timed.
void BM_VcardImport(benchmark::State& state) {
    Fixture& f = fixture();
    size_t imported = 0;
    for (auto _ : state) {
        auto box = std::make_unique<QXCSourceContainer>();
        QXCImportFromVCFTask task(f.file, f.root + "/work");
        if (task.importToContainer(box.get()) != 0 || task.waitTillFinish() != 0) {
            state.SkipWithError("the import failed");
            break;
        }
        imported += static_cast<size_t>(box->getContactsCount());
        state.PauseTiming();
        box.reset();
        state.ResumeTiming();
    }
    if (imported != state.iterations() * kContacts) state.SkipWithError("not every card was imported");
    state.SetItemsProcessed(static_cast<int64_t>(imported));
    state.counters["ns_per_contact"] = benchmark::Counter(
        static_cast<double>(imported), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_VcardWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VcardRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VcardImport)->Unit(benchmark::kMillisecond)->Iterations(3);

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

void BM_VcardWriteSimple(benchmark::State& state) {
    const std::string out = env("VCARD_SIMPLE_OUT");
    const size_t cards = std::strtoull(env("VCARD_SIMPLE_CARDS"), nullptr, 10);
    const std::string folder = out.substr(0, out.rfind('/') + 1) + "vcard_simple_out";
    mkdir(folder.c_str(), 0777);
    for (auto _ : state) {
        ContactGenerator generator;  // no photo folder: no photos
        const std::vector<std::shared_ptr<QXCContactGroup>> groups;
        QXCVcfWriter writer(folder, "contacts", static_cast<int>(cards));
        if (writer.open() != 0) {
            state.SkipWithError("cannot create the vCard file");
            break;
        }
        for (size_t i = 0; i < cards; ++i) writer.writeContact(*generator.next(), groups);
        writer.close();
        if (std::rename(writer.getOutputFilePath().c_str(), out.c_str()) != 0)
            state.SkipWithError("cannot move the vCard file");
    }
    util_remove_dir(folder);
    state.counters["cards"] = static_cast<double>(cards);
}

void BM_VcardReadFile(benchmark::State& state) {
    const std::string file = env("VCARD_READ_FILE");
    const scratch::Folder workFolder("tabulon_vcard_read_");
    const std::string work = workFolder.path().empty() ? "/tmp" : workFolder.path();
    long read = 0;
    for (auto _ : state) {
        read = readAllCards(file, work);
        if (read < 0) {
            state.SkipWithError("cannot open the vCard file");
            break;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["cards"] = static_cast<double>(read);
    state.counters["maxrss_kb"] = static_cast<double>(usage.ru_maxrss);
}

// The file benchmarks exist only when their files are named.
const bool kFileBenchmarks = [] {
    if (env("VCARD_SIMPLE_OUT") && env("VCARD_SIMPLE_CARDS"))
        benchmark::RegisterBenchmark("BM_VcardWriteSimple", BM_VcardWriteSimple)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    if (env("VCARD_READ_FILE"))
        benchmark::RegisterBenchmark("BM_VcardReadFile", BM_VcardReadFile)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    return true;
}();

}  // namespace
