// Date texts of spreadsheet cells without building a platform date formatter
// per call: numeric date patterns (y, M, d fields with literal text between
// them) are written and read here directly, with the platform's strict rules
// for the patterns the cells use; anything else goes to the core's helpers
// (util_format_ymd, util_format_md, util_parse_ymd, util_parse_md), which give
// the same results more slowly.
#pragma once

#include <cstdint>
#include <string>

// As util_format_ymd / util_format_md.
std::string sheet_format_ymd(const std::string& pattern, int32_t year, int32_t month, int32_t day);
std::string sheet_format_md(const std::string& pattern, int32_t month, int32_t day);
// As util_parse_ymd / util_parse_md.
bool sheet_parse_ymd(const std::string& pattern, const std::string& text, int32_t& year,
                     int32_t& month, int32_t& day);
bool sheet_parse_md(const std::string& pattern, const std::string& text, int32_t& month,
                    int32_t& day);
