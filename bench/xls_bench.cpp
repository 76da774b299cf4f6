// .xls codec benchmarks: writing a contact-like sheet of text and date columns,
// reading it cell by cell, and reading one cell of the last row right after open.
//
// The sheet: R rows x 15 columns, ten text columns (names, e-mail addresses, phone
// numbers, notes; some non-ASCII) and five date columns.  bench/xls_compare.sh runs
// the same work with python3-xlwt and python3-xlrd.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/gen/BenchSize.h"
#include "formats/xls/XlsCodec.h"

namespace {

constexpr int kCols = 15;

bool isDateColumn(int c) {
    return c % 3 == 2;
}

// The text of cell (r, c), UTF-8; shared with the Python side of xls_compare.sh.
std::string cellText(int r, int c) {
    static const char* first[] = {"Anna",   "Björn",  "Chloé",    "David",
                                  "Élodie", "Fatima", "Grégoire", "Hana"};
    static const char* last[] = {"Smith",  "Müller",   "Dubois",  "Rossi",
                                 "García", "Kowalski", "Ivanova", "Tanaka"};
    if (isDateColumn(c)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", 1940 + (r * 7 + c) % 80, 1 + (r + c) % 12,
                      1 + (r * 3 + c) % 28);
        return buf;
    }
    switch (c % 5) {
        case 0:
            return std::string(first[(r + c) % 8]) + " " + last[(r / 8 + c) % 8];
        case 1:
            return std::string("user") + std::to_string(r) + "." + std::to_string(c) +
                   "@example.com";
        case 3:
            return "+1 555 " + std::to_string(1000000 + (r * 31 + c) % 9000000);
        default:
            return "note " + std::to_string(r) + " col " + std::to_string(c);
    }
}

std::u16string toU16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch < 0x80) {
            out.push_back(ch);
            i += 1;
        } else if ((ch >> 5) == 6) {
            out.push_back(static_cast<char16_t>(((ch & 0x1F) << 6) | (s[i + 1] & 0x3F)));
            i += 2;
        } else {
            out.push_back(static_cast<char16_t>(((ch & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) |
                                                (s[i + 2] & 0x3F)));
            i += 3;
        }
    }
    return out;
}

// In XLS_BENCH_DIR, else in the temporary folder (TMPDIR, else /tmp).
std::string benchPath(const char* name) {
    const char* dir = std::getenv("XLS_BENCH_DIR");
    if (!dir || !*dir) dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

// The smallest sheet written, in rows: XLS_BENCH_ROWS, else 15,000; the
// others are twice and four times it, and the read fixture four times it.
const int kRows = static_cast<int>(bench_size_from_env("XLS_BENCH_ROWS", 15000));

int writeSheet(const std::string& path, int rows) {
    int rc = xls_write_open(path.c_str(), rows, kCols);
    if (rc) return rc;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kCols; ++c) {
            std::string t = cellText(r, c);
            if (isDateColumn(c)) {
                rc = xls_write_cell_simple(kCols, c, "date", 0, t.c_str());
            } else {
                std::u16string u = toU16(t);
                rc = xls_write_cell_simple(kCols, c, "unicode", static_cast<int>(u.size()),
                                           u.data());
            }
            if (rc) return rc;
        }
    return xls_write_close();
}

void BM_XlsWrite(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    std::string path = benchPath("xls_bench_write.xls");
    for (auto _ : state) {
        if (writeSheet(path, rows) != 0) state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations() * rows * kCols);
    std::remove(path.c_str());
}
BENCHMARK(BM_XlsWrite)->Arg(kRows)->Arg(kRows * 2)->Arg(kRows * 4)->Unit(benchmark::kMillisecond);

const std::string& readFixture() {
    static std::string path;
    if (path.empty()) {
        path = benchPath("xls_bench_read.xls");
        writeSheet(path, kRows * 4);
        // Kept for xls_compare.sh when it sets XLS_BENCH_DIR; removed otherwise.
        if (!std::getenv("XLS_BENCH_DIR")) std::atexit([] { std::remove(readFixture().c_str()); });
    }
    return path;
}

void BM_XlsReadAll(benchmark::State& state) {
    const std::string& path = readFixture();
    std::vector<char> value(102400);
    char type[16];
    int64_t cells = 0;
    for (auto _ : state) {
        int first, end;
        if (xls_read_open(path.c_str(), &first, &end) != 0) state.SkipWithError("open failed");
        for (int r = first; r < end; ++r) {
            int c1, c2;
            if (xls_read_seek_row(r, &c1, &c2) != 1) continue;
            for (int c = c1; c < c2; ++c)
                if (xls_read_cell_text(r, c, type, value.data(), static_cast<int>(value.size())) ==
                    1)
                    ++cells;
        }
        xls_read_close();
    }
    if (cells != state.iterations() * kRows * 4 * kCols) state.SkipWithError("not every cell was read");
    state.SetItemsProcessed(cells);
}
BENCHMARK(BM_XlsReadAll)->Unit(benchmark::kMillisecond);

// Open, then one cell of the last row: a text cell (through the shared strings) and a date cell.
void BM_XlsReadLastCell(benchmark::State& state) {
    const std::string& path = readFixture();
    const int column = static_cast<int>(state.range(0));
    std::vector<char> value(102400);
    char type[16];
    for (auto _ : state) {
        int first, end;
        if (xls_read_open(path.c_str(), &first, &end) != 0) state.SkipWithError("open failed");
        if (xls_read_cell_text(end - 1, column, type, value.data(),
                               static_cast<int>(value.size())) != 1)
            state.SkipWithError("read failed");
        xls_read_close();
    }
}
BENCHMARK(BM_XlsReadLastCell)->Arg(kCols - 2)->Arg(kCols - 1)->Unit(benchmark::kMicrosecond);

// Reads every cell of the workbook named by XLS_BENCH_FILE once (registered only
// when it is set): bench/xls_compare.sh times the whole process on files written
// by other programs, against xlrd reading the same file.
void BM_XlsReadFile(benchmark::State& state, const std::string& path) {
    std::vector<char> value(102400);
    char type[16];
    int64_t cells = 0;
    for (auto _ : state) {
        int first, end;
        if (xls_read_open(path.c_str(), &first, &end) != 0) state.SkipWithError("open failed");
        for (int r = first; r < end; ++r) {
            int c1, c2;
            if (xls_read_seek_row(r, &c1, &c2) != 1) continue;
            for (int c = c1; c < c2; ++c)
                if (xls_read_cell_text(r, c, type, value.data(), static_cast<int>(value.size())) ==
                    1)
                    ++cells;
        }
        xls_read_close();
    }
    state.counters["cells"] = static_cast<double>(cells);
}

const bool kReadFileRegistered = [] {
    const char* path = std::getenv("XLS_BENCH_FILE");
    if (path && *path)
        benchmark::RegisterBenchmark("BM_XlsReadFile", BM_XlsReadFile, std::string(path))
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
