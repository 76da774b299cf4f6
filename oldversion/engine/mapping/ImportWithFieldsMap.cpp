/*
 * Reads a contact table from a .csv, .xlsx or .xls file, either to preview its headers and rows or
 * to turn its rows into contact records. Both uses start with open, which picks one reader and
 * learns the row and column counts, and readHeaderTexts, which takes the header row; rowNo then
 * moves through the data rows up to rowNum. A preview calls readColumnHeaders, then readARow; an
 * import calls importBegin, importAContact row by row, then importEnd. The import pairs file
 * columns with mappings and passes the cells to FieldsMapUtil, leaving out empty rows and repeats
 * of the row before.
 */
#include "oldversion/engine/mapping/ImportWithFieldsMap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/QXCUtil.h"
#include "formats/csv/CsvReader.h"
#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/TextEncoding.h"

namespace {

// Together with mapType 1 this mapToField value marks a photo column, for which importAContact
// looks for a picture file before it reads the cell.
constexpr int kImportPhotoField = 30;

constexpr const char* kMissingMessage = "The file '%@' does not exist.";
constexpr const char* kXlsxMessage = "The file '%@' is not a valid Excel worksheet.";
constexpr const char* kXlsMessage = "The file '%@' is not a valid Excel 97-2003 worksheet.";
// The arguments come from cellError in this order: column name, row number from 1, negated reader
// code.
constexpr const char* kCellMessage = "Unable to get the value of cell %1$@%2$d (error code %3$d).";
constexpr const char* kCsvMessage = "The file '%@' is not a valid CSV file";

// UTF-8 of 8-bit text: each byte is the character of that code (Latin-1).
std::string latin1ToUtf8(const char* bytes, size_t size) {
    std::string out;
    out.reserve(size);
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xE9 must become U+00E9,
    // not a negative code.
    for (size_t i = 0; i < size; ++i) util_append_utf8(out, static_cast<unsigned char>(bytes[i]));
    return out;
}

// UTF-8 of `count` UTF-16LE code units.
std::string utf16leToUtf8(const unsigned char* bytes, size_t count) {
    std::u16string units;
    units.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // The low byte comes first: the bytes 0x41 0x00 give U+0041.
        units.push_back(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return foundation_utf16_to_utf8(units);
}

// The header text of a column as the import matches it: trimmed, without spaces and digits.
std::string normalisedHeader(const std::string& text) {
    std::string out;
    // "Mobile 2" and "Mobile" both become "Mobile". importBegin passes the mapping's header and
    // the file's header through here, so the two sides must keep the same treatment.
    for (char c : old_trim_whitespace(text)) {
        if (c != ' ' && (c < '0' || c > '9')) out += c;
    }
    return out;
}

std::string decimalText(double value) {
    // The largest finite double has 309 digits before the point, so 512 bytes hold any value with
    // its sign.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.0lf", value);
    return buffer;
}

}  // namespace

// A cell as read: its kind and text; numbers also as numbers.
struct ImportWithFieldsMap::CellValue {
    // Empty means that no cell was found, Other that there is one whose content is not used. Both
    // give an empty text, but readARow counts Other as a value.
    enum Kind { Empty, Text, Integer, Decimal, Other } kind = Empty;
    std::string text;
    std::string shown;  // .xlsx: the text the sheet shows
    int64_t integer = 0;
    double decimal = 0;

