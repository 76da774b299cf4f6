#include "platform/native/util_native.h"

namespace {

unsigned byteAt(const std::string& bytes, size_t at) {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u;  // 0 past the end, as the library reads
}

}  // namespace

bool util_jpeg_tables_sound(const std::string& bytes) {
    // The start marker, after any fill bytes the library skips.
    size_t at = 0;
    while (at < bytes.size() && byteAt(bytes, at) == 0xFF) ++at;
    if (at == 0 || byteAt(bytes, at) != 0xD8) return true;
    ++at;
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
                size_t symbols = 0;
                for (size_t i = 1; i <= 16; ++i) symbols += byteAt(bytes, table + i);
                if (symbols > 256) return false;
                table += 17 + symbols;
            }
        }
        at = end;
    }
    return true;
}
