// The thin platform layer beneath the core's portable helpers: Unicode case
// handling, legacy Chinese decoding, numeric date patterns and the name-order
// rule. Everything crosses this seam as UTF-8 text, byte runs, integers and
// booleans. Backed by ICU.
#pragma once

#include <cstdint>
#include <string>

// True when a and b are equal under Unicode case folding, canonically
// equivalent sequences counting as equal. False when either is not UTF-8.
bool util_equals_ignore_case_native(const std::string& a, const std::string& b);

// Locale-independent Unicode lower case of the text.
std::string util_to_lower_native(const std::string& text);

// Unicode default case folding of the text (full folding: "ß" gives "ss"),
// for keys that compare texts without regard to case. Any thread may call it.
std::string util_fold_case_native(const std::string& text);

// True when the last n characters of text (n = the suffix's length in UTF-16
// code units) equal the suffix ignoring case. An empty suffix ends every text.
bool util_has_suffix_ignore_case_native(const std::string& text, const std::string& suffix);

// Position, in UTF-16 code units, of the first case-insensitive occurrence of
// needle in text; -1 when there is none or the needle is empty.
int64_t util_find_ignore_case_native(const std::string& text, const std::string& needle);

// Rebuilds text with every case-insensitive occurrence of needle replaced by
// prefix + needle (as passed) + suffix. With no occurrence, output is emptied
// and false returned.
bool util_replace_all_ignore_case_native(const std::string& text, const std::string& needle,
                                         const std::string& prefix, const std::string& suffix,
                                         std::string& output);

// The bytes unchanged when they are valid UTF-8, else their GB 18030 decoding
// as UTF-8, else an empty text (and a log line).
std::string util_to_utf8_native(const char* bytes, int32_t count);

// Reads text with a Unicode date pattern in the local time zone; returns the
// date printed as "%04d%02d%02d", or an empty text when it does not read.
std::string util_date_to_yyyymmdd_native(const std::string& pattern, const std::string& text);

// The same for month-and-day patterns; returns "%02d%02d" or an empty text.
std::string util_date_to_mmdd_native(const std::string& pattern, const std::string& text);

// The date written with the pattern; empty when the numbers form no date.
std::string util_format_ymd_native(const std::string& pattern, int32_t year, int32_t month,
                                   int32_t day);
std::string util_format_md_native(const std::string& pattern, int32_t month, int32_t day);

// True when a person with these names is shown family name first.
bool util_is_family_name_first_native(const std::string& given, const std::string& middle,
                                      const std::string& family);

// Writes one free-form diagnostic line to the log (standard error).
void util_log_native(const std::string& line);
