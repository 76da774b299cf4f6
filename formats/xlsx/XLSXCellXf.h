// One cell format (an xf entry of cellXfs) of an .xlsx workbook.
#pragma once

#include <string>

class XLSXCellXf {
  public:
    // Number format code of the entry; empty when the entry names no known format.
    std::string formatCode;
};
