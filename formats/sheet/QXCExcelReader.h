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
// The data rows of an .xlsx workbook are parsed and turned into contacts
// ahead, in batches of rows, on up to three worker threads (an ordered
// pipeline), while the caller's thread takes the contacts already made in row
// order; the rows, cells and contacts delivered are the same as when they are
// read one by one. The workers are the only users of the .xlsx reader from the
// first readContact until close, but for the caller's thread giving back the
// sheet text of the batches it has taken.
//
// When the caller reads every row once (open, readColumnHeaders, then
// readContact), the rows of an .xlsx sheet are turned into contacts while the
// open scans the sheet: the scan hands each row's text to the workers as it
// passes it, so the sheet is inflated once, and makes contacts itself while
// the workers are behind. The open then returns with the contacts made; a
// watch set before it follows its progress and may stop it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/QXCContact.h"
#include "core/QXCSourceContainer.h"
#include "formats/sheet/QXCColumnField.h"
#include "formats/sheet/QXCSheetCell.h"
#include "formats/xlsx/XLSXFunc.h"
#include "platform/native/FileListing.h"

class QXCExcelReader {
  public:
    // The root gets a final "/". Nothing is touched on disk.
    QXCExcelReader(const std::string& filePath, const std::string& workRoot);
    ~QXCExcelReader();
    QXCExcelReader(const QXCExcelReader&) = delete;
    QXCExcelReader& operator=(const QXCExcelReader&) = delete;

    // Told now and then while an .xlsx open scans its sheet, on the opening
    // thread: the data rows found so far and about how many the sheet holds.
    // false stops the open, which then gives XLSXFunc::kStopped.
    using OpenWatch = std::function<bool(int64_t rowsFound, int64_t rowsExpected)>;
    void setOpenWatch(OpenWatch watch) { openWatch = std::move(watch); }
    // Asked before each entry while an .xlsx workbook's package is unpacked:
    // true stops the open, which then gives XLSXFunc::kStopped.
    void setStopCheck(std::function<bool()> check) { stopCheck = std::move(check); }
    // Whether the next opens of an .xlsx workbook convert its rows while
    // scanning it (the default); without, the rows are read after the open,
    // from the sheet's text again (for a caller that wants the headers only).
    void setConvertWhileOpening(bool convert) { convertWhileOpening = convert; }

    // 0, or the workbook reader's nonzero code (the reader stays closed).
    int open();
    // The entry of an .xlsx package whose name would have left the work
    // folder, when the last open failed for it; else empty.
    const std::string& refusedEntryName() const { return xlsx.refusedEntryName(); }
    // 0, or -1 when not open or a row cannot be read.
    int readColumnHeaders();
    // 1 a contact was read, 0 no rows left, -1 not open or a row read failed.
    int readContact(QXCContact& contact, std::vector<std::string>& groupNames);
    // The same, handing over a new contact (contact is replaced when 1).
    int readContact(std::shared_ptr<QXCContact>& contact, std::vector<std::string>& groupNames);
    int32_t getRowCount() const { return rowEnd; }
    int32_t getCurrentRow() const { return currentRow; }
    bool isEnd() const { return currentRow >= rowEnd; }
    // Always 0; safe to call again.
    int close();

    const std::vector<QXCColumnField>& getColumns() const { return columns; }
    // The columns no property takes that held a value in the rows converted,
    // with how many they held (a cell of blanks holds none), in column
    // order. Complete once every row was read; still there after close.
    std::vector<QXCLeftOutColumn> leftOutColumns() const;

  private:
    struct Prefetch;
    struct OnePass;
    // Parsing buffers of one converting thread.
    struct RowScratch {
        std::shared_ptr<XLSXFunc::RowBuffers> buffers;
        std::map<int32_t, XLSXCell> present;
        std::vector<QXCSheetCell> cells;
        // Per column: the values of the rows this scratch converted that no
        // property takes (see leftOutColumns).
        std::vector<int64_t> leftOut;
    };

    // The cells of data row `row` of an .xlsx sheet from the cells present
    // in it (keyed by column), up to count columns and the known columns;
    // the values of the columns no property takes are counted in leftOut.
    void sheetCellsOf(int32_t row, const std::map<int32_t, XLSXCell>& present, int32_t count,
                      std::vector<QXCSheetCell>& cells, std::vector<int64_t>& leftOut) const;
    // One row into cells; 1 present, 0 absent, negative on a read error.
    int readRowCells(int32_t row, bool header, std::vector<QXCSheetCell>& cells,
                     std::vector<std::string>* headers);

