// The .xlsx reader's XML on any text: the worksheet scan and the parse of
// each row it finds, the light parser over a shared strings part, and the
// tree parser of the other parts. The scan split at a row (as large sheets
// are scanned) must give the same layout as the whole scan.
//
// Each input's cost is kept bounded, so that the fuzzer runs a thousand or
// more of them a second: only its first kMaxInput bytes are read (the seeds
// hold whole parts of up to a few hundred KiB, longer than any construct
// needs); it is scanned three times (whole, split at one place the input
// picks, and as a stream handing its rows on), each scan costing a block of
// the row list whatever its length; and the stream's window takes a few
// bytes at a time on a short input and about a kMaxPieces-th of it on a
// longer one, each piece being a read of the file.
#include <tinyxml2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xlsx/XlsxPartStream.h"
#include "formats/xlsx/XlsxTextWindow.h"
#include "formats/xlsx/xlsx_xml.h"
#include "fuzz/FuzzFiles.h"

namespace {
constexpr size_t kMaxInput = size_t(16) << 10;
constexpr size_t kMaxPieces = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size = std::min(size, kMaxInput);
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    XlsxSheetLayout layout;
    const bool scanned = xlsx_scan_sheet(xml, layout);
    // The place of the split: a fraction of the input given by two of its bytes.
    {
        const size_t splitFrom =
            size ? (size_t(data[0]) << 8 | data[size / 2]) * size / 65536 : 0;
        XlsxSheetLayout split;
        const bool ok = xlsx_scan_sheet_split(xml, split, splitFrom, false);
        // A failed scan's layout is never used: only the outcome must agree.
        bool same =
            ok == scanned &&
            (!ok ||
             (split.rows.size() == layout.rows.size() && split.maxRowR == layout.maxRowR &&
              split.maxCellCol == layout.maxCellCol && split.hasDimension == layout.hasDimension &&
              split.hasCols == layout.hasCols && split.lastColMax == layout.lastColMax &&
              split.hasSheetData == layout.hasSheetData));
        for (size_t i = 0; same && ok && i < split.rows.size(); ++i)
            same = split.rows[i].begin == layout.rows[i].begin &&
                   split.rows[i].end == layout.rows[i].end && split.rows[i].r == layout.rows[i].r;
        if (!same) std::abort();
    }
    if (scanned) {
        std::vector<XlsxNode> nodes;
        std::vector<XlsxAttr> attrs;
        std::string text, scratch;
        for (const XlsxRowSpan& row : layout.rows) {
            size_t pos = row.begin;
            if (!xlsx_parse_element(xml, pos, nodes)) continue;
            for (int32_t c = nodes[0].firstChild; c >= 0;
                 c = nodes[static_cast<size_t>(c)].nextSibling) {
                const XlsxNode& cell = nodes[static_cast<size_t>(c)];
                if (!xlsx_parse_attrs(cell.attrs, attrs)) continue;
                if (const XlsxAttr* r = xlsx_find_attr(attrs, "r")) {
                    int32_t col = 0, rowNumber = 0;
                    xlsx_parse_cell_ref(xlsx_decoded_view(r->value, scratch), col, rowNumber);
                }
                text.clear();
                const int32_t v = xlsx_child(nodes, c, "v");
                if (v >= 0) xlsx_append_node_text(nodes[static_cast<size_t>(v)], false, text);
            }
        }
    }
    std::string strings;
    const bool walked = xlsx_for_each_child(xml, "sst", [&](const std::vector<XlsxNode>& nodes) {
        const int32_t t = xlsx_child(nodes, 0, "t");
        if (t >= 0) xlsx_append_t_text(nodes, t, strings);
        if (strings.size() > (1u << 20)) strings.clear();
    });
    // The same scan and walk over the text read as a stream, through a
    // buffer of a few bytes: the same outcome and layout, the same children.
    const std::string file = FuzzFiles::write("part.xml", data, size);
    const size_t chunk = size ? size_t(data[size - 1]) % 11 + 1 + size / kMaxPieces : 1;
    if (!file.empty()) {
        // Handing the rows on as they are passed: the same outcome and layout,
        // and each row once, in order, with its whole text.
        auto rowsStream = std::make_unique<XlsxPartStream>();
        if (!rowsStream->openFile(file)) std::abort();
        XlsxTextWindow rowsWindow(std::move(rowsStream), chunk);
        XlsxSheetLayout streamed;
        size_t handed = 0;
        const std::string_view whole(reinterpret_cast<const char*>(data), size);
        const int32_t ok = xlsx_scan_sheet_stream(
            rowsWindow, streamed, [&](const XlsxRowSpan& row, std::string_view text) {
                if (row.end > whole.size() || text != whole.substr(row.begin, row.end - row.begin))
                    std::abort();
                if (scanned && (handed >= layout.rows.size() ||
                                layout.rows[handed].begin != row.begin))
                    std::abort();
                ++handed;
                return true;
            });
        bool same = ok == (scanned ? 1 : 0) &&
                    (!scanned || (streamed.rows.size() == layout.rows.size() &&
                                  streamed.maxRowR == layout.maxRowR &&
                                  streamed.maxCellCol == layout.maxCellCol &&
                                  streamed.hasDimension == layout.hasDimension &&
                                  streamed.dimensionRef == layout.dimensionRef &&
                                  streamed.hasCols == layout.hasCols &&
                                  streamed.lastColMax == layout.lastColMax &&
                                  streamed.hasSheetData == layout.hasSheetData));
        for (size_t i = 0; same && scanned && i < streamed.rows.size(); ++i)
            same = streamed.rows[i].begin == layout.rows[i].begin &&
                   streamed.rows[i].end == layout.rows[i].end &&
                   streamed.rows[i].r == layout.rows[i].r;
        if (!same || (scanned && handed != layout.rows.size())) std::abort();
        auto again = std::make_unique<XlsxPartStream>();
        if (!again->openFile(file)) std::abort();
        XlsxTextWindow sst(std::move(again), chunk);
        std::string root, streamedStrings;
        const int32_t read = xlsx_for_each_child_stream(
            sst, "sst", root, [&](const std::vector<XlsxNode>& nodes) {
                const int32_t t = xlsx_child(nodes, 0, "t");
                if (t >= 0) xlsx_append_t_text(nodes, t, streamedStrings);
                if (streamedStrings.size() > (1u << 20)) streamedStrings.clear();
            });
        if (read != (walked ? 1 : 0) || (walked && streamedStrings != strings)) std::abort();
    }
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    xlsx_parse_xml(std::string(xml), doc);
    return 0;
}
