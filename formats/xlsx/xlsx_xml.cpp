#include "formats/xlsx/xlsx_xml.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/QXCUtil.h"
#include "formats/xlsx/XlsxTextWindow.h"
#include "formats/xlsx/xlsx_package.h"
#include "platform/native/util_native.h"

namespace {

constexpr int32_t kMaxRow = 1048576;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameEnd(char c) {
    return isSpace(c) || c == '/' || c == '>' || c == '\0';
}

// True when text holds a byte that needs decoding ('&', '\r') or, when
// markupToo, a '<'. A plain loop: these texts are short.
bool needsDecoding(std::string_view text, bool markupToo) {
    for (char c : text)
        if (c == '&' || c == '\r' || (markupToo && c == '<')) return true;
    return false;
}

// Position of the next '<' from i, or npos.
size_t nextTag(std::string_view xml, size_t i) {
    return xlsx_find_byte(xml, i, '<');
}

// Equality of two short names, compared in place rather than through memcmp.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k] != b[k]) return false;
    return true;
}

// Finds the '>' that ends the tag whose text starts at from, skipping quoted
// attribute values. npos when there is none.
size_t findTagEnd(std::string_view xml, size_t from) {
    size_t i = from;
    const size_t n = xml.size();
    while (i < n) {
        char c = xml[i];
        if (c == '"' || c == '\'') {
            const size_t close = xlsx_find_byte(xml, i + 1, c);
            if (close == std::string::npos) return std::string::npos;
            i = close + 1;
        } else if (c == '>') {
            return i;
        } else {
            ++i;
        }
    }
    return std::string::npos;
}

}  // namespace

bool xlsx_tag_attrs(std::string_view xml, size_t from, std::vector<XlsxAttr>& attrs,
                    size_t& tagEnd) {
    attrs.clear();
    return xlsx_tag_attrs_each(
        xml, from,
        [&attrs](std::string_view name, std::string_view value) { attrs.push_back({name, value}); },
        tagEnd);
}

namespace {
// True when xml holds text at i (which the caller checked to fit); short
// texts compared in place rather than through memcmp.
bool textAt(std::string_view xml, size_t i, std::string_view text) {
    for (size_t k = 0; k < text.size(); ++k)
        if (xml[i + k] != text[k]) return false;
    return true;
}

// From i, the text `open`, a text without markup, then `close`: the
// position after close, with text set to the text between; npos otherwise.
size_t markupTextMarkup(std::string_view xml, size_t i, std::string_view open,
                        std::string_view close, std::string_view& text, bool* plain) {
    const size_t n = xml.size();
    if (i + open.size() > n || !textAt(xml, i, open)) return std::string_view::npos;
    const size_t from = i + open.size();
    const size_t lt = plain ? xlsx_find_text_end(xml, from, *plain) : nextTag(xml, from);
    if (lt == std::string_view::npos || lt + close.size() > n || !textAt(xml, lt, close))
        return std::string_view::npos;
    text = xml.substr(from, lt - from);
    return lt + close.size();
}
}  // namespace

size_t xlsx_value_cell_end(std::string_view xml, size_t i, std::string_view& text, bool* plain) {
    return markupTextMarkup(xml, i, "<v>", "</v></c>", text, plain);
}

size_t xlsx_inline_cell_end(std::string_view xml, size_t i, std::string_view& text, bool* plain) {
    return markupTextMarkup(xml, i, "<is><t>", "</t></is></c>", text, plain);
}

size_t xlsx_attributed_inline_cell_end(std::string_view xml, size_t i, std::string_view& attrs,
                                       std::string_view& text) {
    constexpr std::string_view kOpen = "<is><t", kClose = "</t></is></c>";
    const size_t n = xml.size();
    if (i + kOpen.size() >= n || !textAt(xml, i, kOpen) || !isSpace(xml[i + kOpen.size()]))
        return std::string_view::npos;
    const size_t nameEnd = i + kOpen.size();
    const size_t tagEnd = findTagEnd(xml, nameEnd);
    if (tagEnd == std::string_view::npos || xml[tagEnd - 1] == '/') return std::string_view::npos;
    const size_t lt = nextTag(xml, tagEnd + 1);
    if (lt == std::string_view::npos || lt + kClose.size() > n || !textAt(xml, lt, kClose))
        return std::string_view::npos;
    attrs = xml.substr(nameEnd, tagEnd - nameEnd);
    text = xml.substr(tagEnd + 1, lt - tagEnd - 1);
    return lt + kClose.size();
}

