#include "formats/csv/CsvReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// One character as read from the file: its bytes as stored in a field, and
// for ASCII characters the character itself (kSpecial for all others, so that
// no part of a multi-byte character is taken for a separator). At most four
// bytes (a UTF-8 sequence, or a UTF-16 surrogate pair): the whole character
// fits in two registers, and passing one on costs no trip through memory.
struct CsvChar {
    unsigned char bytes[4];
    int length = 0;  // 0: the end of the file
    int code = 0;    // the ASCII character, or kSpecial
};
constexpr int kSpecial = 0x100;

struct CsvState {
    FILE* file = nullptr;
    int mode = CSV_ENCODING_UTF8;
    bool hasPushback = false;
    CsvChar pushback;
    bool atEnd = false;  // a row has reached the end of the file
    CsvFailure failure = CSV_FAIL_NONE;
    std::vector<unsigned char> row = std::vector<unsigned char>(CSV_ROW_BUFFER_SIZE);

    ~CsvState() {
        if (file) fclose(file);
    }
};

CsvState& state() {
    // Each thread reads its own file; the state lives until the thread ends.
    thread_local std::unique_ptr<CsvState> s;
    if (!s) s = std::make_unique<CsvState>();
    return *s;
}

bool isContinuation(int b) {
    return b >= 0x80 && b <= 0xBF;
}

// UTF-8: a lead byte and its continuation bytes; stray continuation bytes,
// invalid lead bytes and sequences cut short (by the end of the file or by a
// byte that cannot continue them) are dropped, and a byte that cut a sequence
// short is read again as the start of the next character.
// The file belongs to this thread's reader alone, so the bytes are taken
// without the stream's lock (getc_unlocked): a lock per byte was most of the
// cost of reading a large file.
CsvChar readRawUtf8(FILE* f) {
    CsvChar ch;
    for (;;) {
        int c = getc_unlocked(f);
        if (c == EOF) return ch;
        if (c < 0x80) {
            ch.bytes[0] = static_cast<unsigned char>(c);
            ch.length = 1;
            ch.code = c;
            return ch;
        }
        int follow = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            follow = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
        } else {
            continue;  // continuation byte out of place, or no valid lead byte
        }
        ch.bytes[0] = static_cast<unsigned char>(c);
        int n = 1;
        bool broken = false;
        for (int i = 0; i < follow; ++i) {
            int d = getc_unlocked(f);
            if (d == EOF) return CsvChar();
            if (!isContinuation(d)) {
                ungetc(d, f);
                broken = true;
                break;
            }
            ch.bytes[n++] = static_cast<unsigned char>(d);
        }
        if (broken) continue;
        ch.length = n;
        ch.code = kSpecial;
        return ch;
    }
}

// UTF-16LE: one code unit, or a surrogate pair kept together; a lone
// surrogate is dropped and a single byte left at the end ends the file.
CsvChar readRawUtf16(FILE* f) {
    for (;;) {
        CsvChar ch;
        int lo = getc_unlocked(f);
        if (lo == EOF) return ch;
        int hi = getc_unlocked(f);
        if (hi == EOF) return ch;
        int unit = lo | (hi << 8);
        ch.bytes[0] = static_cast<unsigned char>(lo);
        ch.bytes[1] = static_cast<unsigned char>(hi);
        ch.length = 2;
        ch.code = unit < 0x80 ? unit : kSpecial;
        if (unit >= 0xDC00 && unit <= 0xDFFF) continue;  // lone low surrogate
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            int lo2 = getc_unlocked(f);
            if (lo2 == EOF) return CsvChar();
            int hi2 = getc_unlocked(f);
            if (hi2 == EOF) return CsvChar();
            int unit2 = lo2 | (hi2 << 8);
            if (unit2 < 0xDC00 || unit2 > 0xDFFF) {
                fseeko(f, -2, SEEK_CUR);  // read that unit again on its own
                continue;
            }
            ch.bytes[2] = static_cast<unsigned char>(lo2);
            ch.bytes[3] = static_cast<unsigned char>(hi2);
            ch.length = 4;
        }
        return ch;
    }
}

