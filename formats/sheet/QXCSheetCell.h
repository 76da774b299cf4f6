// One spreadsheet cell as the contact converter sees it: the type name the
// workbook reader reports, the display text, the raw value and the path of a
// picture anchored at the cell (on import) or to be embedded there (on export).
#pragma once

#include <string>

class QXCSheetCell {
  public:
    // "text", "unicode", "integer", "decimal", "date", "time", "duration",
    // "boolean", or "image" for a picture of an .xlsx sheet; empty for a
    // position the row does not hold.
    std::string type;
    // The display text, UTF-8; parsers read it and formatters write it.
    std::string text;
    // The raw value of a number, date or boolean cell: the number as text, the
    // serial day of a date. Empty for a text cell read from a workbook: its
    // value is its text.
    std::string value;
    // The workbook counts its serial days from 1904-01-01 (not 1900): every
    // serial of this cell, whatever field it feeds, is read in that system.
    bool date1904 = false;
    // Import: full path of the picture anchored at the cell (.xlsx only).
    // Export: the photo to embed at the cell.
    std::string imagePath;

    void clear() {
        type.clear();
        text.clear();
        value.clear();
        imagePath.clear();
        date1904 = false;
    }
};
