// Spreadsheet import and export through the background tasks:
//  - BM_SheetXlsxImport: a 100,000-contact .xlsx (the synthetic contacts in
//    the simple layout, written once by openpyxl) imported into a container;
//  - BM_SheetXlsxImportStoredRss: that import stored as a new address book
//    that is not opened, then everything of it released: the resident memory
//    before and after (bench/import_rss.sh runs it);
//  - BM_SheetXlsExportSimple/60000: 60,000 contacts exported to a
//    simple-header .xls;
//  - BM_SheetPhotoExport/embedded|zipped: 1,000 contacts with a 50 KB JPEG
//    photo each, embedded in the .xls or zipped beside it;
//  - BM_SheetPhotoImport/embedded|zipped/rows: our own export of 1,000 to
//    50,000 contacts with a small picture each (embedded: up to 4,095 rows,
//    as many pictures as an .xls holds), imported again.
// SHEET_BENCH_DIR names the work folder (bench/sheet_compare.sh passes one and
// reads the cell texts written there for python3-xlwt); a temporary folder
// otherwise. The .xlsx needs /usr/bin/python3 with openpyxl.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/gen/BenchMemory.h"
#include "bench/gen/BenchSize.h"
#include "bench/gen/ContactGenerator.h"
#include "core/QXCContactManager.h"
#include "core/QXCLocalDB.h"
#include "core/QXCSourceContainer.h"
#include "core/QXCUtil.h"
#include "formats/sheet/QXCColumnField.h"
#include "formats/sheet/QXCExportToExcelFileTask.h"
#include "formats/sheet/QXCImportFromExcelFileTask.h"
#include "tests/support/TempFolder.h"

#include <stb/stb_image_write.h>

namespace {

constexpr int kDefaultImportContacts = 100000;
// The contacts of the simple export: SHEET_BENCH_EXPORT_CONTACTS, or 60,000.
const int kExportContacts = static_cast<int>(bench_size_from_env("SHEET_BENCH_EXPORT_CONTACTS", 60000));
constexpr int kPhotoContacts = 1000;
constexpr size_t kPhotoBytes = 50 * 1024;

struct WorkDir {
    std::string path;
    bool owned = false;
    WorkDir() {
        const char* given = std::getenv("SHEET_BENCH_DIR");
        if (given && *given) {
            path = std::string(given) + "/";
        } else {
            path = scratch::makeFolder("sheet_bench_");
            if (path.empty()) std::abort();
            path += "/";
            owned = true;
        }
    }
    ~WorkDir() {
        if (owned) scratch::removeFolder(path);
    }
};

const std::string& work() {
    static const WorkDir dir;
    return dir.path;
}

// The contacts of the imported workbook: SHEET_BENCH_IMPORT_ROWS, or 100,000.
int importContacts() {
    static const int count = [] {
        const char* given = std::getenv("SHEET_BENCH_IMPORT_ROWS");
        const int n = given && *given ? std::atoi(given) : 0;
        return n > 0 ? n : kDefaultImportContacts;
    }();
    return count;
}

const std::vector<std::shared_ptr<QXCContact>>& contacts() {
    static const std::vector<std::shared_ptr<QXCContact>> all = [] {
        ContactGenerator gen;
        return gen.generate(static_cast<size_t>(std::max(importContacts(), kExportContacts)));
    }();
    return all;
}

void escapeInto(std::string& out, const std::string& text) {
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
}

// The cells of the simple layout in English, as the export writes them:
// one line per row, cells separated by tabs, escaped.
void writeCells(const std::string& path, int count) {
    std::vector<QXCColumnField> columns;
    for (const std::string& key : QXCExportToExcelFileTask::simpleHeaderKeys())
        columns.emplace_back(QXCLanguageHelper::propertyIdOfKey(key), "en");
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) line += '\t';
        escapeInto(line, columns[i].header);
    }
    out << line << '\n';
    QXCSheetCell cell;
    std::string photo;
    const QXCDateFormatter df;
    for (int r = 0; r < count; ++r) {
        line.clear();
        const QXCContact& c = *contacts()[static_cast<size_t>(r)];
        for (size_t i = 0; i < columns.size(); ++i) {
            cell.clear();
            sheet_cell_text_from_contact(columns[i], c, {}, df, r, 50, work() + "unused", "en",
                                         true, cell, photo);
            if (i) line += '\t';
            escapeInto(line, cell.text);
        }
        out << line << '\n';
    }
}

