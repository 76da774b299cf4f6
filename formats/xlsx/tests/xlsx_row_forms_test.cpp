// Rows are read straight from the sheet text when their cells take the usual
// forms, and by the general element parse otherwise; the sheet scan of a
// large sheet is split at a row and run in two halves. Both shortcuts must
// give exactly what the general way gives, whatever the text holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/xlsx/XLSXFunc.h"
#include "formats/xlsx/XlsxPartStream.h"
#include "formats/xlsx/XlsxTextWindow.h"
#include "formats/xlsx/xlsx_xml.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr const char* kNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// Zips the sheet text at argv[2] with a styles part into the package argv[1].
const char* const kZipScript = R"PY(
import sys, zipfile
out, sheet = sys.argv[1], open(sys.argv[2], encoding='utf-8').read()
NS0 = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
sst = open(sys.argv[3], encoding='utf-8').read() if len(sys.argv) > 3 else '<sst %s><si><t>shared</t></si></sst>' % NS0
RELS = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
T = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
def rel(i, kind, target):
    return '<Relationship Id="%s" Type="%s%s" Target="%s"/>' % (i, T, kind, target)
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('_rels/.rels', '<Relationships %s>%s</Relationships>' % (RELS, rel('rId1', 'officeDocument', 'xl/workbook.xml')))
    z.writestr('xl/workbook.xml', '<workbook %s><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>' % NS)
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships %s>%s%s%s</Relationships>' % (RELS,
        rel('rId1', 'worksheet', 'worksheets/sheet1.xml'), rel('rId2', 'styles', 'styles.xml'),
        rel('rId3', 'sharedStrings', 'sharedStrings.xml')))
    z.writestr('xl/styles.xml', '<styleSheet %s><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>'
               '<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="2"/><xf numFmtId="22"/></cellXfs></styleSheet>' % NS)
    z.writestr('xl/sharedStrings.xml', sst)
    z.writestr('xl/worksheets/sheet1.xml', sheet)
)PY";

// Cell forms, each the content of a row; the expected cell of column A
// (null: no cell). The general parse reads the same forms when a comment
// stands first in the row.
struct Form {
    const char* name;
    const char* cells;
    const char* type;
    const char* value;
    const char* raw;
};

