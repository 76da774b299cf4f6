// Excel 97-2003 (.xls, BIFF8 in an OLE2 compound file) workbook codec.
//
// The codec keeps its state per thread: each thread writes or reads one workbook
// at a time, and threads never disturb each other (an import, an export and a
// translation sheet may run at once on their own threads).  A workbook is opened,
// used and closed on the same thread.  Within a thread either open clears that
// thread's state (and closes whatever its previous workbook left open); a thread
// that ends closes what it left open.  Every operation returns 0 (or 1 for a delivered
// value) on success and a negative code on failure; the codes are listed with
// each operation and grouped by step.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Limits of the format and of the codec's fixed fields.
constexpr int XLS_MAX_ROWS = 65536;
constexpr int XLS_MAX_COLUMNS = 256;
constexpr int XLS_MAX_TEXT_UNITS = 65535;   // characters of one shared string
constexpr size_t XLS_WRITE_PATH_MAX = 502;  // writer: bytes of the workbook path
constexpr size_t XLS_READ_PATH_MAX = 511;   // reader: bytes of the workbook path
constexpr size_t XLS_IMAGE_PREFIX_MAX = 8;  // picture file name prefix
constexpr size_t XLS_TYPE_NAME_SIZE = 8;    // type buffers must hold at least this
constexpr uint32_t XLS_MAX_PICTURE_BYTES = 0x7FFF0000u;

// Writer result codes.
constexpr int XLS_W_ERR_CREATE = -1;       // main file cannot be created / picture unreadable
constexpr int XLS_W_ERR_TEMP = -2;         // a temporary file cannot be created
constexpr int XLS_W_ERR_WRITE = -3;        // a write failed (a full disk); the file is removed
constexpr int XLS_W_ERR_HEADER = -5;       // sheet header cannot be allocated (bad dimensions)
constexpr int XLS_W_ERR_MEMORY = -301;     // a cell copy cannot be allocated
constexpr int XLS_W_ERR_ORDER = -302;      // call out of the documented order
constexpr int XLS_W_ERR_TOO_LARGE = -303;  // workbook exceeds the container's 4 GiB
constexpr int XLS_W_ERR_PICTURES_FULL = -304;  // the picture store holds 4,095 pictures already
// Pictures one workbook holds: the picture store counts them in 12 bits.
constexpr int XLS_MAX_PICTURES = 4095;

// ---------------------------------------------------------------------------
// Writer.  Calling order: open; for each of the declared rows, the cells of
// columns 0 to C-1 in order (a picture call takes the place of a cell call);
// close.  Rows not given by close are completed with empty cells.

// Creates the workbook at path (at most XLS_WRITE_PATH_MAX bytes) for rows x columns
// (1..65536 rows, 1..256 columns).  0, -1, -2, -5.
int xls_write_open(const char* path, int rows, int columns);

// Collects the cell of column index of the current row.  Type names: "unicode"
// (value: length UTF-16 code units in host order), "text" (NUL-terminated 8-bit
// characters; also any unlisted name), "integer", "decimal", "date", "time",
// "duration", "boolean" (NUL-terminated texts).  formula, when not null, is a
// token list of xls_decode_formula's layout of formulaLength bytes.
// 0, -301, -302.
int xls_write_cell(int columns, int index, const char* type, int length, const void* value,
                   const uint8_t* formula, int formulaLength);
int xls_write_cell_simple(int columns, int index, const char* type, int length, const void* value);

// Embeds the JPEG or PNG file at path as a picture centred in the cell of column
// index of the current row, shown in a box of boxWidth x boxHeight pixels, and
// collects an empty cell for that column.  0, -1 (no file, unreadable, too large,
// empty box), XLS_W_ERR_PICTURES_FULL (nothing collected) when XLS_MAX_PICTURES
// are placed already, or a cell code.
int xls_write_picture(int columns, int index, const char* path, int pixelWidth, int pixelHeight,
                      int boxWidth, int boxHeight);

// Finishes the workbook and closes its files.  0, -303 when the workbook is too
// large for the container, -3 when a write failed (the file is removed), -302
// when no workbook is open.
int xls_write_close();

