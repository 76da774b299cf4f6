// Comma-separated file reader: one file at a time, row by row, into one
// reusable row buffer of length-prefixed fields.
//
// The file starts in UTF-16LE mode when it begins with the mark FF FE, in UTF-8
// mode otherwise (an EF BB BF mark is skipped). Quoted fields keep commas and
// line breaks, CR LF is read as LF, and the rows are counted when the file opens.
//
// Row buffer layout: each field as a 2-byte big-endian length and its bytes, then
// a 2-byte 0 after the last field. A field of 65,535 bytes or more has the
// length FF FF followed by its real length in 4 bytes, big-endian, so that one
// long field (a note of tens of kilobytes) takes the row's limit rather than
// 64 KiB; csv_row_field and csv_row_next_field read both forms. In UTF-8 mode a
// field's bytes end with a NUL that the length counts (an empty field has
// length 1); in UTF-16 mode a field holds its UTF-16LE code units without
// terminator (an empty field has length 0, like the end marker, so walk the
// fields by the field count).
//
// A row that cannot be delivered (a misplaced quote, more than CSV_MAX_FIELDS
// fields, lengths and bytes past CSV_ROW_DATA_LIMIT) is read to its end:
// csv_read_row gives -1 for it and the next call reads the row after it, and
// it counts as a row, so that one bad row never hides the rows that follow.
// csv_last_failure tells which of these it was.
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
constexpr int CSV_MAX_FIELDS = 16384;             // fields of one row

constexpr int CSV_ENCODING_UTF16LE = 0;
constexpr int CSV_ENCODING_UTF8 = 1;

// Why the last row of this thread could not be delivered.
enum CsvFailure : int {
    CSV_FAIL_NONE = 0,
    CSV_FAIL_MALFORMED = 1,        // text after a closing quote
    CSV_FAIL_TOO_MANY_FIELDS = 2,  // more than CSV_MAX_FIELDS fields
    CSV_FAIL_TOO_LARGE = 3,        // more than CSV_ROW_DATA_LIMIT bytes
};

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

// Why the last csv_read_row of this thread gave -1 for a row (CSV_FAIL_NONE
// after a row delivered, or when no file is open).
CsvFailure csv_last_failure();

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
