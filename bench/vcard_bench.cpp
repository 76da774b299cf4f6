// vCard export and import speed: 100,000 generated contacts (every field kind,
// unicode names, a small photo in a fifth of them) written as one vCard file
// and read back into contacts. Reported per contact.
// VCARD_BENCH_DIR names the work folder, which then keeps the file written
// ("out/contacts.vcf") for bench/vcard_compare.sh; a temporary folder otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/ContactGenerator.h"
#include "core/QXCContactGroup.h"
#include "core/QXCUtil.h"
#include "formats/vcard/QXCVcfReader.h"
#include "formats/vcard/QXCVcfWriter.h"

namespace {

constexpr size_t kContacts = 100000;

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
            char tmpl[] = "/tmp/tabulon_vcard_bench_XXXXXX";
            root = mkdtemp(tmpl) ? tmpl : "/tmp";
            owned = root != "/tmp";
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
        if (owned) util_remove_dir(root);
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

void BM_VcardWrite(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.writeAll());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kContacts));
    state.counters["ns_per_contact"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kContacts),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VcardRead(benchmark::State& state) {
    Fixture& f = fixture();
    size_t read = 0;
    for (auto _ : state) {
        QXCVcfReader reader(f.file, f.root + "/work");
        if (reader.open() != 0) {
            state.SkipWithError("cannot open the vCard file");
            break;
        }
        while (!reader.isEnd()) {
            QXCContact c;
            std::vector<std::string> groups;
            if (reader.readContact(c, groups) != 1) break;
            ++read;
        }
        reader.close();
    }
    state.SetItemsProcessed(static_cast<int64_t>(read));
    state.counters["ns_per_contact"] = benchmark::Counter(
        static_cast<double>(read), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_VcardWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VcardRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
