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
//
// The data rows of an .xlsx workbook are parsed ahead on a helper thread of
// the reader, in batches, while the caller's thread turns the rows already
// parsed into contacts; the rows, cells and contacts delivered are the same.
// The helper is the only user of the .xlsx reader from the first readContact
// until close.
#pragma once

#include <cstdint>
#include <memory>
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
    struct Prefetch;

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
    std::unique_ptr<Prefetch> prefetch;  // .xlsx rows parsed ahead, while reading contacts

    // Starts parsing the .xlsx rows from currentRow on; false when no helper
    // thread can be started (the rows are then read on the caller's thread).
    bool startPrefetch();
    // Stops and joins the helper; nothing when none runs.
    void stopPrefetch();
    // The parsed cells of row (the next row in order): the result of reading
    // it (1 present, 0 absent) and its cells, valid until the next call.
    int nextPrefetchedRow(int32_t row, const std::vector<QXCSheetCell>*& cells);
    // The helper thread's body: parses rows from `from` up to rowEnd.
    void prefetchRows(Prefetch* p, int32_t from);
    // Makes the contact of the next row with content from row `row` on
    // (rows are taken from the prefetch when it runs): 1 made, 0 no row with
    // content before rowEnd, -1 a row failed. row moves past the rows used.
    int makeContact(int32_t& row, QXCContact& contact, std::vector<std::string>& groupNames);
};
