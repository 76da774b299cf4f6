/*
 * Reads contacts from an .xls or .xlsx workbook, taking one data row at a time.
 * importExcelFileFormat opens the workbook, decides its layout from the header words and closes it
 * again; importExcelBegin opens it anew, turns the header row into properties and leaves rowNo on
 * the first data row. importExcelAContact is then called repeatedly: it hands the row's cells to
 * importCell, which stores them by property name ID, and moves rowNo on, until importExcelEnd
 * closes the reader. The reader, rowNo, colNo, colNum and properties are shared members, so the
 * calls need this order and cannot be mixed between two workbooks.
 */
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/NativePropertyObject.h"
#include "oldversion/engine/OldTextUtil.h"
#include "oldversion/engine/OldXlsCells.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/LocaleNames.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"

// The own workbook layout, reading side: which layout a workbook has, its
// header row mapped to property name IDs, and one contact per data row. It
// reads every cell form that ContactsUtilOwnExport.cpp writes, and hand-made
// sheets: labels in the workbook's language, several values per cell, dates
// as text or serial day numbers, photos named by file or embedded.

namespace {

// Bytes of one cell value as the reader hands it over (a 102,400-unit note
// fits as UTF-16 with its count).
constexpr size_t kCellBufferSize = 204820;
// xls_read_cell_images gets this prefix for the pictures it extracts, and importPhoto builds the
// file names from it again, so both must use the same constant.
constexpr const char* kPictureFilePrefix = "___";

bool importIs(const std::string& text, const char* word) {
    return old_equals_ignore_case(text, word);
}

bool isAnyOf(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        if (importIs(text, word)) return true;
    }
    return false;
}

// The extension alone picks the reader; a path with another ending goes to the .xls reader,
// whatever the file holds.
bool isXlsxPath(const std::string& path) {
    return util_has_suffix_ignore_case(path, ".xlsx");
}

// Returns the whole path when it has no slash, and an empty string when it ends in one.
std::string lastComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows symbolic links, so a link to a regular file passes; a missing file or a folder
// gives false.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string message(const std::string& key, const std::vector<FormatArg>& args) {
    return MyTranslationHelper::shared().localizedFormat(key, args);
}

// Returns the code it stores, so that a caller can fill the error and leave in one statement. Row
// and column count from 1, as a spreadsheet shows them; 0 means that the error belongs to no cell.
int32_t fail(ImportErrorObject& error, int32_t code, std::string text, int32_t row = 0,
             int32_t column = 0) {
    error.errorCode = code;
    error.errorMessage = std::move(text);
    error.rowNo = row;
    error.colNo = column;
    return code;
}

// The header text without blanks and underscores (detection), or without
// every character the vocabulary ignores, with four old spellings mended (Begin).
std::string detectionHeader(const std::string& text) {
    // Trims the ends, then drops the inner blanks and underscores: "Group name" and "Group_Name"
    // both come out in a form that matches "Groupname", as case is ignored later.
    std::string out;
    for (char c : old_trim_blanks(text)) {
        if (c != ' ' && c != '_') out += c;
    }
    return out;
}

std::string beginHeader(const std::string& text) {
    // The table is compared after normalising and without regard to case, so its left side must be
    // in normalised form. A header that is not in it goes on as normalised.
    std::string name = NativePropertyObject::normalizeHeader(text);
    static const std::pair<const char*, const char*> kVariants[] = {
        {"Dempartment", "Department"},
        {"InstantMessages", "InstantMessageIDs"},
        {"Abteiung", "Abteilung"},
        {"Notes", "Note"}};
    for (const auto& [variant, header] : kVariants) {
        if (importIs(name, variant)) return header;
    }
    return name;
}

// The layout a header word decides: 0 own, 1 Outlook, -1 none.
int32_t layoutOfHeader(const std::string& word) {
    // The words are written without blanks and underscores because detectionHeader has removed
    // them from the header. The scan stops at the first column that gives a layout, so a word
    // added here should occur in one layout and not in the other.
    if (importIs(word, "Groupname")) return 0;
    if (isAnyOf(word, {"Categories", "类别", "類別", "分類", "Catégories", "Kategorien",
                       "Categorie", "Categorías", "Categorias", "Категории"})) {
        return 1;
    }
    if (isAnyOf(word, {"グループ", "群組", "群组", "Gruppen", "Groupo", "Grupo", "Группы",
                       "Groupe", "Gruppi"})) {
        return 0;
    }
    if (isAnyOf(word, {"Title", "英文称谓", "商務電話", "肩書き", "Téléphone(bureau)", "Anrede",
                       "Titolo", "Tratamento", "Tratamiento", "Телефонраб2"})) {
        return 1;
    }
    if (isAnyOf(word, {"写真", "照片", "Foto", "Фото", "Photo", "Image"})) return 0;
    return -1;
}

// The field kind (ContactsUtilObject::ImportedField) a column of the
// property name ID brings; -1 for none.
int32_t categoryOf(int32_t id) {
    using E = ContactsUtilObject;
    // IDs 0 to 12 index the table directly, so its entries must stay in ID order: ID 4 gives
    // kImportedPhoneticNames. Several IDs share a kind, as the three name parts do.
    if (id >= 0 && id <= 12) {
        static const E::ImportedField kNames[] = {
            E::kImportedGroups,        E::kImportedNames,      E::kImportedNames,
            E::kImportedNames,         E::kImportedPhoneticNames, E::kImportedPhoneticNames,
            E::kImportedPhoneticNames, E::kImportedNickname,   E::kImportedPrefix,
            E::kImportedSuffix,        E::kImportedCompany,    E::kImportedDepartment,
            E::kImportedJobTitle};
        return static_cast<int32_t>(kNames[id]);
    }
    E::ImportedField field;
    // ID 13 is the column whose lines carry their own labels, while 21 to 29 are columns with one
    // label each; both bring phone numbers. IDs 14 and 15 pair with their ranges in the same way.
    // IDs 33 to 35 match no branch and give -1.
    if (id == 13 || (id >= 21 && id <= 29)) {
        field = E::kImportedPhoneNumbers;
    } else if (id == 14 || (id >= 30 && id <= 32)) {
        field = E::kImportedEmailAddresses;
    } else if (id == 15 || (id >= 36 && id <= 50)) {
        field = E::kImportedAddresses;
    } else if (id == 16 || id == 51) {
        field = E::kImportedInstantMessages;
    } else if (id == 17 || id == 52) {
        field = E::kImportedWebsiteURLs;
    } else if (id == 18 || id == 53) {
        field = E::kImportedAssociatedDates;
    } else if (id == 19 || id == 55) {
        field = E::kImportedRelatedNames;
    } else if (id == 20 || id == 54) {
        field = E::kImportedSocialProfiles;
    } else if (id == 56) {
        field = E::kImportedBirthday;
    } else if (id == 57) {
        field = E::kImportedNote;
    } else if (id == 58) {
        field = E::kImportedPhoto;
    } else {
        return -1;
    }
    return static_cast<int32_t>(field);
}

