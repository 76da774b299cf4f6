#include "formats/csv/CsvReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/csv/CsvReaderInternal.h"

// The file is read whole into memory when it opens, so that a file that
// changes or vanishes while it is read cannot disturb the rows (and a read
// error is a failed open). Characters are decoded from those bytes; runs of
// plain characters (no quote, comma or line end) go into the row buffer with
// one copy, the rest of a skipped row and the row count are found by scanning
// for quotes and line ends. What the fast scans take is exactly what the
// character-by-character reading would take: csv_set_fast_scans(false) reads
// the same file that way, for tests.

namespace {

// One character: its bytes as stored in a field, and for ASCII characters the
// character itself (kSpecial for all others, so that no part of a multi-byte
// character is taken for a separator). At most four bytes (a UTF-8 sequence,
// or a UTF-16 surrogate pair).
struct CsvChar {
    unsigned char bytes[4];
    int length = 0;  // 0: the end of the file
    int code = 0;    // the ASCII character, or kSpecial
};
constexpr int kSpecial = 0x100;

struct FreeBytes {
    void operator()(unsigned char* p) const { std::free(p); }
};

// The file's text after its mark, and how to read it.
struct Text {
    const unsigned char* d = nullptr;
    size_t n = 0;
    bool utf8 = true;
    bool fast = true;  // the fast scans (UTF-8 only)
};

// Where reading stands. A CR that is not followed by LF is read as CR; the
// character after it is then read as it is, even when it is a CR itself
// (crHeld: that CR starts at pos and is not joined with an LF after it).
struct Cursor {
    size_t pos = 0;
    bool crHeld = false;
    bool atEnd = false;  // a row has reached the end of the file
};

struct CsvState {
    std::unique_ptr<unsigned char, FreeBytes> bytes;
    size_t size = 0;
    size_t start = 0;  // after the mark
    bool open = false;
    int mode = CSV_ENCODING_UTF8;
    bool fastScans = true;
    Cursor at;
    CsvFailure failure = CSV_FAIL_NONE;
    std::vector<unsigned char> row = std::vector<unsigned char>(CSV_ROW_BUFFER_SIZE);

    Text text() const {
        Text t;
        t.d = bytes.get() + start;
        t.n = size - start;
        t.utf8 = mode == CSV_ENCODING_UTF8;
        t.fast = t.utf8 && fastScans;
        return t;
    }
};

CsvState& state() {
    // Each thread reads its own file; the state lives until the thread ends.
    thread_local std::unique_ptr<CsvState> s;
    if (!s) s = std::make_unique<CsvState>();
    return *s;
}

constexpr bool isContinuation(unsigned b) {
    return b >= 0x80 && b <= 0xBF;
}

// Continuation bytes after a UTF-8 lead byte; -1 for a byte that leads nothing.
constexpr int followBytes(unsigned c) {
    if (c >= 0xC2 && c <= 0xDF) return 1;
    if (c >= 0xE0 && c <= 0xEF) return 2;
    if (c >= 0xF0 && c <= 0xF4) return 3;
    return -1;
}

// UTF-8: a lead byte and its continuation bytes; stray continuation bytes,
// invalid lead bytes and sequences cut short by a byte that cannot continue
// them are dropped, and a byte that cut a sequence short is read again as the
// start of the next character. A sequence cut short by the end of the file
// ends the file.
CsvChar decodeUtf8(const Text& t, size_t& pos) {
    CsvChar ch;
    while (pos < t.n) {
        const unsigned c = t.d[pos];
        if (c < 0x80) {
            ch.bytes[0] = static_cast<unsigned char>(c);
            ch.length = 1;
            ch.code = static_cast<int>(c);
            ++pos;
            return ch;
        }
        const int follow = followBytes(c);
        if (follow < 0) {
            ++pos;  // continuation byte out of place, or no valid lead byte
            continue;
        }
        size_t i = pos + 1;
        bool broken = false;
        for (int k = 0; k < follow; ++k, ++i) {
            if (i >= t.n) {
                pos = t.n;
                return CsvChar();
            }
            if (!isContinuation(t.d[i])) {
                broken = true;
                break;
            }
        }
        if (broken) {
            pos = i;
            continue;
        }
        ch.length = follow + 1;
        memcpy(ch.bytes, t.d + pos, static_cast<size_t>(ch.length));
        ch.code = kSpecial;
        pos = i;
        return ch;
    }
    return ch;
}

// UTF-16LE: one code unit, or a surrogate pair kept together; a lone
// surrogate is dropped and a single byte left at the end ends the file.
CsvChar decodeUtf16(const Text& t, size_t& pos) {
    for (;;) {
        CsvChar ch;
        if (t.n - pos < 2) {
            pos = t.n;
            return ch;
        }
        const unsigned lo = t.d[pos], hi = t.d[pos + 1];
        pos += 2;
        const unsigned unit = lo | (hi << 8);
        ch.bytes[0] = static_cast<unsigned char>(lo);
        ch.bytes[1] = static_cast<unsigned char>(hi);
        ch.length = 2;
        ch.code = unit < 0x80 ? static_cast<int>(unit) : kSpecial;
        if (unit >= 0xDC00 && unit <= 0xDFFF) continue;  // lone low surrogate
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (t.n - pos < 2) {
                pos = t.n;
                return CsvChar();
            }
            const unsigned unit2 = t.d[pos] | (t.d[pos + 1] << 8);
            if (unit2 < 0xDC00 || unit2 > 0xDFFF) continue;  // that unit is read again on its own
            ch.bytes[2] = t.d[pos];
            ch.bytes[3] = t.d[pos + 1];
            ch.length = 4;
            pos += 2;
        }
        return ch;
    }
}

