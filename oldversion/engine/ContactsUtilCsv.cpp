/*
 * Writes contacts out as lines of a CSV file, reads CSV rows back as UTF-8 fields, and turns
 * country names into codes. An export runs exportCSVBegin, then exportNextSortedRow until it
 * returns -1, then exportCSVEnd; lines reach the file through exportCSVLine. An import runs
 * importCSVOpen, which uses up the title row, then importCSVRow for the data rows, then
 * importCSVEnd. Both directions use rowNum, rowNo, colNum and properties of the same object, so
 * one has to end before the other begins.
 */
#include <cstring>

#include "formats/csv/CsvReader.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilLayouts.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/native/util.h"

// Steps that the interchange layouts share: the next sorted contact of an
// export; and for the Gmail and Outlook CSV layouts: the written file (a
// UTF-8 byte-order mark, lines ended by a line feed) and the reading of a
// file through the CSV reader (one file per thread).

int32_t ContactsUtilObject::exportNextSortedRow(
    std::string& displayName, int32_t (ContactsUtilObject::*write)(const ContactsObject&)) {
    // With rowNum 3 the calls handle rows 0, 1 and 2, and the fourth returns -1 to end the
    // caller's loop.
    if (rowNo >= rowNum) return -1;
    std::optional<ContactsObject> record = getASortedContact(rowNo);
    // The row is counted before the record is checked; otherwise a contact without a record would
    // come back with 0 on each call and the export would never end.
    ++rowNo;
    if (!record) return 0;
    displayName = oldlayouts::displayName(*record);
    return (this->*write)(*record);
}

