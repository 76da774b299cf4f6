// The .xlsx reader's XML on any text: the worksheet scan and the parse of
// each row it finds, the light parser over a shared strings part, and the
// tree parser of the other parts.
#include <tinyxml2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xlsx/xlsx_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    XlsxSheetLayout layout;
    if (xlsx_scan_sheet(xml, layout)) {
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
    xlsx_for_each_child(xml, "sst", [&](const std::vector<XlsxNode>& nodes) {
        const int32_t t = xlsx_child(nodes, 0, "t");
        if (t >= 0) xlsx_append_t_text(nodes, t, strings);
        if (strings.size() > (1u << 20)) strings.clear();
    });
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    xlsx_parse_xml(std::string(xml), doc);
    return 0;
}