namespace {
// Hands the attributes of a start tag (name="value" pairs separated by white
// space) to onAttr(name, value) in order; false when they are malformed.
template <typename OnAttr>
bool eachAttr(std::string_view text, OnAttr&& onAttr) {
    size_t i = 0;
    const size_t n = text.size();
    for (;;) {
        while (i < n && isSpace(text[i])) ++i;
        if (i >= n) return true;
        size_t nameStart = i;
        while (i < n && !isSpace(text[i]) && text[i] != '=') ++i;
        if (i == nameStart) return false;
        std::string_view name = text.substr(nameStart, i - nameStart);
        while (i < n && isSpace(text[i])) ++i;
        if (i >= n || text[i] != '=') return false;
        ++i;
        while (i < n && isSpace(text[i])) ++i;
        if (i >= n || (text[i] != '"' && text[i] != '\'')) return false;
        char quote = text[i++];
        size_t valueStart = i;
        while (i < n && text[i] != quote) ++i;
        if (i >= n) return false;
        onAttr(name, text.substr(valueStart, i - valueStart));
        ++i;
    }
}
}  // namespace

bool xlsx_parse_attrs(std::string_view text, std::vector<XlsxAttr>& attrs) {
    attrs.clear();
    return eachAttr(text, [&attrs](std::string_view name, std::string_view value) {
        attrs.push_back({name, value});
    });
}

const XlsxAttr* xlsx_find_attr(const std::vector<XlsxAttr>& attrs, std::string_view name) {
    // Names are short: compared in place rather than through memcmp.
    const size_t size = name.size();
    for (const XlsxAttr& a : attrs) {
        if (a.name.size() != size) continue;
        size_t k = 0;
        while (k < size && a.name[k] == name[k]) ++k;
        if (k == size) return &a;
    }
    return nullptr;
}

int32_t xlsx_parse_int(const char* text) {
    return text ? xlsx_parse_int(std::string_view(text)) : 0;
}

int32_t xlsx_parse_int(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (v < 10000000000LL) v = v * 10 + (*p - '0');
        ++p;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void xlsx_parse_cell_ref(const char* ref, int32_t& col, int32_t& row) {
    col = 0;
    row = 0;
    if (ref) xlsx_parse_cell_ref(std::string_view(ref), col, row);
}

std::string xlsx_text(const tinyxml2::XMLElement* element) {
    if (!element) return std::string();
    const char* text = element->GetText();
    return text ? std::string(text) : std::string();
}

bool xlsx_parse_xml(const std::string& xml, tinyxml2::XMLDocument& doc) {
    return doc.Parse(xml.data(), xml.size()) == tinyxml2::XML_SUCCESS;
}

int32_t xlsx_load_xml(const std::string& path, tinyxml2::XMLDocument& doc) {
    doc.Clear();
    std::string xml;
    if (!xlsx_read_file(path, xml)) return kXlsxLoadMissing;
    return xlsx_load_xml_text(xml, path, doc);
}

int32_t xlsx_load_xml_text(std::string_view xml, const std::string& path,
                           tinyxml2::XMLDocument& doc) {
    doc.Clear();
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
        util_log_native("LoadFile " + path +
                        " fail, errorId = " + std::to_string(static_cast<int>(doc.ErrorID())));
        return kXlsxLoadBadXml;
    }
    return kXlsxLoadOk;
}

namespace {

// Skips a comment, CDATA section or processing instruction that starts at i
// (at a "<"), moving i behind it. A CDATA section is allowed only inside an
// element, and each must be closed: one whose end is not in the text is open.
enum MarkupSkip { kNotMarkup, kSkippedMarkup, kBadMarkup, kOpenMarkup };

MarkupSkip skipMarkup(std::string_view xml, size_t& i, bool insideElement) {
    const char next = i + 1 < xml.size() ? xml[i + 1] : '\0';
    const char* close = nullptr;
    size_t open = 0;
    if (next == '!' && xml.compare(i, 4, "<!--") == 0) {
        close = "-->";
        open = 4;
    } else if (next == '!' && xml.compare(i, 9, "<![CDATA[") == 0) {
        if (!insideElement) return kBadMarkup;
        close = "]]>";
        open = 9;
    } else if (next == '?') {
        close = "?>";
        open = 2;
    } else {
        return kNotMarkup;
    }
    size_t e = xml.find(close, i + open);
    if (e == std::string_view::npos) return kOpenMarkup;
    i = e + std::char_traits<char>::length(close);
    return kSkippedMarkup;
}

// The '>' that ends the document type declaration at i ("<!"), past the
// brackets of an internal subset; npos when the text ends first.
size_t doctypeEnd(std::string_view xml, size_t i) {
    const size_t n = xml.size();
    size_t k = i + 2;
    int bracket = 0;
    while (k < n && !(xml[k] == '>' && bracket == 0)) {
        if (xml[k] == '[') ++bracket;
        if (xml[k] == ']') --bracket;
        ++k;
    }
    return k < n ? k : std::string_view::npos;
}

}  // namespace

namespace {

// The state of the structural scan of a worksheet, so that the scan can stop
// at a row and go on from there, or start at a row in the middle of the
// sheet data on another thread.
struct SheetScanner {
    // kGoOn is said only between the steps of run, which never returns it.
    enum Stop { kGood, kBad, kAtSplit, kAfterSheetData, kMore, kGoOn };