    void clear() {
        // integer and decimal keep their old values; they are read only when kind names them, so
        // kind has to be set together with its number.
        kind = Empty;
        text.clear();
        shown.clear();
    }
    // What the converter takes, and the text rows are compared by.
    FieldsMapUtil::Cell toCell() const {
        switch (kind) {
            case Integer:
                return integer;
            case Decimal:
                return decimal;
            case Text:
                return text;
            default:
                return std::string();
        }
    }
    std::string comparisonText() const {
        switch (kind) {
            case Integer:
                return std::to_string(integer);
            case Decimal:
                return decimalText(decimal);
            case Text:
                return text;
            default:
                return std::string();
        }
    }
};

ImportWithFieldsMap::ImportWithFieldsMap(std::string path, std::string rootPath,
                                         std::vector<ColumnHeaderMapField> mapFields)
    : filePath(std::move(path)),
      fileRootPath(std::move(rootPath)),
      columnMapFields(std::move(mapFields)) {
    // Decided once from the name, ignoring case. open goes by this flag before it looks at the
    // extension.
    isCSVFile = util_has_suffix_ignore_case(filePath, ".csv");
}

ImportWithFieldsMap::~ImportWithFieldsMap() {
    // After importEnd no reader is open, so this does nothing then and the pictures of an .xlsx
    // stay. It matters when an import or preview was left unfinished.
    close(true);
}

// ---------------------------------------------------------------------------
// Errors

FieldsMapError ImportWithFieldsMap::errorWithLocalizedMessage(const std::string& message,
                                                              int32_t code,
                                                              const std::vector<FormatArg>& args) {
    return FieldsMapError::make(kErrorDomain, message, code, args);
}

FieldsMapError ImportWithFieldsMap::fileError(const char* message, int32_t code) const {
    return errorWithLocalizedMessage(message, code, {util_file_name(filePath)});
}

FieldsMapError ImportWithFieldsMap::cellError(int32_t column, int32_t rc) const {
    // rowNo 4 and rc -5 are reported as row 5 and error code 5. Both are widened to 64 bits first,
    // so neither the addition nor the negation can overflow.
    return errorWithLocalizedMessage(kCellMessage, kUnreadableCell,
                                     {CommonUtilObject::colNameInExcel(column),
                                      static_cast<int64_t>(rowNo) + 1, -static_cast<int64_t>(rc)});
}

// ---------------------------------------------------------------------------
// Opening and closing

int32_t ImportWithFieldsMap::open(FieldsMapError& error) {
    // Any file still open is closed first, since reader_ and the row state serve one file at a
    // time.
    close(true);
    rowNo = 0;
    rowNum = 0;
    colNum = 0;
    isXlsx = false;
    if (!util_file_exists(filePath)) {
        error = fileError(kMissingMessage, kFileMissing);
        return kFileMissing;
    }
    if (isCSVFile) {
        int encoding = 0, second = 0, count = 0;
        if (csv_open(filePath.c_str(), &encoding, &second, &count) != 0) {
            error = fileError(kCsvMessage, kInvalidCSV);
            return kInvalidCSV;
        }
        // Set only once csv_open has succeeded, whereas the two workbook readers are set before
        // their open call, so that a later close also reaches a workbook whose opening failed.
        reader_ = Reader::Csv;
        csvFileEncoding = encoding;
        rowNum = count;
        int fields = 0;
        const unsigned char* row = nullptr;
        if (csv_read_row(&fields, &row) != 0 || fields <= 0) {
            error = fileError(kCsvMessage, kInvalidCSV);
            return kInvalidCSV;
        }
        // The header row is already consumed here. The pointer belongs to the CSV reader, and
        // readHeaderTexts decodes it before the next csv_read_row.
        csvRow_ = row;
        csvFieldCount_ = fields;
        colNum = fields;
        return 0;
    }
    if (util_has_suffix_ignore_case(util_file_name(filePath), ".xlsx")) {
        // The name is appended as it is, so the folder path needs its closing slash: "/a/b/" gives
        // "/a/b/_xlsx_work/", but "/a/b" gives "/a/b_xlsx_work/".
        xlsxWorkPath_ = (workFolderPath.empty() ? CommonUtilObject::temporaryFilePath() : workFolderPath) +
                        "_xlsx_work/";
        // Clears what an earlier import left, as importEnd keeps this folder. Opening another
        // .xlsx with the same workFolderPath therefore removes the pictures of the previous one.
        util_remove_dir(xlsxWorkPath_);
        reader_ = Reader::Xlsx;
        isXlsx = true;
        if (xlsxfunc.open(filePath, xlsxWorkPath_) != 0) {
            error = fileError(kXlsxMessage, kInvalidWorkbook);
            return kInvalidWorkbook;
        }
        rowNum = xlsxfunc.getEndRow();
        int32_t first = 0, end = 0;
        // The first row must be readable, or the file is refused. end becomes colNum and is used
        // as an exclusive bound by the column loops.
        if (xlsxfunc.readRow(rowNo, first, end) != 1) {
            error = fileError(kXlsxMessage, kInvalidWorkbook);
            return kInvalidWorkbook;
        }
        colNum = end;
        return 0;
    }
    // Whatever is neither .csv nor .xlsx is tried as an .xls workbook.
    int first = 0, end = 0;
    reader_ = Reader::Xls;
    if (xls_read_open(filePath.c_str(), &first, &end) != 0) {
        error = fileError(kXlsMessage, kInvalidWorkbook);
        return kInvalidWorkbook;
    }
    rowNum = end;
    int firstColumn = 0, columnEnd = 0;
    if (xls_read_seek_row(rowNo, &firstColumn, &columnEnd) != 1) {
        error = fileError(kXlsMessage, kInvalidWorkbook);
        return kInvalidWorkbook;
    }
    colNum = columnEnd;
    return 0;
}

void ImportWithFieldsMap::close(bool removeXlsxWorkFolder) {
    // A second call finds Reader::None and closes nothing, so readEnd, importEnd and the
    // destructor may follow one another.
    switch (reader_) {
        case Reader::Csv:
            csv_close();
            break;
        case Reader::Xlsx:
            xlsxfunc.close(removeXlsxWorkFolder);
            break;
        case Reader::Xls:
            xls_read_close();
            break;
        case Reader::None:
            break;
    }
    reader_ = Reader::None;
    csvRow_ = nullptr;
    csvFieldCount_ = 0;
}

void ImportWithFieldsMap::readEnd() {
    close(true);
    // With rowNo equal to rowNum, readARow and importAContact return 0 until a file is opened
    // again.
    rowNo = rowNum = colNum = 0;
}

void ImportWithFieldsMap::importEnd() {
    // The pictures of an .xlsx stay in its work folder for the imported records.
    close(false);
    rowNo = rowNum = colNum = 0;
}

// ---------------------------------------------------------------------------
// Cells

int32_t ImportWithFieldsMap::readXlsCell(int32_t column, bool firstOfRow, size_t bufferSize,
                                         CellValue& cell, FieldsMapError& error) {
    // Returns 1 for a cell read, 0 for one left Empty, -2 when the caller should end the row, 2
    // when rowNo was moved past a row without cells, and kUnreadableCell with error filled in.
    // After 2 the caller must check rowNo against rowNum and start again at the first column.
    cell.clear();
    // The buffer grows and is reused from cell to cell. It may be larger than bufferSize, so the
    // limits below use bufferSize, the size the reader was told.
    if (cellBuffer_.size() < bufferSize) cellBuffer_.resize(bufferSize);
    char type[XLS_TYPE_NAME_SIZE + 8] = {0};
    char* value = cellBuffer_.data();
    int rc = xls_read_cell_text(rowNo, column, type, value, static_cast<int>(bufferSize));
    if (rc == 0 || rc == -2) return rc;
    // Only at the start of a row does -1 mean a row without cells; at a later column it is
    // reported as an error.
    if (rc == -1 && firstOfRow) {
        ++rowNo;  // a row without cells is skipped
        return 2;
    }
    if (rc != 1) {
        error = cellError(column, rc);
        return kUnreadableCell;
    }
    const std::string kind = type;
    if (kind == "unicode") {
        // The value starts with its length in UTF-16 units, high byte first (0x01 0x02 is 258),
        // while the units after it are low byte first.
        size_t count =
            (static_cast<unsigned char>(value[0]) << 8) | static_cast<unsigned char>(value[1]);
        // Keeps a length beyond the buffer from being read: with 1000 bytes, (1000 - 2) / 2 = 499
        // units fit after the length.
        count = std::min(count, (bufferSize - 2) / 2);
        cell.kind = CellValue::Text;
        cell.text = utf16leToUtf8(reinterpret_cast<const unsigned char*>(value) + 2, count);
    } else if (kind == "text") {
        cell.kind = CellValue::Text;
        cell.text = latin1ToUtf8(value, strnlen(value, bufferSize));
    } else if (kind == "integer") {
        cell.kind = CellValue::Integer;
        cell.integer = std::strtoll(value, nullptr, 10);
        cell.text = value;
    } else if (kind == "decimal") {
        cell.kind = CellValue::Decimal;
        cell.decimal = std::strtod(value, nullptr);
        cell.text = decimalText(cell.decimal);
    } else {
        cell.kind = CellValue::Other;
    }
    return 1;
}

void ImportWithFieldsMap::readXlsxCell(int32_t column, CellValue& cell) const {
    cell.clear();
    std::string type, value, raw, picture;
    // Without a cell at this place the result stays Empty.
    if (!xlsxfunc.getImageCell(rowNo, column, type, value, raw, picture)) return;
    cell.shown = value;
    if (type == "text") {
        cell.kind = CellValue::Text;
        cell.text = value;
    } else if (type == "integer" || type == "decimal" || type == "date") {
        // The raw number is preferred because value is the shown text, which may be formatted.
        const std::string& number = raw.empty() ? value : raw;
        char* end = nullptr;
        double parsed = std::strtod(number.c_str(), &end);
        // strtod did not move, so there is no number at the start of the text.
        if (end == number.c_str()) {
            cell.kind = CellValue::Other;
        } else if (type == "integer" && parsed >= -9.2e18 && parsed <= 9.2e18) {
            cell.kind = CellValue::Integer;
            cell.integer = static_cast<int64_t>(parsed);
        } else {
            // A date cell reads as its serial day, which date columns convert.
            cell.kind = CellValue::Decimal;
            cell.decimal = parsed;
        }
        cell.text = cell.comparisonText();
    } else if (!type.empty()) {
        cell.kind = CellValue::Other;
    }
}

bool ImportWithFieldsMap::seekXlsxRow() {
    int32_t first = 0, end = 0;
    // Rows that cannot be read are passed over. On true rowNo is the row to read; on false it has
    // reached rowNum.
    while (rowNo < rowNum) {
        if (xlsxfunc.readRow(rowNo, first, end) == 1) return true;
        ++rowNo;
    }
    return false;
}

std::vector<std::string> ImportWithFieldsMap::csvFieldTexts(const unsigned char* row,
                                                            int fieldCount) const {
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(fieldCount));
    for (int i = 0; i < fieldCount; ++i) {
        const unsigned char* bytes = nullptr;
        size_t length = 0;
        std::string text;
        // A field that cannot be found still adds an empty text, so the position in the result
        // stays the column number.
        if (csv_row_field(row, fieldCount, i, &bytes, &length)) {
            if (csvFileEncoding == CSV_ENCODING_UTF16LE) {
                // length counts bytes and a unit takes two, so 10 bytes give 5 units; an odd last
                // byte is dropped.
                text = utf16leToUtf8(bytes, length / 2);
            } else {
                // Other encodings are taken byte for byte, up to the first zero byte.
                text.assign(reinterpret_cast<const char*>(bytes),
                            strnlen(reinterpret_cast<const char*>(bytes), length));
            }
        }
        texts.push_back(old_trim_whitespace(text));
    }
    return texts;
}

