// XML helpers of the .xlsx reader: loading a part into a tinyxml2 document,
// element text, and the structural scan of a worksheet that lets its rows be
// parsed one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/xlsx/XlsxRowList.h"
#include "formats/xlsx/XlsxTextWindow.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

// Outcome of xlsx_load_xml.
enum XlsxLoadResult : int32_t { kXlsxLoadOk = 0, kXlsxLoadMissing = 1, kXlsxLoadBadXml = 2 };

// Loads the part at path into doc (entities processed, white space kept).
int32_t xlsx_load_xml(const std::string& path, tinyxml2::XMLDocument& doc);

// Loads the text of the part at path (kept in memory) into doc, as
// xlsx_load_xml: kXlsxLoadOk or kXlsxLoadBadXml.
int32_t xlsx_load_xml_text(std::string_view xml, const std::string& path,
                           tinyxml2::XMLDocument& doc);

// Parses XML text into doc.
bool xlsx_parse_xml(const std::string& xml, tinyxml2::XMLDocument& doc);

// The element's text, or the empty text when it has none (or is null).
std::string xlsx_text(const tinyxml2::XMLElement* element);

// Reads a decimal number from the start of text (after an optional sign),
// stopping at the first non-digit; saturates at the 32-bit limits.
int32_t xlsx_parse_int(const char* text);
int32_t xlsx_parse_int(std::string_view text);

// Splits a cell reference such as "B12" or "$B$12" into its 1-based column
// and row numbers. Columns above 16384 or rows above 1048576 give 0 for that
// part; a missing part gives 0. Never overflows.
void xlsx_parse_cell_ref(const char* ref, int32_t& col, int32_t& row);
inline void xlsx_parse_cell_ref(std::string_view ref, int32_t& col, int32_t& row);

// One attribute of a start tag, as views into the text (value not decoded).
struct XlsxAttr {
    std::string_view name;
    std::string_view value;
};

// Parses the attributes of a start tag (the text between its name and its
// closing ">" or "/>"). false when they are malformed.
bool xlsx_parse_attrs(std::string_view text, std::vector<XlsxAttr>& attrs);
const XlsxAttr* xlsx_find_attr(const std::vector<XlsxAttr>& attrs, std::string_view name);
// Reads the attributes of a start tag in xml whose name ends at from
// together with the tag's end (its '>'), in one pass: attrs and tagEnd as
// finding the end and xlsx_parse_attrs would give them. false (attrs
// undefined) for a tag cut short or one with anything but name="value" pairs
// separated by white space (a name holding a quote, a slash or '>'): the
// caller then takes the two steps.
bool xlsx_tag_attrs(std::string_view xml, size_t from, std::vector<XlsxAttr>& attrs,
                    size_t& tagEnd);
// The same pass, handing each attribute to onAttr(name, value) in order
// instead of keeping them.
template <typename OnAttr>
bool xlsx_tag_attrs_each(std::string_view xml, size_t from, OnAttr&& onAttr, size_t& tagEnd);

// A cell's contents of the two usual forms, read in one step: from i (just
// after the c start tag), "<v>" text "</v></c>" or "<is><t>" text
// "</t></is></c>", the text holding no markup. The position after the
// cell's end tag, with text set to the value's or the string's text; npos
// when the contents are of another form or cut short.
// With plain, also whether the text holds no '&' or carriage return (see
// xlsx_plain_text), found as the text's end is sought.
size_t xlsx_value_cell_end(std::string_view xml, size_t i, std::string_view& text,
                           bool* plain = nullptr);
size_t xlsx_inline_cell_end(std::string_view xml, size_t i, std::string_view& text,
                            bool* plain = nullptr);
// The third usual form: an inline string whose one t carries attributes
// (xml:space="preserve" mostly), "<is><t" attributes ">" text
// "</t></is></c>", the text holding no markup. The position after the
// cell's end tag, with attrs set to the t's attribute text (from the white
// space after its name to its '>') and text to its text; npos otherwise.
size_t xlsx_attributed_inline_cell_end(std::string_view xml, size_t i, std::string_view& attrs,
                                       std::string_view& text);

// One element of a light XML tree: name, raw attribute text and raw content
// are views into the parsed text; children are linked by index.
struct XlsxNode {
    std::string_view name;
    std::string_view attrs;    // the start tag's text after the name
    std::string_view content;  // everything between the start and end tags
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
};

// Parses the element whose start tag begins at pos (after white space,
// comments and processing instructions) into nodes (nodes[0] is the element)
// and moves pos past its end tag. false when it is not well formed. Used for
// the worksheet rows and the shared strings, which are too large to hold as
// a tinyxml2 tree.
bool xlsx_parse_element(std::string_view xml, size_t& pos, std::vector<XlsxNode>& nodes);