    std::string_view xml;
    XlsxSheetLayout& layout;
    // Where xml lies in the whole text, and whether it ends where the whole
    // text ends: a scan of a window of a longer text stops with kMore at the
    // first thing that may go on past the window (pos tells where it starts).
    size_t base = 0;
    bool final = true;
    // Open elements: their names (owned: the window's text moves on).
    // Context flags tell which of them is the first cols / sheetData child
    // of the root, and which row is open.
    std::vector<std::string> stack;
    bool sawRoot = false;
    bool inCols = false, inSheetData = false, inRow = false;
    bool seenCols = false, seenSheetData = false;
    std::vector<XlsxAttr> attrs;
    size_t pos = 0;  // where run stopped (kAtSplit, kAfterSheetData)

    SheetScanner(std::string_view text, XlsxSheetLayout& out) : xml(text), layout(out) {}

    // Between two rows of the worksheet's first sheetData.
    bool atRowOfSheetData() const {
        return stack.size() == 2 && inSheetData && !inRow && layout.rootIsWorksheet;
    }
    // Puts the scanner between two rows of the sheet data, as the scan from
    // the start would stand there.
    void startInSheetData() {
        stack = {std::string("worksheet"), std::string("sheetData")};
        sawRoot = true;
        inSheetData = true;
        seenSheetData = true;
        layout.rootIsWorksheet = true;
        layout.hasSheetData = true;
    }

    // Scans from i: to the end of the text (kGood or kBad), or until the next
    // tag is at splitAt in the state atRowOfSheetData gives (kAtSplit), or,
    // when rowsOnly, until the sheet data closes (kAfterSheetData).
    Stop run(size_t i, size_t splitAt, bool rowsOnly);

    // What may go on past the window: there kMore from where it starts.
    Stop cut(size_t at) {
        if (final) return kBad;
        pos = at;
        return kMore;
    }

    // The steps of run. Each takes the text at i and says kGoOn, having moved
    // i behind what it passed, or the Stop that ends the scan (i as it was).
    // Those that every cell takes are inlined into run: called, they cost the
    // read of a 20,000-row book by bench/xlsx_bench 1% more instructions.

    // The text from i up to the next tag at lt (npos: none), which stays
    // where it is: kAtSplit at the split, kBad for anything but white space
    // (and a leading byte-order mark) outside the root.
    [[gnu::always_inline]] inline Stop passText(size_t i, size_t lt, size_t splitAt);
    // The tag at i (a '<'), of whatever kind.
    [[gnu::always_inline]] inline Stop passTag(size_t& i, bool rowsOnly);
    // A cell's start tag at i ("<c" and a space) with its one-step contents;
    // false, nothing noted and i as it was, when its attributes do not read
    // in one pass (the start tag's step then reads it).
    [[gnu::always_inline]] inline bool passCell(size_t& i);
    // A comment, CDATA section, processing instruction or document type
    // declaration at i ("<!" or "<?").
    Stop passMarkup(size_t& i);
    Stop passDoctype(size_t& i);
    // An end tag at i ("</"), closing the open element of its name; when
    // rowsOnly and it closes the sheet data, kAfterSheetData.
    Stop passEndTag(size_t& i, bool rowsOnly);
    // A start or empty-element tag at i, noted in the layout; a cell's
    // one-step contents are passed with it.
    Stop passStartTag(size_t& i);

