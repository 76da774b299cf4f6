// The showcase workbook of the tests: every cell kind, four DBCELL blocks, a
// 20,000-character string across CONTINUE records and two pictures.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/xls/XlsCodec.h"
#include "formats/xls/tests/XlsTestUtil.h"

// Builds one workbook through the codec's writer and, cell by cell, records in an XlsExpect map
// what a reader should find there. The map is keyed by zero-based row and column, and a cell that
// leaves no value gets no entry. Readings come back in the same map form, either straight from the
// codec or from a text listing printed by xlrd. A comparison then turns two maps into a list of
// differences, empty when they agree.
constexpr int kShowRows = 100;
constexpr int kShowCols = 10;

struct XlsExpectCell {
    int ctype;          // xlrd cell type: 1 text, 2 number, 3 date, 4 boolean
    std::string text;   // UTF-8 text for ctype 1
    double number = 0;  // value for ctypes 2 to 4
};
using XlsExpect = std::map<std::pair<int, int>, XlsExpectCell>;

inline std::string showLongText(char seed, size_t n) {
    std::string s;
    // The alphabet repeats every 26 characters, so a piece lost or doubled inside a long string
    // shifts the letters after it. Seed 'k' is 107, and 107 % 26 = 3, so that text starts with
    // "def".
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (seed + i) % 26);
    return s;
}

inline std::string showName(int r) {
    static const char* names[] = {"Zoë Ørsted", "李小龍", "Анна Каренина", "plain ascii",
                                  "two\nlines"};
    // The row number keeps the names distinct although the five bases repeat.
    return std::string(names[r % 5]) + " " + std::to_string(r);
}