// Calls fn(nodes) for each child element of the document's root element, one
// child at a time. false when the document is not well formed or its root is
// not named rootName.
template <typename Fn>
bool xlsx_for_each_child(std::string_view xml, std::string_view rootName, Fn&& fn);

// First child of node named name (exactly), or -1.
int32_t xlsx_child(const std::vector<XlsxNode>& nodes, int32_t node, std::string_view name);

// Decoded value of the node's attribute; false when it has none.
bool xlsx_attr(const XlsxNode& node, std::string_view name, std::string& value);

// Decoded character data of the node up to its first child element.
// Text of white space only counts as no text unless preserveSpace is set.
std::string xlsx_node_text(const XlsxNode& node, bool preserveSpace);
// The same text appended to out (nothing is appended when it counts as no text).
void xlsx_append_node_text(const XlsxNode& node, bool preserveSpace, std::string& out);

// Text of a "t" element: its white space is kept when it says xml:space="preserve".
std::string xlsx_t_text(const std::vector<XlsxNode>& nodes, int32_t t);
// The same text appended to out.
void xlsx_append_t_text(const std::vector<XlsxNode>& nodes, int32_t t, std::string& out);
// The same for a t node itself.
void xlsx_append_t_node_text(const XlsxNode& t, std::string& out);

// The decoded form of raw XML text: raw itself when it needs no decoding,
// otherwise a view of scratch, which receives the decoded text.
inline std::string_view xlsx_decoded_view(std::string_view raw, std::string& scratch);

// Decodes the predefined entities and character references of XML text and
// normalises line ends; other "&" sequences are kept as written.
void xlsx_decode_xml(std::string_view raw, std::string& out);

// Where the root element's start tag ends and its children begin: the
// position after that tag, or npos when the prolog or the tag is malformed.
// name receives the root's name; empty is set for a root written as <x/>.
size_t xlsx_root_children(std::string_view xml, std::string_view& name, bool& empty);

namespace xlsx_detail {
inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
}  // namespace xlsx_detail

// Inline: the position of the next c in text from i, or npos. The texts
// searched in a sheet (attribute values, cell values, the gaps between
// tags) are mostly a few bytes to a few dozen long: they are compared 16
// bytes at a time where SSE2 is there (every x86-64) and byte by byte
// elsewhere; what is still unsearched after 64 bytes goes to memchr.
inline size_t xlsx_find_byte(std::string_view text, size_t i, char c) {
    const size_t n = text.size();
    // Checked before any sum with i, which a start near npos would wrap.
    if (i >= n) return std::string_view::npos;
    const size_t shortEnd = n - i > 64 ? i + 64 : n;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(c);
    for (; i + 16 <= shortEnd; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, want)));
        if (found != 0) return i + static_cast<size_t>(__builtin_ctz(found));
    }
#endif
    for (; i < shortEnd; ++i)
        if (text[i] == c) return i;
    return i < n ? text.find(c, i) : std::string_view::npos;
}

// Inline: true when text holds no '&' or carriage return, so that it reads
// as written (XML references and line ends are what decoding changes).
inline bool xlsx_plain_text(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(block, amp), _mm_cmpeq_epi8(block, cr));
        if (_mm_movemask_epi8(hit) != 0) return false;
    }
#endif
    for (; p < end; ++p)
        if (*p == '&' || *p == '\r') return false;
    return true;
}

// Inline: the next '<' in text from i, or npos, as xlsx_find_byte finds it;
// plain tells whether the text between holds no '&' or carriage return
// (see xlsx_plain_text), found in the same pass.
inline size_t xlsx_find_text_end(std::string_view text, size_t i, bool& plain) {
    const size_t from = i;
    const size_t n = text.size();
    if (i >= n) {
        plain = true;
        return std::string_view::npos;
    }
    const size_t shortEnd = n - i > 64 ? i + 64 : n;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i cr = _mm_set1_epi8('\r');
    unsigned special = 0;
    for (; i + 16 <= shortEnd; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lt)));
        const unsigned odd = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, amp), _mm_cmpeq_epi8(block, cr))));
        if (found != 0) {
            // Only the bytes before the '<' count.
            plain = special == 0 && (odd & (found ^ (found - 1))) == 0;
            return i + static_cast<size_t>(__builtin_ctz(found));
        }
        special |= odd;
    }
    if (special != 0) {
        const size_t at = xlsx_find_byte(text, i, '<');
        plain = false;
        return at;
    }