// Number of FAT sectors of a container whose Workbook stream has n sectors.
uint32_t xls_count_fat_sectors(uint32_t n);

// ---------------------------------------------------------------------------
// Reader.  Rows and columns are 0-based; row ends and column ends are exclusive.

// A read whose file shrank while it was read (another program truncated or
// rewrote it): every reader call below gives this code from then on.
constexpr int XLS_R_ERR_CHANGED = -120;

// Opens the workbook and its first visible worksheet (the first sheet of all
// when none is visible, as a workbook of hidden sheets only: that sheet is
// read, not refused).  0; -1 cannot open / signature / path too
// long; -2 container version; -3 no Workbook stream; -11..-18 globals; -22..-28 sheet.
int xls_read_open(const char* path, int* firstRow, int* rowEnd);

// 1 when the row exists (its column range delivered), 0 when not, negative on a
// read failure (-41..-48, -101).
int xls_read_seek_row(int row, int* firstColumn, int* columnEnd);

// Value of a cell: type receives the type name ("unicode", "text", "integer",
// "decimal", "boolean"; the buffer must hold XLS_TYPE_NAME_SIZE bytes), value the
// value in valueSize bytes ("unicode": 2-byte big-endian unit count, then UTF-16LE
// units).  With a formula buffer a formula cell's tokens are decoded into it.
// 1 value; 0 no value; -1 row before the first row or without cells; -2 row at or
// beyond the row end; other negatives are read failures.
int xls_read_cell(int row, int column, char* type, char* value, int valueSize, uint8_t* formula,
                  int formulaSize);
int xls_read_cell_text(int row, int column, char* type, char* value, int valueSize);

// Writes the sheet's JPEG and PNG pictures into folder as <prefix><row>-<col>.jpg/.png
// after their top-left anchor cell.  Number written, 0 without drawing, or a
// negative read code (-1, -501..-529).
int xls_read_cell_images(const char* folder, const char* prefix);

// Serial day text (cut toward zero) to a date in the open workbook's date system.
// 0; -1 (outputs 0: no date) when the text is no number or the serial lies outside
// the 32-bit range of days.
int xls_text_serial_to_date(const char* text, int* year, int* month, int* day);

int xls_read_close();
void xls_read_free();

// ---------------------------------------------------------------------------
// Formulas.  Token list: 2-byte big-endian count, then tokens of kind (1 byte),
// data length (2 bytes big-endian) and data.

// formula: the FORMULA record's formula part (2-byte length, then tokens) of
// formulaSize bytes available.  0 or -1, -221..-224.
int xls_decode_formula(const uint8_t* formula, size_t formulaSize, uint8_t* tokens, size_t size);
// Compiles tokens (tokensSize bytes) into out: bytes written, or -1, -2.
int xls_compile_formula(const uint8_t* tokens, size_t tokensSize, uint8_t* out, size_t size);
// name receives at most 32 bytes with its NUL.
int xls_function_by_id(int number, char* name, int* argumentCount);
int xls_function_by_name(const char* name, int* number);

// ---------------------------------------------------------------------------
// Serial dates (1900 system with its 29 February 1900, or 1904 system) and the
// cell text parsers of the writer.  Parsers set their outputs to 0 first.

// Serial of a date in the 1900 system; 0 (and -1) when the date is invalid.
int xls_date_to_serial(int year, int month, int day, int64_t* serial);
// Date of a serial in the date system of the workbook this thread read last (1900
// after a write).
void xls_serial_to_date(int64_t serial, int* year, int* month, int* day);
// Same with an explicit date system.  A serial whose date does not fit the outputs
// (day below INT_MIN, year beyond INT_MAX) gives 0, 0, 0.
void xls_serial_to_date_system(int64_t serial, bool is1904, int* year, int* month, int* day);
int xls_parse_integer(const char* text, int64_t* value);
int xls_parse_decimal(const char* text, double* value);
int xls_parse_date_text(const char* text, int* year, int* month, int* day);
int xls_parse_time_text(const char* text, int* hours, int* minutes, int* seconds);
int xls_parse_duration_text(const char* text, int* hours, int* minutes);
