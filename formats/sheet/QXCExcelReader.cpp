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

// The cell of a row at a column, from the row's cells in column order: `at`
// walks forward from call to call (columns asked in increasing order), so
// that the cells are not looked up one column at a time. Null when the
// column has no cell.
const XLSXCell* cellAtColumn(const std::map<int32_t, XLSXCell>& present,
                             std::map<int32_t, XLSXCell>::const_iterator& at, int32_t row,
                             int32_t col) {
    while (at != present.end() && at->first < col) ++at;
    return at != present.end() && at->first == col && at->second.row == row && at->second.col == col
               ? &at->second
               : nullptr;
}

}  // namespace

// A ring of row batches between the worker threads, which parse the rows of
// a batch and make their contacts, and the reading thread, which hands the
// contacts out in row order. Batches are numbered from 0 and batch b uses
// slot b % kBatches: a worker takes the next batch number once its slot is
// free (the reader has handed out batch b - kBatches); a working batch is
// touched by its worker alone until it is marked built, and then by the
// reader alone until it is freed. Several workers fill batches at once.
struct QXCExcelReader::Prefetch {
    static constexpr int kBatches = 16;
    static constexpr int32_t kRowsPerBatch = 128;
    static constexpr unsigned kMaxWorkers = 3;
    enum State { kFree, kWorking, kBuilt };
    struct Batch {
        State state = kFree;
        int64_t number = -1;
        int32_t firstRow = 0;
        int32_t count = 0;
        std::vector<int> results;                           // per row: 1 a contact, 0 none
        std::vector<std::shared_ptr<QXCContact>> contacts;  // per row with a contact
        std::vector<std::vector<std::string>> groups;       // its group names
    };
    std::mutex lock;
    std::condition_variable changed;
    Batch batches[kBatches];
    int32_t from = 0;               // the first row of batch 0
    std::vector<int32_t> elements;  // per row from `from`: its row element, -1 none
    int64_t batchCount = 0;
    int64_t nextBatch = 0;  // the next batch number a worker takes
    int64_t head = 0;       // the batch number the reader takes next
    bool holding = false;   // the reader holds batch `head` (built)
    int32_t position = 0;   // the reader's next row within it
    bool stop = false;      // the workers are asked to end
    std::vector<std::thread> workers;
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
    noWorkers = false;
    firstRow = rowEnd = currentRow = 0;
    date1904 = false;
    columns.clear();
    if (sheet_has_suffix_ignore_case(path, ".xlsx")) {
        const int32_t rc = xlsx.open(path, workRoot + "__xlsx_work__/");
        if (rc != 0) return rc;
        isXlsx = true;
        date1904 = xlsx.isDate1904();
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
        // The codec reads serials in the open workbook's date system; serial 0
        // is 1904-01-01 only in the 1904 system.
        int y0 = 0, m0 = 0, d0 = 0;
        xls_text_serial_to_date("0", &y0, &m0, &d0);
        date1904 = y0 == 1904 && m0 == 1 && d0 == 1;
        valueBuffer.assign(kValueBufferSize, 0);
    }
    opened = true;
    return 0;
}