const Form kForms[] = {
    {"shared", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "text", "shared", ""},
    {"shared_out_of_range", "<c r=\"A1\" t=\"s\"><v>7</v></c>", "text", "7", ""},
    {"number_general", "<c r=\"A1\" t=\"n\"><v>13900000000</v></c>", "text", "13900000000", ""},
    {"number_no_type", "<c r=\"A1\"><v>0.25</v></c>", "text", "0.25", ""},
    {"date", "<c r=\"A1\" s=\"1\"><v>44197</v></c>", "date", "2021-01-01", "44197"},
    {"decimal", "<c r=\"A1\" s=\"2\" t=\"n\"><v>1.005</v></c>", "decimal", "1.00", "1.005"},
    {"date_time", "<c r=\"A1\" s=\"3\"><v>43831.02569444444</v></c>", "date", "1/1/20 0:37",
     "43831.02569444444"},
    {"iso_date", "<c r=\"A1\" s=\"1\" t=\"d\"><v>2021-01-01</v></c>", "date", "2021-01-01",
     "44197"},
    {"iso_general", "<c r=\"A1\" t=\"d\"><v>2021-01-01</v></c>", "text", "2021-01-01", ""},
    {"boolean", "<c r=\"A1\" t=\"b\"><v>0</v></c>", "boolean", "FALSE", "0"},
    {"boolean_empty", "<c r=\"A1\" t=\"b\"/>", "boolean", "TRUE", ""},
    {"boolean_empty_v", "<c r=\"A1\" t=\"b\"><v/></c>", "boolean", "TRUE", ""},
    {"empty_cell", "<c r=\"A1\" s=\"1\"/>", nullptr, nullptr, nullptr},
    {"space_only_v", "<c r=\"A1\" t=\"str\"><v>  </v></c>", nullptr, nullptr, nullptr},
    {"formula_then_v", "<c r=\"A1\" t=\"str\"><f>A2&amp;\"x\"</f><v>ab</v></c>", "text", "ab", ""},
    {"shared_formula", "<c r=\"A1\"><f t=\"shared\" si=\"0\"/><v>3</v></c>", "text", "3", ""},
    {"first_v_counts", "<c r=\"A1\"><v>1</v><v>2</v></c>", "text", "1", ""},
    {"entities", "<c r=\"A1\" t=\"str\"><v>a&lt;b&#233;&amp;</v></c>", "text", "a<b\xC3\xA9&", ""},
    {"carriage_return", "<c r=\"A1\" t=\"str\"><v>a\r\nb</v></c>", "text", "a\nb", ""},
    {"error", "<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>", "text", "#DIV/0!", ""},
    {"inline", "<c r=\"A1\" t=\"inlineStr\"><is><t>Bj&#246;rn</t></is></c>", "text", "Bj\xC3\xB6rn",
     ""},
    {"inline_multiline", "<c r=\"A1\" t=\"inlineStr\"><is><t>one\ntwo</t></is></c>", "text",
     "one\ntwo", ""},
    {"inline_space_dropped", "<c r=\"A1\" t=\"inlineStr\"><is><t>   </t></is></c>", nullptr,
     nullptr, nullptr},
    {"inline_carriage_return", "<c r=\"A1\" t=\"inlineStr\"><is><t>a\r\nb\r</t></is></c>", "text",
     "a\nb\n", ""},
    {"inline_over_boolean", "<c r=\"A1\" t=\"b\"><is><t>yes</t></is></c>", "text", "yes", ""},
    {"inline_over_shared", "<c r=\"A1\" t=\"s\"><is><t> 0 </t></is></c>", "text", " 0 ", ""},
    {"inline_space_kept",
     "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> x </t></is></c>", "text", " x ",
     ""},
    {"inline_space_kept_after_another_attribute",
     "<c r=\"A1\" t=\"inlineStr\"><is><t foo='1'  xml:space='preserve'>  </t></is></c>", "text",
     "  ", ""},
    {"inline_space_kept_by_the_first_of_two",
     "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\" xml:space=\"default\">  </t>"
     "</is></c>",
     "text", "  ", ""},
    {"inline_space_with_a_reference",
     "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"&#112;reserve\">  </t></is></c>", "text",
     "  ", ""},
    {"inline_space_not_kept_by_another_attribute",
     "<c r=\"A1\" t=\"inlineStr\"><is><t space=\"preserve\" xml:spaces=\"preserve\">  </t></is></c>",
     nullptr, nullptr, nullptr},
    {"inline_space_with_malformed_attributes",
     "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\" x=>  </t></is></c>", nullptr,
     nullptr, nullptr},
    {"inline_space_kept_with_references_and_line_ends",
     "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Home:\r\nCity &#26481;&amp;\n"
     "</t></is></c>",
     "text", "Home:\nCity \xE6\x9D\xB1&\n", ""},
    {"inline_attribute_without_space_keeps_text",
     "<c r=\"A1\" t=\"inlineStr\"><is><t foo=\"1\"> a&lt; </t></is></c>", "text", " a< ", ""},
    {"inline_attribute_without_space_blank",
     "<c r=\"A1\" t=\"inlineStr\"><is><t foo=\"1\">\n </t></is></c>", nullptr, nullptr, nullptr},
    {"inline_space_after_quoted_gt",
     "<c r=\"A1\" t=\"inlineStr\"><is><t x=\"a>b\" xml:space=\"preserve\"> </t></is></c>", "text",
     " ", ""},
    {"inline_space_empty_t",
     "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"/></is></c>", nullptr, nullptr,
     nullptr},
    {"inline_empty_t", "<c r=\"A1\" t=\"inlineStr\"><is><t/></is></c>", nullptr, nullptr, nullptr},
    {"inline_empty_is", "<c r=\"A1\" t=\"inlineStr\"><is/></c>", nullptr, nullptr, nullptr},
    {"inline_over_number", "<c r=\"A1\" s=\"1\"><v>44197</v><is><t>txt</t></is></c>", "text", "txt",
     ""},
    {"inline_over_boolean", "<c r=\"A1\" t=\"b\"><v>1</v><is><t>txt</t></is></c>", "text", "txt",
     ""},
    {"inline_over_shared", "<c r=\"A1\" t=\"s\"><v>0</v><is><t>own</t></is></c>", "text", "own",
     ""},
    {"inline_number_text_with_date_style",
     "<c r=\"A1\" t=\"inlineStr\" s=\"1\"><is><t>44197</t></is></c>", "text", "44197", ""},
    {"attributed_inline_over_iso_date",
     "<c r=\"A1\" t=\"d\" s=\"1\"><v>2021-01-01</v><is><t xml:space=\"preserve\">x </t></is></c>",
     "text", "x ", ""},
    {"inline_first_t", "<c r=\"A1\" t=\"inlineStr\"><is><rPh/><t>a</t><t>b</t></is></c>", "text",
     "a", ""},
    {"inline_runs", "<c r=\"A1\" t=\"inlineStr\"><is><r><t>a</t></r><r><rPr/><t>b</t></r></is></c>",
     "text", "ab", ""},
    {"cdata", "<c r=\"A1\" t=\"str\"><v><![CDATA[<x>]]></v></c>", "text", "<x>", ""},
    {"comment_in_v", "<c r=\"A1\" t=\"str\"><v>a<!-- c -->b</v></c>", "text", "ab", ""},
    {"first_cell_of_a_column", "<c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>2</v></c>", "text", "1", ""},
    {"no_reference", "<c><v>1</v></c>", nullptr, nullptr, nullptr},
    {"single_quotes_and_spaces", "<c  r = 'A1'\tt='s' ><v>0</v></c >", "text", "shared", ""},
    {"quoted_gt", "<c r=\"A1\" x=\"a>b\" t=\"str\"><v>q</v></c>", "text", "q", ""},
    {"quoted_slash_gt", "<c r=\"A1\" x=\"a/>b\" t=\"str\"><v>q</v></c>", "text", "q", ""},
    {"empty_tag_after_space", "<c r=\"A1\" t=\"b\" />", "boolean", "TRUE", ""},
    {"reference_with_entity", "<c r=\"&#65;1\"><v>7</v></c>", "text", "7", ""},
    {"type_with_entity", "<c r=\"A1\" t=\"&#115;\"><v>0</v></c>", "text", "shared", ""},
    {"style_with_entity", "<c r=\"A1\" s=\"&#49;\"><v>44197</v></c>", "date", "2021-01-01",
     "44197"},
    {"entity_past_16_bytes", "<c r=\"A1\" t=\"str\"><v>0123456789abcdefg&amp;h</v></c>", "text",
     "0123456789abcdefg&h", ""},
    {"carriage_return_past_64_bytes",
     "<c r=\"A1\" t=\"inlineStr\"><is><t>"
     "0123456789012345678901234567890123456789012345678901234567890123456789\r\nz</t></is></c>",
     "text", "0123456789012345678901234567890123456789012345678901234567890123456789\nz", ""},
    {"entity_in_a_later_block",
     "<c r=\"A1\" t=\"inlineStr\"><is><t>0123456789abcdef0123456789&lt;bcdef</t></is></c>", "text",
     "0123456789abcdef0123456789<bcdef", ""},
    {"value_with_spaces_around", "<c r=\"A1\" t=\"str\"><v> a </v></c>", "text", " a ", ""},
    {"column_before_a_later_one",
     "<c r=\"C1\"><v>1</v></c><c r=\"A1\"><v>2</v></c>"
     "<c r=\"C1\"><v>3</v></c><c r=\"A1\"><v>4</v></c>",
     "text", "2", ""},
    {"other_child_of_row", "<x r=\"A1\"><v>5</v></x>", "text", "5", ""},
    {"prefixed_children", "<c r=\"A1\" t=\"str\"><x:v>1</x:v><v>2</v></c>", "text", "2", ""},
    {"text_between_children", "<c r=\"A1\" t=\"str\">junk<v>z</v>more</c>", "text", "z", ""},
    {"first_of_each_attribute", "<c r=\"A1\" t=\"s\" s=\"1\" r=\"B1\" t=\"n\" s=\"0\"><v>0</v></c>",
     "text", "shared", ""},
    {"inline_then_more", "<c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is><v>1</v></c>", "text", "a", ""},
    {"inline_markup_in_t", "<c r=\"A1\" t=\"inlineStr\"><is><t>a<!-- x -->b</t></is></c>", "text",
     "ab", ""},
    {"inline_no_end_of_c_yet", "<c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is ></c>", "text", "a", ""},
    {"value_end_with_space", "<c r=\"A1\"><v>3</v ></c>", "text", "3", ""},
};

