// The thin platform layer beneath the core's portable helpers: Unicode case
// handling, legacy Chinese decoding, numeric date patterns and the name-order
// rule. Everything crosses this seam as UTF-8 text, byte runs, integers and
// booleans. Backed by ICU.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// True when a and b are equal under Unicode case folding, canonically
// equivalent sequences counting as equal. False when either is not UTF-8.
bool util_equals_ignore_case_native(const std::string& a, const std::string& b);

// Locale-independent Unicode lower case of the text.
std::string util_to_lower_native(const std::string& text);
// The lower case of the text in its canonical composition (NFC), so that a
// letter written with a combining accent and the same letter precomposed give
// the same bytes.
std::string util_to_lower_composed_native(const std::string& text);

// Unicode default case folding of the text (full folding: "ß" gives "ss"),
// for keys that compare texts without regard to case. Any thread may call it.
std::string util_fold_case_native(const std::string& text);

// True when the last n characters of text (n = the suffix's length in UTF-16
// code units) equal the suffix ignoring case. An empty suffix ends every text.
bool util_has_suffix_ignore_case_native(const std::string& text, const std::string& suffix);

// The key under which util_equals_ignore_case_native compares a text: two
// UTF-8 texts are equal ignoring case exactly when their keys are equal.
// False (key untouched) when the text is not UTF-8.
bool util_ignore_case_key_native(const std::string& text, std::string& key);

// The length of the text in UTF-16 code units (ill-formed bytes count as one
// U+FFFD each), the length util_has_suffix_ignore_case_native measures by.
int32_t util_utf16_length_native(const std::string& text);

// The key (as util_ignore_case_key_native) of the last `units` UTF-16 code
// units of the text: util_has_suffix_ignore_case_native(text, suffix) holds
// exactly when the suffix is UTF-8 and this key, taken with the suffix's
// UTF-16 length, equals the suffix's key. False when the text is shorter.
bool util_tail_ignore_case_key_native(const std::string& text, int32_t units, std::string& key);

// Position, in UTF-16 code units, of the first case-insensitive occurrence of
// needle in text; -1 when there is none or the needle is empty.
int64_t util_find_ignore_case_native(const std::string& text, const std::string& needle);

// Each code point replaced by its simple case folding (ill-formed bytes by
// U+FFFD), as UTF-8: the folding util_find_ignore_case_native compares by.
std::string util_fold_case_simple_native(const std::string& text);

// Rebuilds text with every case-insensitive occurrence of needle replaced by
// prefix + needle (as passed) + suffix. With no occurrence, output is emptied
// and false returned.
bool util_replace_all_ignore_case_native(const std::string& text, const std::string& needle,
                                         const std::string& prefix, const std::string& suffix,
                                         std::string& output);

// The same with the text's own letters kept between prefix and suffix (for
// marking search hits: "Ann Lee" with "lee" gives "Ann <em>Lee</em>").
bool util_mark_all_ignore_case_native(const std::string& text, const std::string& needle,
                                      const std::string& prefix, const std::string& suffix,
                                      std::string& output);

// The bytes unchanged when they are valid UTF-8, else their GB 18030 decoding
// as UTF-8, else an empty text (and a log line).
std::string util_to_utf8_native(const char* bytes, int32_t count);

// The bytes decoded from the named charset (an IANA or ICU name such as
// "ISO-8859-1", "windows-1252" or "Shift_JIS") as UTF-8; false (out
// untouched) when the name is unknown or the bytes are not text of it.
bool util_charset_to_utf8_native(const std::string& charset, const std::string& bytes,
                                 std::string& out);

// Calendar dates with Unicode date patterns (numeric fields "yyyy", "MM", "M",
// "dd", "d" and literal text). A date is a calendar day, independent of the
// time zone: a day on which a local midnight does not exist reads and writes
// like any other. Numeric patterns are read and written directly; anything
// else goes through ICU's strict date formatter (Gregorian calendar, UTC).