CsvChar decode(const Text& t, size_t& pos) {
    return t.utf8 ? decodeUtf8(t, pos) : decodeUtf16(t, pos);
}

// The next character: CR LF is read as LF; a CR followed by anything else is
// read as CR, and the character after it as it is.
[[gnu::noinline]] CsvChar readCharSlow(const Text& t, Cursor& c) {
    if (c.crHeld) {
        c.crHeld = false;
        return decode(t, c.pos);
    }
    CsvChar ch = decode(t, c.pos);
    if (ch.length > 0 && ch.code == '\r') {
        size_t after = c.pos;
        const CsvChar next = decode(t, after);
        if (next.length == 0) {
            c.pos = t.n;
        } else if (next.code == '\n') {
            c.pos = after;
            return next;
        } else if (next.code == '\r') {
            c.pos = after - static_cast<size_t>(next.length);
            c.crHeld = true;
        }
        // Anything else is decoded again from c.pos: the same character.
    }
    return ch;
}

// The same, with an ASCII character other than CR of UTF-8 text taken at once:
// it is a character of its own, and only a CR looks at what follows.
inline CsvChar readChar(const Text& t, Cursor& c) {
    if (t.utf8 && !c.crHeld && c.pos < t.n) {
        const unsigned char b = t.d[c.pos];
        if (b < 0x80 && b != '\r') {
            ++c.pos;
            CsvChar ch;
            ch.bytes[0] = b;
            ch.length = 1;
            ch.code = b;
            return ch;
        }
    }
    return readCharSlow(t, c);
}

// Byte classes for the scans of UTF-8 text: plain ASCII, a stop (a byte the
// scan leaves to the character-by-character reading), or a lead byte with the
// length of its sequence.
constexpr unsigned char kPlain = 0;
constexpr unsigned char kStop = 1;

struct ByteClasses {
    unsigned char of[256] = {};
    constexpr explicit ByteClasses(const char* stops) {
        for (unsigned b = 0x80; b < 0x100; ++b) {
            const int follow = followBytes(b);
            of[b] = follow < 0 ? kStop : static_cast<unsigned char>(follow + 1);
        }
        for (const char* s = stops; *s; ++s) of[static_cast<unsigned char>(*s)] = kStop;
    }
};

// Plain characters outside and inside quotes.
constexpr ByteClasses kUnquoted(",\"\r\n");
constexpr ByteClasses kQuoted("\"\r");

// The bytes that matter when a row is skipped or counted.
struct RowMarks {
    bool is[256] = {};
    constexpr RowMarks() {
        for (unsigned char mark : {'"', '\r', '\n'}) is[mark] = true;
    }
};
constexpr RowMarks kRowMarks;