    // A start tag as readStartTag reads it: its name, where its '>' is,
    // whether it is empty, and of a cell of a row the first r.
    struct StartTag {
        std::string_view name;
        size_t end = 0;
        bool empty = false;
        std::string_view cellRef;
        bool hasCellRef = false;
    };
    // Reads the start tag at i, opened at depth, into tag, and its
    // attributes into attrs where they matter (the root, its children, the
    // cols and rows); kBad when it is malformed, kMore when it may be cut.
    Stop readStartTag(size_t i, size_t depth, StartTag& tag);
    // What the start tag at i tells the layout, by its depth and the open
    // element: the root, the dimension, cols and sheet data, a col, a row or
    // a cell's column. kBad for a second root.
    Stop noteStartTag(size_t i, size_t depth, const StartTag& tag);
    void noteRootChild(const StartTag& tag);
    void noteCol();
    void noteRow(size_t i, const StartTag& tag);
    // Widens the layout to the column of a cell reference.
    [[gnu::always_inline]] void noteCellRef(std::string_view ref) {
        int32_t col = 0, row = 0;
        xlsx_parse_cell_ref(ref, col, row);
        if (col > layout.maxCellCol) layout.maxCellCol = col;
    }
    // Reads the attributes of a cell's start tag from `from` (behind its
    // name), setting tagEnd to its '>' and ref to its first r (hasRef); false
    // when they are malformed or the tag is not all in the text.
    // One instance a caller (kCaller): the attribute pass is then inlined into
    // each, as into the one-piece loop; one instance shared is called out of
    // line, and every cell paid for the call.
    template <int kCaller>
    [[gnu::always_inline]] bool readCellTag(size_t from, size_t& tagEnd, std::string_view& ref,
                                            bool& hasRef) const {
        return xlsx_tag_attrs_each(
            xml, from,
            [&](std::string_view attr, std::string_view value) {
                if (!hasRef && attr.size() == 1 && attr[0] == 'r') {
                    ref = value;
                    hasRef = true;
                }
            },
            tagEnd);
    }
    // Most cells hold one value or one inline string and nothing else:
    // <v>text</v></c> and <is><t>text</t></is></c> are passed in one step,
    // as the tags one by one would pass them (the text of an element is not
    // checked). Where such contents from `from` end, behind the cell's end
    // tag; npos for any others.
    [[gnu::always_inline]] size_t oneStepCellEnd(size_t from) const {
        std::string_view text;
        size_t cellEnd = xlsx_value_cell_end(xml, from, text);
        if (cellEnd == std::string_view::npos) cellEnd = xlsx_inline_cell_end(xml, from, text);
        std::string_view tAttrs;
        if (cellEnd == std::string_view::npos)
            cellEnd = xlsx_attributed_inline_cell_end(xml, from, tAttrs, text);
        return cellEnd;
    }
};

SheetScanner::Stop SheetScanner::run(size_t i, size_t splitAt, bool rowsOnly) {
    for (;;) {
        // Texts between tags: tags often follow each other directly.
        const size_t lt = nextTag(xml, i);
        Stop stop = passText(i, lt, splitAt);
        if (stop != kGoOn) return stop;
        if (lt == std::string::npos) {
            if (!final) return cut(xml.size());  // the text goes on: only it was passed
            break;
        }
        i = lt;
        stop = passTag(i, rowsOnly);
        if (stop != kGoOn) return stop;
    }
    return sawRoot && stack.empty() ? kGood : kBad;
}

SheetScanner::Stop SheetScanner::passText(size_t i, size_t lt, size_t splitAt) {
    const size_t n = xml.size();
    const size_t textEnd = lt == std::string::npos ? n : lt;
    // A byte-order mark may be cut at the window's end.
    if (lt == std::string::npos && !final && stack.empty() && base + n < 3) return cut(i);
    // The tag where the rows were split, reached in the state the other
    // half of the scan started from.
    if (lt != std::string::npos && lt == splitAt && atRowOfSheetData()) {
        pos = lt;
        return kAtSplit;
    }
    // Only white space is allowed outside the root.
    if (stack.empty()) {
        for (size_t k = i; k < textEnd; ++k) {
            // A byte-order mark may open the document.
            if (base + k == 0 && textEnd >= 3 && xml.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                k = 2;
                continue;
            }
            if (!isSpace(xml[k])) return kBad;
        }
    }
    return kGoOn;
}

SheetScanner::Stop SheetScanner::passTag(size_t& i, bool rowsOnly) {
    const size_t n = xml.size();
    // "<![CDATA[" is the longest opening told apart here.
    if (!final && i + 9 > n) return cut(i);
    const char next = i + 1 < n ? xml[i + 1] : '\0';
    // A cell, nearly every tag of a sheet, without telling its name and
    // place apart again.
    if (next == 'c' && inRow && stack.size() == 3 && i + 2 < n && isSpace(xml[i + 2]) &&
        passCell(i))
        return kGoOn;
    if (next == '!' || next == '?') return passMarkup(i);
    if (next == '/') return passEndTag(i, rowsOnly);
    return passStartTag(i);
}

bool SheetScanner::passCell(size_t& i) {
    // Read as the start tag's step reads it (its attributes, its first r,
    // and the one-step contents); an unusual tag takes that step.
    size_t tagEnd = 0;
    std::string_view ref;
    bool hasRef = false;
    if (!readCellTag<0>(i + 2, tagEnd, ref, hasRef)) return false;
    if (hasRef) noteCellRef(ref);
    i = tagEnd + 1;
    if (xml[tagEnd - 1] == '/') return true;
    const size_t cellEnd = oneStepCellEnd(i);
    if (cellEnd != std::string_view::npos)
        i = cellEnd;
    else
        stack.emplace_back("c");
    return true;
}

SheetScanner::Stop SheetScanner::passMarkup(size_t& i) {
    const MarkupSkip skipped = skipMarkup(xml, i, !stack.empty());
    if (skipped == kBadMarkup) return kBad;
    if (skipped == kOpenMarkup) return cut(i);
    if (skipped == kSkippedMarkup) return kGoOn;
    return passDoctype(i);
}

SheetScanner::Stop SheetScanner::passDoctype(size_t& i) {
    if (sawRoot || !stack.empty()) return kBad;
    const size_t end = doctypeEnd(xml, i);
    if (end == std::string_view::npos) return cut(i);
    i = end + 1;
    return kGoOn;
}

SheetScanner::Stop SheetScanner::passEndTag(size_t& i, bool rowsOnly) {
    const size_t n = xml.size();
    size_t nameStart = i + 2;
    size_t k = nameStart;
    while (k < n && !isNameEnd(xml[k])) ++k;
    std::string_view name(xml.data() + nameStart, k - nameStart);
    while (k < n && isSpace(xml[k])) ++k;
    if (k >= n) return cut(i);
    if (xml[k] != '>') return kBad;
    if (stack.empty() || !sameName(stack.back(), name)) return kBad;
    stack.pop_back();
    size_t depth = stack.size();
    if (depth == 2 && inRow) {
        layout.rows.setLastEnd(base + k + 1);
        inRow = false;
    } else if (depth == 1) {
        inCols = false;
        inSheetData = false;
        if (rowsOnly) {
            pos = k + 1;
            return kAfterSheetData;
        }
    }
    i = k + 1;
    return kGoOn;
}

SheetScanner::Stop SheetScanner::passStartTag(size_t& i) {
    const size_t depth = stack.size();
    StartTag tag;
    Stop stop = readStartTag(i, depth, tag);
    if (stop == kGoOn) stop = noteStartTag(i, depth, tag);
    if (stop != kGoOn) return stop;
    if (!tag.empty && depth == 3 && inRow && tag.name.size() == 1 && tag.name[0] == 'c') {
        const size_t cellEnd = oneStepCellEnd(tag.end + 1);
        if (cellEnd != std::string_view::npos) {
            i = cellEnd;
            return kGoOn;
        }
    }
    if (!tag.empty) stack.emplace_back(tag.name);
    i = tag.end + 1;
    return kGoOn;
}

SheetScanner::Stop SheetScanner::readStartTag(size_t i, size_t depth, StartTag& tag) {
    const size_t n = xml.size();
    size_t nameStart = i + 1;
    size_t k = nameStart;
    while (k < n && !isNameEnd(xml[k])) ++k;
    if (k == nameStart) return kBad;
    tag.name = std::string_view(xml.data() + nameStart, k - nameStart);
    // Attributes are read where they matter: the root, its children, the
    // cols and rows, and the cells (whose references give the width).
    const bool wanted =
        depth <= 1 || (depth == 2 && (inCols || inSheetData)) || (depth == 3 && inRow);
    // Of a cell (a child of a row), only the first r counts.
    const bool cellOfRow = depth == 3 && inRow;
    const bool readInOnePass = cellOfRow ? readCellTag<1>(k, tag.end, tag.cellRef, tag.hasCellRef)
                                         : wanted && xlsx_tag_attrs(xml, k, attrs, tag.end);
    if (!readInOnePass) tag.end = findTagEnd(xml, k);
    if (tag.end == std::string::npos) return cut(i);
    tag.empty = xml[tag.end - 1] == '/';
    size_t attrEnd = tag.empty ? tag.end - 1 : tag.end;
    if (attrEnd < k) return kBad;
    if (wanted && !readInOnePass) {
        if (!xlsx_parse_attrs(std::string_view(xml.data() + k, attrEnd - k), attrs)) return kBad;
        if (cellOfRow) {
            const XlsxAttr* r = xlsx_find_attr(attrs, "r");
            tag.hasCellRef = r != nullptr;
            if (r) tag.cellRef = r->value;
        }
    }
    return kGoOn;
}

SheetScanner::Stop SheetScanner::noteStartTag(size_t i, size_t depth, const StartTag& tag) {
    if (depth == 0) {
        if (sawRoot) return kBad;
        sawRoot = true;
        layout.rootIsWorksheet = tag.name == "worksheet";
    } else if (depth == 1 && layout.rootIsWorksheet) {
        noteRootChild(tag);
    } else if (depth == 2 && inCols && tag.name == "col") {
        noteCol();
    } else if (depth == 2 && inSheetData && tag.name == "row") {
        noteRow(i, tag);
    } else if (depth == 3 && inRow) {
        if (tag.hasCellRef) noteCellRef(tag.cellRef);
    }
    return kGoOn;
}

// The first dimension, cols and sheetData children of the worksheet.
void SheetScanner::noteRootChild(const StartTag& tag) {
    if (tag.name == "dimension" && !layout.hasDimension) {
        layout.hasDimension = true;
        if (const XlsxAttr* ref = xlsx_find_attr(attrs, "ref")) {
            layout.dimensionHasRef = true;
            layout.dimensionRef.assign(ref->value);
        }
    } else if (tag.name == "cols" && !seenCols) {
        seenCols = true;
        layout.hasCols = true;
        inCols = !tag.empty;
    } else if (tag.name == "sheetData" && !seenSheetData) {
        seenSheetData = true;
        layout.hasSheetData = true;
        inSheetData = !tag.empty;
    }
}

// A col of the first cols: the last one's max.
void SheetScanner::noteCol() {
    layout.colsHasCol = true;
    const XlsxAttr* max = xlsx_find_attr(attrs, "max");
    layout.lastColHasMax = max != nullptr;
    layout.lastColMax = max ? xlsx_parse_int(max->value) : 0;
}

// A row of the first sheet data: its span, r and hidden flag.
void SheetScanner::noteRow(size_t i, const StartTag& tag) {
    XlsxRowSpan span;
    span.begin = base + i;
    span.end = base + tag.end + 1;
    if (const XlsxAttr* r = xlsx_find_attr(attrs, "r")) {
        span.hasR = true;
        span.r = xlsx_parse_int(r->value);
        if (span.r > 0 && span.r <= kMaxRow && span.r > layout.maxRowR) layout.maxRowR = span.r;
    }
    // An XML boolean: LibreOffice writes "true", Excel "1".
    if (const XlsxAttr* h = xlsx_find_attr(attrs, "hidden"))
        span.hidden = h->value == "1" || h->value == "true";
    layout.rows.push_back(span);
    inRow = !tag.empty;
}

// A row start tag at or after from, or npos: the text "<row" followed by the
// end of the name. It may lie in a comment or a value: the scan from the
// start tells whether it is a real row.
size_t rowTagFrom(std::string_view xml, size_t from) {
    for (size_t at = xml.find("<row", from); at != std::string_view::npos;
         at = xml.find("<row", at + 4)) {
        if (at + 4 < xml.size() && isNameEnd(xml[at + 4]) && xml[at + 4] != '\0') return at;
    }
    return std::string_view::npos;
}

}  // namespace