class XlsxRowForms : public ::testing::Test {
  protected:
    void SetUp() override {
        struct stat st;
        if (stat("/usr/bin/python3", &st) != 0) {
            if (std::getenv("CI")) FAIL() << "needs /usr/bin/python3";
            GTEST_SKIP() << "needs /usr/bin/python3";
        }
        root = scratch::makeFolder("xlsx_row_forms_");
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override { scratch::removeFolder(root); }

    // A package whose sheet holds the rows (0-based row i is written r=i+1),
    // with the shared strings part sst when given.
    std::string package(const std::vector<std::string>& rows, const std::string& sst = "",
                        const std::string& head = "") {
        std::string sheetData;
        for (size_t i = 0; i < rows.size(); ++i)
            sheetData += "<row r=\"" + std::to_string(i + 1) + "\">" + rows[i] + "</row>";
        return packageOf(sheetData, sst, head);
    }

    // A package whose sheet data is sheetData as written.
    std::string packageOf(const std::string& sheetData, const std::string& sst = "",
                          const std::string& head = "") {
        const std::string sheet =
            head + "<worksheet " + kNs + "><sheetData>" + sheetData + "</sheetData></worksheet>";
        std::ofstream(root + "/zip.py") << kZipScript;
        std::ofstream(root + "/sheet.xml", std::ios::binary) << sheet;
        if (!sst.empty()) std::ofstream(root + "/sst.xml", std::ios::binary) << sst;
        const std::string out = root + "/book.xlsx";
        const std::string command = "/usr/bin/python3 " + root + "/zip.py " + out + " " +
                                    root + "/sheet.xml" + (sst.empty() ? "" : " " + root + "/sst.xml");
        if (std::system(command.c_str()) != 0) return std::string();
        return out;
    }

    std::string root;
};

struct Cell {
    bool present = false;
    std::string type, value, raw;
};

Cell cellAt(XLSXFunc& x, int32_t row, int32_t col) {
    Cell c;
    int32_t first = 0, last = 0;
    if (x.readRow(row, first, last) != 1) return c;
    std::string path;
    c.present = x.getImageCell(row, col, c.type, c.value, c.raw, path);
    return c;
}

TEST_F(XlsxRowForms, EachFormReadsAsTheGeneralParseReadsIt) {
    // Row 2k holds form k as written; row 2k+1 the same after a comment,
    // which sends the row through the general parse.
    std::vector<std::string> rows;
    for (const Form& f : kForms) {
        rows.push_back(f.cells);
        rows.push_back(std::string("<!-- general -->") + f.cells);
    }
    const std::string book = package(rows);
    ASSERT_FALSE(book.empty());
    XLSXFunc x;
    ASSERT_EQ(x.open(book, root + "/work/"), 0);
    int32_t row = 0;
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.name);
        const Cell direct = cellAt(x, row, 0);
        const Cell general = cellAt(x, row + 1, 0);
        row += 2;
        EXPECT_EQ(direct.present, general.present);
        EXPECT_EQ(direct.type, general.type);
        EXPECT_EQ(direct.value, general.value);
        EXPECT_EQ(direct.raw, general.raw);
        EXPECT_EQ(direct.present, f.type != nullptr);
        if (!f.type) continue;
        EXPECT_EQ(direct.type, f.type);
        EXPECT_EQ(direct.value, f.value);
        EXPECT_EQ(direct.raw, f.raw);
    }
}

// Every cell of row `row` and each column up to the sheet's bounds, as text.
std::string rowCells(XLSXFunc& x, int32_t row) {
    int32_t first = 0, last = 0;
    std::string out = std::to_string(row) + ":" + std::to_string(x.readRow(row, first, last)) + "\n";
    for (int32_t col = first; col < last; ++col) {
        std::string type, value, raw, path;
        if (x.getImageCell(row, col, type, value, raw, path))
            out += std::to_string(col) + " " + type + " [" + value + "] [" + raw + "]\n";
    }
    return out;
}

// The same of the rows from `from` to the sheet's end.
std::string allCells(XLSXFunc& x, int32_t from = 0) {
    std::string out;
    for (int32_t row = std::max(from, x.getStartRow()); row < x.getEndRow(); ++row)
        out += rowCells(x, row);
    return out;
}