// The workbook of importContacts() contacts, written once with openpyxl:
// "contacts100k.xlsx" for the default count, "contacts<count>.xlsx" otherwise.
const std::string& xlsxBook() {
    static const std::string book = [] {
        const int count = importContacts();
        const std::string tag =
            count == kDefaultImportContacts ? std::string("100k") : std::to_string(count);
        const std::string path = work() + "contacts" + tag + ".xlsx";
        if (util_file_exists(path)) return path;
        const std::string cells = work() + "cells" + tag + ".tsv";
        writeCells(cells, count);
        const std::string script = work() + "write_xlsx.py";
        std::ofstream(script)
            << "import sys\nfrom openpyxl import Workbook\n"
               "def un(s):\n"
               "    return s.replace('\\\\n', '\\n').replace('\\\\t', '\\t').replace('\\\\r', "
               "'\\r').replace('\\\\\\\\', '\\\\')\n"
               "wb = Workbook(write_only=True)\nws = wb.create_sheet('Contacts')\n"
               "for line in open(sys.argv[1], encoding='utf-8'):\n"
               "    ws.append([un(c) if c else None for c in line.rstrip('\\n').split('\\t')])\n"
               "wb.save(sys.argv[2])\n";
        const std::string cmd = "/usr/bin/python3 " + script + " " + cells + " " + path;
        if (std::system(cmd.c_str()) != 0) return std::string();
        return path;
    }();
    return book;
}

// The workbook imported into a new container by the import task.
std::unique_ptr<QXCSourceContainer> importOnce(benchmark::State& state, const std::string& book) {
    auto box = std::make_unique<QXCSourceContainer>();
    QXCImportFromExcelFileTask task(book, work() + "unzip");
    task.importToContainer(box.get());
    if (task.waitTillFinish() != 0) state.SkipWithError("import failed");
    return box;
}

// Imports the workbook into a new container on each iteration; the
// container is released outside the timing.
void importBook(benchmark::State& state) {
    const std::string& book = xlsxBook();
    if (book.empty()) {
        state.SkipWithError("no .xlsx (python3-openpyxl missing?)");
        return;
    }
    const double baseline = bench_peak_mib();
    int64_t read = 0, duplicates = 0;
    for (auto _ : state) {
        auto box = importOnce(state, book);
        read = box->getContactsCount();
        duplicates = box->getDupContactsCount(QXCDupTypeName) +
                     box->getDupContactsCount(QXCDupTypePhone) +
                     box->getDupContactsCount(QXCDupTypeEmail);
        state.PauseTiming();  // releasing the contacts is not part of the import
        box.reset();
        state.ResumeTiming();
    }
    if (read != importContacts()) state.SkipWithError("wrong contact count");
    const double peak = bench_peak_mib();
    state.counters["contacts"] = static_cast<double>(read);
    state.counters["duplicate_sets"] = static_cast<double>(duplicates);
    state.counters["baseline_rss_MB"] = baseline;
    state.counters["peak_rss_MB"] = peak;
    state.counters["KB_per_contact"] =
        read > 0 ? (peak - baseline) * 1024.0 / static_cast<double>(read) : 0;
}

void BM_SheetXlsxImport(benchmark::State& state) {
    importBook(state);
}
BENCHMARK(BM_SheetXlsxImport)->Unit(benchmark::kMillisecond)->Iterations(3);

