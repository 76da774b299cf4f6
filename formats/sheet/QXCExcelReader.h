// Turns one workbook, .xlsx or .xls, into contacts: the first row present
// holds the column headers, every further row with content becomes one
// contact with the names of its groups. .xlsx goes through XLSXFunc, .xls
// through the .xls codec (one workbook open in the process at a time).
//
// Calling order: construct, open, readColumnHeaders once, readContact until
// it gives something other than 1, close. Rows and columns count from 0.
// Work folders below the work root: "__xlsx_work__/" (the unpacked package
// with its pictures) and "__xls_images__/" (pictures of an .xls sheet); the
// photo paths of the contacts read point there and stay valid after close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/QXCContact.h"
#include "formats/sheet/QXCColumnField.h"
#include "formats/sheet/QXCSheetCell.h"
#include "formats/xlsx/XLSXFunc.h"

class QXCExcelReader {
  public:
    // The root gets a final "/". Nothing is touched on disk.
    QXCExcelReader(const std::string& filePath, const std::string& workRoot);
    ~QXCExcelReader();
    QXCExcelReader(const QXCExcelReader&) = delete;
    QXCExcelReader& operator=(const QXCExcelReader&) = delete;

    // 0, or the workbook reader's nonzero code (the reader stays closed).
    int open();
    // 0, or -1 when not open or a row cannot be read.
    int readColumnHeaders();
    // 1 a contact was read, 0 no rows left, -1 not open or a row read failed.
    int readContact(QXCContact& contact, std::vector<std::string>& groupNames);
    int32_t getRowCount() const { return rowEnd; }
    int32_t getCurrentRow() const { return currentRow; }
    bool isEnd() const { return currentRow >= rowEnd; }
    // Always 0; safe to call again.
    int close();

    const std::vector<QXCColumnField>& getColumns() const { return columns; }

  private:
    // One row into cells; 1 present, 0 absent, negative on a read error.
    int readRowCells(int32_t row, bool header, std::vector<QXCSheetCell>& cells,
                     std::vector<std::string>* headers);

    std::string path;
    std::string workRoot;
    bool isXlsx = false;
    int32_t firstRow = 0;
    int32_t rowEnd = 0;
    int32_t currentRow = 0;
    bool opened = false;
    XLSXFunc xlsx;
    QXCContact scratch;
    std::vector<QXCColumnField> columns;
    std::vector<char> valueBuffer;       // one .xls cell value
    std::vector<QXCSheetCell> rowCells;  // the cells of the row being read
};