// The sheet and the shared strings are read through a buffer that ends
// anywhere: inside a tag, an attribute value, an entity, a comment, a CDATA
// section or a UTF-8 sequence. With a buffer of one byte every position is
// a boundary; whatever the buffer, the same cells come out. The sheet is
// large enough to be inflated from the package as it is read.
TEST_F(XlsxRowForms, EveryBufferBoundaryGivesTheSameCells) {
    std::vector<std::string> forms;
    for (const Form& f : kForms) {
        forms.push_back(f.cells);
        forms.push_back(std::string("<!-- general -->") + f.cells);
    }
    forms.push_back("<c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>2</v></c>"
                    "<c r=\"C1\" t=\"s\"><v>3</v></c>");
    forms.push_back("<c r=\"D1\" t=\"inlineStr\"><is><t>\xE6\x9D\x8E \xF0\x9F\x98\x80 "
                    "&#x1F600;&quot;&apos;</t></is></c><?pi x?><![CDATA[]]>");
    std::vector<std::string> rows;
    // Past the size from which a part is inflated as it is read.
    while (rows.size() < 1200)
        for (const std::string& form : forms) rows.push_back(form);
    const std::string sst =
        std::string("\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- strings --><sst ") + kNs +
        "><si><t>shared</t></si><si><r><t>Bj\xC3\xB6</t></r><r><rPr/><t>rn &amp; "
        "&#233;</t></r></si><si><t xml:space=\"preserve\"> \xE2\x82\xAC </t><!-- c --></si>"
        "<si><t><![CDATA[<x>]]></t></si></sst>";
    const std::string book = package(rows, sst, "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n");
    ASSERT_FALSE(book.empty());
    XLSXFunc whole;
    ASSERT_EQ(whole.open(book, root + "/work/"), 0);
    ASSERT_EQ(whole.getSharedStrings().size(), 4u);
    EXPECT_EQ(whole.getSharedStrings()[1], "Bj\xC3\xB6rn & \xC3\xA9");
    const std::string expected = allCells(whole);
    whole.close();
    EXPECT_NE(expected.find("\xE6\x9D\x8E \xF0\x9F\x98\x80 \xF0\x9F\x98\x80\"'"), std::string::npos);
    for (size_t chunk : {1, 2, 3, 5, 7, 64, 4093}) {
        SCOPED_TRACE("buffer of " + std::to_string(chunk) + " bytes");
        XLSXFunc x;
        x.setStreamChunk(chunk);
        ASSERT_EQ(x.open(book, root + "/work/"), 0);
        EXPECT_EQ(x.getSharedStrings(), whole.getSharedStrings());
        EXPECT_EQ(allCells(x), expected);
        x.close();
    }
}

// A row's cells take the entries the row before left where their columns
// repeat: whatever the next row holds (the same columns, fewer, more, a cell
// without a value, a column twice, columns out of order, no cells, a form
// only the general parse reads), its cells are those the general parse gives.
TEST_F(XlsxRowForms, EachRowReadsAsTheGeneralParseWhateverTheRowBefore) {
    const std::vector<std::string> rows = {
        "<c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"C1\"><v>3</v></c>",
        "<c r=\"A1\"><v>4</v></c><c r=\"B1\" t=\"b\"><v>1</v></c><c r=\"C1\" s=\"1\"><v>44197</v></c>",
        "<c r=\"A1\"><v>5</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>c</t></is></c>",
        "<c r=\"A1\"><v>6</v></c><c r=\"B1\"><v>7</v></c><c r=\"C1\"><v>8</v></c><c r=\"D1\"><v>9</v></c>",
        "<c r=\"A1\"/><c r=\"B1\"><v>10</v></c>",
        "<c r=\"B1\"><v>11</v></c><c r=\"B1\"><v>12</v></c>",
        "<c r=\"C1\"><v>13</v></c><c r=\"A1\"><v>14</v></c>",
        "",
        "<c r=\"A1\"><v>15</v></c><c r=\"B1\" t=\"b\"/>",
        "<c r=\"A1\"><v>16</v></c><c r=\"B1\" t=\"str\"><v>a<!-- x -->b</v></c><c r=\"C1\"><v>17</v></c>",
        "<c r=\"A1\"><v>18</v></c><c r=\"B1\"><v>  </v></c><c r=\"C1\"><v>19</v></c>",
        "<c r=\"A1\"><v>20</v></c><c r=\"B1\"><v>21</v></c><c r=\"C1\"><v>22</v></c>",
        "<c r=\"A1\"><v>23</v></c><c r=\"B1\"><v>24</v></c><c r=\"C1\"><v>25</v></c>"
        "<c r=\"D1\"><v>26</v></c><c r=\"F1\"><v>27</v></c>",
        "<c r=\"B1\"><v>28</v></c><c r=\"D1\"><v>29</v></c><c r=\"F1\"><v>30</v></c>",
        "<c r=\"A1\"><v>31</v></c><c r=\"C1\"><v>32</v></c><c r=\"D1\"><v>33</v></c>"
        "<c r=\"E1\"><v>34</v></c><c r=\"G1\"><v>35</v></c>",
        "<c r=\"E1\"><v>36</v></c><c r=\"C1\"><v>37</v></c><c r=\"G1\"><v>38</v></c>",
        "<c r=\"C1\"><v> </v></c><c r=\"C1\"><v>39</v></c><c r=\"E1\"><v>40</v></c>"
        "<c r=\"D1\"><v>41</v></c>",
    };
    std::vector<std::string> general;
    for (const std::string& row : rows) general.push_back("<!-- general -->" + row);
    std::string expected, read;
    for (const std::vector<std::string>* sheet : {&std::as_const(general), &rows}) {
        const std::string book = package(*sheet);
        ASSERT_FALSE(book.empty());
        XLSXFunc x;
        ASSERT_EQ(x.open(book, root + "/work/"), 0);
        (sheet == &general ? expected : read) = allCells(x);
        x.close();
    }
    EXPECT_NE(expected.find("1 boolean [TRUE] [1]"), std::string::npos);
    EXPECT_NE(expected.find("0 text [14]"), std::string::npos);
    EXPECT_EQ(read, expected);
}

std::string columnName(int32_t col) {
    std::string name;
    for (++col; col > 0; col = (col - 1) / 26) name.insert(name.begin(), char('A' + (col - 1) % 26));
    return name;
}