// Writes the showcase workbook to path and returns what every reader should see.
// jpg and png are the picture files.
inline int writeShowcase(const std::string& path, const std::string& jpg, const std::string& png,
                         XlsExpect* expect) {
    int rc = xls_write_open(path.c_str(), kShowRows, kShowCols);
    if (rc) return rc;
    auto text = [&](int r, int c, const std::string& s) { (*expect)[{r, c}] = {1, s, 0}; };
    auto num = [&](int r, int c, int ctype, double v) { (*expect)[{r, c}] = {ctype, "", v}; };
    for (int r = 0; r < kShowRows; ++r) {
        // 0: unicode text (a 20,000-character string in row 50).
        std::string name = r == 50 ? showLongText('k', 20000) + "é" : showName(r);
        // The length handed to the writer counts UTF-16 units, not the UTF-8 bytes kept in the
        // expectation.
        std::u16string u = xlsU16(name);
        if ((rc = xls_write_cell_simple(kShowCols, 0, "unicode", static_cast<int>(u.size()),
                                        u.data())))
            return rc;
        text(r, 0, name);
        // 1: 8-bit text, empty in row 3 (no record).
        std::string t8 = r == 3    ? ""
                         : r == 60 ? showLongText('q', 9000)
                                   : "txt" + std::to_string(r);
        if ((rc = xls_write_cell_simple(kShowCols, 1, "text", 0, t8.c_str()))) return rc;
        // Row 3 gets no expectation, so a non-empty cell there is reported as unexpected.
        if (!t8.empty()) text(r, 1, t8);
        // 2: integer.
        long long iv = r == 10   ? -7
                       : r == 11 ? 12345
                       : r == 12 ? 123456789
                       : r == 13 ? 9876543210LL
                                 : r * 3 - 40;
        std::string is = r == 14 ? "1,234" : std::to_string(iv);
        // Row 14 tests the thousands comma. iv has to follow the text, because column 9 doubles it
        // later (2468).
        if (r == 14) iv = 1234;
        if ((rc = xls_write_cell_simple(kShowCols, 2, "integer", 0, is.c_str()))) return rc;
        num(r, 2, 2, static_cast<double>(iv));
        // 3: decimal.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d.%02d", r - 50, r % 100);
        // The fraction takes the sign of the whole part: row 3 writes "-47.03", which is -47 -
        // 0.03 and not -47 + 0.03.
        double dv = (r - 50) + (r - 50 < 0 ? -1 : 1) * (r % 100) / 100.0;
        if (r == 50) dv = 0 + (r % 100) / 100.0;
        if ((rc = xls_write_cell_simple(kShowCols, 3, "decimal", 0, buf))) return rc;
        num(r, 3, 2, dv);
        // 4: date in three notations; 29 February 1900; one invalid date (no record).
        int y = 1950 + r % 70, m = 1 + r % 12, d = 1 + r % 28;
        // Days stop at 28, so each generated date exists in its month. Rows 0, 1 and 2 give
        // "1950-1-01", "2/2/1951" and "19520303".
        if (r % 3 == 0)
            std::snprintf(buf, sizeof buf, "%04d-%d-%02d", y, m, d);
        else if (r % 3 == 1)
            std::snprintf(buf, sizeof buf, "%d/%d/%04d", m, d, y);
        else
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
        // y, m and d change along with the text, since the expected serial (60) is computed from
        // them below.
        if (r == 20) std::snprintf(buf, sizeof buf, "1900-02-29"), y = 1900, m = 2, d = 29;
        if (r == 21) std::snprintf(buf, sizeof buf, "2021-02-29");
        if ((rc = xls_write_cell_simple(kShowCols, 4, "date", 0, buf))) return rc;
        if (r != 21) {
            int64_t serial = 0;
            // The expectation relies on the codec's own conversion, which XlsDates checks
            // separately against fixed serials.
            xls_date_to_serial(y, m, d, &serial);
            num(r, 4, 3, static_cast<double>(serial));
        }
        // 5: time of day.
        int hh = r % 24, mm = (r * 7) % 60, ss = (r * 13) % 60;
        std::snprintf(buf, sizeof buf, "%d:%02d:%02d", hh, mm, ss);
        if ((rc = xls_write_cell_simple(kShowCols, 5, "time", 0, buf))) return rc;
        // Times are fractions of a day: row 1 is 1:07:13, or 4033 / 86400. Midnight in row 0 is
        // still expected as a cell with 0, unlike a zero duration.
        num(r, 5, 3, (hh * 3600.0 + mm * 60.0 + ss) / 86400.0);
        // 6: duration (0:00 writes no record).
        std::snprintf(buf, sizeof buf, "%d:%02d", r % 10, (r * 11) % 60);
        if ((rc = xls_write_cell_simple(kShowCols, 6, "duration", 0, buf))) return rc;
        // Both parts are zero only in rows 0 and 60; row 10 is "0:50" and keeps its record.
        if (r % 10 != 0 || (r * 11) % 60 != 0)
            num(r, 6, 3, (r % 10 * 3600.0 + (r * 11) % 60 * 60.0) / 86400.0);
        // 7: boolean.
        const char* bv = r % 4 == 0 ? "TRUE" : r % 4 == 1 ? "false" : r % 4 == 2 ? "1" : "no";
        if ((rc = xls_write_cell_simple(kShowCols, 7, "boolean", 0, bv))) return rc;
        num(r, 7, 4, (r % 4 == 0 || r % 4 == 2) ? 1 : 0);
        // 8: pictures in rows 1 and 2, text elsewhere.
        if (r == 1 || r == 2) {
            // Nothing goes into the map for a picture, so a reader that reports a value in these
            // cells fails the comparison.
            if ((rc = xls_write_picture(kShowCols, 8, r == 1 ? jpg.c_str() : png.c_str(),
                                        r == 1 ? 80 : 40, r == 1 ? 60 : 30, 128, 128)))
                return rc;
        } else {
            std::string s = "p" + std::to_string(r);
            if ((rc = xls_write_cell_simple(kShowCols, 8, "text", 0, s.c_str()))) return rc;
            text(r, 8, s);
        }
        // 9: formula =C(r+1)*2 with its result.
        uint8_t tokens[64];
        // The first two bytes are kept free for the token count, filled in once the tokens are
        // written.
        size_t k = 2;
        auto tok = [&](uint8_t kind, const void* data, size_t n) {
            tokens[k] = kind;
            tokens[k + 1] = static_cast<uint8_t>(n >> 8);
            tokens[k + 2] = static_cast<uint8_t>(n);
            std::memcpy(tokens + k + 3, data, n);
            k += 3 + n;
        };
        // The reference holds row and column as zero-based 16-bit numbers, high byte first; column
        // 2 is C.
        uint8_t ref[4] = {static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r), 0, 2};
        // Operands come before their operator. The three tokens take 7 + 4 + 4 bytes, so with the
        // count k ends at 17 of the 64.
        tok(5, ref, 4);
        tok(2, "2", 1);
        tok(6, "*", 1);
        tokens[0] = 0;
        tokens[1] = 3;
        // to_string prints six decimals, so row 14 passes "2468.000000" as the cached result.
        std::string res = std::to_string(static_cast<double>(iv) * 2);
        if ((rc = xls_write_cell(kShowCols, 9, "decimal", 0, res.c_str(), tokens,
                                 static_cast<int>(k))))
            return rc;
        num(r, 9, 2, static_cast<double>(iv) * 2);
    }
    // The result of closing is returned too, so a failure while finishing the workbook reaches the
    // caller.
    return xls_write_close();
}

// Reads a "row col ctype value" listing (see tests/fixtures/xls/make_fixtures.py).
inline XlsExpect parseListing(const std::string& listing, int* datemode, int* nrows, int* ncols) {
    XlsExpect out;
    std::istringstream in(listing);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream ls(line);
        // The first non-empty line is the header. An empty listing leaves the three outputs
        // untouched.
        if (first) {
            ls >> *datemode >> *nrows >> *ncols;
            first = false;
            continue;
        }
        int r, c, t;
        std::string v;
        ls >> r >> c >> t >> v;
        XlsExpectCell cell{t, "", 0};
        if (t == 1) {
            // Text travels as hex, two digits per byte ("616263" is "abc"), so spaces and line
            // breaks cannot split the fields. A lone "-" stands for empty text.
            if (v != "-")
                for (size_t i = 0; i + 1 < v.size(); i += 2)
                    cell.text += static_cast<char>(std::stoi(v.substr(i, 2), nullptr, 16));
        } else {
            cell.number = std::stod(v);
        }
        out[{r, c}] = cell;
    }
    return out;
}

