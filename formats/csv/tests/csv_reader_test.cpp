/*
 * Tests the CSV reader from outside, by writing small byte strings to a scratch file, opening it
 * and comparing the row count, the fields and the failure code with tables written by hand. The
 * fixture owns the folder and turns delivered rows back into strings, walking the row buffer both
 * by index and field by field. A second helper flattens a whole reading into one string, so that
 * the fast scans and the character-by-character way can be compared. The reader's state belongs to
 * the thread, so a file left open or a switch left off would carry over into the next test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/QXCUtil.h"
#include "formats/csv/CsvReader.h"
#include "formats/csv/CsvReaderInternal.h"
#include "tests/support/TempFolder.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Gives each test its own folder and closes whatever file the test left open. The helpers work on
// the calling thread's open file, so csv_open must come before readRows.
class CsvReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch::makeFolder("tabulon_csv_");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        // An ASSERT that fails leaves the test before its own csv_close, so the file is closed
        // here too. Closing with no file open also gives 0, so this is harmless after a test that
        // closed its file.
        csv_close();
        scratch::removeFolder(dir_);
    }
    std::string write(const std::string& bytes) {
        // The name is the same on each call, so a second write replaces the first file. A test
        // that needs two files at once must name the other one itself, as the thread test does.
        std::string path = dir_ + "/in.csv";
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }
    // ASCII text as a UTF-16LE file with its mark.
    static std::string asUtf16le(const std::string& ascii) {
        std::string bytes = "\xFF\xFE";
        // Each character becomes its own byte and a zero high byte, which is right only for ASCII:
        // "a," gives 61 00 2C 00 after the mark.
        for (char c : ascii) {
            bytes.push_back(c);
            bytes.push_back('\0');
        }
        return bytes;
    }
    // Reads `reads` rows; a failed row is recorded as the single field "<fail>".
    static Rows readRows(int reads, bool utf16 = false) {
        Rows rows;
        for (int r = 0; r < reads; ++r) {
            int count = -1;
            const unsigned char* row = nullptr;
            if (csv_read_row(&count, &row) != 0) {
                rows.push_back({"<fail>"});
                // Reading stops at the first failed row, so an expected table has to end with
                // "<fail>". This also leaves csv_last_failure and the reader's position untouched
                // for the caller to examine.
                break;
            }
            std::vector<std::string> fields;
            // Carries the walk from field to field; it has to start at 0 for each row and be moved
            // by csv_row_next_field alone.
            size_t offset = 0;
            for (int i = 0; i < count; ++i) {
                const unsigned char* bytes = nullptr;
                size_t len = 0;
                // EXPECT and not ASSERT, because a fatal assertion returns without a value and so
                // compiles only in a void function.
                EXPECT_TRUE(csv_row_field(row, count, i, &bytes, &len));
                // The field-by-field walk meets the same field.
                const unsigned char* walked = nullptr;
                size_t walkedLen = 0;
                EXPECT_TRUE(csv_row_next_field(row, &offset, &walked, &walkedLen));
                EXPECT_EQ(walked, bytes);
                EXPECT_EQ(walkedLen, len);
                if (utf16) {
                    std::u16string units;
                    // The low byte comes first, and the bound k + 1 < len keeps a odd last byte
                    // from pairing with one past the field.
                    for (size_t k = 0; k + 1 < len; k += 2)
                        units.push_back(static_cast<char16_t>(bytes[k] | (bytes[k + 1] << 8)));
                    std::string text;
                    // Units outside ASCII become '?', one for each unit, so a surrogate pair shows
                    // as two. Tests that care about the exact units compare the raw bytes instead.
                    for (char16_t u : units) text += u < 0x80 ? static_cast<char>(u) : '?';
                    fields.push_back(text);
                } else {
                    EXPECT_GE(len, 1u);
                    EXPECT_EQ(bytes[len - 1], 0);  // NUL counted in the length
                    // The length counts the NUL, so the text is one byte shorter: "abc" has length
                    // 4 and an empty field length 1.
                    fields.emplace_back(reinterpret_cast<const char*>(bytes), len - 1);
                }
            }
            rows.push_back(fields);
        }
        return rows;
    }
    std::string dir_;
};

// One input with what it should give. The size of `rows` sets how many reads are made and may
// differ from `rowCount`, since a table can stop early or go on past the last counted row.
struct RowCase {
    const char* name;
    std::string input;
    int rowCount;
    Rows rows;  // read in order; {} stands for a row of 0 fields
};

TEST_F(CsvReaderTest, RowsFieldsQuotesAndLineBreaks) {
    // A line end after the last row leaves an empty row behind it: "a,b,c\n1,2,3\n" counts 2 rows,
    // yet the third read gives one empty field and only the fourth gives 0 fields. With no line
    // end, as in the last quoted field case, 0 fields follow at once. A field whose quote is still
    // open at the end of the file is not delivered, while the fields before it are.
    const std::vector<RowCase> cases = {
        {"lf", "a,b,c\n1,2,3\n", 2, {{"a", "b", "c"}, {"1", "2", "3"}, {""}, {}}},
        {"crlf", "a,b,c\r\n1,2,3\r\n", 2, {{"a", "b", "c"}, {"1", "2", "3"}, {""}, {}}},
        {"cr", "a,b,c\r1,2,3\r", 2, {{"a", "b", "c"}, {"1", "2", "3"}, {""}, {}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x\n", 1, {{"say \"hi\"", "x"}}},
        {"comma in quotes", "\"q,1\",2\n", 1, {{"q,1", "2"}}},
        {"line break in quotes", "\"a\r\nb\",c\n", 1, {{"a\nb", "c"}}},
        {"quote mid-field", "x\"y,z\",w\n", 1, {{"xy,z", "w"}}},
        {"junk after closing quote", "\"a\"x,b\n", 1, {{"<fail>"}}},
        {"space after closing quote", "\"a\" ,b\n", 1, {{"a", "b"}}},
        {"leading spaces dropped", "  a, b ,c\n", 1, {{"a", "b ", "c"}}},
        {"empty line and empty fields", "\na,,b\n", 2, {{""}, {"a", "", "b"}}},
        {"last quoted field without line end", "a,\"b\"", 1, {{"a", "b"}, {}}},
        {"quote open at end of file", "a,\"bc", 1, {{"a"}, {}}},
        {"stray continuation byte dropped",
         "a\x80"
         "b\n",
         1,
         {{"ab"}}},
        {"broken sequence keeps separator", "\xC3,b\n", 1, {{"", "b"}}},
        {"utf8 kept", "\xC3\xA5se,\xE6\x97\xA5\n", 1, {{"\xC3\xA5se", "\xE6\x97\xA5"}}},
        {"empty file", "", 0, {{""}, {}}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        int enc = -1, second = -1, count = -1;
        ASSERT_EQ(csv_open(write(c.input).c_str(), &enc, &second, &count), 0);
        EXPECT_EQ(enc, CSV_ENCODING_UTF8);
        EXPECT_EQ(second, 0);
        EXPECT_EQ(count, c.rowCount);
        Rows got = readRows(static_cast<int>(c.rows.size()));
        EXPECT_EQ(got, c.rows);
        csv_close();
    }
}

TEST_F(CsvReaderTest, LongRowsAreReadWhole) {
    // A contact of 140 phone numbers is a row of 300 fields and more; a note
    // may be tens of kilobytes. Both are read whole, in UTF-8 and UTF-16LE.
    std::string wide;
    // Numbers 0 to 339 make 340 fields, so the last one is the three characters "339".
    for (int i = 0; i < 340; ++i) wide += (i ? "," : "") + std::to_string(i);
    std::string note(20 * 1024, 'n');
    // The comma and the line break stand inside quotes and must stay in the field. If either were
    // taken as a separator, the field count of 2 or the row count of 3 below would change.
    note[100] = ',';
    note[5000] = '\n';
    const std::string input = wide + "\n\"" + note + "\",x\nlast\n";
    for (bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16 ? "utf-16" : "utf-8");
        const std::string bytes = utf16 ? asUtf16le(input) : input;
        int count = -1;
        ASSERT_EQ(csv_open(write(bytes).c_str(), nullptr, nullptr, &count), 0);
        EXPECT_EQ(count, 3);
        int fields = 0;
        const unsigned char* row = nullptr;
        ASSERT_EQ(csv_read_row(&fields, &row), 0);
        ASSERT_EQ(fields, 340);
        const unsigned char* b = nullptr;
        size_t len = 0;
        ASSERT_TRUE(csv_row_field(row, fields, 339, &b, &len));
        // "339" takes 3 bytes and a NUL in UTF-8, and 3 units of 2 bytes without terminator in
        // UTF-16.
        EXPECT_EQ(len, utf16 ? 6u : 4u);
        ASSERT_EQ(csv_read_row(&fields, &row), 0);
        ASSERT_EQ(fields, 2);
        ASSERT_TRUE(csv_row_field(row, fields, 0, &b, &len));
        // The note's 20,480 characters give 20,481 bytes in UTF-8 and 40,960 in UTF-16. Both are
        // past the 12,188 bytes the row buffer starts with, so it has to grow, and both still fit
        // the 2-byte length.
        EXPECT_EQ(len, utf16 ? note.size() * 2 : note.size() + 1);
        ASSERT_TRUE(csv_row_field(row, fields, 1, &b, &len));
        EXPECT_EQ(b[0], 'x');
        ASSERT_EQ(csv_read_row(&fields, &row), 0);
        EXPECT_EQ(fields, 1);
        csv_close();
    }
}

TEST_F(CsvReaderTest, RowsThatCannotBeDeliveredAreSkippedAndCounted) {
    // Each bad row gives -1 once and tells why; the reader then goes on with
    // the next row, and the count includes the bad rows, so no row after them
    // is lost.
    const std::string tooLong(CSV_ROW_DATA_LIMIT, 'a');
    std::string tooManyFields;
    // The bound is inclusive, which makes 16,385 fields, one more than a row may have.
    for (int i = 0; i <= CSV_MAX_FIELDS; ++i) tooManyFields += i ? ",x" : "x";
    struct BadCase {
        RowCase rows;
        CsvFailure why;
    };
    // Several bad rows hold a line break inside quotes after the point where they go wrong. It
    // belongs to the row being skipped: in the first case "c\nd" must not split it, so the count
    // is 3 and not 4, and the next read gives "e".
    const std::vector<BadCase> cases = {
        {{"junk after a closing quote", "a\n\"b\"x,\"c\nd\"\ne\n", 3, {{"a"}, {"<fail>"}}},
         CSV_FAIL_MALFORMED},
        {{"junk then a quoted line break", "\"b\"x,\"c\nd\"\ne\n", 2, {{"<fail>"}}},
         CSV_FAIL_MALFORMED},
        {{"a second quoted section", "\"b\" \"c,\nd\",e\nf\n", 2, {{"<fail>"}}},
         CSV_FAIL_MALFORMED},
        {{"a quoted field past the row limit", "\"" + tooLong + "\",y\nz\n", 2, {{"<fail>"}}},
         CSV_FAIL_TOO_LARGE},
        {{"a field past the row limit", tooLong + "\nz\n", 2, {{"<fail>"}}}, CSV_FAIL_TOO_LARGE},
        {{"too many fields", tooManyFields + "\nz\n", 2, {{"<fail>"}}},
         CSV_FAIL_TOO_MANY_FIELDS},
        {{"bad last row", "a\n\"b\"x\n", 2, {{"a"}, {"<fail>"}}}, CSV_FAIL_MALFORMED},
    };
    for (const BadCase& bad : cases) {
        const RowCase& c = bad.rows;
        SCOPED_TRACE(c.name);
        int count = -1;
        ASSERT_EQ(csv_open(write(c.input).c_str(), nullptr, nullptr, &count), 0);
        // A newly opened file reports no failure before its first read, even though the count at
        // open has already passed over the bad row.
        EXPECT_EQ(csv_last_failure(), CSV_FAIL_NONE);
        EXPECT_EQ(count, c.rowCount);
        EXPECT_EQ(readRows(static_cast<int>(c.rows.size())), c.rows);
        // Must be asked before the next read, since a row delivered sets the reason back to
        // CSV_FAIL_NONE.
        EXPECT_EQ(csv_last_failure(), bad.why);
        int fields = 0;
        const unsigned char* row = nullptr;
        if (std::string(c.name) != "bad last row") {
            // The row after the bad one comes through whole.
            ASSERT_EQ(csv_read_row(&fields, &row), 0);
            EXPECT_EQ(csv_last_failure(), CSV_FAIL_NONE);
            const unsigned char* b = nullptr;
            size_t len = 0;
            ASSERT_TRUE(csv_row_field(row, fields, 0, &b, &len));
            // The string is built up to the NUL that ends a UTF-8 field. These inputs end in a
            // one-character row and a line end, so the character before the last is the expected
            // text.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b)),
                      c.input.substr(c.input.size() - 2, 1));
        } else {
            // Nothing but the end of the file follows this bad row, so the next read gives the row
            // of one empty field that a final line end leaves.
            EXPECT_EQ(csv_read_row(&fields, &row), 0);
            EXPECT_EQ(fields, 1);
        }
        csv_close();
    }
}

TEST_F(CsvReaderTest, FieldsPastSixtyFourKilobytesAreReadWhole) {
    // A field's length no longer bounds it: fields around the 2-byte length's
    // end and an 80 KB note between short fields come through whole, in both
    // modes, and so does a row just within the row limit.
    for (bool utf16 : {false, true}) {
        // In UTF-8 the NUL is counted, so 65,533 characters give length 65,534, the last that fits
        // 2 bytes, and 65,534 characters give 65,535, the first to need the long form. In UTF-16
        // the bytes double, so each of these sizes uses the long form.
        for (size_t size : {size_t{65533}, size_t{65534}, size_t{65535}, size_t{65536},
                            size_t{80 * 1024}}) {
            SCOPED_TRACE(std::string(utf16 ? "utf-16 " : "utf-8 ") + std::to_string(size));
            std::string note(size, 'n');
            note[7] = ',';
            note[size / 2] = '\n';
            // The note stands once between short fields and once alone, so a long length must lead
            // correctly both to a following field and to the row's end.
            const std::string text = "a,\"" + note + "\",b\n\"" + note + "\"\nlast\n";
            const std::string bytes = utf16 ? asUtf16le(text) : text;
            int count = -1;
            ASSERT_EQ(csv_open(write(bytes).c_str(), nullptr, nullptr, &count), 0);
            EXPECT_EQ(count, 3);
            const Rows rows = readRows(3, utf16);
            EXPECT_EQ(rows, (Rows{{"a", note, "b"}, {note}, {"last"}}));
            csv_close();
        }
    }
    // The long field takes 6 bytes of length, 16,777,200 of text and a NUL, the field "x" takes 4
    // and the end marker 2. That makes 16,777,213, just within the limit of 16,777,216.
    std::string nearLimit(CSV_ROW_DATA_LIMIT - 16, 'q');
    int count = -1;
    ASSERT_EQ(csv_open(write(nearLimit + ",x\n").c_str(), nullptr, nullptr, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(readRows(1), (Rows{{nearLimit, "x"}}));
}

TEST_F(CsvReaderTest, ByteOrderMarksOfFixtures) {
    struct Fixture {
        const char* file;
        int encoding;
    };
    const Fixture fixtures[] = {{"contacts_utf8.csv", CSV_ENCODING_UTF8},
                                {"contacts_utf8_bom.csv", CSV_ENCODING_UTF8},
                                {"contacts_utf16le_bom.csv", CSV_ENCODING_UTF16LE}};
    for (const Fixture& fx : fixtures) {
        SCOPED_TRACE(fx.file);
        std::string path = std::string(TABULON_FIXTURES) + "/csv/" + fx.file;
        int enc = -1, count = -1;
        ASSERT_EQ(csv_open(path.c_str(), &enc, nullptr, &count), 0);
        EXPECT_EQ(enc, fx.encoding);
        // The line break inside the quoted note does not add a row. The fourth read below gets the
        // empty row after the final line end, which the count leaves out.
        EXPECT_EQ(count, 3);
        bool utf16 = fx.encoding == CSV_ENCODING_UTF16LE;
        Rows got = readRows(4, utf16);
        // readRows turns UTF-16 units outside ASCII into '?', so the expected letters differ by
        // encoding.
        const std::string aa = utf16 ? "?" : "\xC3\x85";
        const std::string oo = utf16 ? "?" : "\xC3\x98";
        const std::string ae = utf16 ? "?" : "\xC3\xA5";
        Rows want = {{"Name", "Phone", "Note"},
                     {"Vavu, Raru", "555 0100", "two\nlines"},
                     {aa + "se " + oo + "deg" + ae + "rd", "+47 22 00", "say \"hi\""},
                     {""}};
        EXPECT_EQ(got, want);
        csv_close();
    }
}

TEST_F(CsvReaderTest, Utf16Units) {
    // Without its mark a UTF-16 file reads as UTF-8; with it, code units come
    // through, a surrogate pair whole, an odd final byte ignored and a lone
    // surrogate dropped.
    std::u16string text = u"a,\U0001F600\n\xD800x\n";
    std::string bytes;
    // Splits each unit by hand, low byte first, because asUtf16le handles only ASCII.
    for (char16_t u : text) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    int enc = -1, count = -1;
    ASSERT_EQ(csv_open(write(bytes).c_str(), &enc, nullptr, &count), 0);
    EXPECT_EQ(enc, CSV_ENCODING_UTF8);
    csv_close();

    ASSERT_EQ(csv_open(write("\xFF\xFE" + bytes + "z").c_str(), &enc, nullptr, &count), 0);
    EXPECT_EQ(enc, CSV_ENCODING_UTF16LE);
    // The row after the last line break has one empty field once the odd byte is ignored, so it is
    // not counted.
    EXPECT_EQ(count, 2);
    int fields = 0;
    const unsigned char* row = nullptr;
    ASSERT_EQ(csv_read_row(&fields, &row), 0);
    ASSERT_EQ(fields, 2);
    const unsigned char* b = nullptr;
    size_t len = 0;
    ASSERT_TRUE(csv_row_field(row, fields, 1, &b, &len));
    // U+1F600 is the pair D83D DE00, stored as 3D D8 00 DE. The length is given on both sides
    // because the bytes contain a zero that would otherwise end the string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), len),
              std::string("\x3D\xD8\x00\xDE", 4));
    ASSERT_EQ(csv_read_row(&fields, &row), 0);
    ASSERT_EQ(fields, 1);
    ASSERT_TRUE(csv_row_field(row, fields, 0, &b, &len));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), len), std::string("x\0", 2));
    ASSERT_EQ(csv_read_row(&fields, &row), 0);
    EXPECT_EQ(fields, 1);  // the odd byte after the last line break
    ASSERT_TRUE(csv_row_field(row, fields, 0, &b, &len));
    // An empty UTF-16 field looks like the end marker, so only the field count of 1 tells this row
    // from the end of the file.
    EXPECT_EQ(len, 0u);
}

// Everything one reading of the open file gives: the count before each row,
// each row's result, failure and fields.
std::string readingOf(const std::string& path) {
    // For a file "a\n" the text is "open 1 | 1:0/0[a] | 0:0/0[] | 0:0/0", with each field's NUL
    // kept inside its brackets.
    std::string seen;
    int count = -1;
    if (csv_open(path.c_str(), nullptr, nullptr, &count) != 0) return "no open";
    seen += "open " + std::to_string(count);
    // The bound ends the loop even if the reader kept failing without moving on, because a failed
    // row goes round again instead of stopping.
    for (int guard = 0; guard < 1000; ++guard) {
        // Counting before each read also shows that csv_count_rows puts the position back: if it
        // did not, the rows after it would be lost.
        seen += " | " + std::to_string(csv_count_rows()) + ":";
        int fields = 0;
        const unsigned char* row = nullptr;
        const int rc = csv_read_row(&fields, &row);
        seen += std::to_string(rc) + "/" + std::to_string(csv_last_failure());
        if (rc != 0) continue;
        if (fields == 0) break;
        for (int i = 0; i < fields; ++i) {
            const unsigned char* bytes = nullptr;
            size_t len = 0;
            if (!csv_row_field(row, fields, i, &bytes, &len)) return seen + " bad field";
            seen += "[" + std::string(reinterpret_cast<const char*>(bytes), len) + "]";
        }
    }
    csv_close();
    return seen;
}

TEST_F(CsvReaderTest, FastScansReadAsOneCharacterAtATime) {
    // Plain runs, skipped rows and the count at open are taken by scans over
    // the file's bytes; around line ends, quotes and bytes that are dropped
    // they must give what reading one character at a time gives. A CR that
    // does not end in LF holds the character after it, so CR CR LF is three
    // line ends; bytes dropped between CR and LF still join them.
    const std::vector<RowCase> cases = {
        {"cr cr lf", "a\r\r\nb\n", 4, {{"a"}, {""}, {""}, {"b"}}},
        {"dropped byte between cr and lf", "a\r\x80\nb", 2, {{"a"}, {"b"}}},
        {"cr before a quote", "a\r\"b\r\r\nc\",d\r", 2, {{"a"}, {"b\r\r\nc", "d"}}},
        {"sequence cut by a comma", "ab\xE2\x82,c\xC3\xA9\n", 1, {{"ab", "c\xC3\xA9"}}},
        {"quoted to a cut sequence at the end", "x\n\"ab\xE2\x82", 1, {{"x"}, {}}},
        {"empty field then quoted to the end", "x\n,\"abc", 1, {{"x"}, {""}, {}}},
        {"spaces and dropped bytes before a field", " \x80 a,\xFF\"b\" \n", 1, {{"a", "b"}}},
        {"bad row over a quoted line end", "\"a\"b\"\r\n\",c\r\nd", 2, {{"<fail>"}}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.input);
        int count = -1;
        ASSERT_EQ(csv_open(path.c_str(), nullptr, nullptr, &count), 0);
        EXPECT_EQ(count, c.rowCount);
        EXPECT_EQ(readRows(static_cast<int>(c.rows.size())), c.rows);
        csv_close();
        const std::string fast = readingOf(path);
        // Must be off before readingOf opens the file, since the count at open uses the scans too.
        // The setting stays with the thread, so it is turned on again before the comparison.
        csv_set_fast_scans(false);
        const std::string slow = readingOf(path);
        csv_set_fast_scans(true);
        EXPECT_EQ(fast, slow);
    }
}

TEST_F(CsvReaderTest, TheFileIsReadAtOpen) {
    // Rows come from the bytes read at open: a file cut short or removed
    // while it is read changes nothing; a path that cannot be read as a file
    // fails the open.
    const std::string path = write("a,b\n\"c\nd\",e\nf\n");
    int count = -1;
    ASSERT_EQ(csv_open(path.c_str(), nullptr, nullptr, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(readRows(1), (Rows{{"a", "b"}}));
    // Six bytes leave the file ending just after the "c" of the second row, inside its quotes, so
    // reading from disk now could not give the whole row.
    ASSERT_EQ(truncate(path.c_str(), 6), 0);
    EXPECT_EQ(readRows(1), (Rows{{"c\nd", "e"}}));
    ASSERT_EQ(unlink(path.c_str()), 0);
    // Two rows have been read, so only "f" is left to count.
    EXPECT_EQ(csv_count_rows(), 1);
    EXPECT_EQ(readRows(3), (Rows{{"f"}, {""}, {}}));
    csv_close();
    EXPECT_EQ(csv_open(dir_.c_str(), nullptr, nullptr, &count), -1);
    int fields = 7;
    const unsigned char* row = nullptr;
    // The failed open leaves no file open on this thread, so the read fails as well.
    EXPECT_EQ(csv_read_row(&fields, &row), -1);
}

TEST_F(CsvReaderTest, MissingFileAndNoFileOpen) {
    EXPECT_EQ(csv_open((dir_ + "/none.csv").c_str(), nullptr, nullptr, nullptr), -1);
    // Starts at a value other than 0, so that the check below shows the failed read itself set the
    // count to 0.
    int fields = 7;
    const unsigned char* row = nullptr;
    EXPECT_EQ(csv_read_row(&fields, &row), -1);
    EXPECT_EQ(fields, 0);
    EXPECT_EQ(csv_close(), 0);
    EXPECT_EQ(csv_close(), 0);
}

TEST_F(CsvReaderTest, ThreadsKeepTheirOwnFile) {
    std::string a = write("a1,a2\n");
    // Needs its own name, because write would replace the first file.
    std::string bpath = dir_ + "/b.csv";
    FILE* f = fopen(bpath.c_str(), "wb");
    fputs("b1\nb2\nb3\n", f);
    fclose(f);
    int countA = 0, countB = 0;
    ASSERT_EQ(csv_open(a.c_str(), nullptr, nullptr, &countA), 0);
    std::thread other([&] {
        csv_open(bpath.c_str(), nullptr, nullptr, &countB);
        csv_close();
    });
    // The other thread has opened and closed its file by the time this one reads. With shared
    // state its csv_close would have ended this file too, and the read below would give "<fail>".
    // Joining first also makes countB ready to be read.
    other.join();
    EXPECT_EQ(countA, 1);
    EXPECT_EQ(countB, 3);
    EXPECT_EQ(readRows(1), (Rows{{"a1", "a2"}}));
}

}  // namespace