void QXCExcelReader::sheetCellsOf(int32_t row, const std::map<int32_t, XLSXCell>& present,
                                  int32_t count, std::vector<QXCSheetCell>& cells) const {
    // The cells keep their buffers from row to row; `used` of them belong to this row.
    size_t used = 0;
    auto at = present.begin();
    const bool pictures = !xlsx.getImageCells().empty();
    for (int32_t i = 0; i < count; ++i) {
        if (static_cast<size_t>(i) >= columns.size()) break;
        const XLSXCell* found = cellAtColumn(present, at, row, i);
        if (used == cells.size()) cells.emplace_back();
        QXCSheetCell& cell = cells[used++];
        cell.clear();
        cell.date1904 = date1904;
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
    cells.resize(used);
}

int QXCExcelReader::readRowCells(int32_t row, bool header, std::vector<QXCSheetCell>& cells,
                                 std::vector<std::string>* headers) {
    // The cells keep their buffers from row to row; `used` of them belong to this row.
    size_t used = 0;
    auto next = [&]() -> QXCSheetCell& {
        if (used == cells.size()) cells.emplace_back();
        QXCSheetCell& c = cells[used++];
        c.clear();
        c.date1904 = date1904;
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
        if (header) {
            const std::map<int32_t, XLSXCell>& present = xlsx.getCurrentRowCells();
            auto at = present.begin();
            for (int32_t i = 0; i < last; ++i) {
                const XLSXCell* found = cellAtColumn(present, at, row, i);
                headers->push_back(found ? found->value : std::string());
            }
            return 1;
        }
        sheetCellsOf(row, xlsx.getCurrentRowCells(), last, cells);
        used = cells.size();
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
    // Out of order (after readContact): the workers must not share the reader.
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
    std::shared_ptr<QXCContact> made;
    const int rc = takePrefetched(made, groupNames);
    if (rc != 2) {
        if (rc == 1) contact.copyFrom(*made);
        return rc;
    }
    return makeContact(currentRow, contact, groupNames);
}

int QXCExcelReader::readContact(std::shared_ptr<QXCContact>& contact,
                                std::vector<std::string>& groupNames) {
    if (!opened) return -1;
    const int rc = takePrefetched(contact, groupNames);
    if (rc != 2) return rc;
    auto made = std::make_shared<QXCContact>();
    const int read = makeContact(currentRow, *made, groupNames);
    if (read == 1) contact = std::move(made);
    return read;
}

int QXCExcelReader::takePrefetched(std::shared_ptr<QXCContact>& contact,
                                   std::vector<std::string>& groupNames) {
    if (isXlsx && !prefetch && !noWorkers && !columns.empty() && currentRow < rowEnd)
        noWorkers = !startPrefetch();
    if (!prefetch) return 2;
    while (currentRow < rowEnd) {
        const int rc = nextPrefetchedRow(currentRow, contact, groupNames);
        if (rc < 0) return -1;
        ++currentRow;
        if (rc == 1) return 1;
    }
    return 0;
}

int QXCExcelReader::makeContact(int32_t& row, QXCContact& contact,
                                std::vector<std::string>& groupNames) {
    while (row < rowEnd) {
        const int rc = columns.empty() ? 0 : readRowCells(row, false, rowCells, nullptr);
        if (rc < 0) return -1;
        const int32_t at = row++;
        if (rc == 0 || !hasContent(rowCells)) continue;
        fillContact(rowCells, at, contact, groupNames);
        return 1;
    }
    return 0;
}

void QXCExcelReader::fillContact(const std::vector<QXCSheetCell>& cells, int32_t at,
                                 QXCContact& contact, std::vector<std::string>& groupNames) const {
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
        sheet_apply_cell_to_contact(column, cells[i], isXlsx, at, static_cast<int32_t>(i), workRoot,
                                    contact);
    }
    contact.clearEmptyAndDupValues();
    contact.updateContactTypeAndNameOrder();
}

bool QXCExcelReader::startPrefetch() {
    auto p = std::make_unique<Prefetch>();
    // The row elements are found here, in order, as readRow finds them; the
    // workers then parse them in any order.
    p->from = currentRow;
    p->elements.reserve(static_cast<size_t>(rowEnd - currentRow));
    for (int32_t row = currentRow; row < rowEnd; ++row) p->elements.push_back(xlsx.seekRow(row));
    p->batchCount = (rowEnd - currentRow + Prefetch::kRowsPerBatch - 1) / Prefetch::kRowsPerBatch;
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned workers = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, Prefetch::kMaxWorkers);
    Prefetch* shared = p.get();
    for (unsigned i = 0; i < workers; ++i) {
        try {
            p->workers.emplace_back([this, shared] { prefetchRows(shared); });
        } catch (const std::system_error&) {
            break;
        }
    }
    if (p->workers.empty()) {
        // The caller reads the rows itself: they are found again from the start.
        xlsx.rewindRows();
        return false;
    }
    prefetch = std::move(p);
    return true;
}