// One import in a process that has not generated the contacts (the workbook
// is there already): its peak resident memory above the start is the
// import's. bench/xlsx_import_compare.sh runs this one.
void BM_SheetXlsxImportOnce(benchmark::State& state) {
    importBook(state);
}
BENCHMARK(BM_SheetXlsxImportOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The import of a new address book as the application runs it: the workbook
// read into a container, the container stored in the local store (kept open,
// as the application keeps it), then the container and the task released.
// The resident memory of the process before and after tells what the import
// leaves behind.
void BM_SheetXlsxImportStoredRss(benchmark::State& state) {
    const std::string& book = xlsxBook();
    if (book.empty()) {
        state.SkipWithError("no .xlsx (python3-openpyxl missing?)");
        return;
    }
    const std::string storeDir = work() + "store/";
    util_remove_dir(storeDir);
    mkdir(storeDir.c_str(), 0777);
    QXCLocalDB store;
    if (store.setFileRootPath(storeDir + "files") != 0 || store.setTempFileRootPath(storeDir + "tempfiles") != 0 ||
        store.open(storeDir + "store.db") != 0) {
        state.SkipWithError("store did not open");
        return;
    }
    QXCContactManager manager(&store);
    const double before = bench_resident_mib();
    int64_t read = 0;
    for (auto _ : state) {
        auto box = importOnce(state, book);
        read = box->getContactsCount();
        if (manager.addSourceContainer(*box) != 0) state.SkipWithError("store failed");
        box.reset();
    }
    if (read != importContacts()) state.SkipWithError("wrong contact count");
    const double after = bench_resident_mib();
    state.counters["contacts"] = static_cast<double>(read);
    state.counters["rss_before_MB"] = before;
    state.counters["rss_after_MB"] = after;
    state.counters["rss_kept_MB"] = after - before;
    state.counters["peak_rss_MB"] = bench_peak_mib();
}
BENCHMARK(BM_SheetXlsxImportStoredRss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void export_(benchmark::State& state, QXCSourceContainer& box, const std::string& folder,
             bool embedded) {
    std::string path;
    QXCTask::setTemporaryExportFolder(folder);
    for (auto _ : state) {
        QXCExportToExcelFileTask task(folder, "contacts", "en", QXCDateFormatter(), 0, embedded);
        task.exportFromContainer(&box);
        if (task.waitTillFinish() != 0) state.SkipWithError("export failed");
        path = task.exportedFilePath();
    }
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || st.st_size == 0) {
        state.SkipWithError("no exported file");
        return;
    }
    state.counters["file_bytes"] = static_cast<double>(st.st_size);
}

void BM_SheetXlsExportSimple(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    static bool cellsWritten = false;
    if (!cellsWritten && std::getenv("SHEET_BENCH_DIR")) {
        writeCells(work() + "cells60k.tsv", count);
        cellsWritten = true;
    }
    QXCSourceContainer box;
    for (int i = 0; i < count; ++i) {
        auto c = std::make_shared<QXCContact>(*contacts()[static_cast<size_t>(i)]);
        box.addContact(c);
        box.setContactSelected(c->index, true);
    }
    export_(state, box, work() + "export_simple", true);
}
BENCHMARK(BM_SheetXlsExportSimple)
    ->Arg(kExportContacts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// 1,000 distinct JPEG files of about 50 KB.
const std::vector<std::string>& photos() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        const std::string dir = work() + "photos/";
        mkdir(dir.c_str(), 0777);
        const int w = 320, h = 240;
        std::vector<unsigned char> pixels(static_cast<size_t>(w * h * 3));
        uint32_t seed = 12345;
        auto paint = [&](int variant, int noise) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < 3; ++k) {
                        seed = seed * 1664525u + 1013904223u;
                        const int v =
                            (x * (k + 1) + y * (3 - k) + variant * 7) % 256 +
                            static_cast<int>((seed >> 24) % static_cast<uint32_t>(noise)) -
                            noise / 2;
                        pixels[static_cast<size_t>((y * w + x) * 3 + k)] =
                            static_cast<unsigned char>(v < 0     ? 0
                                                       : v > 255 ? 255
                                                                 : v);
                    }
        };
        // Find the noise level that gives about 50 KB at quality 85.
        int noise = 2;
        for (; noise < 256; noise += 4) {
            paint(0, noise);
            const std::string probe = dir + "probe.jpg";
            stbi_write_jpg(probe.c_str(), w, h, 3, pixels.data(), 85);
            struct stat st {};
            stat(probe.c_str(), &st);
            if (static_cast<size_t>(st.st_size) >= kPhotoBytes) break;
        }
        for (int i = 0; i < kPhotoContacts; ++i) {
            paint(i, noise);
            const std::string path = dir + std::to_string(i) + ".jpg";
            stbi_write_jpg(path.c_str(), w, h, 3, pixels.data(), 85);
            out.push_back(path);
        }
        return out;
    }();
    return files;
}

