// Number-format rendering of the .xlsx reader: the part of the SpreadsheetML
// number format language that the reader understands, always in English.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// xlsx_is_numeric results.
enum XlsxNumeric : int32_t { kXlsxNotNumber = 0, kXlsxInteger = 1, kXlsxWithPoint = 2 };

// A number is a non-empty text of "1234567890.+-" with the sign (if any)
// first and at most one ".".
int32_t xlsx_is_numeric(const std::string& text);

// Splits text at every separator; empty pieces are kept (one piece at least).
void xlsx_split(const std::string& text, char separator, std::vector<std::string>& out);

// Date and time fields of a stored value; the defaults stand for values that
// give none.
struct XlsxDateTime {
    int32_t year = 1970, month = 1, day = 1, weekday = 4, yearDay = 0;
    int32_t hour = 0, minute = 0, second = 0;
    int64_t totalHours = 0, totalMinutes = 0;
};

// Fills the date fields (year, month, day, weekday, yearDay) of whole-day
// serial n, 1 to 2958465 (9999-12-31), of the 1900 date system, which counts
// a 29th of February 1900 (serial 60). Other serials leave dt as it is.
void xlsx_serial_day(int64_t n, XlsxDateTime& dt);

// Fills the fields from a serial date-time in the 1900 date system (1900
// counted as a leap year). integerDigits and fractionDigits are the parts of
// the stored text before and after its ".".
void xlsx_serial_to_datetime(const std::string& integerDigits, const std::string& fractionDigits,
                             XlsxDateTime& dt);

// The whole seconds of a day fraction (the digits after the point of a
// serial date-time) rounded to the nearest second, read from the digits
// where that gives the same second as rounding the nearest double: false
// (seconds untouched) for fractions within a microsecond of a half second.
bool xlsx_day_seconds(const std::string& fractionDigits, int64_t& seconds);

// Settings of a number format's digit group.
struct XlsxNumberSettings {
    bool thousands = false;
    bool integerEndsWithZero = false;
    int32_t zeroPaddedWidth = 0;
    bool hasDecimalPoint = false;
    int32_t decimals = 0;
    bool scientific = false;
    char exponentLetter = 'E';
    int32_t integerWidth = 1;
    int32_t exponentDigits = 0;
    bool percent = false;
};

// Rounds the unsigned number integerDigits.fractionDigits to decimals places
// without going through a double, where that gives the same digits as
// rounding the double nearest the number: false (outputs unspecified) for
// values near a half of the last place, long integer parts and more than 4
// places. intOut has no leading zeros; fracOut is "." and the places.
bool xlsx_round_digits(const std::string& integerDigits, const std::string& fractionDigits,
                       int32_t decimals, std::string& intOut, std::string& fracOut);

// Writes a number (integer and fraction digits of the stored text, the sign
// with the integer digits) by a plain digit group.
std::string xlsx_format_number(const std::string& integerDigits, const std::string& fractionDigits,
                               bool hasFraction, bool showMinus,
                               const XlsxNumberSettings& settings);

// Writes a number by a scientific digit group.
std::string xlsx_format_scientific(const std::string& integerDigits,
                                   const std::string& fractionDigits, bool showMinus,
                                   const XlsxNumberSettings& settings);

// Turns an ISO 8601 date, date-time or time text (as stored in cells of type
// "d": 1980-01-05, 2021-01-01T18:00:00, 06:30:00) into a serial date-time of
// the 1900 system, or of the 1904 system when date1904 is set. false when the
// text is not such a value or lies before the system's first day.
bool xlsx_iso_to_serial(const std::string& text, bool date1904, std::string& serial);

// A number format code read once, to render many values: its sections and
// their tokens are worked out when it is made.
class XlsxNumberFormat {
  public:
    explicit XlsxNumberFormat(const std::string& formatCode);
    ~XlsxNumberFormat();
    XlsxNumberFormat(const XlsxNumberFormat&) = delete;
    XlsxNumberFormat& operator=(const XlsxNumberFormat&) = delete;

    // As xlsx_render_value with this format's code.
    bool render(const std::string& value, std::string& out, int32_t& kind,
                bool date1904 = false) const;

  private:
    struct Sections;
    std::unique_ptr<Sections> mSections;
    bool mEmpty = true;
};

// Renders value with the format code; kind receives 0 text, 1 integer,
// 2 decimal, 3 date, 4 time, 5 duration. false when the format cannot be
// applied (out untouched). date1904: the workbook counts its serial days from
// 1904-01-01 (calendar fields are shifted; elapsed times are not).
bool xlsx_render_value(const std::string& formatCode, const std::string& value, std::string& out,
                       int32_t& kind, bool date1904 = false);