// The non-empty lines of a cell, each trimmed of blanks.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The loop runs up to start == size so that the text after the last line feed is taken too;
    // end then equals size and start becomes size + 1, which stops it. "a\n\n b" gives "a" and
    // "b". Since no empty line is returned, callers may use line.back() without a check.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = old_trim_blanks(text.substr(start, end - start));
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The text split at every one of the characters, empty pieces kept.
std::vector<std::string> splitAt(const std::string& text, const char* characters) {
    // Starts with one empty piece, so the result has at least one element and parts[0] and
    // parts.back() are valid even for an empty text. "a::b" split at ":" gives "a", "" and "b".
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (std::strchr(characters, c) != nullptr) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// The text after its first `skip` bytes, trimmed of blanks and line feeds.
std::string restAfter(const std::string& line, size_t skip) {
    // substr throws when its start lies beyond the end, so a skip at or past the end gives an
    // empty string instead.
    return skip >= line.size() ? std::string() : old_trim_whitespace(line.substr(skip));
}

std::string importUpper(std::string text) {
    // Works byte by byte. The cast to unsigned char is needed because toupper is undefined for
    // negative values, which the bytes of UTF-8 text can have where char is signed.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A name of a photo file inside the import's folders: relative, without "..".
bool insideFolders(const std::string& name) {
    // Whole path parts are compared, so "a..b.jpg" passes and "a/../b.jpg" does not. This looks at
    // the name alone; where symbolic links lead is checked by resolvesInsideFolders once a file
    // has been found.
    if (name.empty() || name[0] == '/') return false;
    for (const std::string& part : splitAt(name, "/")) {
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening

bool ContactsUtilObject::openOwnWorkbook(const std::string& path) {
    // Set before the open, because importExcelBegin words its error message by isXlsx when the
    // open fails.
    isXlsx = isXlsxPath(path);
    int32_t endRow = 0;
    if (isXlsx) {
        const std::string xlsxWork = workRoot() + "_xlsx_work/";
        // The work folder is removed first so that files unpacked from an earlier workbook do not
        // mix with those of this one.
        util_remove_dir(xlsxWork);
        if (xlsxfunc.open(path, xlsxWork) != 0) {
            // excelReaderOpen_ is still false at this point, so closeOwnWorkbook would do nothing;
            // a reader that failed to open has to be closed on the spot. The .xls branch does the
            // same.
            xlsxfunc.close(true);
            return false;
        }
        endRow = xlsxfunc.getEndRow();
    } else {
        int first = 0, end = 0;
        if (xls_read_open(path.c_str(), &first, &end) != 0) {
            xls_read_close();
            return false;
        }
        endRow = end;
    }
    excelReaderOpen_ = true;
    // The loops take rowNum as an exclusive bound: rowNo counts from 0 and a row is read while
    // rowNo < rowNum.
    rowNum = endRow;
    return true;
}

void ContactsUtilObject::closeOwnWorkbook(bool removeFiles) {
    // Makes a second close, or a close after a failed open, do nothing.
    if (!excelReaderOpen_) return;
    if (isXlsx) {
        xlsxfunc.close(removeFiles);
    } else {
        xls_read_close();
    }
    excelReaderOpen_ = false;
}

// Callers take 1 as "the row is there". colNum changes as a side effect: for .xlsx whatever the
// result, for .xls after a successful seek, while a failed one leaves the former value. After
// importExcelBegin has matched colNum to properties, another call could break that match.
int32_t ContactsUtilObject::positionOnRow(int32_t row) {
    int first = 0, end = 0;
    if (isXlsx) {
        const int32_t rc = xlsxfunc.readRow(row, first, end);
        colNum = xlsxfunc.getEndCol();
        return rc;
    }
    const int rc = xls_read_seek_row(row, &first, &end);
    if (rc == 1) colNum = end;
    return rc;
}

int32_t ContactsUtilObject::importExcelFileFormat(const std::string& path) {
    if (!util_file_exists(path)) return -1;
    // Detection resets the row members that a running import uses, so it belongs before
    // importExcelBegin and not between two rows.
    rowNum = 0;
    rowNo = 0;
    if (!openOwnWorkbook(path)) return -1;
    int32_t layout = -1;
    if (rowNum > 0 && positionOnRow(rowNo) == 1 && colNum >= 1) {
        for (int32_t column = 0; column < colNum; ++column) {
            std::string text;
            if (isXlsx) {
                std::string type, raw, picture;
                xlsxfunc.getImageCell(rowNo, column, type, text, raw, picture);
            } else {
                char type[XLS_TYPE_NAME_SIZE + 8] = {0};
                const int rc = xls_read_cell_text(rowNo, column, type, cellBuffer(),
                                                  static_cast<int>(kCellBufferSize));
                if (rc == -1 && column == 0) {
                    // An empty first row: the next row is the header.
                    if (++rowNo >= rowNum) break;
                    // The loop's ++column turns -1 into 0, so the scan starts over at the first
                    // cell of the next row.
                    column = -1;
                    continue;
                }
                // A cell that cannot be read or holds no text ends the scan with layout still -1,
                // since a decided layout would have left the loop already.
                if (rc != 1 || (std::strcmp(type, "text") != 0 && std::strcmp(type, "unicode") != 0)) {
                    break;
                }
                text = old_xls_cell_text(type, cellBuffer(), kCellBufferSize);
            }
            layout = layoutOfHeader(detectionHeader(text));
            if (layout >= 0) break;
        }
    }
    // Reached on each path after a successful open, so that importExcelBegin can open the workbook
    // for itself.
    closeOwnWorkbook(true);
    return layout;
}

int32_t ContactsUtilObject::importExcelBegin(const std::string& path,
                                             const std::string& imageFolder, bool extractImages,
                                             ImportErrorObject& importError) {
    // fileRootPath is emptied here, so a caller that wants it searched for photos has to set it
    // after this call. The photo and country caches hold answers for one import and are dropped
    // along with it; otherwise names found under the former folders would be returned.
    imageRootPath = imageFolder;
    fileRootPath.clear();
    fileRootIndex_.reset();
    photoFolderNames_.clear();
    numberedPhotos_.clear();
    readOwnLayoutSettings();
    countryCodes_.clear();
    const std::string fileName = lastComponent(path);
    if (!util_file_exists(path)) {
        return fail(importError, kImportFileInvalid,
                    message("The file '%@' does not exist.", {fileName}));
    }
    rowNum = 0;
    rowNo = 0;
    if (!openOwnWorkbook(path)) {
        return fail(importError, kImportFileInvalid,
                    message(isXlsx ? "The file '%@' is not a valid Excel worksheet."
                                   : "The file '%@' is not a valid Excel 97-2003 worksheet.",
                            {fileName}));
    }
    const std::string emptyFile = message("The file '%@' is empty.", {fileName});
    // From here on an error return leaves the workbook open; importExcelEnd closes it.
    if (rowNum <= 0) return fail(importError, kImportFileEmpty, emptyFile);
    // A first row that is absent is accepted for .xlsx, because the loop below looks for the
    // header further down. For .xls the same result is reported as an invalid file.
    if (positionOnRow(rowNo) != 1 && !isXlsx) {
        return fail(importError, kImportFileInvalid,
                    message("The file '%@' is not a valid Excel 97-2003 worksheet.", {fileName}));
    }
    colNo = 0;

    // The header row: the first row whose first cell is not empty.
    std::vector<std::string> headers;
    for (int32_t column = 0; column < colNum; ++column) {
        std::string text;
        if (isXlsx) {
            std::string type, raw, picture;
            // A missing first cell moves the search to the next row. A missing cell in a later
            // column falls through and adds an empty header, which keeps the index in headers
            // equal to the column number.
            if (!xlsxfunc.getImageCell(rowNo, column, type, text, raw, picture) && column == 0) {
                if (++rowNo >= rowNum) break;
                positionOnRow(rowNo);
                column = -1;
                continue;
            }
        } else {
            char type[XLS_TYPE_NAME_SIZE + 8] = {0};
            const int rc = xls_read_cell_text(rowNo, column, type, cellBuffer(),
                                              static_cast<int>(kCellBufferSize));
            if (rc == -1 && column == 0) {
                if (++rowNo >= rowNum || positionOnRow(rowNo) != 1) break;
                column = -1;
                continue;
            }
            // The results as used here: -1 in the first column moves on to the next row, -2 ends
            // the header, and 0 is an empty cell that still adds an empty header. What is left,
            // such as a number where a name belongs, is an error that names the cell.
            if (rc == -2) break;
            if (rc == 1 &&
                (std::strcmp(type, "text") == 0 || std::strcmp(type, "unicode") == 0)) {
                text = old_xls_cell_text(type, cellBuffer(), kCellBufferSize);
            } else if (rc != 0) {
                return fail(importError, kImportBadProperty,
                            message("Invalid property name in cell %@%d.",
                                    {CommonUtilObject::colNameInExcel(column),
                                     static_cast<int64_t>(rowNo + 1)}),
                            rowNo + 1, column + 1);
            }
        }
        headers.push_back(beginHeader(text));
    }
    if (headers.empty()) return fail(importError, kImportFileEmpty, emptyFile);

    properties.clear();
    const NativePropertyObject& vocabulary = NativePropertyObject::shared();
    const bool italian = importIs(ownLayoutLanguage, "it");
    for (size_t column = 0; column < headers.size(); ++column) {
        std::string name = headers[column];
        // An empty header keeps ID -1. importCell has no case for it, so the values of that column
        // are dropped, but the column still takes its place in properties.
        int id = -1, seq = 0;
        std::string customLabel;
        if (!name.empty()) {
            // The Italian given name is "Nome" and the family name "Cognome".
            std::string lookUp = name;
            if (italian && importIs(name, "Nome")) lookUp = "PrimoNome";
            if (italian && importIs(name, "Cognome")) lookUp = "UltimoNome";
            // lookUp carries the replaced Italian word for the search alone; name stays as the
            // header gave it, for the error message and for the property.
            if (vocabulary.nativeProperty(lookUp, ownLayoutLanguage, id, customLabel, seq) != 0) {
                return fail(importError, kImportBadProperty,
                            message("Invalid property name '%1$@' in cell %2$@%3$d.",
                                    {name,
                                     CommonUtilObject::colNameInExcel(static_cast<int64_t>(column)),
                                     static_cast<int64_t>(rowNo + 1)}),
                            rowNo + 1, static_cast<int32_t>(column) + 1);
            }
        }
        PropertyObject property(id, name, seq);
        // The custom phone column gets its label set even when that is empty, so the property
        // records that a label was looked up. importCell reads customLabel for ID 29.
        if (!customLabel.empty() || id == NativePropertyObject::kCustomPhoneID) {
            property.customLabel = customLabel;
        }
        properties.push_back(std::move(property));
    }
    // Columns past the header's last cell carry nothing.
    while (static_cast<int32_t>(properties.size()) < colNum) properties.emplace_back(-1, "", 0);
    // From now on colNum equals properties.size(). importExcelAContact indexes properties and
    // lastRowValues by colNo below colNum, so neither may change its size on its own during the
    // import.
    colNum = static_cast<int32_t>(properties.size());

    importClearImportedFields();
    lastRowValues.assign(properties.size(), std::string());
    // Marks the kinds of field that the header offers, whether or not a row has a value for them.
    for (const PropertyObject& property : properties) {
        const int32_t category = categoryOf(property.propertyNameID);
        if (category >= 0) fieldImported[static_cast<size_t>(category)] = true;
    }
    // Steps over the header: with the header at index 0, the first data row is index 1.
    ++rowNo;

    // The folder is emptied even when no pictures are extracted, so that importPhoto does not find
    // one from an earlier workbook at the same row and column. The .xlsx side gets its picture
    // paths from getImageCell instead.
    excelImageRootPath = workRoot() + "imagestmp/";
    util_remove_dir(excelImageRootPath);
    std::error_code ignored;
    std::filesystem::create_directories(excelImageRootPath, ignored);
    if (extractImages && !isXlsx) {
        xls_read_cell_images(excelImageRootPath.c_str(), kPictureFilePrefix);
    }
    return 0;
}

// With removeFiles the extracted pictures are deleted too, so a contact's imageFilePath that
// points into that folder must be used or copied before this call. Without it the folder and
// excelImageRootPath are kept.
int32_t ContactsUtilObject::importExcelEnd(bool removeFiles) {
    closeOwnWorkbook(removeFiles);
    if (removeFiles && !excelImageRootPath.empty()) {
        util_remove_dir(excelImageRootPath);
        excelImageRootPath.clear();
    }
    imageRootPath.clear();
    rowNum = rowNo = colNum = 0;
    properties.clear();
    return 0;
}

char* ContactsUtilObject::cellBuffer() {
    // One buffer serves the whole object and is allocated at first use. The next cell read
    // overwrites it, so a value has to be copied into a string before that.
    if (cellBuffer_.size() < kCellBufferSize) cellBuffer_.assign(kCellBufferSize, '\0');
    return cellBuffer_.data();
}

// ---------------------------------------------------------------------------
// Rows

int32_t ContactsUtilObject::importExcelAContact(std::optional<ContactsObject>& out,
                                                ImportErrorObject& importError) {
    // Results: 1 for a contact with something new in it; 0 with out empty when the rows are used
    // up; 0 with out filled for a row to pass over, because it has no name and no company or
    // repeats known values; an error code, with importError filled, when a cell cannot be read. A
    // caller therefore has to look at out to tell the end from a skipped row.
    out.reset();
    if (rowNo >= rowNum) return 0;
    out.emplace();
    ContactsObject& record = *out;
    std::array<LabelValueObject, 3> separate;  // Home, Work, Other
    separate[0].label = "Home";
    separate[1].label = "Work";
    separate[2].label = "Other";
    for (LabelValueObject& address : separate) address.valueType = LabelValueObject::kDictionary;
    colNo = 0;
    if (colNum <= 0) {
        ++rowNo;
        return 0;
    }
    bool anyValue = false;
    bool isNew = false;
    for (colNo = 0; colNo < colNum; ++colNo) {
        const PropertyObject& property = properties[static_cast<size_t>(colNo)];
        const bool imageColumn = property.propertyNameID == 58;
        CellValue cell;
        if (isXlsx) {
            if (colNo == 0) {
                int first = 0, end = 0;
                // readRow is called directly and not through positionOnRow, which would set colNum
                // again and could part it from the size of properties.
                if (xlsxfunc.readRow(rowNo, first, end) != 1) {
                    // A gap or a hidden row: skipped, but never past the last row.
                    if (++rowNo >= rowNum) {
                        out.reset();
                        return 0;
                    }
                    // Starts over at the first column of the next row. Nothing has to be undone,
                    // since this happens in column 0 before a value is stored.
                    colNo = -1;
                    continue;
                }
            }
            std::string type, raw;
            if (!xlsxfunc.getImageCell(rowNo, colNo, type, cell.text, raw, cell.picture)) continue;
            cell.raw = raw.size() >= kCellBufferSize ? raw.substr(0, kCellBufferSize - 1) : raw;
            // serial marks a numeric cell: a date column then reads raw as a day number, whereas
            // other cells are parsed as written dates.
            cell.serial = (type == "decimal" || type == "integer" || type == "date") &&
                          !cell.raw.empty();
        } else {
            char type[XLS_TYPE_NAME_SIZE + 8] = {0};
            char* value = cellBuffer();
            // Two zero bytes end the buffer both as 8-bit and as UTF-16 text, so what is left from
            // the former cell is not taken for this one if the reader writes nothing.
            value[0] = value[1] = '\0';
            const int rc = xls_read_cell_text(rowNo, colNo, type, value,
                                              static_cast<int>(kCellBufferSize));
            if (rc == -1 && colNo == 0) {
                if (++rowNo >= rowNum) {
                    out.reset();
                    return 0;
                }
                colNo = -1;
                continue;
            }
            // -2 ends the row early; the values gathered up to this column are kept and the checks
            // after the loop still apply.
            if (rc == -2) break;
            if (rc < 0 || rc > 1) {
                // rowNo moves on before the error is returned, so the caller can go on with the
                // next row, while the message names the row that failed. The result is shown
                // without its sign: -3 reads as "error code 3".
                const int32_t row = rowNo;
                ++rowNo;
                return fail(importError, kImportBadCell,
                            message("Unable to get the value of cell %1$@%2$d (error code %3$d).",
                                    {CommonUtilObject::colNameInExcel(colNo),
                                     static_cast<int64_t>(row + 1), static_cast<int64_t>(-rc)}),
                            row + 1, colNo + 1);
            }
            if (rc == 0) {
                // An empty cell in the photo column is not skipped, because a picture may be
                // placed there: importPhoto then looks for an extracted file by row and column.
                if (!imageColumn) continue;
            } else if (std::strcmp(type, "text") == 0 || std::strcmp(type, "unicode") == 0) {
                cell.text = old_xls_cell_text(type, value, kCellBufferSize);
                if (cell.text.empty() && !imageColumn) continue;
            } else if (std::strcmp(type, "integer") == 0) {
                cell.text = value;
                cell.raw = value;
                cell.serial = true;
            } else if (std::strcmp(type, "decimal") == 0) {
                char printed[64];
                // Prints the number without exponent or fraction, so a phone number stored as
                // 5.551234E6 becomes "5551234". raw keeps the value as read, which serialDate
                // needs.
                std::snprintf(printed, sizeof printed, "%.0lf", std::strtod(value, nullptr));
                cell.text = printed;
                cell.raw = value;
                cell.serial = true;
            } else {
                continue;
            }
        }
        anyValue = true;
        // Holds the last value stored for this column. If one row has "Ann" and "555" and the next
        // row the same two, the second leaves isNew false and the method returns 0. One differing
        // cell is enough to make the row new. Cells skipped above leave the remembered value as it
        // is.
        std::string& last = lastRowValues[static_cast<size_t>(colNo)];
        if (cell.text != last) {
            last = cell.text;
            isNew = true;
        }
        importCell(record, property, old_trim_blanks(cell.text), cell, separate);
    }
    // Moves on after the cells are stored and not before, because importPhoto builds the names of
    // extracted pictures from rowNo and colNo.
    ++rowNo;
    if (!anyValue) return 0;
    // A phone number or an address alone does not make a contact: a first, middle or last name or
    // a company is needed.
    if (record.firstName.empty() && record.middleName.empty() && record.lastName.empty() &&
        record.company.empty()) {
        return 0;
    }
    // The address columns were gathered by label while the row was read, as the parts of one
    // address come from several cells. They are added here in the order Home, Work, Other, and a
    // label without a part adds nothing.
    for (LabelValueObject& address : separate) {
        if (!address.valueDictionary.empty()) finishAddress(record, std::move(address));
    }
    return isNew ? 1 : 0;
}

void ContactsUtilObject::importCell(ContactsObject& record, const PropertyObject& property,
                                    const std::string& text, const CellValue& cell,
                                    std::array<LabelValueObject, 3>& separate) {
    const int32_t id = property.propertyNameID;
    switch (id) {
        case 0:
            // Several group cells add up, one below the other. The single fields after this one
            // are replaced when a second column brings the same ID.
            record.groupName = record.groupName.empty() ? text : record.groupName + "\n" + text;
            return;
        case 1:
            record.firstName = text;
            return;
        case 2:
            record.middleName = text;
            return;
        case 3:
            record.lastName = text;
            return;
        case 4:
            record.firstNamePhonetic = text;
            return;
        case 5:
            record.middleNamePhonetic = text;
            return;
        case 6:
            record.lastNamePhonetic = text;
            return;
        case 7:
            record.nickName = text;
            return;
        case 8:
            record.prefix = text;
            return;
        case 9:
            record.suffix = text;
            return;
        case 10:
            record.company = text;
            return;
        case 11:
            record.department = text;
            return;
        case 12:
            record.jobTitle = text;
            return;
        case 13:
        case 14:
            for (const std::string& line : linesOf(text)) {
                // A line is "label: value" or a value alone, which counts as "Work". With more
                // than one colon the value is what follows the first: "Work: 12:34" gives "12:34".
                std::vector<std::string> parts = splitAt(line, ":");
                std::string label = "Work", value = old_trim_blanks(parts[0]);
                if (parts.size() >= 2) {
                    const std::string first = old_trim_blanks(parts[0]);
                    label = englishLabelOf(first);
                    // An email label outside the three known ones is kept as typed, whereas a
                    // phone line takes what englishLabelOf returns.
                    if (id == 14 && !isAnyOf(label, {"Work", "Home", "Other"})) label = first;
                    value = parts.size() == 2 ? old_trim_blanks(parts[1])
                                              : old_trim_blanks(line.substr(line.find(':') + 1));
                }
                if (id == 13) {
                    record.addPhoneNumber(value, label);
                } else {
                    record.addEmailAddress(value, label);
                }
            }
            return;
        case 15:
            importAddressBlocks(record, text);
            return;
        case 16:
            importInstantMessageBlocks(record, text);
            return;
        case 17:
        case 52:
            for (const std::string& line : linesOf(text)) {
                std::vector<std::string> parts = splitAt(line, ":");
                for (std::string& part : parts) part = old_trim_whitespace(part);
                // A colon does not prove that there is a label: when the line's one colon follows
                // a scheme word such as "http", the whole line is the address and the label is
                // "Homepage".
                if (parts.size() == 1 ||
                    (parts.size() == 2 && isAnyOf(parts[0], {"http", "https", "ftp", "fb"}))) {
                    record.addWebsiteURL(line, "Homepage");
                    continue;
                }
                std::string label = englishLabelOf(parts[0]);
                if (!isAnyOf(label, {"Work", "Home", "Other", "Homepage"})) label = parts[0];
                // With several colons just the first one ends the label, so an address behind a
                // label keeps its own "http:".
                record.addWebsiteURL(parts.size() == 2 ? parts[1] : restAfter(line, line.find(':') + 1),
                                     label);
            }
            return;
        case 18:
        case 53:
            importDates(record, text, cell);
            return;
        case 19:
        case 55:
            for (const std::string& line : linesOf(text)) {
                std::vector<std::string> parts = splitAt(line, ":");
                // Needs exactly one colon, with the label before it and the name after it; other
                // lines are passed over.
                if (parts.size() != 2) continue;
                record.addRelatedName(old_trim_blanks(parts[1]),
                                      englishLabelOf(old_trim_blanks(parts[0])));
            }
            return;
        case 20:
        case 51:
        case 54:
            for (const std::string& line : linesOf(text)) {
                // Whichever of blank, colon or comma comes first ends the service name, and the
                // user is what follows that one character. "abc: ann" splits into three pieces,
                // yet the service is "abc" and the rest " ann" is trimmed to "ann".
                std::vector<std::string> parts = splitAt(line, " :,");
                if (parts.size() < 2) continue;
                const std::string service = old_trim_whitespace(parts[0]);
                const std::string user = restAfter(line, parts[0].size() + 1);
                if (id == 51) {
                    record.addInstantMessageService(service, user, "Work");
                } else {
                    record.addSocialProfileService(service, user, "Service");
                }
            }
            return;
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29: {
            // ID 21 is index 0 and ID 28 is index 7. ID 29 has no entry, so the condition below
            // must test for it before the table is read; its label comes from the column header.
            static const char* const kLabels[] = {"Mobile",  "iPhone",  "Work",  "Home",
                                                  "Workfax", "Homefax", "Other", "Pager"};
            const std::string label = id == 29 ? property.customLabel.value_or(std::string())
                                               : std::string(kLabels[id - 21]);
            for (std::string line : linesOf(text)) {
                // "(0)301234" becomes "0301234". A bare "(0)" has just three characters and stays
                // as it is.
                if (line.size() > 3 && line.compare(0, 3, "(0)") == 0) line = "0" + line.substr(3);
                // Drops the leading apostrophe that spreadsheets use to keep a number as text. A
                // line that held nothing else is left out by the next check.
                if (!line.empty() && line[0] == '\'') line.erase(0, 1);
                if (!line.empty()) record.addPhoneNumber(line, label);
            }
            return;
        }
        case 30:
        case 31:
        case 32: {
            static const char* const kLabels[] = {"Work", "Home", "Other"};
            for (const std::string& line : linesOf(text)) {
                record.addEmailAddress(line, kLabels[id - 30]);
            }
            return;
        }
        case 56:
            record.birthday = importDate(text, cell);
            return;
        case 57:
            record.note = text;
            return;
        case 58:
            importPhoto(record, text, cell);
            return;
        default:
            break;
    }
    if (id >= 36 && id <= 50) {
        static const char* const kParts[] = {"Street", "City", "State", "Zip", "CountryCode"};
        // Five columns in a row make up one address: the remainder gives the part and the quotient
        // the label. For ID 43, 43 - 36 = 7, so 7 % 5 = 2 is "State" and 7 / 5 = 1 leads through
        // kDictionary to index 0, Home.
        const char* part = kParts[(id - 36) % 5];
        // Work columns come first in the vocabulary, Home second, Other third.
        static const size_t kDictionary[] = {1, 0, 2};
        LabelValueObject& address = separate[kDictionary[(id - 36) / 5]];
        std::string value = text;
        // The cell may hold a code or a country's name. A name is kept under "Country" as typed,
        // next to the code that it leads to.
        if (std::strcmp(part, "CountryCode") == 0) {
            std::string country;
            value = importCountryCode(value, &country);
            if (!country.empty()) address.valueDictionary["Country"] = country;
        }
        std::string& stored = address.valueDictionary[part];
        // Street cells for the same label add up line by line; for the other parts a later column
        // replaces the earlier value.
        stored = std::strcmp(part, "Street") == 0 && !stored.empty() ? stored + "\n" + value : value;
    }
}

std::string ContactsUtilObject::englishLabelOf(const std::string& word) const {
    std::string english;
    // The result of nativeLabel is not looked at: the caller gets what was written to english, or
    // an empty string if nothing was. Callers that want to keep an unknown word therefore compare
    // the result with the labels they accept.
    NativePropertyObject::shared().nativeLabel(word, ownLayoutLanguage, english);
    return english;
}

std::string ContactsUtilObject::importCountryCode(const std::string& value,
                                                  std::string* countryName) {
    std::string code = util_to_lower(value);
    // Two codes in common use that are not the region's own are mapped first: "UK" is lowered to
    // "uk" and becomes "gb", "JA" becomes "jp".
    if (code == "ja") code = "jp";
    if (code == "uk") code = "gb";
    const std::string region = util_to_lower(CommonUtilObject::deviceRegionCode());
    // The device's region stands in for an empty value and for "none", and again at the end for a
    // name that leads to no code.
    if (code.empty() || code == "none") return region;
    // The answer is kept for the whole import, as the same country tends to come back row after
    // row. An empty string is stored when the code has no display name, so a miss is remembered as
    // well and not looked up twice.
    auto known = countryCodes_.find("?" + code);
    if (known == countryCodes_.end()) {
        const bool named =
            !LocaleNames::countryDisplayName(importUpper(code), CommonUtilObject::currentLanguage())
                 .empty();
        known = countryCodes_.emplace("?" + code, named ? "1" : "").first;
    }
    if (!known->second.empty()) return code;
    // No region code: a country's name as people type it ("Denmark"), which
    // the address keeps whether or not it names a known country.
    if (countryName) *countryName = old_trim_blanks(value);
    const std::string named = countryCodeOfName(value);
    return named.empty() ? region : named;
}

void ContactsUtilObject::finishAddress(ContactsObject& record, LabelValueObject address) {
    const std::string region = CommonUtilObject::deviceRegionCode();
    auto code = address.valueDictionary.find("CountryCode");
    if (code == address.valueDictionary.end()) {
        code = address.valueDictionary.emplace("CountryCode", util_to_lower(region)).first;
    }
    // Case is ignored, so "gb" equals a region "GB". An address in the device's own region gets no
    // Country added, and a Country that came from the sheet is left alone.
    if (address.valueDictionary.count("Country") == 0 && !importIs(code->second, region.c_str())) {
        std::string name = LocaleNames::countryDisplayName(importUpper(code->second),
                                                           CommonUtilObject::currentLanguage());
        if (!name.empty()) address.valueDictionary["Country"] = name;
    }
    address.valueType = LabelValueObject::kDictionary;
    record.addresses.push_back(std::move(address));
}

void ContactsUtilObject::importAddressBlocks(ContactsObject& record, const std::string& text) {
    static const char* const kPartWords[] = {"Street", "City", "Zip", "State", "Country",
                                             "CountryCode"};
    auto partWord = [](const std::string& word) -> const char* {
        for (const char* part : kPartWords) {
            if (importIs(word, part)) return part;
        }
        return nullptr;
    };
    // A block starts with a label line such as "Home:" and goes on with lines of a part word and
    // its value. "Home:", "Street Main 1", "Floor 2", "City Bonn" give one Home address with the
    // street "Main 1\nFloor 2" and the city "Bonn", as "Floor" is no part word. lastPart remembers
    // whether a street is still open.
    std::optional<LabelValueObject> current;
    std::string lastPart;
    for (const std::string& line : linesOf(text)) {
        if (line.back() == ':') {
            if (current) finishAddress(record, std::move(*current));
            current.emplace();
            current->label = englishLabelOf(old_trim_blanks(line.substr(0, line.size() - 1)));
            current->valueType = LabelValueObject::kDictionary;
            lastPart.clear();
            continue;
        }
        if (partWord(englishLabelOf(line)) != nullptr) continue;  // a part word alone
        const size_t blank = line.find(' ');
        const bool oneWord = blank == std::string::npos;
        const std::string key = englishLabelOf(oneWord ? line : line.substr(0, blank));
        const char* part = partWord(key);
        // "Street" is left out on purpose: while a street is open, a line that begins with that
        // word is more of the street and not a new part.
        const bool valuePart = part != nullptr && std::strcmp(part, "Street") != 0;
        if (lastPart == "Street" && (oneWord || !valuePart)) {
            // current holds a value here, because lastPart becomes "Street" just before current is
            // made sure of below, and a new label line clears lastPart.
            std::string& street = current->valueDictionary["Street"];
            street = street.empty() ? line : street + "\n" + line;
            continue;
        }
        if (oneWord) continue;
        // A line with an unknown first word is remembered by that word and then dropped.
        lastPart = part != nullptr ? part : key;
        if (part == nullptr) continue;
        std::string value = restAfter(line, blank + 1);
        // Parts that come before a label line go to an address labelled "Work".
        if (!current) {
            current.emplace();
            current->label = "Work";
            current->valueType = LabelValueObject::kDictionary;
        }
        if (std::strcmp(part, "CountryCode") == 0) {
            std::string country;
            value = importCountryCode(value, &country);
            // A Country line that came earlier in the block wins over the name found through the
            // code.
            if (!country.empty() && current->valueDictionary.count("Country") == 0)
                current->valueDictionary["Country"] = country;
        }
        current->valueDictionary[part] = value;
    }
    // No further label line follows the last block, so it is added here.
    if (current) finishAddress(record, std::move(*current));
}

void ContactsUtilObject::importInstantMessageBlocks(ContactsObject& record,
                                                    const std::string& text) {
    // A block is a label line such as "Home:" followed by a line with the service, a blank and the
    // user name. A label line hands over the block before it, and lines without a label start one
    // labelled "Work".
    std::optional<LabelValueObject> current;
    for (const std::string& line : linesOf(text)) {
        if (line.back() == ':') {
            if (current) record.IMIDs.push_back(std::move(*current));
            const std::string word = old_trim_blanks(line.substr(0, line.size() - 1));
            const std::string english = englishLabelOf(word);
            current.emplace();
            // Known labels are stored in English so that they do not depend on the workbook's
            // language; a label of the user's own is kept as typed.
            current->label = isAnyOf(english, {"Work", "Home", "Other"}) ? english : word;
            current->valueType = LabelValueObject::kDictionary;
            continue;
        }
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        if (!current) {
            current.emplace();
            current->label = "Work";
            current->valueType = LabelValueObject::kDictionary;
        }
        // The first blank ends the service, and later blanks belong to the user name: "abc ann b"
        // gives "abc" and "ann b".
        current->valueDictionary["service"] = old_trim_whitespace(line.substr(0, blank));
        current->valueDictionary["username"] = restAfter(line, blank + 1);
    }
    if (current && !current->valueDictionary.empty()) record.IMIDs.push_back(std::move(*current));
}

OldDate ContactsUtilObject::serialDate(const std::string& raw) const {
    int year = 0, month = 0, day = 0;
    if (isXlsx) {
        char* end = nullptr;
        const double serial = std::strtod(raw.c_str(), &end);
        // Rejects text that does not start with a number. Written as a negated range, the test
        // also turns away NaN, and it keeps the cast to int64_t below defined.
        if (end == raw.c_str() || !(serial > -2147483648.0 && serial < 2147483648.0)) {
            return std::nullopt;
        }
        // The cast cuts off the time of day: 39448.75 counts as day 39448, which is 1 January 2008
        // in the 1900 date system. A workbook can count from 1904 instead, which moves the same
        // number by 1462 days, so the flag has to be passed on.
        xls_serial_to_date_system(static_cast<int64_t>(serial), xlsxfunc.isDate1904(), &year,
                                  &month, &day);
    } else if (xls_text_serial_to_date(raw.c_str(), &year, &month, &day) != 0) {
        return std::nullopt;
    }
    return CommonUtilObject::gmtDate(year, month, day);
}

OldDate ContactsUtilObject::textDate(const std::string& text) const {
    // Days are held as 00:00 GMT of the day the text names.
    if (!defaultDateFormat()) {
        int32_t year = 0, month = 0, day = 0;
        if (util_parse_ymd(ownLayoutDateFormat, text, year, month, day)) {
            return CommonUtilObject::gmtDate(year, month, day);
        }
    }
    int32_t year = 0, month = 0, day = 0;
    if (!CommonUtilObject::gmtDay(CommonUtilObject::dateFromString(text), year, month, day)) {
        return std::nullopt;
    }
    return CommonUtilObject::gmtDate(year, month, day);
}

OldDate ContactsUtilObject::importDate(const std::string& text, const CellValue& cell) const {
    if (cell.serial) return serialDate(cell.raw);
    return textDate(text);
}

void ContactsUtilObject::importDates(ContactsObject& record, const std::string& text,
                                     const CellValue& cell) {
    // A numeric cell can hold just one date and no label, so it becomes an "Anniversary".
    if (cell.serial) {
        LabelValueObject date;
        date.label = "Anniversary";
        date.valueType = LabelValueObject::kDate;
        date.value = text;
        date.valueDate = serialDate(cell.raw);
        record.associatedDates.push_back(std::move(date));
        return;
    }
    for (const std::string& line : linesOf(text)) {
        std::vector<std::string> parts = splitAt(line, ":");
        // A line is a date alone or "label: date". One with two or more colons is passed over,
        // since it cannot be told which of them ends the label.
        if (parts.size() > 2) continue;
        LabelValueObject date;
        date.label = parts.size() == 1 ? std::string("Anniversary")
                                       : englishLabelOf(old_trim_blanks(parts[0]));
        date.valueType = LabelValueObject::kDate;
        date.value = old_trim_blanks(parts.back());
        // The entry is added even when the text names no day: valueDate is then empty and value
        // still has what was typed.
        date.valueDate = textDate(date.value);
        record.associatedDates.push_back(std::move(date));
    }
}

namespace {

// Whether the file, with every symbolic link resolved, lies inside one of the
// folders (also resolved): a link in an unpacked archive cannot lead a photo
// cell to a file elsewhere.
bool resolvesInsideFolders(const std::string& path, std::initializer_list<const std::string*> folders) {
    char resolved[PATH_MAX];
    // realpath needs a buffer of PATH_MAX bytes and fails for a path that does not exist, so a
    // missing file gives false.
    if (path.empty() || ::realpath(path.c_str(), resolved) == nullptr) return false;
    const std::string file(resolved);
    for (const std::string* folder : folders) {
        char root[PATH_MAX];
        if (folder->empty() || ::realpath(folder->c_str(), root) == nullptr) continue;
        std::string prefix(root);
        // The closing slash keeps a sibling folder from matching: with the root "/a/pics" a file
        // in "/a/pics2" is refused.
        if (prefix.empty() || prefix.back() != '/') prefix += '/';
        if (file.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

}  // namespace

std::string ContactsUtilObject::photoFileNamed(const std::string& name) const {
    const std::string path = findPhotoFileNamed(name);
    // An empty path means that nothing was found and is returned without a log line; a file found
    // outside both folders is logged and treated as not found.
    if (path.empty() || resolvesInsideFolders(path, {&imageRootPath, &fileRootPath})) return path;
    util_log_native("photo " + name + " leads outside the import folder");
    return std::string();
}

std::string ContactsUtilObject::findPhotoFileNamed(const std::string& name) const {
    if (!insideFolders(name)) return std::string();
    // The folder and the name are joined without a separator, so imageRootPath has to end in a
    // slash.
    const std::string path = imageRootPath + name;
    if (isRegularFile(path)) return path;
    const size_t open = name.find('(');
    if (open != std::string::npos) {
        // Photos written as "<n>(<name>).jpg" are found by their number when
        // the name part changed.
        const size_t slash = name.rfind('/', open);
        const std::string folder =
            imageRootPath + (slash == std::string::npos ? std::string() : name.substr(0, slash + 1));
        // The prefix runs from after the slash up to and including the bracket: "pics/12(old).jpg"
        // has its slash at 4 and its bracket at 7, which gives 3 characters, "12(". With the
        // bracket in it, number 12 does not match "123(new).jpg".
        const std::string prefix = name.substr(slash == std::string::npos ? 0 : slash + 1,
                                               open - (slash == std::string::npos ? 0 : slash + 1) + 1);
        // Each folder is listed once an import, and each number looked up once.
        auto known = numberedPhotos_.find(folder + prefix);
        if (known == numberedPhotos_.end()) {
            auto listed = photoFolderNames_.find(folder);
            if (listed == photoFolderNames_.end()) {
                listed = photoFolderNames_.emplace(folder, std::vector<std::string>()).first;
                CommonUtilObject::namesInFolder(folder, listed->second);
                // Sorting is what allows lower_bound below: names with the same prefix stand next
                // to each other, so the search can jump to the first and stop at the first that
                // differs.
                std::sort(listed->second.begin(), listed->second.end());
            }
            const std::vector<std::string>& entries = listed->second;
            std::string found;
            for (auto it = std::lower_bound(entries.begin(), entries.end(), prefix);
                 it != entries.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
                // A folder can bear a matching name too, so the first regular file is taken.
                if (isRegularFile(folder + *it)) {
                    found = folder + *it;
                    break;
                }
            }
            // An empty string is stored when nothing matched, so a missing photo is not searched
            // again. As a result, a file that is added during the import may go unnoticed.
            known = numberedPhotos_.emplace(folder + prefix, std::move(found)).first;
        }
        if (!known->second.empty()) return known->second;
    }
    // Last resort, after the exact name and the number under imageRootPath: the name is looked up
    // in an index of fileRootPath, if the caller has set one.
    if (!fileRootPath.empty()) return FileNameIndex::of(fileRootIndex_, fileRootPath).find(name);
    return std::string();
}

void ContactsUtilObject::importPhoto(ContactsObject& record, const std::string& name,
                                     const CellValue& cell) {
    std::string path;
    // A file name in the cell takes precedence, and an embedded picture is not tried when that
    // file is missing.
    if (!name.empty()) {
        path = photoFileNamed(name);
    } else if (isXlsx) {
        path = cell.picture;
    } else {
        // Builds the name of an extracted picture from the current indexes, both counted from 0:
        // row 4 and column 2 give "___4-2". The .jpg file is tried before the .png file.
        const std::string stem = excelImageRootPath + kPictureFilePrefix + std::to_string(rowNo) +
                                 "-" + std::to_string(colNo);
        if (isRegularFile(stem + ".jpg")) {
            path = stem + ".jpg";
        } else if (isRegularFile(stem + ".png")) {
            path = stem + ".png";
        }
    }
    if (path.empty()) return;
    record.imageFilePath = path;
    // The path is kept even if the file cannot be read; just the partly read data is cleared.
    if (loadFullImage && foundation_read_file(path, record.imageData) != kPlatformOk) {
        record.imageData.clear();
    }
    // Comes last, so that the path and any image data are in the record by then.
    if (saveThumbnail) record.saveThumbnail();
}