// Rows of every kind (every form, hidden rows, rows without a number or out
// of order, wide rows) read through a buffer shorter than the sheet as they
// read through one that holds it; so they do after a rewind, and on from a
// row whose text the caller took.
TEST_F(XlsxRowForms, RowsOfEveryKindReadTheSameWhateverTheBuffer) {
    constexpr int kRowCount = 3000;
    std::string data;
    for (int i = 0; i < kRowCount; ++i) {
        const std::string r = std::to_string(i + 1);
        std::string row = "<row r=\"" + r + "\">";
        if (i % 97 == 5) row = "<row r=\"" + r + "\" hidden=\"1\">";
        if (i % 89 == 3) row = "<row>";
        if (i % 211 == 7) row = "<row r=\"2\">";
        data += row + kForms[static_cast<size_t>(i) % std::size(kForms)].cells;
        data += "<c r=\"B" + r + "\" t=\"inlineStr\"><is><t>row " + r + "</t></is></c>";
        if (i % 500 == 250)
            for (int32_t col = 2; col < 600; ++col)
                data += "<c r=\"" + columnName(col) + r + "\"><v>" + std::to_string(col) + "</v></c>";
        data += "</row>";
    }
    const std::string book = packageOf(data);
    ASSERT_FALSE(book.empty());
    // The sheet is shorter than the default buffer.
    XLSXFunc byItself;
    ASSERT_EQ(byItself.open(book, root + "/work/"), 0);
    ASSERT_EQ(byItself.getEndRow(), kRowCount);
    const std::string expected = allCells(byItself);
    byItself.close();
    EXPECT_NE(expected.find("599 text [599] []"), std::string::npos);
    for (size_t chunk : {size_t(4093), size_t(96) << 10}) {
        SCOPED_TRACE("buffer of " + std::to_string(chunk) + " bytes");
        XLSXFunc x;
        x.setStreamChunk(chunk);
        ASSERT_EQ(x.open(book, root + "/work/"), 0);
        EXPECT_EQ(allCells(x), expected);
        x.rewindRows();
        EXPECT_EQ(allCells(x), expected);
        // Half the rows, then a row's text taken: the rest read on.
        x.rewindRows();
        std::string read;
        for (int32_t row = 0; row < kRowCount / 2; ++row) read += rowCells(x, row);
        std::string_view text;
        const int32_t element = x.seekRow(kRowCount / 2);
        ASSERT_GE(element, 0);
        ASSERT_TRUE(x.rowText(element, text));
        EXPECT_EQ(text.substr(0, 5), "<row ");
        read += allCells(x, kRowCount / 2);
        EXPECT_EQ(read, expected);
        x.close();
    }
}

bool sameLayout(const XlsxSheetLayout& a, const XlsxSheetLayout& b) {
    if (a.rows.size() != b.rows.size()) return false;
    for (size_t i = 0; i < a.rows.size(); ++i) {
        const XlsxRowSpan &x = a.rows[i], &y = b.rows[i];
        if (x.r != y.r || x.hasR != y.hasR || x.hidden != y.hidden || x.begin != y.begin ||
            x.end != y.end)
            return false;
    }
    return a.rootIsWorksheet == b.rootIsWorksheet && a.hasDimension == b.hasDimension &&
           a.dimensionHasRef == b.dimensionHasRef && a.dimensionRef == b.dimensionRef &&
           a.hasCols == b.hasCols && a.colsHasCol == b.colsHasCol &&
           a.lastColHasMax == b.lastColHasMax && a.lastColMax == b.lastColMax &&
           a.hasSheetData == b.hasSheetData && a.maxRowR == b.maxRowR &&
           a.maxCellCol == b.maxCellCol;
}

TEST(XlsxSheetScan, ByteSearchFindsWhatFindFindsFromEveryPlace) {
    // Texts around the 16-byte steps and the 64 bytes searched before
    // memchr, the byte sought at every place, once, twice or not at all,
    // beside bytes that differ from it in one bit.
    for (size_t size = 0; size <= 150; ++size) {
        for (size_t at = 0; at <= size; ++at) {
            std::string text(size, '=');
            for (size_t k = 0; k < size; k += 3) text[k] = '>';
            if (at < size) text[at] = '<';
            if (at + 17 < size) text[at + 17] = '<';
            const std::string_view view(text);
            for (size_t from = 0; from <= size + 1; ++from)
                ASSERT_EQ(xlsx_find_byte(view, from, '<'), view.find('<', from))
                    << "size " << size << ", '<' at " << at << ", from " << from;
        }
    }
    // A byte with its high bit set, sought in a slice of a longer text.
    const std::string text = "ab\xC3\xA9" "cd\xC3\xA9" + std::string(40, 'x') + "\xC3";
    const std::string_view slice = std::string_view(text).substr(0, 20);
    EXPECT_EQ(xlsx_find_byte(slice, 0, '\xC3'), 2u);
    EXPECT_EQ(xlsx_find_byte(slice, 3, '\xC3'), 6u);
    EXPECT_EQ(xlsx_find_byte(slice, 7, '\xC3'), std::string_view::npos);
    // Starts at or near the largest place (npos, or a place past the end a
    // caller added to) find nothing, as find does.
    const std::string marks(100, '<');
    for (size_t back = 0; back <= 70; ++back)
        EXPECT_EQ(xlsx_find_byte(marks, std::string_view::npos - back, '<'), std::string_view::npos)
            << "from npos - " << back;
}

TEST(XlsxSheetScan, TextEndTellsWhetherTheTextBeforeItReadsAsWritten) {
    // The next '<' as find finds it, and whether a '&' or carriage return
    // stands between the start and it: one of each at every place, around
    // the 16-byte steps and the 64 bytes searched before the rest, with the
    // '<' before, after or missing.
    for (size_t size = 0; size <= 150; ++size) {
        for (size_t at = 0; at <= size; ++at) {
            for (const char odd : {'&', '\r'}) {
                for (const size_t lt : {size_t(0), at / 2, at + 1, size_t(70), size}) {
                    std::string text(size, 'a');
                    if (at < size) text[at] = odd;
                    if (lt < size && lt != at) text[lt] = '<';
                    const std::string_view view(text);
                    for (size_t from = 0; from <= size + 1; from += (from < 20 ? 1 : 7)) {
                        bool plain = false;
                        const size_t end = xlsx_find_text_end(view, from, plain);
                        ASSERT_EQ(end, view.find('<', from))
                            << "size " << size << ", odd at " << at << ", from " << from;
                        const size_t stop = end == std::string_view::npos ? size : end;
                        const std::string_view between =
                            from < stop ? view.substr(from, stop - from) : std::string_view();
                        ASSERT_EQ(plain, between.find_first_of("&\r") == std::string_view::npos)
                            << "size " << size << ", odd at " << at << ", '<' at " << lt
                            << ", from " << from;
                        ASSERT_EQ(xlsx_plain_text(between), plain);
                    }
                }
            }
        }
    }
}

