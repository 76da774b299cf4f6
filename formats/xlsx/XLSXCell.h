// One cell or picture of an .xlsx worksheet as the reader hands it out.
#pragma once

#include <cstdint>
#include <string>

class XLSXCell {
  public:
    int32_t row = 0;          // 0-based row index
    int32_t col = 0;          // 0-based column index (0 is column A)
    std::string type;         // "text", "boolean", "integer", "decimal", "date", "time",
                              // "duration" or "image"
    std::string value;        // the text the cell shows; empty for a picture
    std::string rawValue;     // the stored value of booleans and number-formatted cells
    std::string imageTarget;  // a picture's image relationship target, relative to the
                              // drawing folder; empty for a cell
};
