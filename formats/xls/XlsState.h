// Internal: the codec's per-thread state shared by the writer and the reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

struct XlsCodecState {
    // Date system of the workbook last read: false 1900, true 1904.
    bool is1904 = false;
};

// The calling thread's state.
XlsCodecState& xls_state();

// Close whatever this thread's writer or reader holds open and clear its state.
void xls_writer_reset();
void xls_reader_reset();

// Little-endian helpers.
inline uint16_t xls_get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t xls_get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void xls_put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void xls_put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// ---------------------------------------------------------------------------
// Compound file layer.

// Writer: turns `f`, holding a 512-byte placeholder header followed by the whole
// Workbook stream, into a complete compound file.  0, or -1 when the stream is too
// large for a version 3 container.
int xls_cfb_assemble(FILE* f);
// The placeholder header written at open.
void xls_cfb_placeholder_header(uint8_t header[512]);

// Reader: the Workbook stream of this thread's open file, read by stream position.
// Reads the header and the directory and resolves the Workbook stream; 0, -1, -2, -3.
int xls_read_header(FILE* f);
void xls_cfb_close();
// The stream's position and size, and a window onto its bytes: stream positions
// winStart up to winEnd lie in memory at win onwards (the whole stream when it is
// held in one piece; else the run of consecutive sectors, or the block of the
// file, read last).  Reading, seeking and telling are inline: records, cells and
// strings are read a few bytes at a time, and a read inside the window is one copy.
// lasting: the window's bytes stay where they are until the file is closed (the
// file's mapping, or the stream held in memory), so pointers into it may be kept.
struct XlsStreamCursor {
    const uint8_t* win;
    uint64_t winStart;
    uint64_t winEnd;
    uint64_t size;
    uint64_t pos;
    bool lasting;
};
extern thread_local constinit XlsStreamCursor xls_cursor;
// A read that leaves the window: it moves the window on as it goes.
int xls_read_bytes_in_blocks(void* buffer, size_t n);
// True when the file mapped for this thread's stream shrank while it was read:
// the bytes past its new end read as zeros, and the read is void.
bool xls_stream_changed();

inline uint64_t xls_stream_size() {
    return xls_cursor.size;
}
inline uint64_t xls_tell() {
    return xls_cursor.pos;
}
inline void xls_seek_stream_start() {
    xls_cursor.pos = 0;
}
inline void xls_seek_raw(uint64_t position) {
    xls_cursor.pos = position;
}
// The n bytes at stream position at when the window holds them all, else null.
inline const uint8_t* xls_in_window(uint64_t at, uint64_t n) {
    const XlsStreamCursor& c = xls_cursor;
    if (at >= c.winStart && at < c.winEnd && n <= c.winEnd - at) return c.win + (at - c.winStart);
    return nullptr;
}
// 0, or -1 when the stream does not hold n bytes from the position. A read of
// no bytes (an empty record's body, whose buffer may be an empty vector's null
// data) copies nothing.
inline int xls_read_bytes(void* buffer, size_t n) {
    XlsStreamCursor& c = xls_cursor;
    if (n == 0) return c.pos <= c.size ? 0 : -1;
    if (c.pos >= c.winStart && c.pos < c.winEnd && n <= c.winEnd - c.pos) {
        std::memcpy(buffer, c.win + (c.pos - c.winStart), n);
        c.pos += n;
        return 0;
    }
    return xls_read_bytes_in_blocks(buffer, n);
}
inline int xls_skip(uint64_t n) {
    XlsStreamCursor& c = xls_cursor;
    if (c.pos > c.size || n > c.size - c.pos) return -1;
    c.pos += n;
    return 0;
}
// FAT chain step and FAT sector lookup, bounded by the sectors the file has.
int xls_fat_next(uint32_t sector, uint32_t steps, uint32_t* out);
int64_t xls_fat_entry(uint32_t k);
