// The row list gives back every row as it was added, whatever its form: rows
// packed small and rows kept whole, across blocks, with the last row's end
// set afterwards, and in copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "formats/xlsx/XlsxRowList.h"

namespace {

// The size check comes first so that list[i] stays within the list. ASSERT_EQ returns from this
// helper only, so after a mismatch the caller still goes on to its next comparison.
void expectSame(const XlsxRowList& list, const std::vector<XlsxRowSpan>& rows, const char* what) {
    ASSERT_EQ(list.size(), rows.size()) << what;
    for (size_t i = 0; i < rows.size(); ++i) {
        const XlsxRowSpan got = list[i];
        const XlsxRowSpan& want = rows[i];
        ASSERT_EQ(got.r, want.r) << what << ", row " << i;
        ASSERT_EQ(got.hasR, want.hasR) << what << ", row " << i;
        ASSERT_EQ(got.hidden, want.hidden) << what << ", row " << i;
        ASSERT_EQ(got.begin, want.begin) << what << ", row " << i;
        ASSERT_EQ(got.end, want.end) << what << ", row " << i;
    }
}

// Each form makes the next row from the last one's end.
struct RowListForm {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so a form keeps no state: all
    // that varies comes in through the index, the last end and the generator.
    XlsxRowSpan (*next)(size_t i, size_t lastEnd, std::mt19937_64& random);
};

XlsxRowSpan span(size_t begin, size_t length, int32_t r, bool hasR = true, bool hidden = false) {
    XlsxRowSpan row;
    row.begin = begin;
    row.end = begin + length;
    row.r = r;
    row.hasR = hasR;
    row.hidden = hidden;
    return row;
}

const RowListForm kRowListForms[] = {
    {"adjacent numbered rows",
     [](size_t i, size_t lastEnd, std::mt19937_64&) { return span(lastEnd, 200 + i % 50, int32_t(i + 1)); }},
    {"rows a line apart, some hidden, some unnumbered",
     [](size_t i, size_t lastEnd, std::mt19937_64&) {
         // Rows 0, 5, 10 and so on carry r 0 with hasR false, and every seventh row is hidden, so
         // row 35 is both. The gap cycles through 1, 2 and 3 bytes.
         return span(lastEnd + 1 + i % 3, 90, i % 5 ? int32_t(i + 1) : 0, i % 5 != 0, i % 7 == 0);
     }},
    {"gaps of 0 to 40 bytes, numbers jumping",
     [](size_t, size_t lastEnd, std::mt19937_64& random) {
         // The remainders give gaps of 0 to 40, lengths of 1 to 3000 and numbers from 0 to 1048576
         // inclusive.
         return span(lastEnd + random() % 41, 1 + random() % 3000, int32_t(random() % 1048577));
     }},
    {"numbers past 2^24 and below 0",
     [](size_t i, size_t lastEnd, std::mt19937_64& random) {
         // Rows 0, 1 and 2 get INT32_MAX, -2 and 2, so neighbouring numbers lie far apart in both
         // directions.
         const int32_t r = i % 3 == 0 ? INT32_MAX - int32_t(i) : i % 3 == 1 ? -int32_t(i) - 1 : int32_t(i);
         return span(lastEnd, 1 + random() % 100, r);
     }},
    {"rows of several GB, offsets past 2^32",
     [](size_t i, size_t lastEnd, std::mt19937_64&) {
         // Row 0 is cut to 10 bytes by the test's setLastEnd, so row 4, 4294967295 bytes long, is
         // the first to end past 2^32.
         return span(lastEnd + (i % 2 ? 0 : 5), i % 4 == 0 ? size_t(UINT32_MAX) : size_t(3) << 20,
                     int32_t(i + 1));
     }},
    {"text out of order, empty and reversed spans",
     [](size_t i, size_t, std::mt19937_64& random) {
         // The start ignores the last end, so a row may begin before the one added ahead of it.
         XlsxRowSpan row = span(random() % 100000, random() % 50, int32_t(i));
         if (i % 4 == 0) std::swap(row.begin, row.end);
         if (i % 4 == 0) row.end = row.begin;
         return row;
     }},
};

TEST(XlsxRowList, EachFormReadsBackAsAdded) {
    for (const RowListForm& form : kRowListForms) {
        // Seeding afresh for each form keeps its rows independent of the forms run earlier.
        std::mt19937_64 random(7);
        XlsxRowList list;
        std::vector<XlsxRowSpan> rows;
        size_t lastEnd = 50;
        for (size_t i = 0; i < 3 * 8192 + 17; ++i) {
            XlsxRowSpan row = form.next(i, lastEnd, random);
            if (row.end < row.begin) row.end = row.begin;
            list.push_back(row);
            rows.push_back(row);
            // Some rows learn their end only after they were added.
            if (i % 11 == 0) {
                // The new end lies 10 to 38 bytes after the row's begin, 21 for row 11, and may
                // shorten or lengthen the row.
                const size_t end = rows.back().begin + 10 + i % 29;
                list.setLastEnd(end);
                rows.back().end = end;
            }
            // Taken after any change of end, so the next row follows the end that the list now
            // holds.
            lastEnd = rows.back().end;
        }
        expectSame(list, rows, form.name);
        expectSame(XlsxRowList(list), rows, form.name);
        XlsxRowList joined;
        // With one row already in place, row i of the list must come back as row i + 1 after the
        // append.
        joined.push_back(span(0, 10, 1));
        joined.append(list);
        rows.insert(rows.begin(), span(0, 10, 1));
        expectSame(joined, rows, form.name);
    }
}

}  // namespace
