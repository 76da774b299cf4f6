// Generic helpers at the bottom of the layers, for every library above:
// text, UTF-8, base64, path names, the file system, numeric date patterns,
// calendar days and the order of a person's names. Free functions without
// state; every one is reentrant. Those that need Unicode or calendar
// services forward to the ICU seam in util_native.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Text
std::string& util_trim(std::string& text);
void util_split(const std::string& text, char separator, std::vector<std::string>& out);
void util_split_lines(const std::string& text, std::vector<std::string>& out);
void util_replace_all(std::string& text, const std::string& from, const std::string& to);
// Phone numbers compared without the separators people type into them
// ("-", " ", "(" and ")"): the number's other bytes appended to out, those
// bytes as a text, and whether two numbers have the same such bytes (without
// building either).
void util_append_phone_digits(const std::string& value, std::string& out);
std::string util_phone_digits(const std::string& value);
bool util_same_phone_digits(const std::string& a, const std::string& b);
std::string util_to_lower(const std::string& text);
// util_to_lower in the canonical composition (NFC): a decomposed and a
// precomposed spelling of the same letters give the same bytes.
std::string util_to_lower_composed(const std::string& text);
bool util_equals_ignore_case(const std::string& a, const std::string& b);
bool util_has_suffix_ignore_case(const std::string& text, const std::string& suffix);
int64_t util_find_ignore_case(const std::string& text, int64_t pos, const std::string& needle);
// The text with each code point replaced by its simple case folding
// (ill-formed bytes by U+FFFD), as UTF-8. A non-empty needle occurs in a text
// ignoring case (util_find_ignore_case) exactly when its folding occurs, byte
// for byte, in the text's folding: for searching the same texts many times.
std::string util_fold_case_simple(const std::string& text);
bool util_replace_all_ignore_case(const std::string& text, const std::string& needle,
                                  const std::string& prefix, const std::string& suffix,
                                  std::string& output);
// Every occurrence of needle found without regard to case, between prefix and
// suffix, in the text's own letters; false (output emptied) when there is none.
bool util_mark_all_ignore_case(const std::string& text, const std::string& needle,
                               const std::string& prefix, const std::string& suffix,
                               std::string& output);
std::string util_to_utf8(const char* bytes, int32_t count);
// The bytes decoded from the named charset ("ISO-8859-1", "windows-1252",
// "Shift_JIS" ...) as UTF-8; false (out untouched) when the name is unknown or
// the bytes are not text of it.
bool util_charset_to_utf8(const std::string& charset, const std::string& bytes, std::string& out);

// Path names
std::string util_file_name(const std::string& path);
std::string util_base_name_without_ext(const std::string& path);
// The base name of an export file: the name after its last "/" or "\", without
// a known extension (.xls, .xlsx, .zip, .vcf, any letter case; other dots
// stay, so "Dr. Who list" is kept whole) and without ? ' " / * < > |;
// "Contacts" when nothing is left. Every export names its file with it.
std::string util_export_base_name(const std::string& fileName);

// File system
bool util_file_exists(const std::string& path);
bool util_dir_exists(const std::string& path);
std::vector<std::string> util_list_files_recursive(const std::string& folder,
                                                   const std::string& suffix);
std::string util_find_file_recursive(const std::string& folder, const std::string& fileName);
int32_t util_remove_dir_contents(const std::string& folder);
int32_t util_remove_dir(const std::string& folder);
void util_remove_file(const std::string& path);
// Copies the file whole, or changes nothing: the copy takes the destination's
// place only once all of it is written (a full disk leaves the destination
// as it was). Nothing when the source is missing or is the destination.
void util_copy_file(const std::string& source, const std::string& destination);
// Writes the bytes as the file's whole content, in the same way: the file
// is replaced only once all of it is written. False when that fails.
bool util_write_file(const std::string& destination, const std::string& bytes);
// Writes all `size` bytes to the open descriptor, again after an interrupted
// or short write; false when a write fails.
bool util_write_all(int fd, const void* data, size_t size);
inline bool util_write_all(int fd, const std::string& bytes) { return util_write_all(fd, bytes.data(), bytes.size()); }
bool util_is_same_file(const std::string& a, const std::string& b);

// Dates (Unicode date patterns, local time zone)
bool util_parse_ymd(const std::string& pattern, const std::string& text, int32_t& year,
                    int32_t& month, int32_t& day);
bool util_parse_md(const std::string& pattern, const std::string& text, int32_t& month,
                   int32_t& day);
std::string util_format_ymd(const std::string& pattern, int32_t year, int32_t month, int32_t day);
std::string util_format_md(const std::string& pattern, int32_t month, int32_t day);

// Name order
bool util_is_family_name_first(const std::string& givenName, const std::string& middleName,
                               const std::string& familyName);

// Calendar arithmetic on the proleptic Gregorian calendar: days since
// 1970-01-01 of a date, and the date of such a day count.
int64_t util_days_from_civil(int64_t year, int64_t month, int64_t day);
void util_civil_from_days(int64_t days, int64_t& year, int64_t& month, int64_t& day);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF). The one validator of the project.
bool util_is_utf8(const char* bytes, size_t size);
bool util_is_utf8(const std::string& text);

// Appends the UTF-8 form of one Unicode code point.
void util_append_utf8(std::string& out, uint32_t codePoint);

// Base64 (RFC 4648 alphabet, with "=" padding) of a byte run, on one line.
std::string util_base64_encode(const std::string& bytes);

// Percent-encoding (RFC 3986): every byte but the unreserved ones (letters,
// digits, "-", ".", "_", "~") as "%XX" in upper-case hex. Decoding takes
// either case; a "%" without two hex digits after it stays as it is, and "+"
// becomes a space when plusIsSpace (form and query texts).
std::string util_percent_encode(const std::string& text);
std::string util_percent_decode(const std::string& text, bool plusIsSpace);
