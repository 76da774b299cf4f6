// One visible sheet of an .xlsx workbook, in workbook order.
#pragma once

#include <string>

class XLSXSheet {
  public:
    std::string id;      // the sheet's r:id
    std::string target;  // Target of the workbook relationship with that id
    std::string name;    // the sheet's name
};