    std::string path;
    std::string workRoot;
    bool isXlsx = false;
    bool date1904 = false;  // the workbook's date system, handed to every cell read
    int32_t firstRow = 0;
    int32_t rowEnd = 0;
    int32_t currentRow = 0;
    bool opened = false;
    XLSXFunc xlsx;
    QXCContact scratch;
    std::vector<QXCColumnField> columns;
    std::vector<char> valueBuffer;       // one .xls cell value
    std::vector<QXCSheetCell> rowCells;  // the cells of the row being read
    // Per column: values left out by the rows read on the caller's thread,
    // and by a pipeline or open's conversion once it has ended.
    std::vector<int64_t> leftOut;
    std::unique_ptr<Prefetch> prefetch;  // .xlsx rows parsed ahead, while reading contacts
    std::unique_ptr<OnePass> onePass;    // .xlsx contacts made while the open scanned
    bool onePassTaken = false;           // readColumnHeaders took the headers onePass found
    OpenWatch openWatch;
    std::function<bool()> stopCheck;
    bool convertWhileOpening = true;
    // The work root's files, listed on the first picture looked up after
    // open (the pictures are all in place by then), for every row after it.
    std::unique_ptr<UtilFileListing> pictures;

    // Starts the pipeline on the .xlsx rows from currentRow on.
    void startPrefetch();
    // Stops the pipeline and joins its workers, keeping the values its rows
    // left out; nothing when none runs.
    void stopPrefetch();
    // Adds the left-out values the scratches counted to leftOut, or to `to`.
    void keepLeftOut(const std::vector<RowScratch>& scratches);
    static void addLeftOut(const std::vector<RowScratch>& scratches, std::vector<int64_t>& to);
    // The columns and the scratch contact of the header texts.
    void setColumns(const std::vector<std::string>& headers);
    // The contact of data row `row` from its cells present (in s.present),
    // up to count columns: false when the row has no content.
    bool contactOfRow(RowScratch& s, int32_t row, int32_t count, std::shared_ptr<QXCContact>& contact,
                      std::vector<std::string>& groupNames) const;
    // The next contact onePass made: 1, 0 no more before rowEnd, -1 its
    // conversion failed there.
    int takeMade(std::shared_ptr<QXCContact>& contact, std::vector<std::string>& groupNames);
    // Converts one batch of .xlsx rows (on a worker, or the caller's thread):
    // count rows from firstRow, whose text is read from the sheet's resume
    // point `point`. false when their text can no longer be read.
    bool convertRows(Prefetch& p, int32_t firstRow, int32_t count, size_t point, unsigned slot,
                     std::vector<std::shared_ptr<QXCContact>>& contacts,
                     std::vector<std::vector<std::string>>& groups) const;
    // The contact made from row (the next row in order) by the pipeline: 1
    // made (contact and groupNames receive it), 0 the row is absent or
    // without content, -1 the pipeline was stopped.
    int nextPrefetchedRow(int32_t row, std::shared_ptr<QXCContact>& contact,
                          std::vector<std::string>& groupNames);
    // Makes the contact of the next row with content from row `row` on,
    // reading the rows on this thread: 1 made, 0 no row with content before
    // rowEnd, -1 a row failed. row moves past the rows used.
    int makeContact(int32_t& row, QXCContact& contact, std::vector<std::string>& groupNames);
    // Fills contact (a copy of the scratch contact first) and groupNames from
    // the cells of data row `at`, which has content.
    void fillContact(const std::vector<QXCSheetCell>& cells, int32_t at, QXCContact& contact,
                     std::vector<std::string>& groupNames) const;
    // Takes the contact of the next row with content from the pipeline of an
    // .xlsx sheet, which is started first: 1, 0 or -1 as makeContact; 2 when
    // no pipeline runs (an .xls sheet, or no columns): the caller then reads
    // the rows on its own thread.
    int takePrefetched(std::shared_ptr<QXCContact>& contact, std::vector<std::string>& groupNames);
};