void QXCExcelReader::prefetchRows(Prefetch* p) {
    // Only the .xlsx reader's row parsing (with buffers of this thread) and
    // the fixed columns and scratch contact are used here.
    std::shared_ptr<XLSXFunc::RowBuffers> buffers = xlsx.newRowBuffers();
    std::map<int32_t, XLSXCell> present;
    std::vector<QXCSheetCell> cells;
    const int32_t count = xlsx.getEndCol();
    for (;;) {
        int64_t number = 0;
        {
            std::unique_lock<std::mutex> guard(p->lock);
            p->changed.wait(guard, [p] {
                return p->stop || p->nextBatch >= p->batchCount ||
                       p->batches[p->nextBatch % Prefetch::kBatches].state == Prefetch::kFree;
            });
            if (p->stop || p->nextBatch >= p->batchCount) return;
            number = p->nextBatch++;
            Prefetch::Batch& claimed = p->batches[number % Prefetch::kBatches];
            claimed.state = Prefetch::kWorking;
            claimed.number = number;
        }
        Prefetch::Batch& batch = p->batches[number % Prefetch::kBatches];
        batch.firstRow = p->from + static_cast<int32_t>(number) * Prefetch::kRowsPerBatch;
        batch.count = std::min(Prefetch::kRowsPerBatch, rowEnd - batch.firstRow);
        const size_t rows = static_cast<size_t>(batch.count);
        batch.results.assign(rows, 0);
        batch.contacts.resize(rows);
        if (batch.groups.size() < rows) batch.groups.resize(rows);
        for (size_t k = 0; k < rows; ++k) {
            const int32_t row = batch.firstRow + static_cast<int32_t>(k);
            const int32_t element = p->elements[static_cast<size_t>(row - p->from)];
            if (element < 0) continue;
            xlsx.parseRow(element, row, *buffers, present);
            sheetCellsOf(row, present, count, cells);
            if (!hasContent(cells)) continue;
            auto contact = std::make_shared<QXCContact>();
            fillContact(cells, row, *contact, batch.groups[k]);
            batch.contacts[k] = std::move(contact);
            batch.results[k] = 1;
        }
        {
            std::lock_guard<std::mutex> guard(p->lock);
            batch.state = Prefetch::kBuilt;
        }
        p->changed.notify_all();
    }
}

int QXCExcelReader::nextPrefetchedRow(int32_t row, std::shared_ptr<QXCContact>& contact,
                                      std::vector<std::string>& groupNames) {
    Prefetch& p = *prefetch;
    if (p.holding && p.position >= p.batches[p.head % Prefetch::kBatches].count) {
        // Every row of the batch handed out: its slot goes back to the workers.
        {
            std::lock_guard<std::mutex> guard(p.lock);
            p.batches[p.head % Prefetch::kBatches].state = Prefetch::kFree;
            ++p.head;
            p.holding = false;
        }
        p.changed.notify_all();
    }
    Prefetch::Batch& batch = p.batches[p.head % Prefetch::kBatches];
    if (!p.holding) {
        if (p.head >= p.batchCount) return 0;  // every row handed out
        std::unique_lock<std::mutex> guard(p.lock);
        const int64_t wanted = p.head;
        p.changed.wait(guard, [&p, &batch, wanted] {
            return p.stop || (batch.state == Prefetch::kBuilt && batch.number == wanted);
        });
        if (p.stop) return -1;
        p.holding = true;
        p.position = 0;
    }
    const size_t k = static_cast<size_t>(p.position++);
    // Rows are handed out in order, one per call.
    if (batch.firstRow + static_cast<int32_t>(k) != row) return -1;
    const int rc = batch.results[k];
    if (rc == 1) {
        contact = std::move(batch.contacts[k]);
        groupNames.swap(batch.groups[k]);
    }
    return rc;
}

void QXCExcelReader::stopPrefetch() {
    if (!prefetch) return;
    {
        std::lock_guard<std::mutex> guard(prefetch->lock);
        prefetch->stop = true;
    }
    prefetch->changed.notify_all();
    for (std::thread& worker : prefetch->workers)
        if (worker.joinable()) worker.join();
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
