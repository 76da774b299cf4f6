#include "formats/sheet/QXCExcelReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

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

// A ring of row batches between the helper thread, which fills a batch with
// parsed rows, and the reading thread, which turns them into contacts. A batch
// belongs to the helper until it is counted in `filled`, and to the reader
// from then until the reader releases it; the cell buffers of a batch are
// reused from round to round.
struct QXCExcelReader::Prefetch {
    static constexpr int kBatches = 4;
    static constexpr int32_t kRowsPerBatch = 128;
    struct Batch {
        int32_t firstRow = 0;
        int32_t count = 0;
        std::vector<int> results;                      // readRowCells result per row
        std::vector<std::vector<QXCSheetCell>> cells;  // the cells per row
    };
    std::mutex lock;
    std::condition_variable changed;
    Batch batches[kBatches];
    int head = 0;          // the oldest filled batch, the one the reader takes next
    int filled = 0;        // batches ready for the reader, from head on
    bool holding = false;  // the reader holds batches[head]
    int32_t position = 0;  // the reader's next row within batches[head]
    bool stop = false;     // the helper is asked to end
    bool done = false;     // the helper has parsed every row
    std::thread worker;
};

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
        // The row's cells in column order, walked alongside the positions
        // instead of being looked up and copied out one position at a time.
        const std::map<int32_t, XLSXCell>& rowCells = xlsx.getCurrentRowCells();
        auto at = rowCells.begin();
        const bool pictures = !xlsx.getImageCells().empty();
        for (int32_t i = 0; i < count; ++i) {
            if (!header && static_cast<size_t>(i) >= columns.size()) break;
            while (at != rowCells.end() && at->first < i) ++at;
            const XLSXCell* found = at != rowCells.end() && at->first == i &&
                                            at->second.row == row && at->second.col == i
                                        ? &at->second
                                        : nullptr;
            if (header) {
                headers->push_back(found ? found->value : std::string());
                continue;
            }
            QXCSheetCell& cell = next();
            if (columns[static_cast<size_t>(i)].propertyId == 0) continue;
            const bool picture = pictures && xlsx.getPicturePath(row, i, cell.imagePath);
            if (!found && !picture) continue;
            if (picture)
                cell.type = "image";
            else
                cell.type = found->type;
            if (found) {
                sheet_trim_into(found->value, cell.text);
                cell.value = found->rawValue.empty() ? cell.text : found->rawValue;
            } else {
                cell.value.clear();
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
    // Out of order (after readContact): the helper must not share the reader.
    stopPrefetch();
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
    if (isXlsx && !prefetch && !columns.empty() && currentRow < rowEnd) startPrefetch();
    return makeContact(currentRow, contact, groupNames);
}

int QXCExcelReader::makeContact(int32_t& row, QXCContact& contact,
                                std::vector<std::string>& groupNames) {
    while (row < rowEnd) {
        const std::vector<QXCSheetCell>* rowData = &rowCells;
        int rc = 0;
        if (columns.empty())
            rc = 0;
        else if (prefetch)
            rc = nextPrefetchedRow(row, rowData);
        else
            rc = readRowCells(row, false, rowCells, nullptr);
        if (rc < 0) return -1;
        const int32_t at = row++;
        const std::vector<QXCSheetCell>& cells = *rowData;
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
            sheet_apply_cell_to_contact(column, cells[i], isXlsx, at, static_cast<int32_t>(i),
                                        workRoot, contact);
        }
        contact.clearEmptyAndDupValues();
        contact.updateContactTypeAndNameOrder();
        return 1;
    }
    return 0;
}

bool QXCExcelReader::startPrefetch() {
    auto p = std::make_unique<Prefetch>();
    Prefetch* shared = p.get();
    const int32_t from = currentRow;
    try {
        p->worker = std::thread([this, shared, from] { prefetchRows(shared, from); });
    } catch (const std::system_error&) {
        return false;
    }
    prefetch = std::move(p);
    return true;
}

void QXCExcelReader::prefetchRows(Prefetch* p, int32_t from) {
    // Only the .xlsx reader and the (fixed) column list are used here.
    int32_t row = from;
    while (row < rowEnd) {
        int slot = 0;
        {
            std::unique_lock<std::mutex> guard(p->lock);
            p->changed.wait(guard, [p] { return p->stop || p->filled < Prefetch::kBatches; });
            if (p->stop) return;
            slot = (p->head + p->filled) % Prefetch::kBatches;
        }
        Prefetch::Batch& batch = p->batches[slot];
        batch.firstRow = row;
        batch.count = std::min(Prefetch::kRowsPerBatch, rowEnd - row);
        const size_t count = static_cast<size_t>(batch.count);
        batch.results.resize(count);
        if (batch.cells.size() < count) batch.cells.resize(count);
        for (size_t k = 0; k < count; ++k)
            batch.results[k] =
                readRowCells(row + static_cast<int32_t>(k), false, batch.cells[k], nullptr);
        row += batch.count;
        {
            std::lock_guard<std::mutex> guard(p->lock);
            ++p->filled;
        }
        p->changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> guard(p->lock);
        p->done = true;
    }
    p->changed.notify_all();
}

int QXCExcelReader::nextPrefetchedRow(int32_t row, const std::vector<QXCSheetCell>*& cells) {
    Prefetch& p = *prefetch;
    if (p.holding && p.position >= p.batches[p.head].count) {
        {
            std::lock_guard<std::mutex> guard(p.lock);
            p.head = (p.head + 1) % Prefetch::kBatches;
            --p.filled;
            p.holding = false;
        }
        p.changed.notify_all();
    }
    if (!p.holding) {
        std::unique_lock<std::mutex> guard(p.lock);
        p.changed.wait(guard, [&p] { return p.filled > 0 || p.done || p.stop; });
        if (p.filled == 0) return p.stop ? -1 : 0;  // stopped, or every row handed out
        p.holding = true;
        p.position = 0;
    }
    const Prefetch::Batch& batch = p.batches[p.head];
    const size_t k = static_cast<size_t>(p.position++);
    // Rows are handed out in order, one per call.
    if (batch.firstRow + static_cast<int32_t>(k) != row) return -1;
    cells = &batch.cells[k];
    return batch.results[k];
}

void QXCExcelReader::stopPrefetch() {
    if (!prefetch) return;
    {
        std::lock_guard<std::mutex> guard(prefetch->lock);
        prefetch->stop = true;
    }
    prefetch->changed.notify_all();
    if (prefetch->worker.joinable()) prefetch->worker.join();
    prefetch.reset();
}

int QXCExcelReader::close() {
    stopPrefetch();
    if (!opened) return 0;
    if (isXlsx)
        xlsx.close(false);
    else
        xls_read_close();
    opened = false;
    return 0;
}
