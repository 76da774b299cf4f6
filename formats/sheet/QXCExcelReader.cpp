#include "formats/sheet/QXCExcelReader.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "core/QXCUtil.h"
#include "formats/xls/XlsCodec.h"

namespace {

constexpr int kValueBufferSize = 102400;

// An .xls "unicode" value: a 2-byte big-endian unit count, then UTF-16LE units.
std::string unicodeValue(const char* value, int size) {
    const auto* p = reinterpret_cast<const unsigned char*>(value);
    const int count = (p[0] << 8) | p[1];
    if (2 + 2 * count > size) return std::string();
    std::u16string units(static_cast<size_t>(count), u'\0');
    for (int i = 0; i < count; ++i)
        units[static_cast<size_t>(i)] = static_cast<char16_t>(p[2 + 2 * i] | (p[3 + 2 * i] << 8));
    return sheet_utf16_to_utf8(units);
}

// An .xls "text" value holds compressed characters: the low bytes of UTF-16
// units, that is Latin-1.
std::string latin1Value(const char* value) {
    std::string out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(value); *p; ++p) {
        if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else {
            out += static_cast<char>(0xC0 | (*p >> 6));
            out += static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    return out;
}

bool hasContent(const std::vector<QXCSheetCell>& cells) {
    for (const QXCSheetCell& c : cells)
        if (!c.text.empty() || !c.imagePath.empty()) return true;
    return false;
}

const char* slotOf(QXCPropertyId id) {
    if (id >= 37 && id <= 41) return "work";
    if (id >= 42 && id <= 46) return "home";
    if (id >= 47 && id <= 51) return "other";
    return nullptr;
}

}  // namespace

QXCExcelReader::QXCExcelReader(const std::string& filePath, const std::string& root)
    : path(filePath), workRoot(root) {
    if (!util_has_suffix_ignore_case(workRoot, "/")) workRoot += "/";
}

QXCExcelReader::~QXCExcelReader() {
    close();
}

int QXCExcelReader::open() {
    close();
    firstRow = rowEnd = currentRow = 0;
    columns.clear();
    if (sheet_has_suffix_ignore_case(path, ".xlsx")) {
        const int32_t rc = xlsx.open(path, workRoot + "__xlsx_work__/");
        if (rc != 0) return rc;
        isXlsx = true;
        firstRow = xlsx.getStartRow();
        rowEnd = xlsx.getEndRow();
    } else {
        const std::string images = workRoot + "__xls_images__/";
        if (util_dir_exists(images))
            util_remove_dir_contents(images);
        else
            mkdir(images.c_str(), 0777);
        int first = 0, end = 0;
        const int rc = xls_read_open(path.c_str(), &first, &end);
        if (rc != 0) {
            xls_read_close();
            return rc;
        }
        firstRow = first;
        rowEnd = end;
        xls_read_cell_images(images.c_str(), "___");
        isXlsx = false;
        valueBuffer.assign(kValueBufferSize, 0);
    }
    opened = true;
    return 0;
}

int QXCExcelReader::readRowCells(int32_t row, bool header, std::vector<QXCSheetCell>& cells,
                                 std::vector<std::string>* headers) {
    // The cells keep their buffers from row to row; `used` of them belong to this row.
    size_t used = 0;
    auto next = [&]() -> QXCSheetCell& {
        if (used == cells.size()) cells.emplace_back();
        QXCSheetCell& c = cells[used++];
        c.clear();
        return c;
    };
    struct Trim {
        std::vector<QXCSheetCell>& cells;
        size_t& used;
        ~Trim() { cells.resize(used); }
    } trim{cells, used};
    if (isXlsx) {
        int32_t first = 0, last = 0;
        if (xlsx.readRow(row, first, last) != 1) return 0;
        const int32_t count = last;
        std::string type, value, raw, picture;
        for (int32_t i = 0; i < count; ++i) {
            if (!header && static_cast<size_t>(i) >= columns.size()) break;
            type.clear();
            value.clear();
            raw.clear();
            picture.clear();
            const bool found = xlsx.getImageCell(row, i, type, value, raw, picture);
            if (header) {
                headers->push_back(found ? value : std::string());
                continue;
            }
            QXCSheetCell& cell = next();
            if (found && columns[static_cast<size_t>(i)].propertyId != 0) {
                cell.type = type;
                cell.text = sheet_trim_copy(value);
                cell.value = raw.empty() ? cell.text : raw;
                cell.imagePath = picture;
            }
        }
        return 1;
    }
    int firstColumn = 0, columnEnd = 0;
    const int seek = xls_read_seek_row(row, &firstColumn, &columnEnd);
    if (seek < 0) return seek;
    if (seek == 0) return 0;
    char type[XLS_TYPE_NAME_SIZE + 8];
    char* value = valueBuffer.data();
    for (int i = 0; i < columnEnd; ++i) {
        if (!header && static_cast<size_t>(i) >= columns.size()) break;
        const int rc = xls_read_cell_text(row, i, type, value, kValueBufferSize);
        if (header && rc == -1 && i == 0) return 0;  // a row without cells
        if (rc == -1 || rc == -2) break;
        std::string text;
        const std::string typeName = rc == 1 ? std::string(type) : std::string();
        if (rc == 1 && typeName == "unicode")
            text = sheet_trim_copy(unicodeValue(value, kValueBufferSize));
        else if (rc == 1 && typeName == "text")
            text = sheet_trim_copy(latin1Value(value));
        if (header) {
            headers->push_back(text);
            continue;
        }
        QXCSheetCell& cell = next();
        if (rc == 1 && columns[static_cast<size_t>(i)].propertyId != 0) {
            if (typeName == "text" || typeName == "unicode") {
                cell.type = typeName;
                cell.text = text;
                cell.value = text;
            } else if (typeName == "integer") {
                cell.type = typeName;
                cell.text = value;
                cell.value = value;
            } else if (typeName == "decimal") {
                char printed[512];
                std::snprintf(printed, sizeof printed, "%lf", std::strtod(value, nullptr));
                cell.type = typeName;
                cell.text = sheet_trim_decimal_zeros(printed);
                cell.value = value;
            }
        }
    }
    return 1;
}

int QXCExcelReader::readColumnHeaders() {
    if (!opened) return -1;
    std::vector<QXCSheetCell> cells;
    std::vector<std::string> headers;
    bool present = false;
    while (currentRow < rowEnd) {
        headers.clear();
        const int rc = readRowCells(currentRow, true, cells, &headers);
        if (rc < 0) return -1;
        if (rc == 0) {
            ++currentRow;
            continue;
        }
        present = true;
        break;
    }
    columns.clear();
    if (!present) return 0;
    ++currentRow;
    std::vector<std::string> slots;
    for (const std::string& text : headers) {
        QXCColumnField column(text);
        if (const char* slot = slotOf(column.propertyId)) {
            size_t k = 0;
            while (k < slots.size() && slots[k] != slot) ++k;
            if (k == slots.size()) slots.push_back(slot);
            column.order = static_cast<int32_t>(k);
        }
        sheet_add_column_field(column, scratch);
        columns.push_back(column);
    }
    return 0;
}

int QXCExcelReader::readContact(QXCContact& contact, std::vector<std::string>& groupNames) {
    if (!opened) return -1;
    std::vector<QXCSheetCell>& cells = rowCells;
    while (currentRow < rowEnd) {
        const int32_t row = currentRow;
        const int rc = columns.empty() ? 0 : readRowCells(row, false, cells, nullptr);
        if (rc < 0) return -1;
        ++currentRow;
        if (rc == 0 || !hasContent(cells)) continue;
        contact.copyFrom(scratch);
        groupNames.clear();
        for (size_t i = 0; i < cells.size(); ++i) {
            const QXCColumnField& column = columns[i];
            if (column.propertyId == 0) continue;
            if (column.propertyId == 1) {
                std::vector<std::string> lines;
                util_split_lines(cells[i].text, lines);
                for (std::string& line : lines) {
                    util_trim(line);
                    if (line.empty()) continue;
                    bool known = false;
                    for (const std::string& name : groupNames) known = known || name == line;
                    if (!known) groupNames.push_back(line);
                }
                continue;
            }
            sheet_apply_cell_to_contact(column, cells[i], isXlsx, row, static_cast<int32_t>(i),
                                        workRoot, contact);
        }
        contact.clearEmptyAndDupValues();
        contact.updateContactTypeAndNameOrder();
        return 1;
    }
    return 0;
}

int QXCExcelReader::close() {
    if (!opened) return 0;
    if (isXlsx)
        xlsx.close(false);
    else
        xls_read_close();
    opened = false;
    return 0;
}