#endif
    for (; i < shortEnd; ++i) {
        const char c = text[i];
        if (c == '<') {
            plain = xlsx_plain_text(text.substr(from, i - from));
            return i;
        }
    }
    const size_t at = i < n ? text.find('<', i) : std::string_view::npos;
    plain = xlsx_plain_text(text.substr(from, (at == std::string_view::npos ? n : at) - from));
    return at;
}

template <typename OnAttr>
bool xlsx_tag_attrs_each(std::string_view xml, size_t from, OnAttr&& onAttr, size_t& tagEnd) {
    using xlsx_detail::isSpace;
    const size_t n = xml.size();
    size_t k = from;
    for (;;) {
        while (k < n && isSpace(xml[k])) ++k;
        if (k >= n) return false;
        const char c = xml[k];
        if (c == '>' || (c == '/' && k + 1 < n && xml[k + 1] == '>')) {
            tagEnd = c == '>' ? k : k + 1;
            return true;
        }
        const size_t nameStart = k;
        while (k < n && !isSpace(xml[k]) && xml[k] != '=') {
            const char b = xml[k];
            if (b == '>' || b == '/' || b == '"' || b == '\'') return false;
            ++k;
        }
        if (k == nameStart) return false;
        const std::string_view name = xml.substr(nameStart, k - nameStart);
        while (k < n && isSpace(xml[k])) ++k;
        if (k >= n || xml[k] != '=') return false;
        ++k;
        while (k < n && isSpace(xml[k])) ++k;
        if (k >= n || (xml[k] != '"' && xml[k] != '\'')) return false;
        const char quote = xml[k];
        const size_t close = xlsx_find_byte(xml, k + 1, quote);
        if (close == std::string_view::npos) return false;
        onAttr(name, xml.substr(k + 1, close - k - 1));
        k = close + 1;
    }
}

template <typename Fn>
bool xlsx_for_each_child(std::string_view xml, std::string_view rootName, Fn&& fn) {
    std::string_view name;
    bool empty = false;
    size_t pos = xlsx_root_children(xml, name, empty);
    if (pos == std::string_view::npos || name != rootName) return false;
    if (empty) return true;
    std::vector<XlsxNode> nodes;
    for (;;) {
        size_t lt = xml.find('<', pos);
        if (lt == std::string_view::npos) return false;
        if (xml.compare(lt, 2, "</") == 0)
            return xml.compare(lt + 2, rootName.size(), rootName) == 0;
        if (xml.compare(lt, 4, "<!--") == 0) {
            size_t e = xml.find("-->", lt + 4);
            if (e == std::string_view::npos) return false;
            pos = e + 3;
            continue;
        }
        if (xml.compare(lt, 2, "<?") == 0 || xml.compare(lt, 2, "<!") == 0) {
            size_t e = xml.find('>', lt);
            if (e == std::string_view::npos) return false;
            pos = e + 1;
            continue;
        }
        pos = lt;
        if (!xlsx_parse_element(xml, pos, nodes)) return false;
        fn(nodes);
    }
}

// The same walk over the children of the root of a part read through
// window, a piece at a time: 1 when the document is well formed and its root
// is named rootName, 0 when not, or the stream's error (negative). root
// receives the root's name (empty when the prolog or the root's tag is
// malformed). Only the child being parsed is held.
template <typename Fn>
int32_t xlsx_for_each_child_stream(XlsxTextWindow& window, std::string_view rootName,
                                   std::string& root, Fn&& fn) {
    root.clear();
    size_t pos = std::string_view::npos;
    bool empty = false;
    // The prolog and the root's start tag, read whole.
    while (pos == std::string_view::npos) {
        const int32_t filled = window.more(0);
        if (filled < 0) return filled;
        std::string_view name;
        pos = xlsx_root_children(window.text(), name, empty);
        if (pos != std::string_view::npos) root.assign(name);
        if (pos == std::string_view::npos && window.atEnd()) return 0;
    }
    if (root != rootName) return 0;
    if (empty) return 1;
    std::vector<XlsxNode> nodes;
    for (;;) {
        const std::string_view xml = window.slice(pos, window.end());
        const bool final = window.atEnd();
        size_t at = 0;  // in xml: where the walk goes on
        bool cut = false;
        for (;;) {
            const size_t lt = xml.find('<', at);
            if (lt == std::string_view::npos) {
                if (final) return 0;
                at = xml.size();
                cut = true;
                break;
            }
            // "<![CDATA[" is the longest opening told apart here.
            if (!final && lt + 9 > xml.size()) {
                at = lt;
                cut = true;
                break;
            }
            if (xml.compare(lt, 2, "</") == 0) {
                if (!final && lt + 2 + rootName.size() > xml.size()) {
                    at = lt;
                    cut = true;
                    break;
                }
                return xml.compare(lt + 2, rootName.size(), rootName) == 0 ? 1 : 0;
            }
            const char* close = xml.compare(lt, 4, "<!--") == 0 ? "-->"
                                : xml.compare(lt, 2, "<?") == 0 || xml.compare(lt, 2, "<!") == 0
                                    ? ">"
                                    : nullptr;
            if (close) {
                const size_t e = xml.find(close, lt + (close[1] ? 4 : 0));
                if (e == std::string_view::npos) {
                    if (final) return 0;
                    at = lt;
                    cut = true;
                    break;
                }
                at = e + std::char_traits<char>::length(close);
                continue;
            }
            size_t next = lt;
            if (!xlsx_parse_element(xml, next, nodes)) {
                if (final) return 0;
                at = lt;
                cut = true;
                break;
            }
            fn(nodes);
            at = next;
        }
        pos += at;
        if (cut) {
            const int32_t filled = window.more(pos);
            if (filled < 0) return filled;
        }
    }
}

