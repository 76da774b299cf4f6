// The old version's column mapping:
// - opening a file of 200 columns (reading its header row gives every column
//   its stored mapping, one store look-up per column), against a baseline that
//   opens the mapping database anew for each column's look-up;
// - importing 100,000 CSV rows through a column map (names, phone, e-mail,
//   two street lines, city, birthday, note), with the growth of the process's
//   peak resident memory during one import (the peak is reset through
//   /proc/self/clear_refs before each run) as a counter;
// - importing a CSV of N rows whose photo cells name files of an unpacked
//   archive's images/ folder (N photos) without their folder, each found by
//   its name below the archive's root.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/QXCUtil.h"
#include "oldversion/engine/mapping/CustomMapFieldsDB.h"
#include "oldversion/engine/mapping/ImportWithFieldsMap.h"
#include "platform/foundation/AppHome.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr int kColumns = 200;
constexpr int kRows = 100000;

long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

using Field = ColumnHeaderMapField;

struct Workspace {
    std::string dir;
    std::string wide;   // 200 columns, two rows
    std::string large;  // 100,000 rows

    Workspace() {
        dir = scratch::makeFolder("qxbench_mapping_");
        setenv("TABULON_HOME", dir.c_str(), 1);
        AppHome(dir).ensureFolders();

        // Half of the 200 headers have a stored mapping.
        wide = dir + "/wide.csv";
        std::ofstream out(wide);
        for (int c = 0; c < kColumns; ++c) {
            const std::string header = "Column " + std::string(1, char('A' + c % 26)) +
                                       std::string(1, char('a' + c / 26)) + " " + std::to_string(c);
            out << (c ? "," : "") << header;
            if (c % 2 == 0) {
                CustomMapFieldsDB::shared().addMapField(
                    Field::initWithColumnHeader(header, 1 + c % 12), false, false);
            }
        }
        out << "\n";
        for (int c = 0; c < kColumns; ++c) out << (c ? "," : "") << "v" << c;
        out << "\n";
        out.close();

        large = dir + "/large.csv";
        std::ofstream rows(large);
        rows << "First Name,Last Name,Mobile,Email,Street,Street 2,City,Birthday,Note\n";
        for (int r = 0; r < kRows; ++r) {
            rows << "Given" << r << ",Family" << r % 977 << ",+1 555 " << 1000000 + r << ",person"
                 << r << "@example.org," << r % 300 << " Main Street,Flat " << r % 40 << ",\"City, "
                 << r % 50 << "\"," << 1950 + r % 60 << "-0" << 1 + r % 9 << "-1" << r % 9
                 << ",\"A note, with a comma\"\n";
        }
    }
    ~Workspace() { scratch::removeFolder(dir); }
};

// Destroyed at exit, which removes its folder.
Workspace& workspace() {
    static Workspace ws;
    return ws;
}

void BM_OpenFileOf200Columns(benchmark::State& state) {
    Workspace& ws = workspace();
    for (auto _ : state) {
        ImportWithFieldsMap importer(ws.wide, ws.dir, {});
        std::vector<Field> headers;
        FieldsMapError error;
        if (importer.readColumnHeaders(headers, error) != 0 || headers.size() != kColumns) {
            state.SkipWithError("the header row was not read");
            break;
        }
        importer.readEnd();
        benchmark::DoNotOptimize(headers.data());
    }
    state.counters["columns_per_s"] = benchmark::Counter(
        static_cast<double>(kColumns), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenFileOf200Columns)->Unit(benchmark::kMillisecond);

// Baseline: the same 200 look-ups, each opening the database file anew.
void BM_200LookUpsReopeningTheDatabase(benchmark::State& state) {
    Workspace& ws = workspace();
    const std::string path = CustomMapFieldsDB::shared().dbPath();
    for (auto _ : state) {
        int found = 0;
        for (int c = 0; c < kColumns; ++c) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT data FROM user_mapfields WHERE columnheader = ?;", -1,
                               &stmt, nullptr);
            const std::string key = "column" + std::to_string(c);
            sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW) ++found;
            sqlite3_finalize(stmt);
            sqlite3_close(db);
        }
        benchmark::DoNotOptimize(found);
    }
    (void)ws;
}
BENCHMARK(BM_200LookUpsReopeningTheDatabase)->Unit(benchmark::kMillisecond);

