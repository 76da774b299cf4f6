// .xlsx reader: opening a 100,000-row x 15-column workbook and reading every
// row and cell, the way the spreadsheet import does.
//
// The workbook is XLSX_BENCH_FILE when set (bench/xlsx_compare.sh passes one
// written by openpyxl); otherwise one is written here from the synthetic
// contacts. Counters: peak resident memory of the process, the resident memory
// before the first open, and the size of the uncompressed sheet XML.
#include <benchmark/benchmark.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/gen/BenchXlsxWriter.h"
#include "bench/gen/ContactGenerator.h"
#include "core/QXCContact.h"
#include "formats/xlsx/XLSXFunc.h"
#include "formats/xlsx/xlsx_package.h"
#include "tests/support/TempFolder.h"

namespace {

// Counts contact rows only; the header row comes on top, so the generated sheet ends at row
// 100001.
constexpr int kRows = 100000;

// A fresh folder for the generated workbook and the work folder, removed
// when the program ends.
struct TempRoot {
    std::string path;
    TempRoot() {
        const char* base = std::getenv("XLSX_BENCH_WORK");
        if (base && *base) {
            // mkdtemp overwrites the six X characters in place, so tmpl holds the real folder name
            // only after the call succeeds.
            std::string tmpl = std::string(base) + "/xlsx_bench_XXXXXX";
            if (!mkdtemp(tmpl.data())) std::abort();
            path = tmpl;
        } else {
            path = scratch::makeFolder("xlsx_bench_");
            if (path.empty()) std::abort();
        }
    }
    ~TempRoot() { scratch::removeFolder(path); }
};

// The folder is made on the first call and removed when statics are destroyed at exit. The
// generated workbook and the reader's work folder both live under it, so one clean-up covers both.
const std::string& tempRoot() {
    static const TempRoot root;
    return root.path;
}

void cellText(std::string& xml, char col, int row, const std::string& text) {
    BenchXlsxWriter::textCell(xml, col, row, text);
}

// Appends a numeric cell. The value goes in unescaped, so callers must pass plain number text. The
// style is an index into the cellXfs list of the style sheet; 0 is the default format and is left
// out.
void cellNumber(std::string& xml, char col, int row, const std::string& value, int style) {
    xml += "<c r=\"";
    xml += col;
    xml += std::to_string(row);
    xml += "\"";
    if (style) xml += " s=\"" + std::to_string(style) + "\"";
    xml += " t=\"n\"><v>" + value + "</v></c>";
}

// Writes a workbook of kRows contact rows in the layout openpyxl writes.
std::string writeWorkbook() {
    std::string path = tempRoot() + "/generated.xlsx";
    // Cell styles refer to the cellXfs entries by position: 1 is the custom yyyy-mm-dd format, 2
    // the amount format and 3 the date with time. Reordering the entries would change how columns
    // F, G and M are read.
    BenchXlsxWriter writer(path,
                           std::string("<styleSheet ") + BenchXlsxWriter::kNamespace +
                               "><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
                               "</numFmts><cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf "
                               "numFmtId=\"2\"/><xf numFmtId=\"22\"/></cellXfs></styleSheet>");
    // A reference to the writer's own buffer, so whatever the cell helpers append is what the
    // writer's calls work on.
    std::string& xml = writer.xml;
    xml = std::string("<worksheet ") + BenchXlsxWriter::kNamespace + "><dimension ref=\"A1:O" + std::to_string(kRows + 1) +
                      "\"/><sheetData>";
    const char* headers[] = {"First",    "Last",   "Phone",   "Email",  "Company",
                             "Birthday", "Amount", "Count",   "Active", "Note",
                             "City",     "Zip",    "Created", "Score",  "Tag"};
    xml += "<row r=\"1\">";
    for (int c = 0; c < 15; ++c) cellText(xml, static_cast<char>('A' + c), 1, headers[c]);
    xml += "</row>";
    ContactGeneratorOptions options;
    options.seed = 7;
    ContactGenerator gen(options);
    for (int i = 0; i < kRows; ++i) {
        auto contact = gen.next();
        // Sheet rows count from 1 and the header takes row 1, so i = 0 gives row 2 and the last
        // contact row 100001, matching the dimension above.
        const int r = i + 2;
        xml += "<row r=\"" + std::to_string(r) + "\">";
        cellText(xml, 'A', r, contact->firstName);
        cellText(xml, 'B', r, contact->lastName);
        // Needs 64-bit arithmetic: the numbers start above the 32-bit range. They stay at eleven
        // digits, up to 14691892081.
        cellNumber(xml, 'C', r, std::to_string(13900000000LL + i * 7919LL), 0);
        cellText(
            xml, 'D', r,
            contact->emailAddresses.empty() ? "x@example.com" : contact->emailAddresses[0].value);
        cellText(xml, 'E', r,
                 contact->organizationName.empty() ? "ACME" : contact->organizationName.str());
        cellNumber(xml, 'F', r, std::to_string(20000 + i % 20000), 1);
        // The fraction runs from 10 to 99, so it always has two digits: i = 123 gives 123.43.
        cellNumber(xml, 'G', r, std::to_string(i % 1000) + "." + std::to_string(10 + i % 90), 2);
        cellNumber(xml, 'H', r, std::to_string(i), 0);
        xml += "<c r=\"I" + std::to_string(r) + "\" t=\"b\"><v>" + (i % 2 ? "1" : "0") + "</v></c>";
        // Two rows in three carry a line break inside the cell text.
        cellText(xml, 'J', r, i % 3 ? "note line one\nline two" : "short");
        cellText(xml, 'K', r,
                 contact->postalAddresses.empty() ? "Paris" : contact->postalAddresses[0].city.str());
        cellNumber(xml, 'L', r, std::to_string(10000 + i % 90000), 0);
        // A day serial with a half day added, which is noon, so the column holds a time as well as
        // a date.
        cellNumber(xml, 'M', r, std::to_string(44000 + i % 1000) + ".5", 3);
        // Adding 100000 keeps six decimals in each row, from 0.100000 to 0.199999, so no two rows
        // share a score.
        cellNumber(xml, 'N', r, "0." + std::to_string(100000 + i), 0);
        cellText(xml, 'O', r, "tag" + std::to_string(i % 50));
        xml += "</row>";
        writer.write();
    }
    xml += "</sheetData></worksheet>";
    writer.close();
    return path;
}

// Chosen or written once, on the first call, and the path is then reused.
const std::string& workbook() {
    static const std::string path = [] {
        const char* given = std::getenv("XLSX_BENCH_FILE");
        return given && *given ? std::string(given) : writeWorkbook();
    }();
    return path;
}

// The highest resident size reached so far, not the current one, so it never falls between calls.
// Linux reports it in kilobytes, hence the single division.
double residentMB() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The uncompressed size of the first sheet's part, from the archive's
// directory (large parts are read from memory, never written out).
double sheetXmlMB(const std::string& file, const XLSXFunc& x) {
    if (x.getSheets().empty()) return 0;
    const std::string target = x.getSheets()[0].target;
    std::string part;
    // Cuts the work folder off the front of the workbook root, leaving the folder inside the
    // package against which the sheet's target is resolved. This relies on the root starting with
    // the work path.
    const std::string folder = x.getWorkbookRoot().substr(x.getWorkPath().size());
    if (!xlsx_resolve_target(folder, target, part)) return 0;
    unzFile zip = unzOpen64(file.c_str());
    if (!zip) return 0;
    unz_file_info64 info{};
    // The size query applies to the entry that the locate call made current, so it runs only after
    // a match. The name match is case-sensitive.
    const bool found = unzLocateFile(zip, part.c_str(), 1) == UNZ_OK &&
                       unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) ==
                           UNZ_OK;
    unzClose(zip);
    return found ? static_cast<double>(info.uncompressed_size) / (1024.0 * 1024.0) : 0;
}