// What the structural scan of a worksheet found.
struct XlsxSheetLayout {
    bool rootIsWorksheet = false;
    bool hasDimension = false;
    bool dimensionHasRef = false;
    std::string dimensionRef;
    bool hasCols = false;
    bool colsHasCol = false;
    bool lastColHasMax = false;
    int32_t lastColMax = 0;
    bool hasSheetData = false;
    XlsxRowList rows;
    int32_t maxRowR = 0;     // highest valid row number of a row element
    int32_t maxCellCol = 0;  // highest valid column number of a cell reference
};

// Scans the worksheet text once: checks that its tags are well formed and
// balanced and records the row elements of its first sheetData. false when
// the text is not well-formed XML.
bool xlsx_scan_sheet(std::string_view xml, XlsxSheetLayout& layout);

// The same scan of a worksheet read through window, a piece at a time, with
// the layout xlsx_scan_sheet gives for the whole text: 1 when the text is
// well formed, 0 when not, or the stream's error (negative).
int32_t xlsx_scan_sheet_stream(XlsxTextWindow& window, XlsxSheetLayout& layout);

// Receives a row element of the first sheetData and its text (valid during
// the call only) as soon as the scan has passed its end; false stops the scan.
using XlsxRowFound = std::function<bool(const XlsxRowSpan& row, std::string_view text)>;
// The result of xlsx_scan_sheet_stream when onRow stopped it.
constexpr int32_t kXlsxScanStopped = -3;
// The same scan, handing every row element to onRow in text order once its
// text is whole: rows given before a failure are of a sheet that fails. The
// window keeps the text of the row open at each piece's end, so a row is
// held whole however the pieces fall.
int32_t xlsx_scan_sheet_stream(XlsxTextWindow& window, XlsxSheetLayout& layout,
                               const XlsxRowFound& onRow);

// The same scan, with the rows from the first row tag at or after splitFrom
// on scanned apart (on a second thread when parallel) and joined to the
// rest: the result, and the layout when it is true, are those of
// xlsx_scan_sheet wherever the split falls. xlsx_scan_sheet splits large
// sheets in the middle.
bool xlsx_scan_sheet_split(std::string_view xml, XlsxSheetLayout& layout, size_t splitFrom,
                           bool parallel);

// Inline: every cell's reference is read, by the scan and by the row read.
inline void xlsx_parse_cell_ref(std::string_view ref, int32_t& col, int32_t& row) {
    constexpr int32_t kMaxColumn = 16384;
    constexpr int32_t kMaxRow = 1048576;
    const char* p = ref.data();
    const char* end = p + ref.size();
    if (p < end && *p == '$') ++p;
    int64_t c = 0;
    bool tooWide = false;
    while (p < end && *p >= 'A' && *p <= 'Z') {
        if (!tooWide) {
            c = c * 26 + (*p - 'A' + 1);
            if (c > kMaxColumn) tooWide = true;
        }
        ++p;
    }
    col = tooWide ? 0 : static_cast<int32_t>(c);
    if (p < end && *p == '$') ++p;
    int64_t r = 0;
    bool tooHigh = false;
    while (p < end && *p >= '0' && *p <= '9') {
        if (!tooHigh) {
            r = r * 10 + (*p - '0');
            if (r > kMaxRow) tooHigh = true;
        }
        ++p;
    }
    row = tooHigh ? 0 : static_cast<int32_t>(r);
}

// Inline: most texts need no decoding, which a short loop tells.
inline std::string_view xlsx_decoded_view(std::string_view raw, std::string& scratch) {
    for (const char c : raw) {
        if (c == '&' || c == '\r') {
            xlsx_decode_xml(raw, scratch);
            return scratch;
        }
    }
    return raw;
}
