#include "formats/sheet/QXCExcelReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>

#include "core/QXCUtil.h"
#include "formats/xls/XlsCodec.h"
#include "platform/native/OrderedPipeline.h"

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

// A cell's text holds a value when something but spaces is left (the reader
// trims spaces from every cell).
bool holdsValue(std::string_view text) {
    return text.find_first_not_of(' ') != std::string_view::npos;
}

// The letter name of a column counted from 0: "A" .. "Z", "AA" ..
std::string columnLetters(size_t col) {
    std::string name;
    for (size_t n = col + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

bool hasContent(const std::vector<QXCSheetCell>& cells) {
    for (const QXCSheetCell& c : cells)
        if (!c.text.empty() || !c.imagePath.empty()) return true;
    return false;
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

// The pipeline of .xlsx rows: batches of rows in row order go in on the
// reading thread, the workers parse their rows and make their contacts, and
// the contacts come back to the reading thread batch by batch in row order.
// The row elements of every row are found first, on the reading thread,
// before any worker starts. A batch holds the rows that lie after one of
// the resume points the workbook's open noted in the sheet: its worker reads
// the sheet's text from that point through a stream of its own and parses
// them, so the text is inflated on the workers, never on the reading thread.
struct QXCExcelReader::Prefetch {
    static constexpr size_t kWindow = 16;  // batches held ahead of the reader
    static constexpr unsigned kMaxWorkers = 3;

    struct Rows {
        int32_t firstRow = 0;
        int32_t count = 0;
        size_t point = 0;  // the resume point the rows' text is read from
    };
    struct Made {
        std::vector<std::shared_ptr<QXCContact>> contacts;  // per row: null when none
        std::vector<std::vector<std::string>> groups;       // its group names
    };
    using Pipeline = OrderedPipeline<Rows, Made>;

    int32_t from = 0;               // the first row
    std::vector<int32_t> elements;  // per row from `from`: its row element, -1 none
    std::vector<RowScratch> scratch;  // per slot
    int32_t nextRow = 0;            // the first row not yet handed to the pipeline
    bool finished = false;          // every row handed over and the pipeline finished
    std::deque<std::pair<int32_t, Made>> ready;  // delivered batches: first row, contacts
    std::unique_ptr<Pipeline> pipeline;          // last: its workers go first
};

// The rows of an .xlsx sheet turned into contacts while the open scans it.
// The scan's thread copies the text of each row it passes into a batch of
// about kBatchBytes and pushes full batches into an ordered pipeline, whose
// workers parse the rows and make their contacts; the batches' buffers are
// used again once their contacts are delivered, so the text held stays a
// few batches whatever the sheet's size. The first row present gives the
// headers, parsed on the scan's thread before any data row goes out. Rows are
// taken as the row-by-row read takes them: visible, numbered, each after the
// last one taken.
//
// Each delivered batch's contacts move at once into one list for the whole
// sheet (sized from the rows found so far), and the batch's own buffers go
// while the workers still allocate: they are taken again by the next batches.
// Batches kept whole until the open ends would leave their buffers freed
// between the contacts throughout the heap, and handing those pages back to
// the system then breaks up the huge pages the contacts live on, which makes
// every later walk over the contacts (the import, their release) far slower.
struct QXCExcelReader::OnePass final : XLSXFunc::RowSink {
    static constexpr size_t kBatchBytes = size_t(128) << 10;
    static constexpr size_t kWindow = 16;  // batches held in the pipeline
    static constexpr unsigned kMaxWorkers = 3;

    struct Texts {
        std::string text;  // the rows' texts one after another
        std::vector<std::pair<int32_t, size_t>> rows;  // row index, where its text ends
    };
    struct Made {
        std::vector<int32_t> rows;  // rows with content, in order
        std::vector<std::shared_ptr<QXCContact>> contacts;
        std::vector<std::vector<std::string>> groups;
    };
    using Pipeline = OrderedPipeline<Texts, Made>;
    // The rows a batch holds at most: its text has at least a few bytes a row.
    static constexpr int64_t kMaxSheetRows = int64_t(1) << 20;

    explicit OnePass(QXCExcelReader& r) : reader(r) {}

    void begin(uint64_t size) override {
        sheetSize = size;
        // What the rows' conversion reads of the open workbook is known now.
        reader.date1904 = reader.xlsx.isDate1904();
    }

    bool row(const XlsxRowSpan& span, std::string_view text) override {
        if (span.hidden || !span.hasR || span.r <= lastR) return true;
        lastR = span.r;
        const int32_t index = span.r - 1;
        if (headerRow < 0) {
            takeHeader(index, text);
            return true;
        }
        // After a failed batch the scan goes on (the open still checks the
        // whole sheet); the contacts end before that batch.
        if (failed) return true;
        batch.text.append(text);
        batch.rows.emplace_back(index, batch.text.size());
        ++found;
        if (batch.text.size() < kBatchBytes) return true;
        scanned = span.end;
        push();
        return watch();
    }

    void end() override {
        if (!stopped && !failed && !batch.rows.empty()) push();
        if (pipeline) {
            const Pipeline::Outcome outcome = stopped ? Pipeline::Outcome() : pipeline->finish();
            failed = failed || outcome.failedBatch.has_value() || outcome.stopped;
            pipeline.reset();  // joins the workers
        }
        spare.clear();
        batch = Texts();
    }

    // The data rows the sheet holds, judged from those found in the text
    // scanned so far.
    double wholeRows() const {
        if (scanned == 0) return static_cast<double>(found);
        return static_cast<double>(found) * static_cast<double>(sheetSize) /
               static_cast<double>(scanned);
    }

    // Those with some room: what the made list is sized for.
    size_t expectedRows() const {
        if (scanned == 0 || sheetSize <= scanned) return static_cast<size_t>(found);
        const auto rows = static_cast<int64_t>(wholeRows() * 1.0625) + 1024;
        return static_cast<size_t>(std::clamp<int64_t>(rows, found, kMaxSheetRows));
    }

    // A delivered batch: its contacts go to the made list.
    void take(Made& m) {
        if (made.rows.capacity() == 0) {
            const size_t rows = expectedRows();
            made.rows.reserve(rows);
            made.contacts.reserve(rows);
            made.groups.reserve(rows);
        }
        made.rows.insert(made.rows.end(), m.rows.begin(), m.rows.end());
        made.contacts.insert(made.contacts.end(), std::make_move_iterator(m.contacts.begin()),
                             std::make_move_iterator(m.contacts.end()));
        made.groups.insert(made.groups.end(), std::make_move_iterator(m.groups.begin()),
                           std::make_move_iterator(m.groups.end()));
        m = Made();
    }

    // Takes the row as the header row, unless it has no cells (a blank line
    // above the headers), which is passed over as the .xls reader does.
    void takeHeader(int32_t index, std::string_view text) {
        if (scratch.empty()) scratch.emplace_back().buffers = reader.xlsx.newRowBuffers();
        RowScratch& s = scratch.front();
        reader.xlsx.parseRowText(text, index, *s.buffers, s.present);
        if (s.present.empty()) return;
        headerRow = index;
        const int32_t width = s.present.rbegin()->first + 1;
        auto at = s.present.cbegin();
        for (int32_t i = 0; i < width; ++i) {
            const XLSXCell* cell = cellAtColumn(s.present, at, index, i);
            headers.push_back(cell ? cell->value : std::string());
        }
        // The workers convert with the columns of the headers found; columns
        // past the last header are never used.
        reader.setColumns(headers);
        const unsigned workers = Pipeline::workersFor(kMaxWorkers);
        scratch.resize(workers + 1);
        // The scan passes a batch's text many times faster than a worker
        // makes its contacts: while the window is full, the scan's thread
        // makes contacts too instead of waiting (slot 0), so that its core
        // is not left idle beside the workers'.
        pipeline = std::make_unique<Pipeline>(
            Pipeline::Options{workers, kWindow, true},
            [this](Texts& texts, Made& made, unsigned slot) { return convert(texts, made, slot); },
            [this](Texts& texts, Made& batchMade, size_t) {
                take(batchMade);
                texts.text.clear();
                texts.rows.clear();
                spare.push_back(std::move(texts));
            });
    }

    void push() {
        Texts next;
        if (!spare.empty()) {
            next = std::move(spare.back());
            spare.pop_back();
        }
        std::swap(next, batch);
        if (!pipeline->push(std::move(next))) failed = true;
    }

    bool watch() {
        if (!reader.openWatch) return true;
        const auto expected = static_cast<int64_t>(wholeRows());
        if (reader.openWatch(found, std::max(expected, found))) return true;
        stopped = true;
        pipeline->stop();
        return false;
    }

    bool convert(Texts& texts, Made& made, unsigned slot) {
        RowScratch& s = scratch[slot];
        if (!s.buffers) s.buffers = reader.xlsx.newRowBuffers();
        const int32_t count = static_cast<int32_t>(reader.columns.size());
        size_t begin = 0;
        for (const auto& [index, end] : texts.rows) {
            const std::string_view text(texts.text.data() + begin, end - begin);
            begin = end;
            reader.xlsx.parseRowText(text, index, *s.buffers, s.present);
            std::shared_ptr<QXCContact> contact;
            std::vector<std::string> groups;
            if (!reader.contactOfRow(s, index, count, contact, groups)) continue;
            made.rows.push_back(index);
            made.contacts.push_back(std::move(contact));
            made.groups.push_back(std::move(groups));
        }
        return true;
    }

    QXCExcelReader& reader;
    uint64_t sheetSize = 0;
    int32_t lastR = 0;       // the number of the last row taken
    int32_t headerRow = -1;  // the first row taken, or -1
    std::vector<std::string> headers;
    int64_t found = 0;    // data rows taken
    size_t scanned = 0;   // the sheet's text scanned when the last batch went out
    Texts batch;
    std::vector<Texts> spare;
    std::vector<RowScratch> scratch;  // per slot; slot 0 parses the headers first
    bool stopped = false;             // the watch stopped the scan
    bool failed = false;              // a batch failed: contacts stop before it
    Made made;                        // the contacts delivered, in row order
    size_t taken = 0;                 // of them handed out
    std::unique_ptr<Pipeline> pipeline;  // last: its workers go first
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
    date1904 = false;
    columns.clear();
    if (sheet_has_suffix_ignore_case(path, ".xlsx")) {
        // The rows are converted as the open scans them (what the conversion
        // reads of this reader is set first); the resume points serve a
        // caller that reads the rows another way.
        xlsx.keepResumePoints(!convertWhileOpening);
        isXlsx = true;
        pictures = std::make_unique<UtilFileListing>(workRoot);
        if (convertWhileOpening) onePass = std::make_unique<OnePass>(*this);
        xlsx.setRowSink(onePass.get());
        xlsx.setStopCheck(stopCheck);
        const int32_t rc = xlsx.open(path, workRoot + "__xlsx_work__/");
        xlsx.setRowSink(nullptr);
        // The workers' columns: readColumnHeaders sets the caller's.
        columns.clear();
        scratch.copyFrom(QXCContact());
        if (rc != 0) {
            onePass.reset();
            pictures.reset();
            isXlsx = false;
            return rc;
        }
        date1904 = xlsx.isDate1904();
        firstRow = xlsx.getStartRow();
        rowEnd = xlsx.getEndRow();
    } else {
        isXlsx = false;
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
        // The codec reads serials in the open workbook's date system; serial 0
        // is 1904-01-01 only in the 1904 system.
        int y0 = 0, m0 = 0, d0 = 0;
        xls_text_serial_to_date("0", &y0, &m0, &d0);
        date1904 = y0 == 1904 && m0 == 1 && d0 == 1;
        valueBuffer.assign(kValueBufferSize, 0);
        pictures = std::make_unique<UtilFileListing>(workRoot);
    }
    opened = true;
    return 0;
}

void QXCExcelReader::sheetCellsOf(int32_t row, const std::map<int32_t, XLSXCell>& present,
                                  int32_t count, std::vector<QXCSheetCell>& cells,
                                  std::vector<int64_t>& leftOut) const {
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
        if (columns[static_cast<size_t>(i)].propertyId == QXCProperty::None) {
            if (found && holdsValue(found->value)) {
                if (leftOut.size() < columns.size()) leftOut.resize(columns.size(), 0);
                ++leftOut[static_cast<size_t>(i)];
            }
            continue;
        }
        const bool picture = pictures && xlsx.getPicturePath(row, i, cell.imagePath);
        if (!found && !picture) continue;
        if (picture)
            cell.type = "image";
        else
            cell.type = found->type;
        if (found) {
            sheet_trim_into(found->value, cell.text);
            // Only numbers and dates read the raw value; a text cell's is its text.
            // (The type is compared as a view: its length first, no strlen.)
            if (!found->rawValue.empty())
                cell.value = found->rawValue;
            else if (std::string_view(found->type) != "text")
                cell.value = cell.text;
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
            // A row without cells above the headers reads as absent.
            if (present.empty()) return 0;
            auto at = present.begin();
            for (int32_t i = 0; i < last; ++i) {
                const XLSXCell* found = cellAtColumn(present, at, row, i);
                headers->push_back(found ? found->value : std::string());
            }
            return 1;
        }
        sheetCellsOf(row, xlsx.getCurrentRowCells(), last, cells, leftOut);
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
        if (rc == 1 && columns[static_cast<size_t>(i)].propertyId == QXCProperty::None) {
            const bool number = typeName == "integer" || typeName == "decimal";
            if (number || holdsValue(text)) {
                if (leftOut.size() < columns.size()) leftOut.resize(columns.size(), 0);
                ++leftOut[static_cast<size_t>(i)];
            }
        } else if (rc == 1) {
            if (typeName == "text" || typeName == "unicode") {
                cell.type = typeName;
                cell.text = std::move(text);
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
    if (onePass && !onePassTaken) {
        // The headers the open's scan found, as the row read gives them: one
        // a column up to the sheet's width.
        OnePass& p = *onePass;
        const size_t width = static_cast<size_t>(std::max(xlsx.getEndCol(), 0));
        if (p.headerRow >= currentRow && p.headerRow < rowEnd && p.headers.size() <= width) {
            onePassTaken = true;
            p.headers.resize(width);
            setColumns(p.headers);
            currentRow = p.headerRow + 1;
            return 0;
        }
    }
    // Read row by row from here on.
    onePass.reset();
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
    setColumns(headers);
    return 0;
}

void QXCExcelReader::setColumns(const std::vector<std::string>& headers) {
    columns.clear();
    leftOut.clear();
    scratch.copyFrom(QXCContact());
    std::vector<std::string> slots;
    for (const std::string& text : headers) {
        QXCColumnField column(text);
        if (const char* slot = sheet_address_slot(column.propertyId)) {
            size_t k = 0;
            while (k < slots.size() && slots[k] != slot) ++k;
            if (k == slots.size()) slots.push_back(slot);
            column.order = static_cast<int32_t>(k);
        }
        sheet_add_column_field(column, scratch);
        columns.push_back(column);
    }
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
    if (onePass && onePassTaken) return takeMade(contact, groupNames);
    onePass.reset();
    if (isXlsx && !prefetch && !columns.empty() && currentRow < rowEnd) startPrefetch();
    if (!prefetch) return 2;
    while (currentRow < rowEnd) {
        const int rc = nextPrefetchedRow(currentRow, contact, groupNames);
        if (rc < 0) return -1;
        ++currentRow;
        if (rc == 1) return 1;
    }
    return 0;
}

int QXCExcelReader::takeMade(std::shared_ptr<QXCContact>& contact,
                             std::vector<std::string>& groupNames) {
    OnePass& p = *onePass;
    OnePass::Made& made = p.made;
    while (p.taken < made.rows.size()) {
        const size_t k = p.taken;
        const int32_t row = made.rows[k];
        if (row >= rowEnd) break;
        ++p.taken;
        if (row < currentRow) continue;
        contact = std::move(made.contacts[k]);
        groupNames.swap(made.groups[k]);
        currentRow = row + 1;
        return 1;
    }
    if (p.failed && p.taken >= made.rows.size()) return -1;
    currentRow = rowEnd;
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
        if (column.propertyId == QXCProperty::None) continue;
        if (column.propertyId == QXCProperty::GroupName) {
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
                                    contact, pictures.get());
    }
    contact.clearEmptyAndDupValues();
    contact.updateContactTypeAndNameOrder();
}

void QXCExcelReader::startPrefetch() {
    auto p = std::make_unique<Prefetch>();
    // The row elements are found here, in order, as readRow finds them; the
    // workers then parse them in any order.
    p->from = p->nextRow = currentRow;
    p->elements.reserve(static_cast<size_t>(rowEnd - currentRow));
    for (int32_t row = currentRow; row < rowEnd; ++row) p->elements.push_back(xlsx.seekRow(row));
    const unsigned workers = Prefetch::Pipeline::workersFor(Prefetch::kMaxWorkers);
    p->scratch.resize(workers + 1);
    Prefetch* shared = p.get();
    p->pipeline = std::make_unique<Prefetch::Pipeline>(
        Prefetch::Pipeline::Options{workers, Prefetch::kWindow},
        [this, shared](Prefetch::Rows& rows, Prefetch::Made& made, unsigned slot) {
            return convertRows(*shared, rows.firstRow, rows.count, rows.point, slot,
                               made.contacts, made.groups);
        },
        [shared](Prefetch::Rows& rows, Prefetch::Made& made, size_t) {
            shared->ready.emplace_back(rows.firstRow, std::move(made));
        });
    prefetch = std::move(p);
}

bool QXCExcelReader::convertRows(Prefetch& p, int32_t first, int32_t count, size_t point,
                                 unsigned slot, std::vector<std::shared_ptr<QXCContact>>& contacts,
                                 std::vector<std::vector<std::string>>& groups) const {
    // Only the .xlsx reader's row parsing (with buffers of this slot) and the
    // fixed columns and scratch contact are used here.
    RowScratch& scratchOf = p.scratch[slot];
    if (!scratchOf.buffers) scratchOf.buffers = xlsx.newRowBuffers();
    const int32_t columnCount = xlsx.getEndCol();
    const size_t rows = static_cast<size_t>(count);
    contacts.assign(rows, nullptr);
    groups.resize(rows);
    for (size_t k = 0; k < rows; ++k) {
        const int32_t row = first + static_cast<int32_t>(k);
        const int32_t element = p.elements[static_cast<size_t>(row - p.from)];
        if (element < 0) continue;
        if (!xlsx.parseRowFrom(point, element, row, *scratchOf.buffers, scratchOf.present))
            return false;
        contactOfRow(scratchOf, row, columnCount, contacts[k], groups[k]);
    }
    return true;
}

bool QXCExcelReader::contactOfRow(RowScratch& s, int32_t row, int32_t count,
                                  std::shared_ptr<QXCContact>& contact,
                                  std::vector<std::string>& groupNames) const {
    sheetCellsOf(row, s.present, count, s.cells, s.leftOut);
    if (!hasContent(s.cells)) return false;
    contact = std::make_shared<QXCContact>();
    fillContact(s.cells, row, *contact, groupNames);
    return true;
}

int QXCExcelReader::nextPrefetchedRow(int32_t row, std::shared_ptr<QXCContact>& contact,
                                      std::vector<std::string>& groupNames) {
    Prefetch& p = *prefetch;
    for (;;) {
        if (!p.ready.empty()) {
            auto& [first, made] = p.ready.front();
            if (row < first) return -1;  // rows are taken in order, one per call
            const size_t k = static_cast<size_t>(row - first);
            if (k < made.contacts.size()) {
                if (!made.contacts[k]) return 0;
                contact = std::move(made.contacts[k]);
                groupNames.swap(made.groups[k]);
                return 1;
            }
            p.ready.pop_front();
            continue;
        }
        if (p.nextRow < rowEnd) {
            // The next batch goes in (the rows up to the next resume point);
            // the pipeline hands back what is ready.
            Prefetch::Rows rows{p.nextRow, 0, 0};
            bool pointKnown = false;
            while (p.nextRow + rows.count < rowEnd) {
                const int32_t element =
                    p.elements[static_cast<size_t>(p.nextRow + rows.count - p.from)];
                if (element >= 0) {
                    const size_t point = xlsx.resumePointOfRow(element);
                    if (pointKnown && point != rows.point) break;
                    rows.point = point;
                    pointKnown = true;
                }
                ++rows.count;
            }
            p.nextRow += rows.count;
            if (!p.pipeline->push(std::move(rows))) return -1;
        } else if (!p.finished) {
            p.finished = true;
            if (p.pipeline->finish().stopped) return -1;
        } else {
            return -1;  // no batch holds the row
        }
    }
}

void QXCExcelReader::stopPrefetch() {
    if (!prefetch) return;
    prefetch->pipeline->stop();
    prefetch->pipeline.reset();  // joins the workers
    keepLeftOut(prefetch->scratch);
    prefetch.reset();
}

void QXCExcelReader::addLeftOut(const std::vector<RowScratch>& scratches, std::vector<int64_t>& to) {
    for (const RowScratch& s : scratches) {
        if (to.size() < s.leftOut.size()) to.resize(s.leftOut.size(), 0);
        for (size_t i = 0; i < s.leftOut.size(); ++i) to[i] += s.leftOut[i];
    }
}

void QXCExcelReader::keepLeftOut(const std::vector<RowScratch>& scratches) {
    addLeftOut(scratches, leftOut);
}

std::vector<QXCLeftOutColumn> QXCExcelReader::leftOutColumns() const {
    // The counts of a conversion still under way are not read: its threads
    // may be writing them.
    std::vector<int64_t> values = leftOut;
    if (onePass && onePassTaken && !onePass->pipeline) addLeftOut(onePass->scratch, values);
    if (prefetch && prefetch->finished) addLeftOut(prefetch->scratch, values);
    std::vector<QXCLeftOutColumn> named;
    for (size_t i = 0; i < values.size() && i < columns.size(); ++i) {
        if (values[i] == 0) continue;
        // The header as written: its trailing number was taken apart.
        const QXCColumnField& column = columns[i];
        std::string name = column.header;
        if (column.subIndex > 0) name += std::to_string(column.subIndex);
        named.push_back({name.empty() ? columnLetters(i) : std::move(name), values[i]});
    }
    return named;
}

int QXCExcelReader::close() {
    stopPrefetch();
    // What the open's conversion counted is kept when its rows were taken.
    if (onePass && onePassTaken) keepLeftOut(onePass->scratch);
    onePass.reset();
    onePassTaken = false;
    pictures.reset();
    if (!opened) return 0;
    if (isXlsx)
        xlsx.close(false);
    else
        xls_read_close();
    opened = false;
    return 0;
}
