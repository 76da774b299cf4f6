// Internal: a switch for tests and the fuzz harness, not for readers of files.
//
// The reader takes runs of plain characters, the rest of a skipped row and
// the row count at open through fast scans over the file's bytes; the same
// rows can also be read one character at a time. With the fast scans off (for
// the calling thread), csv_open, csv_count_rows and csv_read_row take the
// character-by-character way only, so that a test can read a file both ways
// and compare every row, failure and count.
#pragma once

// On by default. Takes effect at once for the calling thread's reads.
void csv_set_fast_scans(bool on);