CsvChar readRawChar(CsvState& s) {
    return s.mode == CSV_ENCODING_UTF16LE ? readRawUtf16(s.file) : readRawUtf8(s.file);
}

// The next character: a held-back one first; CR LF is read as LF, a CR
// followed by anything else is read as CR and the other character held back.
CsvChar readChar(CsvState& s) {
    if (s.hasPushback) {
        s.hasPushback = false;
        return s.pushback;
    }
    CsvChar ch = readRawChar(s);
    if (ch.length > 0 && ch.code == '\r') {
        CsvChar next = readRawChar(s);
        if (next.length > 0 && next.code == '\n') return next;
        if (next.length > 0) {
            s.pushback = next;
            s.hasPushback = true;
        }
    }
    return ch;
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
void skipRestOfRow(CsvState& s, bool inQuotes) {
    for (;;) {
        CsvChar ch = readChar(s);
        if (ch.length == 0) {
            s.atEnd = true;
            return;
        }
        if (ch.code == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && (ch.code == '\n' || ch.code == '\r')) {
            return;
        }
    }
}

// Reads one row into the row buffer. Gives 0 and the field count, or -1 for
// a row that cannot be delivered (the file is then at the start of the next
// row). `lastFieldEmpty` tells whether the last field completed holds no
// character.
int readRow(CsvState& s, int& fieldCount, bool& lastFieldEmpty) {
    fieldCount = 0;
    lastFieldEmpty = false;
    size_t pos = 0;
    s.failure = CSV_FAIL_NONE;
    if (s.row.size() < CSV_ROW_BUFFER_SIZE) s.row.resize(CSV_ROW_BUFFER_SIZE);
    if (s.atEnd) {
        putLength(s.row.data(), 0);
        return 0;
    }
    const bool utf8 = s.mode == CSV_ENCODING_UTF8;

    // Room for `more` bytes at pos, with the field's NUL and the 2-byte end
    // marker after them; the buffer grows as the row needs it.
    auto room = [&](size_t more) -> bool {
        if (pos + more > CSV_ROW_DATA_LIMIT) return false;
        size_t need = pos + more + 3;
        if (need > s.row.size())
            s.row.resize(std::max(need, std::min(s.row.size() * 2, CSV_ROW_DATA_LIMIT + 3)));
        return true;
    };
    size_t fieldStart = 0;
    auto startField = [&]() -> bool {
        if (!room(2)) return false;
        fieldStart = pos;
        pos += 2;
        return true;
    };
    auto store = [&](const CsvChar& ch) -> bool {
        size_t length = static_cast<size_t>(ch.length);
        if (!room(length)) return false;
        memcpy(s.row.data() + pos, ch.bytes, length);
        pos += length;
        return true;
    };
    // Ends the field: its length is written before it, in 2 bytes or, for a
    // long field, moved 4 bytes on to make room for the long form.
    auto finishField = [&]() -> CsvFailure {
        size_t chars = pos - fieldStart - 2;
        if (utf8) s.row[pos++] = 0;  // room() kept a byte for it
        const size_t length = pos - fieldStart - 2;
        if (length >= kLongField) {
            if (!room(kLongPrefix)) return CSV_FAIL_TOO_LARGE;
            unsigned char* at = s.row.data() + fieldStart;
            memmove(at + 2 + kLongPrefix, at + 2, length);
            putLongLength(at, length);
            pos += kLongPrefix;
        } else {
            putLength(s.row.data() + fieldStart, length);
        }
        lastFieldEmpty = chars == 0;
        ++fieldCount;
        return fieldCount <= CSV_MAX_FIELDS ? CSV_FAIL_NONE : CSV_FAIL_TOO_MANY_FIELDS;
    };
    auto endRow = [&]() {
        putLength(s.row.data() + pos, 0);  // room() kept two bytes for it
        return 0;
    };
    // A row that cannot be delivered: skip what is left of it.
    auto fail = [&](CsvFailure why, bool inQuotes) {
        s.failure = why;
        skipRestOfRow(s, inQuotes);
        return -1;
    };
    // The row's last field: a failure there leaves nothing to skip.
    auto finishRow = [&]() {
        s.failure = finishField();
        return s.failure == CSV_FAIL_NONE ? endRow() : -1;
    };
    // A field ended by a comma, and the next one begun.
    auto nextField = [&]() -> CsvFailure {
        CsvFailure why = finishField();
        if (why == CSV_FAIL_NONE && !startField()) why = CSV_FAIL_TOO_LARGE;
        return why;
    };

    if (!startField()) return fail(CSV_FAIL_TOO_LARGE, false);
    bool leading = true;
    for (;;) {
        CsvChar ch = readChar(s);
        if (ch.length == 0) {
            s.atEnd = true;
            return finishRow();
        }
        if (leading && ch.code == ' ') continue;
        leading = false;
        if (ch.code == '"') {
            for (;;) {
                CsvChar q = readChar(s);
                if (q.length == 0) {
                    // The quoted section runs to the end: its field is dropped.
                    s.atEnd = true;
                    pos = fieldStart;
                    return endRow();
                }
                if (q.code != '"') {
                    if (!store(q)) return fail(CSV_FAIL_TOO_LARGE, true);
                    continue;
                }
                CsvChar next = readChar(s);
                if (next.length > 0 && next.code == '"') {
                    if (!store(next)) return fail(CSV_FAIL_TOO_LARGE, true);
                    continue;
                }
                while (next.length > 0 && next.code == ' ') next = readChar(s);
                if (next.length == 0) {
                    s.atEnd = true;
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
        if (!store(ch)) return fail(CSV_FAIL_TOO_LARGE, false);
    }
}

}  // namespace

int csv_open(const char* path, int* encoding, int* second, int* rowCount) {
    csv_close();
    if (!path) return -1;
    CsvState& s = state();
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    setvbuf(f, nullptr, _IOFBF, size_t(1) << 16);  // fewer reads of a large file
    unsigned char head[3] = {0, 0, 0};
    size_t got = fread(head, 1, 3, f);
    long start = 0;
    s.mode = CSV_ENCODING_UTF8;
    if (got >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
        s.mode = CSV_ENCODING_UTF16LE;
        start = 2;
    } else if (got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        start = 3;
    }
    fseeko(f, start, SEEK_SET);
    s.file = f;
    s.hasPushback = false;
    s.atEnd = false;
    if (encoding) *encoding = s.mode;
    if (second) *second = 0;
    int rows = csv_count_rows();
    if (rowCount) *rowCount = rows;
    return 0;
}

int csv_count_rows() {
    CsvState& s = state();
    if (!s.file) return 0;
    off_t saved = ftello(s.file);
    bool savedHasPushback = s.hasPushback;
    CsvChar savedPushback = s.pushback;
    bool savedAtEnd = s.atEnd;

    int rows = 0;
    for (;;) {
        if (s.atEnd) break;
        int fields = 0;
        bool lastEmpty = false;
        if (readRow(s, fields, lastEmpty) != 0) {
            // A row that cannot be delivered still counts: reading it gives
            // -1 and goes on with the next row.
            ++rows;
            continue;
        }
        if (s.atEnd) {
            if (fields > 1 || (fields == 1 && !lastEmpty)) ++rows;
            break;
        }
        ++rows;
    }

    fseeko(s.file, saved, SEEK_SET);
    s.failure = CSV_FAIL_NONE;
    s.hasPushback = savedHasPushback;
    s.pushback = savedPushback;
    s.atEnd = savedAtEnd;
    return rows;
}

int csv_read_row(int* fieldCount, const unsigned char** row) {
    CsvState& s = state();
    if (fieldCount) *fieldCount = 0;
    if (row) *row = s.row.data();
    if (!s.file) return -1;
    int fields = 0;
    bool lastEmpty = false;
    int r = readRow(s, fields, lastEmpty);
    if (row) *row = s.row.data();  // the row may have grown the buffer
    if (fieldCount) *fieldCount = r == 0 ? fields : 0;
    return r;
}

CsvFailure csv_last_failure() {
    return state().failure;
}

int csv_close() {
    CsvState& s = state();
    if (s.file) {
        fclose(s.file);
        s.file = nullptr;
    }
    s.hasPushback = false;
    s.atEnd = false;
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