// The first byte from pos that is not plain ASCII (a stop, or a byte of a
// multi-byte sequence), or the end. Sixteen bytes are looked at a time where
// the processor allows it.
size_t nextNonPlain(const Text& t, size_t pos, const ByteClasses& classes, bool quoted) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i comma = _mm_set1_epi8(quoted ? '"' : ',');
    const __m128i lf = _mm_set1_epi8(quoted ? '"' : '\n');
    while (t.n - pos >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.d + pos));
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, cr)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, comma), _mm_cmpeq_epi8(block, lf)));
        // The sign bit of a byte is set for the bytes of multi-byte sequences.
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(stops, block)));
        if (mask != 0) return pos + static_cast<size_t>(__builtin_ctz(mask));
        pos += 16;
    }
#else
    (void)quoted;
#endif
    while (pos < t.n && classes.of[t.d[pos]] == kPlain) ++pos;
    return pos;
}

// The end of the run of plain characters from pos: ASCII bytes that are not
// stops and whole UTF-8 sequences. It stops before a stop byte, a byte that
// would be dropped and a sequence cut short.
size_t plainRun(const Text& t, size_t pos, const ByteClasses& classes, bool quoted) {
    const unsigned char* d = t.d;
    const size_t n = t.n;
    for (;;) {
        pos = nextNonPlain(t, pos, classes, quoted);
        if (pos >= n) return pos;
        const unsigned char cls = classes.of[d[pos]];
        if (cls == kStop || n - pos < cls) return pos;
        for (size_t i = 1; i < cls; ++i) {
            if (!isContinuation(d[pos + i])) return pos;
        }
        pos += cls;
    }
}

// The first row mark (quote, CR, LF) from pos, or the end. ASCII bytes are
// always characters of their own in UTF-8 text, so the bytes before the mark
// hold no separator. Sixteen bytes are looked at a time where the processor
// allows it.
size_t nextRowMark(const Text& t, size_t pos) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (t.n - pos >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.d + pos));
        const __m128i marks =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, cr)),
                         _mm_cmpeq_epi8(block, lf));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(marks));
        if (mask != 0) return pos + static_cast<size_t>(__builtin_ctz(mask));
        pos += 16;
    }
#endif
    while (pos < t.n && !kRowMarks.is[t.d[pos]]) ++pos;
    return pos;
}

void putLength(unsigned char* at, size_t length) {
    at[0] = static_cast<unsigned char>((length >> 8) & 0xFF);
    at[1] = static_cast<unsigned char>(length & 0xFF);
}

// A length of kLongField or more is written as FF FF and 4 bytes.
constexpr size_t kLongField = 0xFFFF;
constexpr size_t kLongPrefix = 4;

void putLongLength(unsigned char* at, size_t length) {
    at[0] = at[1] = 0xFF;
    for (int i = 0; i < 4; ++i) at[2 + i] = static_cast<unsigned char>((length >> (24 - 8 * i)) & 0xFF);
}

// Reads on to the end of a row that cannot be delivered, so that the next
// read starts at the row after it: quotes open and close sections in which
// line breaks belong to the row. `inQuotes` tells whether the failure struck
// inside a quoted section.
void skipRestOfRow(const Text& t, Cursor& c, bool inQuotes) {
    for (;;) {
        if (t.fast && !c.crHeld) c.pos = nextRowMark(t, c.pos);
        const CsvChar ch = readChar(t, c);
        if (ch.length == 0) {
            c.atEnd = true;
            return;
        }
        if (ch.code == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && (ch.code == '\n' || ch.code == '\r')) {
            return;
        }
    }
}