void BM_XlsxOpenAndReadAll(benchmark::State& state) {
    // Fetched before the timed loop, so writing the workbook is not measured. Being done before
    // the baseline is taken, it also counts towards that figure.
    const std::string& file = workbook();
    const double baseline = residentMB();
    const std::string work = tempRoot() + "/work";
    int64_t cells = 0, rows = 0;
    double xmlMB = 0;
    for (auto _ : state) {
        XLSXFunc x;
        if (x.open(file, work) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        // Needs the sheet list and paths of the open workbook, so it comes before close.
        xmlMB = sheetXmlMB(file, x);
        std::string type, value, raw, path;
        for (int32_t r = x.getStartRow(); r < x.getEndRow(); ++r) {
            int32_t first = 0, last = 0;
            // Only a result of 1 gives a usable column range; other rows are skipped and not
            // counted. Both the row and the column end are exclusive.
            if (x.readRow(r, first, last) != 1) continue;
            ++rows;
            for (int32_t c = first; c < last; ++c)
                if (x.getImageCell(r, c, type, value, raw, path)) ++cells;
        }
        benchmark::DoNotOptimize(cells);
        x.close();
    }
    state.SetItemsProcessed(cells);
    // Rows and cells add up over all iterations, so they are divided back to the figures for one
    // pass, while the item rate above uses the total.
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
    state.counters["cells"] = static_cast<double>(cells) / static_cast<double>(state.iterations());
    state.counters["sheet_xml_MB"] = xmlMB;
    state.counters["baseline_rss_MB"] = baseline;
    state.counters["peak_rss_MB"] = residentMB();
    state.counters["peak_over_xml"] = xmlMB > 0 ? residentMB() / xmlMB : 0;
}
// Three passes over the whole workbook, with rates based on wall-clock time rather than CPU time.
BENCHMARK(BM_XlsxOpenAndReadAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