// Python that prints what xlrd sees in the workbook argv[1], in the listing format.
inline const char* xlrdListingScript() {
    // Empty and blank cells (ctypes 0 and 6) are skipped to match a map without entries for them.
    // repr keeps enough digits for a double to read back unchanged.
    return "import sys, xlrd\n"
           "b = xlrd.open_workbook(sys.argv[1]); s = b.sheet_by_index(0)\n"
           "print(b.datemode, s.nrows, s.ncols)\n"
           "for r in range(s.nrows):\n"
           "  for c in range(s.ncols):\n"
           "    x = s.cell(r, c)\n"
           "    if x.ctype in (0, 6): continue\n"
           "    v = (x.value.encode('utf-8').hex() or '-') if x.ctype == 1 else "
           "repr(float(x.value))\n"
           "    print(r, c, x.ctype, v)\n";
}

// Everything our reader sees in the first sheet, in the listing form (numbers as
// ctype 2, whatever their format).
inline XlsExpect readWithCodec(const std::string& path, int* rc, int* firstRow, int* rowEnd) {
    XlsExpect out;
    *rc = xls_read_open(path.c_str(), firstRow, rowEnd);
    if (*rc) {
        xls_read_close();
        return out;
    }
    std::vector<char> value(140000);
    char type[16];
    for (int r = *firstRow; r < *rowEnd; ++r) {
        int c1 = 0, c2 = 0;
        int s = xls_read_seek_row(r, &c1, &c2);
        if (s < 0) {
            *rc = s;
            // Leaves the loop with the error in *rc; the cells read so far are still returned.
            break;
        }
        for (int c = 0; c < XLS_MAX_COLUMNS; ++c) {
            int v = xls_read_cell_text(r, c, type, value.data(), static_cast<int>(value.size()));
            // This test must come before the next one, which would treat -1 as a failure too.
            if (v == -1) break;  // row without cells
            if (v < 0) {
                *rc = v;
                return out;
            }
            // Zero means no value here, so the cell is left out of the map.
            if (v == 0) continue;
            std::string t = type;
            XlsExpectCell cell{0, "", 0};
            if (t == "unicode")
                cell = {1, xlsUnicodeValue(value.data()), 0};
            else if (t == "text")
                cell = {1, value.data(), 0};
            else if (t == "boolean")
                cell = {4, "", std::string(value.data()) == "TRUE" ? 1.0 : 0.0};
            else
                cell = {2, "", std::stod(value.data())};
            out[{r, c}] = cell;
        }
    }
    xls_read_close();
    return out;
}

// Differences between two listings (numbers of ctypes 2 and 3 compared as numbers).
inline std::string compareListings(const XlsExpect& want, const XlsExpect& got) {
    std::ostringstream diff;
    int shown = 0;
    auto note = [&](const std::string& s) {
        if (shown++ < 10) diff << s << "\n";
    };
    for (const auto& [rc, w] : want) {
        auto it = got.find(rc);
        std::string at = "(" + std::to_string(rc.first) + "," + std::to_string(rc.second) + ") ";
        if (it == got.end()) {
            // Empty text and a missing cell count as equal, here and in the reverse pass below.
            if (w.ctype == 1 && w.text.empty()) continue;  // an empty formula string
            note(at + "missing");
            continue;
        }
        const XlsExpectCell& g = it->second;
        // Only text against non-text is told apart, because the codec's reading gives dates as
        // ctype 2 where the expectation has 3.
        bool wantText = w.ctype == 1, gotText = g.ctype == 1;
        if (wantText != gotText) {
            note(at + "kind " + std::to_string(w.ctype) + " vs " + std::to_string(g.ctype));
        } else if (wantText) {
            if (w.text != g.text)
                note(at + "text '" + w.text.substr(0, 40) + "' vs '" + g.text.substr(0, 40) + "'");
        } else if (std::fabs(w.number - g.number) > 1e-9 * std::max(1.0, std::fabs(w.number))) {
            // The tolerance is 1e-9 up to a magnitude of 1 and relative above it. Times of day
            // stay below 1, so a one-second error (about 1.2e-5) is caught.
            note(at + "number " + std::to_string(w.number) + " vs " + std::to_string(g.number));
        }
    }
    // The first pass walks only the wanted cells, so extra ones need this second pass.
    for (const auto& [rc, g] : got)
        if (!want.count(rc) && !(g.ctype == 1 && g.text.empty()))
            note("(" + std::to_string(rc.first) + "," + std::to_string(rc.second) + ") unexpected");
    return diff.str();
}