int32_t ImportWithFieldsMap::readHeaderTexts(std::vector<std::string>& texts, size_t bufferSize,
                                             FieldsMapError& error) {
    texts.clear();
    if (reader_ == Reader::Csv) {
        texts = csvFieldTexts(csvRow_, csvFieldCount_);
        return 0;
    }
    CellValue cell;
    for (int32_t c = 0; c < colNum; ++c) {
        if (reader_ == Reader::Xlsx) {
            readXlsxCell(c, cell);
            // A header that is not text, such as a number, counts as empty.
            texts.push_back(old_trim_whitespace(cell.kind == CellValue::Text ? cell.text : ""));
            continue;
        }
        int32_t rc = readXlsCell(c, c == 0, bufferSize, cell, error);
        if (rc == 2) {
            // The header row had no cells: the next row is the header row.
            int firstColumn = 0, columnEnd = 0;
            // readXlsCell has already moved rowNo on, so this seeks the row after the empty one
            // and takes its column count.
            if (rowNo >= rowNum || xls_read_seek_row(rowNo, &firstColumn, &columnEnd) != 1) {
                error = fileError(kXlsMessage, kInvalidWorkbook);
                return kInvalidWorkbook;
            }
            colNum = columnEnd;
            // The loop's ++c makes this 0, the first column of the new row.
            c = -1;
            texts.clear();
            continue;
        }
        if (rc == -2) break;
        if (rc == kUnreadableCell) return rc;
        texts.push_back(old_trim_whitespace(cell.kind == CellValue::Text ? cell.text : ""));
    }
    // A row that ended early with -2 is filled up with empty headers to colNum.
    texts.resize(static_cast<size_t>(colNum));
    return 0;
}

