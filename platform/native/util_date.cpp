#include <cstdio>
#include <cstdlib>

#include "platform/native/util.h"
#include "platform/native/util_native.h"

namespace {
int32_t digits(const std::string& s, size_t from, size_t count) {
    return static_cast<int32_t>(std::strtol(s.substr(from, count).c_str(), nullptr, 10));
}

// Whether the direct reading decided (1 the text reads, 0 it does not), and
// then what it decided; -1 leaves the text to the formatter.
bool decided(int decision, bool& reads) {
    reads = decision == 1;
    return decision >= 0;
}
}  // namespace

// The direct reading gives the numbers of the dates it decides (a year of
// four digits, so that their print would read back the same); only the
// formatter's dates go through their print.
bool util_parse_ymd(const std::string& pattern, const std::string& text, int32_t& year,
                    int32_t& month, int32_t& day) {
    bool reads = false;
    if (decided(util_date_read_ymd_direct_native(pattern, text, year, month, day), reads))
        return reads;
    std::string print = util_date_to_yyyymmdd_formatter_native(pattern, text);
    if (print.size() != 8) return false;
    year = digits(print, 0, 4);
    month = digits(print, 4, 2);
    day = digits(print, 6, 2);
    return true;
}

bool util_parse_md(const std::string& pattern, const std::string& text, int32_t& month,
                   int32_t& day) {
    bool reads = false;
    if (decided(util_date_read_md_direct_native(pattern, text, month, day), reads)) return reads;
    std::string print = util_date_to_mmdd_formatter_native(pattern, text);
    if (print.size() != 4) return false;
    month = digits(print, 0, 2);
    day = digits(print, 2, 2);
    return true;
}

std::string util_format_ymd(const std::string& pattern, int32_t year, int32_t month, int32_t day) {
    return util_format_ymd_native(pattern, year, month, day);
}

std::string util_format_md(const std::string& pattern, int32_t month, int32_t day) {
    return util_format_md_native(pattern, month, day);
}
