#include "platform/native/util_native.h"

namespace {

unsigned byteAt(const std::string& bytes, size_t at) {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u;  // 0 past the end, as the library reads
}

}  // namespace

bool util_is_jpeg(std::string_view bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

bool util_jpeg_tables_sound(const std::string& bytes) {
    // The start marker, after any fill bytes the library skips.
    size_t at = 0;
    while (at < bytes.size() && byteAt(bytes, at) == 0xFF) ++at;
    if (at == 0 || byteAt(bytes, at) != 0xD8) return true;
    ++at;
    // Which tables (DC 0-3, AC 0-3) a segment has defined so far. The library
    // keeps its tables in memory it does not clear, so a scan that decodes
    // with a table no segment defined reads an index made of whatever that
    // memory held, far outside the table.
    bool defined[2][4] = {};
    bool progressive = false;
    while (at + 1 < bytes.size()) {
        const unsigned marker = byteAt(bytes, at + 1);
        if (byteAt(bytes, at) != 0xFF || marker == 0xFF) {
            ++at;  // scan data, or a fill byte before a marker
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;  // a stuffed byte or a marker without a length
            continue;
        }
        if (marker == 0xD9) return true;  // end of the picture
        const size_t length = byteAt(bytes, at + 2) << 8 | byteAt(bytes, at + 3);
        const size_t end = at + 2 + length;
        if (marker == 0xC4) {
            // Tables follow one another until the segment's length is used.
            for (size_t table = at + 4; table < end && table < bytes.size();) {
                const unsigned kind = byteAt(bytes, table) >> 4, number = byteAt(bytes, table) & 15;
                size_t symbols = 0;
                for (size_t i = 1; i <= 16; ++i) symbols += byteAt(bytes, table + i);
                if (symbols > 256) return false;
                if (kind <= 1 && number <= 3) defined[kind][number] = true;  // others: the library refuses them
                table += 17 + symbols;
            }
        } else if (marker == 0xC2) {
            progressive = true;
        } else if (marker == 0xDA) {
            // A scan: its components with their DC and AC table numbers, then
            // the spectral range and the approximation bits. A sequential scan
            // decodes with both tables; a progressive one with the DC table in
            // a first DC scan, the AC table in an AC scan, none in a DC
            // refinement.
            const unsigned components = byteAt(bytes, at + 4);
            const size_t range = at + 5 + 2 * static_cast<size_t>(components);
            const unsigned start = byteAt(bytes, range), high = byteAt(bytes, range + 2) >> 4;
            const bool usesDc = !progressive || (start == 0 && high == 0);
            const bool usesAc = !progressive || start != 0;
            for (unsigned c = 0; c < components; ++c) {
                const unsigned tables = byteAt(bytes, at + 6 + 2 * static_cast<size_t>(c));
                const unsigned dc = tables >> 4, ac = tables & 15;
                if (dc > 3 || ac > 3) return false;
                if ((usesDc && !defined[0][dc]) || (usesAc && !defined[1][ac])) return false;
            }
        }
        at = end;
    }
    return true;
}