TEST(XlsxTextWindowRead, PiecesReadAheadGiveTheTextWhateverIsKept) {
    // A text of 1.3 MB through a window that reads pieces of 64 KB ahead on
    // a thread of its own, asked for spans that keep nothing, a few bytes,
    // about the room a piece read ahead has in front of it, or more than a
    // piece; begins that move on, jump ahead and go back to the start, and
    // asks for more from where the last one began.
    std::mt19937_64 random(20261216);
    std::string text(1300000, ' ');
    for (char& c : text) c = static_cast<char>('!' + random() % 90);
    const scratch::Folder scratchFolder("xlsx_window_ahead_");
    const std::string& folder = scratchFolder.path();
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder + "/part.xml", std::ios::binary) << text;
    auto stream = std::make_unique<XlsxPartStream>();
    ASSERT_TRUE(stream->openFile(folder + "/part.xml"));
    constexpr size_t kPiece = size_t(64) << 10;
    XlsxTextWindow window(std::move(stream), kPiece);
    const std::string_view whole(text);
    const size_t lengths[] = {0, 1, 700, kPiece - 1, kPiece, kPiece + 1, 150000};
    size_t begin = 0;
    for (int step = 0; step < 3000; ++step) {
        const uint64_t move = random() % 100;
        if (move == 0)
            begin = random() % 5000;  // behind the window: read again from the start
        else if (move < 5)
            begin += 300000;  // past the text read so far
        else
            begin += random() % 20000;
        if (begin > text.size()) begin = 0;
        const size_t end = std::min(text.size(), begin + lengths[random() % 7]);
        SCOPED_TRACE("step " + std::to_string(step) + ": " + std::to_string(begin) + " to " +
                     std::to_string(end));
        ASSERT_EQ(window.fill(begin, end), 0);
        ASSERT_LE(window.start(), begin);
        ASSERT_GE(window.end(), end);
        ASSERT_EQ(window.slice(begin, end), whole.substr(begin, end - begin));
        ASSERT_EQ(window.text(), whole.substr(window.start(), window.end() - window.start()));
        if (random() % 8 == 0 && !window.atEnd()) {
            const size_t held = window.end();
            ASSERT_EQ(window.more(begin), 0);
            ASSERT_TRUE(window.end() > held || window.atEnd());  // more, or the end
            ASSERT_LE(window.start(), begin);
            ASSERT_EQ(window.text(), whole.substr(window.start(), window.end() - window.start()));
        }
    }
}

TEST(XlsxSheetScan, ASplitScanGivesTheWholeScanWhereverItFalls) {
    // Texts where "<row" also stands where no row starts, where the sheet
    // data is left and entered again, and that are broken after the split.
    const std::string ns = kNs;
    const std::string rows =
        "<row r=\"1\"><c r=\"B1\"><v>1</v></c></row><row r=\"2\" hidden=\"1\"/>"
        "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>&lt;row r=\"9\"&gt;</t></is></c></row>";
    const std::vector<std::string> texts = {
        "<worksheet " + ns + "><dimension ref=\"A1:C3\"/><sheetData>" + rows +
            "</sheetData></worksheet>",
        "<worksheet " + ns + "><sheetData>" + rows + "<!-- <row r=\"7\"> --><row r=\"4\"/>" +
            "</sheetData><cols><col max=\"9\"/></cols><sheetData><row "
            "r=\"8\"/></sheetData></worksheet>",
        "<worksheet " + ns + "><sheetData>" + rows + "<row x=\"<row\" r='5'/><![CDATA[<row>]]>" +
            "</sheetData></worksheet>",
        "<worksheet " + ns + "><sheetData><row r=\"1\"><row r=\"2\"/></row>" + rows +
            "</sheetData><dimension ref=\"A1:Z9\"/></worksheet>",
        "<worksheet " + ns + "><cols><row r=\"1\"/></cols><sheetData>" + rows +
            "</sheetData></worksheet>",
        "<other><sheetData>" + rows + "</sheetData></other>",
        "<worksheet " + ns + "><sheetData>" + rows + "</sheetData>",
        "<worksheet " + ns + "><sheetData>" + rows +
            "<row r=\"4\"></c></row></sheetData></worksheet>",
        "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>trailing",
        "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet><row/>",
        "<worksheet " + ns + "><sheetData>" + rows +
            "<row r=\"4\" bad></row></sheetData></worksheet>",
    };
    for (size_t t = 0; t < texts.size(); ++t) {
        const std::string& xml = texts[t];
        XlsxSheetLayout whole;
        const bool wholeOk = xlsx_scan_sheet_split(xml, whole, std::string::npos, false);
        for (size_t split = 0; split <= xml.size(); ++split) {
            for (bool parallel : {false, true}) {
                if (parallel && split % 7 != 0) continue;  // threads on a sample of splits
                SCOPED_TRACE("text " + std::to_string(t) + " split " + std::to_string(split) +
                             (parallel ? " parallel" : ""));
                XlsxSheetLayout layout;
                const bool ok = xlsx_scan_sheet_split(xml, layout, split, parallel);
                ASSERT_EQ(ok, wholeOk);
                if (ok) {
                    ASSERT_TRUE(sameLayout(layout, whole));
                }
            }
        }
    }
}

