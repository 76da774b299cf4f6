// How the values of a contact are written into the text of one spreadsheet
// cell and read back from it. A cell holds a single value (a name, a note, one
// phone, a date) or a list of labeled values, one per line: a label, a colon
// and the value. Labels go out as words of the export language and come back
// as English label keys, both through the label table of the vocabulary.
//
// Parsers never fail: unusable lines are dropped. Every record they produce
// has an empty key, the list's kind and an English label key or a custom
// label. Formatters first empty the cell's text; counts n are 0-based
// positions in the contact's list. Nothing here keeps state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/QXCContact.h"
#include "core/QXCContactGroup.h"
#include "formats/sheet/QXCSheetCell.h"
#include "vocabulary/QXCDateFormatter.h"

class UtilFileListing;

// ---- Parsers (cell in, records out; the out list is replaced) ----

int sheet_parse_phone_numbers(const QXCSheetCell& cell, std::vector<QXCLabeledString>& out);
int sheet_parse_email_addresses(const QXCSheetCell& cell, std::vector<QXCLabeledString>& out);
// kind: 3 URLs, 4 related names.
int sheet_parse_labeled_strings(const QXCSheetCell& cell, int32_t kind,
                                std::vector<QXCLabeledString>& out);
// Whether a line holding only `value` reads back as that value without a
// label in a list of `kind` (phone 0, e-mail 1, URL 3, related name 4): true
// when the value holds no colon (full-width or not), and for URLs also when it
// begins with its address ("https://x").
bool sheet_value_reads_alone(const std::string& value, int32_t kind);
// Appends the label of a labeled line as it reads back whole: as it stands,
// or, when it holds a colon (full-width or not) or begins with a double quote,
// between double quotes with each quote inside doubled ("a:b": value).
void sheet_append_line_label(std::string& text, const std::string& label);
// A label written so, in quotes, is made its text again (the quoted "a:b"
// gives a:b); false, the label untouched, for any other.
bool sheet_unquote_label(std::string& label);
// Part lines of one address under the given label; the result is set in
// every case (its parts stay empty when no part line was found).
int sheet_parse_address(const QXCSheetCell& cell, const std::string& label,
                        QXCLabeledPostalAddress& out);
// Address blocks, each opened by a line "Label:".
int sheet_parse_labeled_addresses(const QXCSheetCell& cell,
                                  std::vector<QXCLabeledPostalAddress>& out);
int sheet_parse_social_profiles(const QXCSheetCell& cell,
                                std::vector<QXCLabeledSocialProfile>& out);
int sheet_parse_im_addresses(const QXCSheetCell& cell, std::vector<QXCLabeledIMAddress>& out);
// The date patterns accepted in cells, tried in order; a month-day pattern
// gives year -1. False leaves the outputs untouched.
bool sheet_parse_date(const std::string& text, int32_t& year, int32_t& month, int32_t& day);
int sheet_parse_labeled_dates(const QXCSheetCell& cell, std::vector<QXCLabeledDay>& out);
// 1, or 0 when the cell holds no date (the birthday is then left as it was).
int sheet_parse_birthday(const QXCSheetCell& cell, QXCBirthday& birthday);
// The picture file of a cell below root (searched by name, ignoring case);
// false when none is found (path untouched).
bool sheet_find_image_file(const QXCSheetCell& cell, bool isXlsx, int32_t row, int32_t column,
                           const std::string& root, std::string& path);
// The same from a listing of the root made once for many cells.
bool sheet_find_image_file(const QXCSheetCell& cell, bool isXlsx, int32_t row, int32_t column,
                           const UtilFileListing& pictures, std::string& path);

// ---- Formatters (the cell's text is replaced) ----

using QXCGroupList = std::vector<std::shared_ptr<QXCContactGroup>>;

void sheet_join_lines(const QXCGroupList& groups, QXCSheetCell& cell);
void sheet_format_birthday(const QXCBirthday& date, const QXCDateFormatter& formatter,
                           QXCSheetCell& cell);
void sheet_format_timestamp(int64_t seconds, const QXCDateFormatter& formatter, QXCSheetCell& cell);
// Phones first..end-1.
void sheet_format_phone_range(const QXCContact& contact, int64_t first, int64_t end,
                              const std::string& language, QXCSheetCell& cell);
void sheet_format_email_addresses(const QXCContact& contact, const std::string& language,
                                  QXCSheetCell& cell);
void sheet_format_urls(const QXCContact& contact, const std::string& language, QXCSheetCell& cell);
void sheet_format_related_names(const QXCContact& contact, const std::string& language,
                                QXCSheetCell& cell);
void sheet_format_social_profiles(const QXCContact& contact, QXCSheetCell& cell);
void sheet_format_im_addresses(const QXCContact& contact, QXCSheetCell& cell);
void sheet_format_labeled_dates(const QXCContact& contact, const QXCDateFormatter& formatter,
                                const std::string& language, QXCSheetCell& cell);
void sheet_format_labeled_addresses(const QXCContact& contact, const std::string& language,
                                    QXCSheetCell& cell);
void sheet_phone_with_label(const QXCContact& contact, const std::string& label, int32_t n,
                            QXCSheetCell& cell);
void sheet_email_with_label(const QXCContact& contact, const std::string& label, int32_t n,
                            QXCSheetCell& cell);
void sheet_format_address(const QXCContact& contact, const std::string& label, int32_t n,
                          const std::string& language, QXCSheetCell& cell);
void sheet_format_url_at(const QXCContact& contact, int32_t n, const std::string& language,
                         QXCSheetCell& cell);
void sheet_format_date_at(const QXCContact& contact, int32_t n, const QXCDateFormatter& formatter,
                          const std::string& language, QXCSheetCell& cell);
void sheet_format_im_at(const QXCContact& contact, int32_t n, QXCSheetCell& cell);
void sheet_format_social_at(const QXCContact& contact, int32_t n, QXCSheetCell& cell);
void sheet_related_name_at(const QXCContact& contact, int32_t n, QXCSheetCell& cell);
// Copies the contact's photo to "<images folder>/<n+1>.jpg" and gives that
// path; embedded: the cell's imagePath is the path, otherwise its text is the
// file name. No usable photo: empty text and path.
void sheet_copy_photo_for_export(const QXCContact& contact, int32_t n, bool embedded,
                                 const std::string& imageFolder, QXCSheetCell& cell,
                                 std::string& path);

// ---- String utilities ----

// Combines surrogate pairs; an invalid sequence gives the empty text.
std::string sheet_utf16_to_utf8(const std::u16string& units);
// Invalid UTF-8 gives an empty result.
std::u16string sheet_utf8_to_utf16(const std::string& text);
// The same into out, whose memory is reused; false (out empty) for invalid UTF-8.
bool sheet_utf8_to_utf16(const std::string& text, std::u16string& out);
// "12.500000" -> "12.5", "42.000000" -> "42"; a text without "." unchanged.
std::string sheet_trim_decimal_zeros(const std::string& text);
// Without leading and trailing spaces (the space character only).
std::string sheet_trim_copy(const std::string& text);
// The same into out, whose storage is reused.
void sheet_trim_into(const std::string& text, std::string& out);
bool sheet_equals_ignore_case(const std::string& a, const std::string& b);
bool sheet_has_suffix_ignore_case(const std::string& text, const std::string& suffix);
