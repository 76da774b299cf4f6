// Text cells of the old version's .xls workbooks, through the .xls codec of
// formats/xls: writing a UTF-8 text as a shared-string cell, and reading back
// the text of a "unicode" or 8-bit "text" cell.
#pragma once

#include <cstddef>
#include <string>

// Writes the text as a "unicode" cell of the row being built (see
// xls_write_cell_simple). A text longer than a cell holds (XLS_MAX_TEXT_UNITS
// UTF-16 code units) is cut there, never inside a surrogate pair. The codec's result.
int old_xls_write_text(int columns, int column, const std::string& text);

// The UTF-8 text of a cell that xls_read_cell_text delivered: "unicode" (a
// big-endian count of UTF-16 code units, then the units) or "text" (8-bit
// characters, which a workbook stores as Latin-1). Empty for other types.
std::string old_xls_cell_text(const char* type, const char* value, size_t size);