// The scan of a sheet read as a stream gives the whole scan's outcome and
// layout whatever the size of the buffer it is read through (one byte:
// every position is a boundary).
TEST(XlsxSheetScan, AStreamScanGivesTheWholeScanWhateverTheBuffer) {
    const std::string ns = kNs;
    const std::string rows =
        "<row r=\"1\"><c r=\"B1\"><v>1</v></c></row><row r=\"2\" hidden=\"1\"/>"
        "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>&lt;\xC3\xA9</t></is></c></row>";
    const std::vector<std::string> texts = {
        "\xEF\xBB\xBF<worksheet " + ns + "><dimension ref=\"A1:C3\"/><sheetData>" + rows +
            "</sheetData></worksheet>",
        "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e \"x\">]><!-- c --><worksheet " + ns +
            "><cols><col min=\"1\" max=\"4\"/></cols><sheetData>" + rows +
            "<!-- <row r=\"7\"> --><row r=\"4\"><c r=\"A4\"><v><![CDATA[<v>]]></v></c></row>"
            "</sheetData></worksheet>  \n",
        "<worksheet " + ns + "><sheetData>" + rows + "<row x='a>b' r='5'/>" +
            "</sheetData></worksheet>",
        "<worksheet " + ns + "><sheetData>" + rows + "</sheetData>",
        "<worksheet " + ns + "><sheetData>" + rows + "<row r=\"4\"></c></row></sheetData></worksheet>",
        "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>trailing",
        "<worksheet " + ns + "><sheetData>" + rows + "<!-- open </sheetData></worksheet>",
        "\xEF\xBB<worksheet/>",
        "",
    };
    const std::string file = scratch::makeFolder("xlsx_stream_scan_");
    ASSERT_FALSE(file.empty());
    for (size_t t = 0; t < texts.size(); ++t) {
        const std::string& xml = texts[t];
        XlsxSheetLayout whole;
        const bool wholeOk = xlsx_scan_sheet_split(xml, whole, std::string::npos, false);
        std::ofstream(file + "/sheet.xml", std::ios::binary) << xml;
        for (size_t chunk : {1, 2, 3, 4, 9, 10, 4096}) {
            SCOPED_TRACE("text " + std::to_string(t) + " buffer " + std::to_string(chunk));
            auto stream = std::make_unique<XlsxPartStream>();
            ASSERT_TRUE(stream->openFile(file + "/sheet.xml"));
            XlsxTextWindow window(std::move(stream), chunk);
            XlsxSheetLayout layout;
            const int32_t ok = xlsx_scan_sheet_stream(window, layout);
            ASSERT_EQ(ok, wholeOk ? 1 : 0);
            if (wholeOk) {
                ASSERT_TRUE(sameLayout(layout, whole));
            }
            // Handing each row on as it is passed: the same scan, and every
            // row once, in order, with its whole text, wherever the pieces
            // fall; a row handed back false stops the scan there.
            for (const size_t stopAt : {SIZE_MAX, size_t(1)}) {
                auto again = std::make_unique<XlsxPartStream>();
                ASSERT_TRUE(again->openFile(file + "/sheet.xml"));
                XlsxTextWindow rows(std::move(again), chunk);
                std::vector<std::pair<XlsxRowSpan, std::string>> handed;
                const int32_t result = xlsx_scan_sheet_stream(
                    rows, layout, [&](const XlsxRowSpan& row, std::string_view text) {
                        handed.emplace_back(row, std::string(text));
                        return handed.size() <= stopAt;
                    });
                for (const auto& [row, text] : handed) {
                    ASSERT_LE(row.end, xml.size());
                    EXPECT_EQ(text, xml.substr(row.begin, row.end - row.begin));
                }
                if (stopAt < whole.rows.size() && wholeOk) {
                    EXPECT_EQ(result, kXlsxScanStopped);
                }
                if (result == kXlsxScanStopped) {
                    EXPECT_EQ(handed.size(), stopAt + 1);
                    continue;
                }
                ASSERT_EQ(result, wholeOk ? 1 : 0);
                if (!wholeOk) continue;
                ASSERT_TRUE(sameLayout(layout, whole));
                ASSERT_EQ(handed.size(), whole.rows.size());
                for (size_t k = 0; k < handed.size(); ++k) {
                    EXPECT_EQ(handed[k].first.begin, whole.rows[k].begin) << k;
                    EXPECT_EQ(handed[k].first.r, whole.rows[k].r) << k;
                    EXPECT_EQ(handed[k].first.hidden, whole.rows[k].hidden) << k;
                }
            }
        }
    }
    scratch::removeFolder(file);
}

// A construct that must be read whole (a tag, a comment, the prolog) and is
// far longer than the window's pieces is read a few times over, not once
// per piece: megabytes of it through pieces of 64 bytes scan at once.
TEST(XlsxSheetScan, ALongConstructIsNotReadAgainForEveryPiece) {
    const std::string longText(size_t(2) << 20, 'x');
    const std::string sheet = "<?pi " + longText + "?><worksheet " + std::string(kNs) +
                              "><sheetData><row r=\"1\" x=\"" + longText +
                              "\"><c r=\"C1\"><v>1</v></c></row><!-- " + longText +
                              " --></sheetData></worksheet>";
    const std::string sst = "<?pi " + longText + "?><sst><!-- " + longText +
                            " --><si><t>a</t></si><si><t x=\"" + longText + "\">b</t></si></sst>";
    const std::string file = scratch::makeFolder("xlsx_long_construct_");
    ASSERT_FALSE(file.empty());
    std::ofstream(file + "/sheet.xml", std::ios::binary) << sheet;
    std::ofstream(file + "/sst.xml", std::ios::binary) << sst;
    XlsxSheetLayout whole;
    ASSERT_TRUE(xlsx_scan_sheet_split(sheet, whole, std::string::npos, false));
    auto stream = std::make_unique<XlsxPartStream>();
    ASSERT_TRUE(stream->openFile(file + "/sheet.xml"));
    XlsxTextWindow window(std::move(stream), 64);
    XlsxSheetLayout layout;
    ASSERT_EQ(1, xlsx_scan_sheet_stream(window, layout));
    EXPECT_TRUE(sameLayout(layout, whole));
    EXPECT_EQ(3, layout.maxCellCol);

    auto strings = std::make_unique<XlsxPartStream>();
    ASSERT_TRUE(strings->openFile(file + "/sst.xml"));
    XlsxTextWindow sstWindow(std::move(strings), 64);
    std::string root, texts;
    ASSERT_EQ(1, xlsx_for_each_child_stream(sstWindow, "sst", root,
                                            [&](const std::vector<XlsxNode>& nodes) {
                                                texts += xlsx_t_text(nodes, xlsx_child(nodes, 0, "t"));
                                            }));
    EXPECT_EQ("ab", texts);
    scratch::removeFolder(file);
}