bool xlsx_scan_sheet_split(std::string_view xml, XlsxSheetLayout& layout, size_t splitFrom,
                           bool parallel) {
    layout = XlsxSheetLayout();
    SheetScanner first(xml, layout);
    constexpr size_t npos = std::string_view::npos;
    const size_t split = splitFrom < xml.size() ? rowTagFrom(xml, splitFrom) : npos;
    if (split == npos) return first.run(0, split, false) == SheetScanner::kGood;
    // The rows from the split on are scanned as the scan from the start
    // would scan them if it reached the split between two rows of the sheet
    // data; when it does not, their scan is dropped and the first one goes on.
    XlsxSheetLayout tail;
    SheetScanner second(xml, tail);
    second.startInSheetData();
    SheetScanner::Stop secondStop = SheetScanner::kBad;
    std::thread worker;
    if (parallel) {
        try {
            worker = std::thread([&] { secondStop = second.run(split, npos, true); });
        } catch (const std::system_error&) {
            parallel = false;
        }
    }
    if (!parallel) secondStop = second.run(split, npos, true);
    SheetScanner::Stop firstStop = first.run(0, split, false);
    if (worker.joinable()) worker.join();
    if (firstStop != SheetScanner::kAtSplit) return firstStop == SheetScanner::kGood;
    if (secondStop == SheetScanner::kBad) return false;
    if (secondStop == SheetScanner::kGood) return false;  // the text ended inside the sheet data
    layout.rows.append(tail.rows);
    layout.maxRowR = std::max(layout.maxRowR, tail.maxRowR);
    layout.maxCellCol = std::max(layout.maxCellCol, tail.maxCellCol);
    // Back at the root, after the sheet data.
    first.stack.pop_back();
    first.inSheetData = false;
    return first.run(second.pos, npos, false) == SheetScanner::kGood;
}