// Reads one row into `row`. Gives 0 and the field count, or -1 for a row that
// cannot be delivered (`failure` tells why; the cursor is then at the start of
// the next row). `lastFieldEmpty` tells whether the last field completed
// holds no character.
int readRow(const Text& t, Cursor& c, std::vector<unsigned char>& row, CsvFailure& failure,
            int& fieldCount, bool& lastFieldEmpty) {
    fieldCount = 0;
    lastFieldEmpty = false;
    size_t pos = 0;
    failure = CSV_FAIL_NONE;
    if (row.size() < CSV_ROW_BUFFER_SIZE) row.resize(CSV_ROW_BUFFER_SIZE);
    if (c.atEnd) {
        putLength(row.data(), 0);
        return 0;
    }

    // Room for `more` bytes at pos, with the field's NUL and the 2-byte end
    // marker after them; the buffer grows as the row needs it.
    auto room = [&](size_t more) -> bool {
        if (pos + more > CSV_ROW_DATA_LIMIT) return false;
        size_t need = pos + more + 3;
        if (need > row.size())
            row.resize(std::max(need, std::min(row.size() * 2, CSV_ROW_DATA_LIMIT + 3)));
        return true;
    };
    size_t fieldStart = 0;
    auto startField = [&]() -> bool {
        if (!room(2)) return false;
        fieldStart = pos;
        pos += 2;
        return true;
    };
    auto store = [&](const unsigned char* bytes, size_t length) -> bool {
        if (!room(length)) return false;
        memcpy(row.data() + pos, bytes, length);
        pos += length;
        return true;
    };
    // Ends the field: its length is written before it, in 2 bytes or, for a
    // long field, moved 4 bytes on to make room for the long form.
    auto finishField = [&]() -> CsvFailure {
        size_t chars = pos - fieldStart - 2;
        if (t.utf8) row[pos++] = 0;  // room() kept a byte for it
        const size_t length = pos - fieldStart - 2;
        if (length >= kLongField) {
            if (!room(kLongPrefix)) return CSV_FAIL_TOO_LARGE;
            unsigned char* at = row.data() + fieldStart;
            memmove(at + 2 + kLongPrefix, at + 2, length);
            putLongLength(at, length);
            pos += kLongPrefix;
        } else {
            putLength(row.data() + fieldStart, length);
        }
        lastFieldEmpty = chars == 0;
        ++fieldCount;
        return fieldCount <= CSV_MAX_FIELDS ? CSV_FAIL_NONE : CSV_FAIL_TOO_MANY_FIELDS;
    };
    auto endRow = [&]() {
        putLength(row.data() + pos, 0);  // room() kept two bytes for it
        return 0;
    };
    // A row that cannot be delivered: skip what is left of it.
    auto fail = [&](CsvFailure why, bool inQuotes) {
        failure = why;
        skipRestOfRow(t, c, inQuotes);
        return -1;
    };
    // The row's last field: a failure there leaves nothing to skip.
    auto finishRow = [&]() {
        failure = finishField();
        return failure == CSV_FAIL_NONE ? endRow() : -1;
    };
    // A field ended by a comma, and the next one begun.
    auto nextField = [&]() -> CsvFailure {
        CsvFailure why = finishField();
        if (why == CSV_FAIL_NONE && !startField()) why = CSV_FAIL_TOO_LARGE;
        return why;
    };
    // Takes the run of plain characters at the cursor whole. False when it
    // does not fit: the cursor is then at the run's start, and skipping the
    // row from there passes the same quotes and line ends as from the
    // character that did not fit.
    auto storeRun = [&](bool quoted) -> bool {
        const size_t from = c.pos;
        const size_t to = plainRun(t, from, quoted ? kQuoted : kUnquoted, quoted);
        if (to == from) return true;
        if (!store(t.d + from, to - from)) return false;
        c.pos = to;
        return true;
    };

    if (!startField()) return fail(CSV_FAIL_TOO_LARGE, false);
    bool leading = true;
    for (;;) {
        if (t.fast && !c.crHeld) {
            if (leading) {
                while (c.pos < t.n && t.d[c.pos] == ' ') ++c.pos;
            }
            const size_t from = c.pos;
            if (!storeRun(false)) return fail(CSV_FAIL_TOO_LARGE, false);
            if (c.pos != from) leading = false;
            // The comma or line feed after most fields, taken at once.
            if (c.pos < t.n && t.d[c.pos] == ',') {
                ++c.pos;
                if (CsvFailure why = nextField(); why != CSV_FAIL_NONE) return fail(why, false);
                leading = true;
                continue;
            }
            if (c.pos < t.n && t.d[c.pos] == '\n') {
                ++c.pos;
                return finishRow();
            }
        }
        CsvChar ch = readChar(t, c);
        if (ch.length == 0) {
            c.atEnd = true;
            return finishRow();
        }
        if (leading && ch.code == ' ') continue;
        leading = false;
        if (ch.code == '"') {
            for (;;) {
                if (t.fast && !c.crHeld && !storeRun(true)) return fail(CSV_FAIL_TOO_LARGE, true);
                const CsvChar q = readChar(t, c);
                if (q.length == 0) {
                    // The quoted section runs to the end: its field is dropped.
                    c.atEnd = true;
                    pos = fieldStart;
                    return endRow();
                }
                if (q.code != '"') {
                    if (!store(q.bytes, static_cast<size_t>(q.length)))
                        return fail(CSV_FAIL_TOO_LARGE, true);
                    continue;
                }
                CsvChar next = readChar(t, c);
                if (next.length > 0 && next.code == '"') {
                    if (!store(next.bytes, static_cast<size_t>(next.length)))
                        return fail(CSV_FAIL_TOO_LARGE, true);
                    continue;
                }
                while (next.length > 0 && next.code == ' ') next = readChar(t, c);
                if (next.length == 0) {
                    c.atEnd = true;
                    return finishRow();
                }
                if (next.code == ',') {
                    if (CsvFailure why = nextField(); why != CSV_FAIL_NONE) return fail(why, false);
                    leading = true;
                    break;
                }
                if (next.code == '\n' || next.code == '\r') return finishRow();
                // Text after a closing quote: a misplaced quote.
                return fail(CSV_FAIL_MALFORMED, next.code == '"');
            }
            continue;
        }
        if (ch.code == ',') {
            if (CsvFailure why = nextField(); why != CSV_FAIL_NONE) return fail(why, false);
            leading = true;
            continue;
        }
        if (ch.code == '\n' || ch.code == '\r') return finishRow();
        if (!store(ch.bytes, static_cast<size_t>(ch.length)))
            return fail(CSV_FAIL_TOO_LARGE, false);
    }
}