// state.range(0): 1 when the birthday column has its date format (as the Map
// Fields steps always give a birthday column), 0 when the text goes through
// the locale's date styles (CommonUtilObject::dateFromString).
void BM_Import100000CsvRows(benchmark::State& state) {
    Workspace& ws = workspace();
    const std::optional<std::string> format =
        state.range(0) ? std::optional<std::string>("yyyy-MM-dd") : std::nullopt;
    const std::vector<Field> map = {
        Field::initWithColumnHeader(std::string("First Name"), 1),
        Field::initWithColumnHeader(std::string("Last Name"), 3),
        Field::initWithColumnHeader(std::string("Mobile"), 14, std::string("Mobile")),
        Field::initWithColumnHeader(std::string("Email"), 15, std::string("Home")),
        Field::initWithColumnHeader(std::string("Street"), 23, std::string("Home")),
        Field::initWithColumnHeader(std::string("City"), 24, std::string("Home")),
        Field::initWithColumnHeader(std::string("Birthday"), 13, std::nullopt, format),
        Field::initWithColumnHeader(std::string("Note"), 29)};
    double growthMb = 0;
    int64_t contacts = 0;
    for (auto _ : state) {
        resetPeak();
        const long before = statusKb("VmRSS:");
        ImportWithFieldsMap importer(ws.large, ws.dir, map);
        FieldsMapError error;
        if (importer.importBegin(error) != 0) {
            state.SkipWithError(error.message.c_str());
            break;
        }
        contacts = 0;
        while (!importer.importIsLastRow()) {
            std::optional<ContactsObject> contact;
            if (importer.importAContact(contact, error) == 1) ++contacts;
            benchmark::DoNotOptimize(contact);
        }
        importer.importEnd();
        growthMb = std::max(growthMb, static_cast<double>(statusKb("VmHWM:") - before) / 1024.0);
    }
    if (contacts != kRows) state.SkipWithError("not every row gave a contact");
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["peak_rss_growth_MB"] = growthMb;
}
BENCHMARK(BM_Import100000CsvRows)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// An unpacked archive of `photos` contacts: contacts.csv beside images/ with
// one photo a contact, the cells naming "<n>(Given<n>).jpg" alone.
struct PhotoArchive {
    std::string root;
    std::string csv;

    explicit PhotoArchive(int photos) {
        root = workspace().dir + "/archive" + std::to_string(photos) + "/";
        mkdir(root.c_str(), 0700);
        mkdir((root + "images").c_str(), 0700);
        csv = root + "contacts.csv";
        std::ofstream rows(csv);
        rows << "First Name,Photo\n";
        for (int i = 0; i < photos; ++i) {
            const std::string name = std::to_string(i) + "(Given" + std::to_string(i) + ").jpg";
            std::ofstream(root + "images/" + name) << "photo " << i;
            rows << "Given" << i << "," << name << "\n";
        }
    }
};

void BM_ImportCsvRowsNamingPhotos(benchmark::State& state) {
    const int photos = static_cast<int>(state.range(0));
    static std::map<int, PhotoArchive> archives;
    const PhotoArchive& archive = archives.try_emplace(photos, photos).first->second;
    const std::vector<Field> map = {Field::initWithColumnHeader(std::string("First Name"), 1),
                                    Field::initWithColumnHeader(std::string("Photo"), 30)};
    int64_t found = 0;
    for (auto _ : state) {
        ImportWithFieldsMap importer(archive.csv, archive.root, map);
        FieldsMapError error;
        if (importer.importBegin(error) != 0) return state.SkipWithError(error.message.c_str());
        found = 0;
        while (!importer.importIsLastRow()) {
            std::optional<ContactsObject> contact;
            if (importer.importAContact(contact, error) == 1 && !contact->imageFilePath.empty())
                ++found;
        }
        importer.importEnd();
    }
    if (found != photos) state.SkipWithError("not every row found its photo");
    state.SetItemsProcessed(state.iterations() * photos);
}
BENCHMARK(BM_ImportCsvRowsNamingPhotos)
    ->ArgName("photos")
    ->Arg(1000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