int32_t xlsx_scan_sheet_stream(XlsxTextWindow& window, XlsxSheetLayout& layout) {
    return xlsx_scan_sheet_stream(window, layout, XlsxRowFound());
}

int32_t xlsx_scan_sheet_stream(XlsxTextWindow& window, XlsxSheetLayout& layout,
                               const XlsxRowFound& onRow) {
    layout = XlsxSheetLayout();
    SheetScanner scanner(std::string_view(), layout);
    size_t at = 0;      // where the scan goes on
    size_t handed = 0;  // rows handed to onRow
    for (;;) {
        // The text of a row still open stays in the window for onRow.
        const size_t keep =
            onRow && scanner.inRow && !layout.rows.empty() ? layout.rows.back().begin : at;
        const int32_t filled = window.more(keep < at ? keep : at);
        if (filled < 0) return filled;
        scanner.xml = window.slice(at, window.end());
        scanner.base = at;
        scanner.final = window.atEnd();
        const SheetScanner::Stop stop = scanner.run(0, std::string_view::npos, false);
        if (stop != SheetScanner::kGood && stop != SheetScanner::kMore) return 0;
        if (onRow) {
            const size_t whole = layout.rows.size() - (scanner.inRow && handed < layout.rows.size());
            for (; handed < whole; ++handed) {
                const XlsxRowSpan row = layout.rows[handed];
                if (!onRow(row, window.slice(row.begin, row.end))) return kXlsxScanStopped;
            }
        }
        if (stop == SheetScanner::kGood) return 1;
        at += scanner.pos;
    }
}

bool xlsx_scan_sheet(std::string_view xml, XlsxSheetLayout& layout) {
    // Large sheets are scanned in two halves at once, split at a row.
    constexpr size_t kSplitSize = size_t(4) << 20;
    const bool split = xml.size() >= kSplitSize;
    return xlsx_scan_sheet_split(xml, layout, split ? xml.size() / 2 : std::string_view::npos,
                                 split);
}