void BM_SheetPhotoExport(benchmark::State& state) {
    const bool embedded = state.range(0) != 0;
    QXCSourceContainer box;
    for (int i = 0; i < kPhotoContacts; ++i) {
        auto c = std::make_shared<QXCContact>(*contacts()[static_cast<size_t>(i)]);
        c->hasImage = true;
        c->imageFilePath = photos()[static_cast<size_t>(i)];
        box.addContact(c);
        box.setContactSelected(c->index, true);
    }
    export_(state, box, work() + (embedded ? "export_embedded" : "export_zipped"), embedded);
    struct stat st {};
    stat(photos()[0].c_str(), &st);
    state.counters["photo_bytes"] = static_cast<double>(st.st_size);
}
BENCHMARK(BM_SheetPhotoExport)
    ->ArgName("embedded")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Small distinct JPEG files (8 x 8 pixels), one per contact, for the imports
// with pictures, where the work is finding each row's picture, not its size.
const std::vector<std::string>& smallPhotos(size_t count) {
    static std::vector<std::string> files;
    if (files.size() >= count) return files;
    const std::string dir = work() + "small_photos/";
    mkdir(dir.c_str(), 0777);
    unsigned char pixels[8 * 8 * 3];
    for (size_t i = files.size(); i < count; ++i) {
        for (size_t k = 0; k < sizeof pixels; ++k)
            pixels[k] = static_cast<unsigned char>((i * 31 + k * 7 + (i >> 8) * 13) & 0xFF);
        const std::string path = dir + std::to_string(i) + ".jpg";
        stbi_write_jpg(path.c_str(), 8, 8, 3, pixels, 85);
        files.push_back(path);
    }
    return files;
}

// Our own export with pictures (embedded in the .xls, or zipped beside it) of
// `rows` contacts, imported again: each row's picture is found in the import's
// work folder. The time grows with the rows alone.
void BM_SheetPhotoImport(benchmark::State& state) {
    const bool embedded = state.range(0) != 0;
    const int rows = static_cast<int>(state.range(1));
    const std::string folder = work() + "photo_import_" + std::to_string(embedded) + "_" +
                               std::to_string(rows) + "/";
    std::string book;
    {
        QXCSourceContainer box;
        const std::vector<std::string>& files = smallPhotos(static_cast<size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            auto c = std::make_shared<QXCContact>(*contacts()[static_cast<size_t>(i)]);
            c->hasImage = true;
            c->imageFilePath = files[static_cast<size_t>(i)];
            box.addContact(c);
            box.setContactSelected(c->index, true);
        }
        QXCImportFromExcelFileTask::makeDirs(folder + "export/");
        QXCTask::setTemporaryExportFolder(folder + "export");
        QXCExportToExcelFileTask task(folder + "export", "contacts", "en", QXCDateFormatter(), 0,
                                      embedded);
        task.exportFromContainer(&box);
        if (task.waitTillFinish() != 0) {
            state.SkipWithError("export failed");
            return;
        }
        book = task.exportedFilePath();
    }
    int64_t read = 0, pictures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        util_remove_dir(folder + "unzip");
        auto box = std::make_unique<QXCSourceContainer>();
        state.ResumeTiming();
        QXCImportFromExcelFileTask task(book, folder + "unzip");
        task.importToContainer(box.get());
        if (task.waitTillFinish() != 0) state.SkipWithError("import failed");
        state.PauseTiming();
        read = box->getContactsCount();
        pictures = 0;
        std::vector<std::shared_ptr<QXCContact>> all;
        box->getAllContacts(all, std::string());
        for (const auto& c : all) pictures += c->hasImage ? 1 : 0;
        box.reset();
        state.ResumeTiming();
    }
    if (read != rows || pictures != rows)
        state.SkipWithError(("wrong counts: " + std::to_string(read) + " contacts, " +
                             std::to_string(pictures) + " pictures")
                                .c_str());
    state.counters["contacts"] = static_cast<double>(read);
    state.counters["time_per_row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}
// An .xls holds at most 4,095 pictures, so the embedded form stops there.
BENCHMARK(BM_SheetPhotoImport)
    ->ArgNames({"embedded", "rows"})
    ->Args({1, 1000})
    ->Args({1, 4000})
    ->ArgsProduct({{0}, {1000, 4000, 10000, 50000}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