// Cells of one value or one inline string are passed by the scan in one
// step, their first r read in the same pass: each form near those must give
// what the tags one by one give (well formed or not, the same
// rows and widest column), in the whole text and cut at every place.
TEST(XlsxSheetScan, CellsOfOneValueScanAsTheirTags) {
    const struct {
        const char* cells;
        bool wellFormed;
        int32_t maxCol;
    } cases[] = {
        {"<c r=\"B1\"><v>1</v></c><c r=\"D1\" t=\"s\"><v>0</v></c>", true, 4},
        {"<c r=\"B1\"><v></v></c>", true, 2},
        {"<c r=\"B1\"><v>1</v ></c><c r=\"C1\"><v>2</v></c >", true, 3},
        {"<c r=\"B1\"><v>a<b/>c</v></c>", true, 2},
        {"<c r=\"B1\"><v>1<v>2</v></v></c>", true, 2},
        {"<c r=\"B1\"><f>A1</f><v>1</v></c>", true, 2},
        {"<c r=\"B1\"><v><!-- x --></v></c>", true, 2},
        {"<c r=\"B1\"/><c r=\"E1\"><v>1</v></c>", true, 5},
        {"<c r=\"B1\"><v>1</v></x>", false, 0},
        {"<c r=\"B1\"><v>1</x></c>", false, 0},
        {"<c r=\"B1\"><v>1</v></c></c>", false, 0},
        {"<c r=\"B1\" x><v>1</v></c>", false, 0},
        {"<c r=\"B1\"><v>1</v>", false, 0},
        {"<c r=\"B1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"F1\"><is><t></t></is></c>", true,
         6},
        {"<c r=\"B1\"><is><t>a<b/>c</t></is></c>", true, 2},
        {"<c r=\"B1\"><is><t>a</t><t>b</t></is></c>", true, 2},
        {"<c r=\"B1\"><is><t>a</t></is></x>", false, 0},
        {"<c r=\"B1\"><is><t>a</t></x></c>", false, 0},
        {"<c r=\"B1\"><is><t>a</x></is></c>", false, 0},
        {"<c r=\"B1\"><is><t>a</t></is></c></c>", false, 0},
        {"<c r=\"B1\"><is><t>a</t></is>", false, 0},
        {"<c r=\"B1\" r=\"H1\"><v>1</v></c>", true, 2},
        {"<c a/b=\"1\" r=\"D1\"><v>1</v></c>", true, 4},
        {"<c x='r=\"Z1\"' r=\"C1\"><is><t>a</t></is></c>", true, 3},
        {"<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a\n</t></is></c>"
         "<c r=\"G1\"><v>1</v></c>",
         true, 7},
        {"<c r=\"B1\"><is><t xml:space=\"preserve\"/></is></c>", true, 2},
        {"<c r=\"B1\"><is><t a=\"x></t>\" b='/'>a</t></is></c>", true, 2},
        {"<c r=\"B1\"><is><t a=\"1\">a<b/>c</t></is></c>", true, 2},
        {"<c r=\"B1\"><is><t a=\"1\">a</t><t>b</t></is></c>", true, 2},
        {"<c r=\"B1\"><is><t a=\"1\">a</t></is></x>", false, 0},
        {"<c r=\"B1\"><is><t a=\"1\">a</x></is></c>", false, 0},
        {"<c r=\"B1\"><is><t a=\"1\">a</t></is></c></c>", false, 0},
        {"<c r=\"B1\"><is><t a=\"1\">a</t></is>", false, 0},
        {"<c r=\"B1\"><is><t a=\"1>a</t></is></c>", false, 0},
    };
    const std::string file = scratch::makeFolder("xlsx_value_cells_");
    ASSERT_FALSE(file.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cells);
        const std::string xml = std::string("<worksheet ") + kNs + "><sheetData><row r=\"1\">" +
                                c.cells + "</row><row r=\"2\"/></sheetData></worksheet>";
        XlsxSheetLayout whole;
        ASSERT_EQ(c.wellFormed, xlsx_scan_sheet_split(xml, whole, std::string::npos, false));
        if (c.wellFormed) {
            EXPECT_EQ(c.maxCol, whole.maxCellCol);
            EXPECT_EQ(2u, whole.rows.size());
        }
        std::ofstream(file + "/sheet.xml", std::ios::binary) << xml;
        for (size_t chunk = 1; chunk <= 24; ++chunk) {
            SCOPED_TRACE("buffer " + std::to_string(chunk));
            auto stream = std::make_unique<XlsxPartStream>();
            ASSERT_TRUE(stream->openFile(file + "/sheet.xml"));
            XlsxTextWindow window(std::move(stream), chunk);
            XlsxSheetLayout layout;
            ASSERT_EQ(c.wellFormed ? 1 : 0, xlsx_scan_sheet_stream(window, layout));
            if (c.wellFormed) {
                EXPECT_TRUE(sameLayout(layout, whole));
            }
        }
    }
    scratch::removeFolder(file);
}

}  // namespace