std::string ContactsUtilObject::wrapStringForCSV(const std::string& text) {
    // A carriage return ends a row as a line feed does, so it is quoted too.
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside a quoted field is doubled, so a"b is written as "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

int32_t ContactsUtilObject::exportCSVBegin(const std::string& path, const std::string& sortType,
                                           const std::vector<std::string>& titles) {
    genSortedContacts(sortType);
    rowNum = static_cast<int32_t>(workingSet().size());
    rowNo = 0;
    colNum = static_cast<int32_t>(titles.size());
    exportRowNo = 0;
    properties.clear();
    for (const std::string& title : titles) properties.emplace_back(-1, title, 0);
    csvFileHandle.reset();
    util_remove_file(path);
    // Binary mode keeps the line feeds as they are on platforms whose text mode would write CR LF.
    csvFileHandle.reset(std::fopen(path.c_str(), "wb"));
    if (!csvFileHandle) return kImportOutputFailed;
    std::string header = "\xEF\xBB\xBF";
    // Titles do not pass through wrapStringForCSV, so the caller gives titles that need no
    // quoting.
    for (size_t i = 0; i < titles.size(); ++i) {
        if (i) header += ',';
        header += titles[i];
    }
    if (exportCSVLine(header) != 0) return kImportOutputFailed;
    exportRowNo = 1;
    return 0;
}

int32_t ContactsUtilObject::exportCSVLine(const std::string& line) {
    if (!csvFileHandle) return kImportOutputFailed;
    if (std::fwrite(line.data(), 1, line.size(), csvFileHandle.get()) != line.size() ||
        std::fputc('\n', csvFileHandle.get()) == EOF) {
        return kImportOutputFailed;
    }
    return 0;
}

int32_t ContactsUtilObject::exportCSVEnd() {
    int32_t result = 0;
    // fclose flushes the buffer, so a full disk may show up only here. release() gives up
    // ownership first, which prevents a second close.
    if (csvFileHandle && std::fclose(csvFileHandle.release()) != 0) result = kImportOutputFailed;
    rowNum = rowNo = colNum = exportRowNo = 0;
    properties.clear();
    return result;
}

int32_t ContactsUtilObject::importCSVOpen(const std::string& path, ImportErrorObject& error,
                                          std::vector<std::string>& titles) {
    const std::string name = oldlayouts::fileName(path);
    if (!util_file_exists(path)) {
        return oldlayouts::fail(error, kImportFileInvalid, "The file '%@' does not exist.", {name});
    }
    rowNum = rowNo = 0;
    csvSkippedRowCount = 0;
    csvRefusedRows.clear();
    csvFileName = name;
    int encoding = CSV_ENCODING_UTF8, second = 0, rows = 0;
    if (csv_open(path.c_str(), &encoding, &second, &rows) != 0) {
        return oldlayouts::fail(error, kImportFileInvalid, "The file '%@' is not a valid CSV file",
                                {name});
    }
    csvFileEncoding = encoding;
    rowNum = rows;
    // The reader is open from here on, so importCSVEnd is needed after the failures below too.
    if (rows == 0)
        return oldlayouts::fail(error, kImportFileEmpty, "The file '%@' is empty.", {name});
    std::vector<std::string> fields;
    if (!importCSVRow(fields)) {
        csvSkippedRowCount = 0;  // the title line is no skipped contact
        csvRefusedRows.clear();
        return oldlayouts::fail(error, kImportFileInvalid, "The file '%@' is not a valid CSV file",
                                {name});
    }
    colNum = static_cast<int32_t>(fields.size());
    titles.clear();
    for (std::string& field : fields) {
        // Titles lose their inner spaces as well: "First Name" is handed on as "FirstName", and
        // lookups must use that form.
        util_replace_all(field, " ", "");
        titles.push_back(std::move(field));
    }
    return 0;
}

bool ContactsUtilObject::importCSVRow(std::vector<std::string>& fields) {
    fields.clear();
    int count = 0;
    const unsigned char* row = nullptr;
    if (csv_read_row(&count, &row) != 0) {
        ++csvSkippedRowCount;
        // rowNo is not advanced here; the caller does that. With rowNo 4 the refusal is noted for
        // row 5.
        csvRefusedRows.add(rowNo + 1, csv_last_failure());
        return false;
    }
    if (count == 0) return false;
    fields.reserve(static_cast<size_t>(count));
    size_t offset = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned char* bytes = nullptr;
        size_t length = 0;
        // A row that ends early still returns true with fewer fields than count, so callers check
        // the size of fields before indexing.
        if (!csv_row_next_field(row, &offset, &bytes, &length)) break;
        if (csvFileEncoding == CSV_ENCODING_UTF16LE) {
            // Two bytes make a unit, low byte first: E9 00 becomes U+00E9. An odd last byte is
            // dropped.
            std::u16string units(length / 2, u'\0');
            for (size_t k = 0; k < units.size(); ++k)
                units[k] = static_cast<char16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
            fields.push_back(foundation_utf16_to_utf8(units));
        } else {
            // UTF-8 fields end with a NUL that the length counts.
            fields.emplace_back(reinterpret_cast<const char*>(bytes), length ? length - 1 : 0);
        }
    }
    return true;
}

std::string ContactsUtilObject::importCSVSkippedRowsMessage() const {
    return csvRefusedRows.message(csvFileName);
}

// The refused rows and the file name are kept, so importCSVSkippedRowsMessage still works after
// this call; the next importCSVOpen resets them.
int32_t ContactsUtilObject::importCSVEnd() {
    csv_close();
    rowNum = rowNo = colNum = 0;
    properties.clear();
    return 0;
}

std::string ContactsUtilObject::countryCodeOfName(const std::string& text) {
    std::string name = util_to_lower(old_trim_blanks(text));
    if (name.empty()) return std::string();
    auto known = cellCountryCodes_.find(name);
    if (known != cellCountryCodes_.end()) return known->second;
    // Looking a name up walks every region's name: keep what was found.
    std::string code = CommonUtilObject::countryCodeFromName(name);
    // An empty code is stored too, so an unknown name is not searched for again.
    cellCountryCodes_.emplace(std::move(name), code);
    return code;
}

std::string ContactsUtilObject::countryCodeOfCell(const std::string& text) {
    const std::string name = util_to_lower(text);
    if (name.empty() || name == "none") return oldlayouts::localeCountryCode();
    std::string code = countryCodeOfName(text);
    // A cell of blanks passes the test above, gets no code and ends at the locale's country as
    // well.
    return code.empty() ? oldlayouts::localeCountryCode() : code;
}
