/*
 * Tallies refused rows under two kinds, with every failure other than CSV_FAIL_TOO_LARGE counted
 * as unreadable, and turns the tallies into at most two lines of text.
 */
#include "oldversion/engine/CsvRefusedRows.h"

#include "oldversion/engine/MyTranslationHelper.h"

void CsvRefusedRows::add(int32_t rowNumber, CsvFailure why) {
    if (why == CSV_FAIL_TOO_LARGE) {
        // The test sees the count from before the increment, so rows 5 and 9 leave a count of 2
        // and 5 as the first row.
        if (tooLarge++ == 0) firstTooLarge = rowNumber;
    } else {
        if (unreadable++ == 0) firstUnreadable = rowNumber;
    }
}

std::string CsvRefusedRows::message(const std::string& fileName) const {
    MyTranslationHelper& texts = MyTranslationHelper::shared();
    std::string out;
    if (tooLarge > 0) {
        out += texts.localizedFormat(
            "Not imported from the file '%1$@': %2$d row(s) larger than the limit of %3$d MB "
            "for one row (the first is row %4$d).",
            {fileName, int64_t{tooLarge}, static_cast<int64_t>(CSV_ROW_DATA_LIMIT >> 20),
             int64_t{firstTooLarge}});
    }
    if (unreadable > 0) {
        if (!out.empty()) out += "\n";
        out += texts.localizedFormat(
            "Not imported from the file '%1$@': %2$d row(s) that are not valid CSV (the first "
            "is row %3$d).",
            {fileName, int64_t{unreadable}, int64_t{firstUnreadable}});
    }
    return out;
}