namespace {

// Decodes one reference starting at raw[i] == '&'; returns the length used,
// or 0 when it is not a known reference.
size_t decodeReference(std::string_view raw, size_t i, std::string& out) {
    // A known reference is at most 12 bytes long with its '&': its ';' is
    // sought that far only.
    const size_t semi = raw.substr(0, i + 13).find(';', i + 1);
    if (semi == std::string_view::npos) return 0;
    std::string_view ref = raw.substr(i + 1, semi - i - 1);
    if (ref == "lt") {
        out += '<';
    } else if (ref == "gt") {
        out += '>';
    } else if (ref == "amp") {
        out += '&';
    } else if (ref == "quot") {
        out += '"';
    } else if (ref == "apos") {
        out += '\'';
    } else if (ref.size() >= 2 && ref[0] == '#') {
        bool hex = ref[1] == 'x';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        uint32_t cp = 0;
        for (char c : digits) {
            uint32_t d;
            if (c >= '0' && c <= '9')
                d = static_cast<uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                d = static_cast<uint32_t>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                d = static_cast<uint32_t>(c - 'A' + 10);
            else
                return 0;
            cp = cp * (hex ? 16 : 10) + d;
            if (cp > 0x10FFFF) return 0;
        }
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        util_append_utf8(out, cp);
    } else {
        return 0;
    }
    return semi - i + 1;
}

// Appends the decoded form of raw to out (see xlsx_decode_xml).
void appendDecoded(std::string_view raw, std::string& out) {
    size_t i = 0;
    const size_t n = raw.size();
    while (i < n) {
        size_t special = i;
        while (special < n && raw[special] != '&' && raw[special] != '\r') ++special;
        if (special == n) {
            out.append(raw.data() + i, n - i);
            break;
        }
        out.append(raw.data() + i, special - i);
        i = special;
        if (raw[i] == '\r') {
            out += '\n';
            i += (i + 1 < n && raw[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        size_t used = decodeReference(raw, i, out);
        if (used == 0) {
            out += '&';
            ++i;
        } else {
            i += used;
        }
    }
}

}  // namespace

void xlsx_decode_xml(std::string_view raw, std::string& out) {
    if (!needsDecoding(raw, false)) {
        out.assign(raw);
        return;
    }
    out.clear();
    appendDecoded(raw, out);
}

bool xlsx_parse_element(std::string_view xml, size_t& pos, std::vector<XlsxNode>& nodes) {
    nodes.clear();
    // Open elements and the last child of each, as node indexes (kept per
    // thread: rows are parsed one after another).
    thread_local std::vector<std::pair<int32_t, int32_t>> open;
    open.clear();
    size_t i = pos;
    const size_t n = xml.size();
    for (;;) {
        size_t lt = nextTag(xml, i);
        if (lt == std::string_view::npos) return false;
        if (open.empty())
            for (size_t k = i; k < lt; ++k)
                if (!isSpace(xml[k])) return false;
        i = lt;
        const MarkupSkip skipped = skipMarkup(xml, i, !open.empty());
        if (skipped == kBadMarkup || skipped == kOpenMarkup) return false;
        if (skipped == kSkippedMarkup) continue;
        const char next = i + 1 < n ? xml[i + 1] : '\0';
        if (next == '!') return false;
        if (next == '/') {
            if (open.empty()) return false;
            size_t k = i + 2;
            while (k < n && !isNameEnd(xml[k])) ++k;
            std::string_view name = xml.substr(i + 2, k - i - 2);
            while (k < n && isSpace(xml[k])) ++k;
            if (k >= n || xml[k] != '>') return false;
            XlsxNode& node = nodes[static_cast<size_t>(open.back().first)];
            if (node.name != name) return false;
            const char* begin = node.content.data();
            node.content = std::string_view(begin, static_cast<size_t>(xml.data() + i - begin));
            open.pop_back();
            i = k + 1;
            if (open.empty()) {
                pos = i;
                return true;
            }
            continue;
        }
        size_t k = i + 1;
        while (k < n && !isNameEnd(xml[k])) ++k;
        if (k == i + 1) return false;
        size_t tagEnd = findTagEnd(xml, k);
        if (tagEnd == std::string_view::npos) return false;
        bool empty = xml[tagEnd - 1] == '/';
        size_t attrEnd = empty ? tagEnd - 1 : tagEnd;
        if (attrEnd < k) return false;
        XlsxNode node;
        node.name = xml.substr(i + 1, k - i - 1);
        node.attrs = xml.substr(k, attrEnd - k);
        node.content = xml.substr(tagEnd + 1, 0);
        const int32_t index = static_cast<int32_t>(nodes.size());
        nodes.push_back(node);
        if (!open.empty()) {
            auto& parent = open.back();
            if (parent.second < 0)
                nodes[static_cast<size_t>(parent.first)].firstChild = index;
            else
                nodes[static_cast<size_t>(parent.second)].nextSibling = index;
            parent.second = index;
        }
        i = tagEnd + 1;
        if (!empty) {
            open.emplace_back(index, -1);
        } else if (open.empty()) {
            pos = i;
            return true;
        }
    }
}

int32_t xlsx_child(const std::vector<XlsxNode>& nodes, int32_t node, std::string_view name) {
    if (node < 0) return -1;
    for (int32_t c = nodes[static_cast<size_t>(node)].firstChild; c >= 0;
         c = nodes[static_cast<size_t>(c)].nextSibling)
        if (nodes[static_cast<size_t>(c)].name == name) return c;
    return -1;
}

bool xlsx_attr(const XlsxNode& node, std::string_view name, std::string& value) {
    // The first attribute of the name, found in one walk without a list of
    // them all; malformed attributes, wherever they stand, count as none.
    std::string_view found;
    bool has = false;
    const bool wellFormed = eachAttr(node.attrs, [&](std::string_view n, std::string_view v) {
        if (!has && n == name) {
            found = v;
            has = true;
        }
    });
    if (!wellFormed || !has) return false;
    xlsx_decode_xml(found, value);
    return true;
}

std::string xlsx_node_text(const XlsxNode& node, bool preserveSpace) {
    std::string text;
    xlsx_append_node_text(node, preserveSpace, text);
    return text;
}

void xlsx_append_node_text(const XlsxNode& node, bool preserveSpace, std::string& out) {
    const size_t start = out.size();
    std::string_view raw = node.content;
    // Most cell texts hold no markup, reference or carriage return.
    if (!needsDecoding(raw, true)) {
        out.append(raw);
        raw = std::string_view();
    }
    size_t i = 0;
    while (i < raw.size()) {
        size_t lt = raw.find('<', i);
        size_t end = lt == std::string_view::npos ? raw.size() : lt;
        // Decoded straight onto the text, without a copy between.
        appendDecoded(raw.substr(i, end - i), out);
        if (lt == std::string_view::npos) break;
        if (raw.compare(lt, 9, "<![CDATA[") == 0) {
            size_t e = raw.find("]]>", lt + 9);
            if (e == std::string_view::npos) break;
            out.append(raw.data() + lt + 9, e - lt - 9);
            i = e + 3;
        } else if (raw.compare(lt, 4, "<!--") == 0) {
            size_t e = raw.find("-->", lt + 4);
            if (e == std::string_view::npos) break;
            i = e + 3;
        } else {
            break;  // a child element ends the text
        }
    }
    if (!preserveSpace) {
        bool allSpace = true;
        for (size_t k = start; k < out.size() && allSpace; ++k)
            if (!isSpace(out[k])) allSpace = false;
        if (allSpace) out.resize(start);
    }
}

std::string xlsx_t_text(const std::vector<XlsxNode>& nodes, int32_t t) {
    std::string text;
    xlsx_append_t_text(nodes, t, text);
    return text;
}

void xlsx_append_t_text(const std::vector<XlsxNode>& nodes, int32_t t, std::string& out) {
    if (t >= 0) xlsx_append_t_node_text(nodes[static_cast<size_t>(t)], out);
}

void xlsx_append_t_node_text(const XlsxNode& node, std::string& out) {
    // Only a start tag that mentions xml:space can keep white space.
    bool preserve = false;
    if (node.attrs.find("xml:space") != std::string_view::npos) {
        std::string space;
        preserve = xlsx_attr(node, "xml:space", space) && space == "preserve";
    }
    xlsx_append_node_text(node, preserve, out);
}


size_t xlsx_root_children(std::string_view xml, std::string_view& name, bool& empty) {
    size_t i = 0;
    if (xml.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    const size_t n = xml.size();
    for (;;) {
        while (i < n && isSpace(xml[i])) ++i;
        if (i >= n || xml[i] != '<') return std::string_view::npos;
        if (xml.compare(i, 4, "<!--") == 0) {
            size_t e = xml.find("-->", i + 4);
            if (e == std::string_view::npos) return e;
            i = e + 3;
        } else if (xml.compare(i, 2, "<?") == 0) {
            size_t e = xml.find("?>", i + 2);
            if (e == std::string_view::npos) return e;
            i = e + 2;
        } else if (xml.compare(i, 2, "<!") == 0) {
            const size_t end = doctypeEnd(xml, i);
            if (end == std::string_view::npos) return end;
            i = end + 1;
        } else {
            break;
        }
    }
    size_t k = i + 1;
    while (k < n && !isNameEnd(xml[k])) ++k;
    if (k == i + 1) return std::string_view::npos;
    name = xml.substr(i + 1, k - i - 1);
    size_t tagEnd = findTagEnd(xml, k);
    if (tagEnd == std::string_view::npos) return tagEnd;
    empty = xml[tagEnd - 1] == '/';
    return tagEnd + 1;
}