// Reads text with the pattern; returns the date printed as "%04d%02d%02d", or
// an empty text when it does not read.
std::string util_date_to_yyyymmdd_native(const std::string& pattern, const std::string& text);

// The same for month-and-day patterns (read in a leap year, so that 29
// February reads); returns "%02d%02d" or an empty text.
std::string util_date_to_mmdd_native(const std::string& pattern, const std::string& text);

// The direct reading alone, giving the numbers themselves: 1 the text reads
// as year, month and day (month and day for the second), 0 it does not read,
// -1 only the formatter can tell. Where it decides, the two above print these
// numbers or nothing; a reader that wants the numbers skips printing them.
int util_date_read_ymd_direct_native(const std::string& pattern, const std::string& text,
                                     int32_t& year, int32_t& month, int32_t& day);
int util_date_read_md_direct_native(const std::string& pattern, const std::string& text,
                                    int32_t& month, int32_t& day);

// The date written with the pattern; empty when the numbers form no date.
std::string util_format_ymd_native(const std::string& pattern, int32_t year, int32_t month,
                                   int32_t day);
std::string util_format_md_native(const std::string& pattern, int32_t month, int32_t day);

// The same four through ICU's formatter alone, without the direct reading and
// writing; the tests hold the direct forms against these.
std::string util_date_to_yyyymmdd_formatter_native(const std::string& pattern,
                                                   const std::string& text);
std::string util_date_to_mmdd_formatter_native(const std::string& pattern, const std::string& text);
std::string util_format_ymd_formatter_native(const std::string& pattern, int32_t year,
                                             int32_t month, int32_t day);
std::string util_format_md_formatter_native(const std::string& pattern, int32_t month, int32_t day);

// True when a person with these names is shown family name first.
bool util_is_family_name_first_native(const std::string& given, const std::string& middle,
                                      const std::string& family);

// The locale names of the user's preferred languages, most preferred first,
// read from the environment by gettext's rule: the locale is the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty; unless it is "C" or
// "POSIX" (also "C.<encoding>"), the entries of LANGUAGE (colon-separated,
// empty ones skipped) come first; the locale itself comes last. Empty when
// nothing is set. The interface language and the device language of the
// vocabulary both start from this one list.
std::vector<std::string> util_preferred_locale_names_native();

// Writes one diagnostic line to the log: standard error, once turned on (util_log.h).
void util_log_native(const std::string& line);

// False when a JPEG's Huffman tables (DHT segments) list more than the 256
// symbols a table can hold: the image library writes past its table for such
// a picture, already while reading its header for the size. False too when a
// scan decodes with a table that no segment before it defined: the library
// then indexes by uninitialised memory. True for sound tables and for bytes
// that are no JPEG. The markers are walked as the
// library walks them (fill bytes before the start marker skipped, segments by
// their length, any other byte passed over).
bool util_jpeg_tables_sound(const std::string& bytes);
// True when `bytes` begin as a JPEG file does (its start marker and the
// marker after it).
bool util_is_jpeg(std::string_view bytes);

// A photo as JPEG bytes, for the exports that name every photo .jpg and
// declare it JPEG. JPEG bytes come back as they are; a PNG, GIF or BMP is
// decoded, laid over white where it is transparent and encoded as JPEG.
// Bytes that are no picture we decode, or one of more than
// kUtilPhotoMaxPixels pixels, also come back as they are.
constexpr long long kUtilPhotoMaxPixels = 50000000;
std::string util_photo_as_jpeg(const std::string& bytes);
// The photo file's bytes as util_photo_as_jpeg gives them; false when the
// file cannot be read.
bool util_read_photo_as_jpeg(const std::string& path, std::string& bytes);
// Copies a photo file as util_copy_file does, as JPEG (util_photo_as_jpeg).
void util_copy_photo_as_jpeg(const std::string& source, const std::string& destination);