// ---------------------------------------------------------------------------
// Map Fields screen

int32_t ImportWithFieldsMap::readColumnHeaders(std::vector<ColumnHeaderMapField>& headers,
                                               FieldsMapError& error) {
    // The file stays open on success, ready for readARow. headers is replaced only when the whole
    // header row was read.
    int32_t rc = open(error);
    if (rc != 0) return rc;
    std::vector<std::string> texts;
    rc = readHeaderTexts(texts, kPreviewCellBufferSize, error);
    if (rc != 0) return rc;
    std::vector<ColumnHeaderMapField> out;
    out.reserve(texts.size());
    for (size_t c = 0; c < texts.size(); ++c) {
        out.push_back(
            FieldsMapUtil::getMapFieldFromColumnHeader(texts[c], static_cast<int32_t>(c)));
    }
    headers = std::move(out);
    // Steps past the header row. For a CSV the row itself was consumed in open, and this keeps the
    // count in line.
    ++rowNo;
    return 0;
}

int32_t ImportWithFieldsMap::readARow(std::vector<std::string>& row, FieldsMapError& error) {
    // 0 means the end of the file but also an empty row, so it does not by itself tell a caller to
    // stop. On kUnreadableCell rowNo stays on the failing row.
    if (rowNo >= rowNum) return 0;
    std::vector<std::string> cells;
    bool anyValue = false;
    if (reader_ == Reader::Csv) {
        int fields = 0;
        const unsigned char* buffer = nullptr;
        int rc = csv_read_row(&fields, &buffer);
        ++rowNo;
        if (rc != 0 || fields <= 0) return 0;
        cells = csvFieldTexts(buffer, fields);
        for (const std::string& text : cells) anyValue = anyValue || !text.empty();
        row = std::move(cells);
        return anyValue ? 1 : 0;
    }
    if (reader_ == Reader::Xlsx && !seekXlsxRow()) return 0;
    CellValue cell;
    for (int32_t c = 0; c < colNum; ++c) {
        if (reader_ == Reader::Xlsx) {
            readXlsxCell(c, cell);
        } else {
            int32_t rc = readXlsCell(c, c == 0, kPreviewCellBufferSize, cell, error);
            if (rc == 2) {
                if (rowNo >= rowNum) return 0;
                c = -1;
                cells.clear();
                anyValue = false;
                continue;
            }
            if (rc == -2) break;
            if (rc == kUnreadableCell) return rc;
        }
        std::string text;
        if (reader_ == Reader::Xlsx) {
            // The preview shows what the sheet shows, for example a formatted date, where the
            // import takes the number behind it.
            text = cell.shown;
        } else if (cell.kind == CellValue::Text) {
            text = old_trim_whitespace(cell.text);
        } else if (cell.kind == CellValue::Integer || cell.kind == CellValue::Decimal) {
            text = cell.comparisonText();
        }
        // In a workbook a cell of blanks or of an unused kind counts as a value; in a CSV only a
        // non-empty trimmed text does.
        anyValue = anyValue || cell.kind != CellValue::Empty;
        cells.push_back(std::move(text));
    }
    cells.resize(static_cast<size_t>(std::max(colNum, 0)));
    ++rowNo;
    row = std::move(cells);
    return anyValue ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Import

std::string ImportWithFieldsMap::importSkippedRowsMessage() const {
    return refusedRows_.message(util_file_name(filePath));
}

int32_t ImportWithFieldsMap::importBegin(FieldsMapError& error, bool extractImages) {
    // Cleared before opening, so a failed open does not leave the rows of an earlier import in the
    // message.
    refusedRows_.clear();
    int32_t rc = open(error);
    if (rc != 0) return rc;
    lastRowValues.clear();
    std::vector<std::string> texts;
    rc = readHeaderTexts(texts, kImportCellBufferSize, error);
    if (rc != 0) return rc;
    fileColumnMapFields.clear();
    for (size_t c = 0; c < texts.size(); ++c) {
        const std::string text = normalisedHeader(texts[c]);
        const ColumnHeaderMapField* match = nullptr;
        for (const ColumnHeaderMapField& field : columnMapFields) {
            // A mapping with a colIndex from 1 goes by position alone: colIndex 3 takes the column
            // with c = 2, whatever its header. Otherwise the headers are compared, and the first
            // match in columnMapFields wins, so "Mobile" and "Mobile 2" can share one mapping.
            bool matches = field.colIndex >= 1
                               ? static_cast<size_t>(field.colIndex) == c + 1
                               : util_equals_ignore_case(
                                     normalisedHeader(field.columnHeader.value_or("")), text);
            if (matches) {
                match = &field;
                break;
            }
        }
        // A column without a match still gets an entry, because cell i is later read with mapping
        // i. lastRowValues grows in step and is indexed by the same column.
        fileColumnMapFields.push_back(
            match ? *match : ColumnHeaderMapField::initWithColumnHeaderNoMapped(text));
        lastRowValues.emplace_back();
    }
    // This replaces the whole object, so the settings below must follow it.
    fieldsMapUtil = FieldsMapUtil(fileColumnMapFields, fileRootPath);
    fieldsMapUtil.loadFullImage = loadFullImage;
    fieldsMapUtil.saveThumbnail = saveThumbnail;
    fieldsMapUtil.pictureFolders.clear();
    if (reader_ == Reader::Xlsx) {
        // Photo cells are accepted only from known folders, so the folder with the workbook's
        // pictures has to be listed.
        fieldsMapUtil.pictureFolders.push_back(xlsxWorkPath_);
        fieldsMapUtil.date1904 = xlsxfunc.isDate1904();
    } else if (reader_ == Reader::Xls) {
        fieldsMapUtil.date1904 = std::nullopt;  // the open workbook's date system
    }
    ++rowNo;
    if (reader_ == Reader::Xls) {
        excelImageRootPath =
            (workFolderPath.empty() ? CommonUtilObject::temporaryFilePath() : workFolderPath) + "imagestmp/";
        // Picture names hold just row and column, so files left from another workbook would be
        // taken for pictures of this one.
        util_remove_dir(excelImageRootPath);
        AppHome::makeFolders(excelImageRootPath, 0700);
        fieldsMapUtil.pictureFolders.push_back(excelImageRootPath);
        // The prefix must match the names importAContact builds. Without extraction the folder
        // stays empty and photo columns fall back to their cell text.
        if (extractImages) xls_read_cell_images(excelImageRootPath.c_str(), "___");
    }
    return 0;
}

int32_t ImportWithFieldsMap::importCsvContact(std::optional<ContactsObject>& contact) {
    int fields = 0;
    const unsigned char* buffer = nullptr;
    int rc = csv_read_row(&fields, &buffer);
    // An empty or unreadable row still counts, so reading to the last row ends.
    ++rowNo;
    if (rc != 0) refusedRows_.add(rowNo, csv_last_failure());  // rowNo: its line, from 1
    if (rc != 0 || fields <= 0) return 0;
    colNum = fields;
    // Fields beyond the mapped columns are ignored, and a short row is read as far as it goes:
    // with 5 mappings, 7 fields give 5 and 3 give 3.
    const size_t columns = std::min(static_cast<size_t>(fields), fileColumnMapFields.size());
    std::vector<std::string> texts = csvFieldTexts(buffer, static_cast<int>(columns));
    bool empty = true, same = true;
    std::vector<FieldsMapUtil::Cell> row;
    row.reserve(columns);
    for (size_t c = 0; c < columns; ++c) {
        if (!texts[c].empty()) empty = false;
        // There is no early exit, so all columns read are stored for the next comparison. Only
        // neighbouring repeats are dropped: A, A gives one contact, but A, a row of empty fields,
        // A gives two.
        if (texts[c] != lastRowValues[c]) {
            lastRowValues[c] = texts[c];
            same = false;
        }
        // The text is moved away here, so the checks and the copy above have to come first.
        row.emplace_back(std::move(texts[c]));
    }
    if (empty || same) return 0;
    contact = fieldsMapUtil.getAContactFromARow(row);
    return contact ? 1 : 0;
}

int32_t ImportWithFieldsMap::importAContact(std::optional<ContactsObject>& contact,
                                            FieldsMapError& error) {
    // Returns 1 with a contact; 0 at the end or for a row that is empty, repeated or gives no
    // record; kUnreadableCell with error set. In that last case rowNo is not advanced, so another
    // call meets the same cell.
    contact.reset();
    if (rowNo >= rowNum) return 0;
    if (reader_ == Reader::Csv) return importCsvContact(contact);
    if (reader_ == Reader::None) return 0;
    if (reader_ == Reader::Xlsx && !seekXlsxRow()) return 0;

    const size_t columns =
        std::min(static_cast<size_t>(std::max(colNum, 0)), fileColumnMapFields.size());
    bool empty = true, same = true;
    std::vector<FieldsMapUtil::Cell> row;
    row.reserve(columns);
    CellValue cell;
    bool cellRead = false;  // a cell of the .xls row was read (before it, -1 means no cells)
    for (size_t c = 0; c < columns; ++c) {
        const int32_t column = static_cast<int32_t>(c);
        const ColumnHeaderMapField& field = fileColumnMapFields[c];
        if (field.mapType == 1 && field.mapToField == kImportPhotoField) {
            std::string picture;
            if (reader_ == Reader::Xlsx) {
                if (!xlsxfunc.getPicturePath(rowNo, column, picture) ||
                    !util_file_exists(picture)) {
                    picture.clear();
                }
            } else {
                for (const char* extension : {".jpg", ".png"}) {
                    char name[64];
                    // Row 4, column 2, both counted from 0, is looked for as "___4-2.jpg", then
                    // "___4-2.png".
                    std::snprintf(name, sizeof name, "___%d-%d%s", rowNo, column, extension);
                    std::string path = excelImageRootPath + name;
                    if (util_file_exists(path)) {
                        picture = path;
                        break;
                    }
                }
            }
            if (!picture.empty()) {
                // The path is not compared with lastRowValues; a row with a picture is never
                // treated as empty or repeated.
                empty = false;
                same = false;
                row.emplace_back(std::move(picture));
                continue;
            }
        }
        if (reader_ == Reader::Xlsx) {
            readXlsxCell(column, cell);
        } else {
            int32_t rc = readXlsCell(column, !cellRead, kImportCellBufferSize, cell, error);
            cellRead = true;
            if (rc == 2) {
                // A row without cells: go on with the next row.
                if (rowNo >= rowNum) return 0;
                // The unsigned value wraps round, and the loop's ++c brings it back to 0.
                c = static_cast<size_t>(-1);
                row.clear();
                empty = same = true;
                cellRead = false;
                continue;
            }
            if (rc == -2) break;
            if (rc == kUnreadableCell) return rc;
        }
        std::string text;
        switch (cell.kind) {
            case CellValue::Text:
                text = old_trim_whitespace(cell.text);
                row.emplace_back(text);
                break;
            case CellValue::Integer:
            case CellValue::Decimal:
                text = cell.comparisonText();
                // Numbers are passed as numbers, so a date column can convert a serial day; the
                // text serves only the comparison.
                row.push_back(cell.toCell());
                break;
            default:
                // The empty cell holds the place, so later cells keep their own mappings.
                row.emplace_back(std::string());
                break;
        }
        if (!text.empty()) empty = false;
        if (text != lastRowValues[c]) {
            lastRowValues[c] = text;
            same = false;
        }
    }
    // Counted before the checks below, so skipped rows also bring the import nearer to its end.
    ++rowNo;
    if (empty || same) return 0;
    contact = fieldsMapUtil.getAContactFromARow(row);
    return contact ? 1 : 0;
}