// Rows from the cursor to the end, row by row: a row that cannot be delivered
// counts; the row that reaches the end of the file counts unless it has no
// field or one empty field.
int countRowByRow(const Text& t, Cursor c) {
    std::vector<unsigned char> scratch(CSV_ROW_BUFFER_SIZE);
    CsvFailure failure = CSV_FAIL_NONE;
    int rows = 0;
    while (!c.atEnd) {
        int fields = 0;
        bool lastEmpty = false;
        if (readRow(t, c, scratch, failure, fields, lastEmpty) != 0) {
            ++rows;
            continue;
        }
        if (c.atEnd) {
            if (fields > 1 || (fields == 1 && !lastEmpty)) ++rows;
            break;
        }
        ++rows;
    }
    return rows;
}

// The same count by a scan for quotes and line ends: every line end outside
// quotes ends a row (a bad row too is read to such a line end), and only the
// row that reaches the end of the file is read to tell whether it counts.
int countRows(const Text& t, Cursor c) {
    if (c.atEnd) return 0;
    if (!t.fast) return countRowByRow(t, c);
    int rows = 0;
    size_t pos = c.pos;
    if (c.crHeld) {
        ++rows;  // a held CR ends a row of one empty field at once
        ++pos;
    }
    bool inQuotes = false;
    size_t rowStart = pos;
    for (;;) {
        pos = nextRowMark(t, pos);
        if (pos >= t.n) break;
        const unsigned char b = t.d[pos++];
        if (b == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (b == '\r') {
            size_t after = pos;
            const CsvChar next = decodeUtf8(t, after);
            if (next.length == 0) {
                pos = t.n;
            } else if (next.code == '\n') {
                pos = after;
            } else if (next.code == '\r') {
                // The CR after it is held: read as it is, it ends a row of its own.
                if (!inQuotes) ++rows;
                pos = after;
            }
        }
        if (!inQuotes) {
            ++rows;
            rowStart = pos;
        }
    }
    if (rowStart < t.n) rows += countRowByRow(t, Cursor{rowStart, false, false});
    return rows;
}

// The whole file, or false when it cannot be opened or read.
bool readWholeFile(const char* path, std::unique_ptr<unsigned char, FreeBytes>& bytes,
                   size_t& size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    // One byte more than the file's size lets the read see the end without
    // growing; a file that grows meanwhile is read on to its end.
    size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : size_t(1) << 16;
    std::unique_ptr<unsigned char, FreeBytes> buffer(
        static_cast<unsigned char*>(std::malloc(capacity)));
    size_t used = 0;
    bool ok = buffer != nullptr;
    while (ok) {
        if (used == capacity) {
            const size_t grown = capacity * 2;
            auto* more = static_cast<unsigned char*>(std::realloc(buffer.get(), grown));
            if (!more) {
                ok = false;
                break;
            }
            buffer.release();
            buffer.reset(more);
            capacity = grown;
        }
        const ssize_t got = ::read(fd, buffer.get() + used, capacity - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        used += static_cast<size_t>(got);
    }
    ::close(fd);
    if (!ok) return false;
    bytes = std::move(buffer);
    size = used;
    return true;
}

}  // namespace

void csv_set_fast_scans(bool on) {
    state().fastScans = on;
}

int csv_open(const char* path, int* encoding, int* second, int* rowCount) {
    csv_close();
    if (!path) return -1;
    CsvState& s = state();
    if (!readWholeFile(path, s.bytes, s.size)) return -1;
    const unsigned char* head = s.bytes.get();
    s.mode = CSV_ENCODING_UTF8;
    s.start = 0;
    if (s.size >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
        s.mode = CSV_ENCODING_UTF16LE;
        s.start = 2;
    } else if (s.size >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        s.start = 3;
    }
    s.open = true;
    s.at = Cursor();
    if (encoding) *encoding = s.mode;
    if (second) *second = 0;
    int rows = csv_count_rows();
    if (rowCount) *rowCount = rows;
    return 0;
}

int csv_count_rows() {
    CsvState& s = state();
    if (!s.open) return 0;
    const int rows = countRows(s.text(), s.at);
    s.failure = CSV_FAIL_NONE;
    return rows;
}

int csv_read_row(int* fieldCount, const unsigned char** row) {
    CsvState& s = state();
    if (fieldCount) *fieldCount = 0;
    if (row) *row = s.row.data();
    if (!s.open) return -1;
    int fields = 0;
    bool lastEmpty = false;
    int r = readRow(s.text(), s.at, s.row, s.failure, fields, lastEmpty);
    if (row) *row = s.row.data();  // the row may have grown the buffer
    if (fieldCount) *fieldCount = r == 0 ? fields : 0;
    return r;
}

CsvFailure csv_last_failure() {
    return state().failure;
}

int csv_close() {
    CsvState& s = state();
    s.bytes.reset();
    s.size = 0;
    s.start = 0;
    s.open = false;
    s.at = Cursor();
    s.failure = CSV_FAIL_NONE;
    return 0;
}

namespace {

// The size of a row buffer: the thread's own may have grown past the initial size.
size_t rowBufferSize(const unsigned char* row) {
    const CsvState& s = state();
    return row == s.row.data() ? s.row.size() : CSV_ROW_BUFFER_SIZE;
}

bool nextField(const unsigned char* row, size_t size, size_t* offset, const unsigned char** bytes,
               size_t* length) {
    const size_t pos = *offset;
    if (pos + 2 > size) return false;
    size_t len = (static_cast<size_t>(row[pos]) << 8) | row[pos + 1];
    size_t head = 2;
    if (len == kLongField) {
        if (pos + 2 + kLongPrefix > size) return false;
        len = 0;
        for (size_t i = 0; i < kLongPrefix; ++i) len = (len << 8) | row[pos + 2 + i];
        head += kLongPrefix;
    }
    if (len > size || pos + head + len > size) return false;
    if (bytes) *bytes = row + pos + head;
    if (length) *length = len;
    *offset = pos + head + len;
    return true;
}

}  // namespace

bool csv_row_field(const unsigned char* row, int fieldCount, int index, const unsigned char** bytes,
                   size_t* length) {
    if (!row || index < 0 || index >= fieldCount) return false;
    const size_t size = rowBufferSize(row);
    size_t pos = 0;
    for (int i = 0; i < index; ++i) {
        if (!nextField(row, size, &pos, nullptr, nullptr)) return false;
    }
    return nextField(row, size, &pos, bytes, length);
}

bool csv_row_next_field(const unsigned char* row, size_t* offset, const unsigned char** bytes,
                        size_t* length) {
    if (!row || !offset) return false;
    return nextField(row, rowBufferSize(row), offset, bytes, length);
}
