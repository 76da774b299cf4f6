// Reads a .csv, .xlsx or .xls file whose columns the user mapped by hand and
// yields one old contact record per row.
//
// Two readers use it: the Map Fields screen reads the header row with the
// stored mapping of every column (readColumnHeaders) and the first rows as
// texts (readARow), then readEnd; the import preview and run open the file
// with the finished map (importBegin), take contacts row by row
// (importAContact) until importIsLastRow, then importEnd. A file whose name
// ends in ".csv" (any case) is read as CSV, one ending in ".xlsx" as .xlsx,
// anything else as .xls.
//
// Results: 0 or a positive error code with `error` filled (domain kErrorDomain):
//   1 the file does not exist; 2 not a valid .xlsx / .xls workbook (the reader
//   cannot open it or reach its header row); 3 a cell cannot be read (its
//   reference and the reader's code in the message; the row is not advanced,
//   so the caller stops at this result); 4 not a valid CSV file.
// Row reads give 1 (a row with a value / a contact) or 0 (an empty row, a row
// repeating the one before, a row without a name or company, or the end).
// Every row read advances the row number, so reading until importIsLastRow
// always ends.
//
// Texts of .xls cells: UTF-16 as such, 8-bit text as Latin-1 (what the
// format's 8-bit strings are). A number cell in a text column reads as its
// nearest whole number ("%.0lf"); a date cell of an .xlsx sheet reads as its
// serial day, so date columns take it.
//
// One thread at a time uses an object (the CSV and .xls readers keep their
// state per thread). Whatever is open is closed by End or by the destructor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/xlsx/XLSXFunc.h"
#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/ContactsObject.h"
#include "oldversion/engine/CsvRefusedRows.h"
#include "oldversion/engine/SafeFormatter.h"
#include "oldversion/engine/mapping/FieldsMapError.h"
#include "oldversion/engine/mapping/FieldsMapUtil.h"

class ImportWithFieldsMap {
  public:
    static constexpr const char* kErrorDomain = "ImportWithFieldsMapErrorDomain";
    enum ErrorCode : int32_t {
        kFileMissing = 1,
        kInvalidWorkbook = 2,
        kUnreadableCell = 3,
        kInvalidCSV = 4,
    };
    // Cell buffers of the .xls reader: header and preview rows, and the import.
    static constexpr size_t kPreviewCellBufferSize = 512;
    static constexpr size_t kImportCellBufferSize = 204820;

    ImportWithFieldsMap(std::string path, std::string rootPath,
                        std::vector<ColumnHeaderMapField> mapFields);
    ~ImportWithFieldsMap();
    ImportWithFieldsMap(const ImportWithFieldsMap&) = delete;
    ImportWithFieldsMap& operator=(const ImportWithFieldsMap&) = delete;

    // Map Fields screen.
    int32_t readColumnHeaders(std::vector<ColumnHeaderMapField>& headers, FieldsMapError& error);
    int32_t readARow(std::vector<std::string>& row, FieldsMapError& error);
    void readEnd();

    // Import.
    int32_t importBegin(FieldsMapError& error, bool extractImages = false);
    int32_t importAContact(std::optional<ContactsObject>& contact, FieldsMapError& error);
    void importEnd();
    bool importIsLastRow() const { return rowNo >= rowNum; }
    int32_t importGetRowNo() const { return rowNo; }
    int32_t importGetRowNum() const { return rowNum; }
    void importSetRowNo(int32_t n) { rowNo = n; }
    void importSetRowNum(int32_t n) { rowNum = n; }
    const std::vector<ColumnHeaderMapField>& getFileColumnMapFields() const {
        return fileColumnMapFields;
    }
    // CSV rows the import could not read (past the reader's 16 MB row limit,
    // or not valid CSV): skipped so that the rows after them are read, and
    // named here for the import's result (translated; empty when every row
    // was read). Kept after importEnd.
    const CsvRefusedRows& importRefusedRows() const { return refusedRows_; }
    std::string importSkippedRowsMessage() const;

    // The error of this class: the message translated, then filled.
    static FieldsMapError errorWithLocalizedMessage(const std::string& message, int32_t code,
                                                    const std::vector<FormatArg>& args = {});

    int32_t rowNo = 0;
    int32_t rowNum = 0;
    int32_t colNo = 0;
    int32_t colNum = 0;
    std::string filePath;
    std::string fileRootPath;
    std::vector<ColumnHeaderMapField> columnMapFields;
    std::vector<ColumnHeaderMapField> fileColumnMapFields;
    std::vector<std::string> lastRowValues;
    FieldsMapUtil fieldsMapUtil;
    int32_t csvFileEncoding = 0;
    bool isCSVFile = false;
    XLSXFunc xlsxfunc;
    bool isXlsx = false;
    bool loadFullImage = false;
    bool saveThumbnail = false;
    std::string excelImageRootPath;
    // The folder (ending in "/") for the reader's working files
    // ("_xlsx_work/", "imagestmp/"); empty: the temporary folder.
    std::string workFolderPath;

  private:
    enum class Reader { None, Csv, Xlsx, Xls };
    struct CellValue;

    int32_t open(FieldsMapError& error);
    void close(bool removeXlsxWorkFolder);
    // The texts of the header row (rowNo moves past rows without cells).
    int32_t readHeaderTexts(std::vector<std::string>& texts, size_t bufferSize,
                            FieldsMapError& error);
    // One .xls cell of row rowNo: 1 value, 0 empty, -2 end of the row's data,
    // 2 the row has no cells (only for the first cell read of a row; rowNo is
    // then advanced), or an error code (error filled).
    int32_t readXlsCell(int32_t column, bool firstOfRow, size_t bufferSize, CellValue& cell,
                        FieldsMapError& error);
    void readXlsxCell(int32_t column, CellValue& cell) const;
    // Moves rowNo to the next .xlsx row that exists; false at the end.
    bool seekXlsxRow();
    std::vector<std::string> csvFieldTexts(const unsigned char* row, int fieldCount) const;
    FieldsMapError cellError(int32_t column, int32_t rc) const;
    FieldsMapError fileError(const char* message, int32_t code) const;
    int32_t importCsvContact(std::optional<ContactsObject>& contact);

    Reader reader_ = Reader::None;
    std::string xlsxWorkPath_;
    std::vector<char> cellBuffer_;
    const unsigned char* csvRow_ = nullptr;  // the header row read by open()
    int csvFieldCount_ = 0;
    CsvRefusedRows refusedRows_;
};
