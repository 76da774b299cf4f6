// Comma-separated file reader: one file at a time, row by row, into one
// reusable row buffer of length-prefixed fields.
//
// The file starts in UTF-16LE mode when it begins with the mark FF FE, in UTF-8
// mode otherwise (an EF BB BF mark is skipped). Quoted fields keep commas and
// line breaks, CR LF is read as LF, and the rows are counted when the file opens.
//
// Row buffer layout: each field as a 2-byte big-endian length and its bytes, then
// a 2-byte 0 after the last field. In UTF-8 mode a field's bytes end with a NUL
// that the length counts (an empty field has length 1); in UTF-16 mode a field
// holds its UTF-16LE code units without terminator (an empty field has length 0,
// like the end marker, so walk the fields by the field count).
//
// A row that cannot be delivered (a misplaced quote, more than CSV_MAX_FIELDS
// fields, a field longer than CSV_MAX_FIELD_BYTES, more than
// CSV_ROW_DATA_LIMIT bytes) is read to its end: csv_read_row gives -1 for it
// and the next call reads the row after it, and it counts as a row, so that
// one bad row never hides the rows that follow.
//
// The reader keeps its state per thread: a thread opens, reads and closes its
// own file, and two threads never disturb each other. The row buffer stays valid
// until the same thread's next read.
#pragma once

#include <cstddef>
#include <cstdint>

// The row buffer starts at CSV_ROW_BUFFER_SIZE bytes and grows with the rows
// (a contact of 140 phone numbers is a row of 300 fields and more; a note may
// be tens of kilobytes).
constexpr size_t CSV_ROW_BUFFER_SIZE = 12188;     // bytes of the row buffer at first
constexpr size_t CSV_ROW_DATA_LIMIT = 16u << 20;  // lengths and bytes of one row end within this
constexpr size_t CSV_MAX_FIELD_BYTES = 65535;     // bytes of one field (its 2-byte length)
constexpr int CSV_MAX_FIELDS = 16384;             // fields of one row

constexpr int CSV_ENCODING_UTF16LE = 0;
constexpr int CSV_ENCODING_UTF8 = 1;

// Opens the file and counts its rows. `encoding` gets CSV_ENCODING_UTF16LE or
// CSV_ENCODING_UTF8, `second` always 0, `rowCount` the number of rows (any of
// the three may be null). 0, or -1 when the file cannot be opened. An earlier
// file of this thread that is still open is closed first.
int csv_open(const char* path, int* encoding, int* second, int* rowCount);

// Number of rows from the current position to the end of the file; the
// position is restored. A row that cannot be delivered counts; the row that
// reaches the end of the file is not counted when it has no field or one empty
// field. 0 when no file is open.
int csv_count_rows();

// Reads the next row: `fieldCount` gets its number of fields (0 at the end of
// the file), `row` the row buffer. 0, or -1 for a malformed or oversized row
// (skipped: the next call reads the row after it) or when no file is open.
int csv_read_row(int* fieldCount, const unsigned char** row);

// Closes the file. Always 0.
int csv_close();

// Walks a row buffer: the length and bytes of field `index` (from 0) of a row
// of `fieldCount` fields. False when the index is outside the row.
bool csv_row_field(const unsigned char* row, int fieldCount, int index, const unsigned char** bytes,
                   size_t* length);

// Walks a row buffer field by field, for readers that take every field: the
// field at `*offset` (0 for the first), after which `*offset` points at the
// next one. False past the buffer's end; the caller stops after the row's
// field count.
bool csv_row_next_field(const unsigned char* row, size_t* offset, const unsigned char** bytes,
                        size_t* length);
