// Content lines of vCard and iCalendar text (RFC 6350 section 3.3, RFC 2425):
// unfolding, splitting each line into group, name, parameters and value,
// escaping and unescaping of text values, and folding on write. Every parsed
// line keeps its original bytes (folding and line ending included), so a
// writer can hand back any property it does not model byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Bytes of one line or value (its folded lines together, a photo's data
// included) that a reader of vCard text takes at most: a vCard import refuses
// a longer one, and the device store's address-book folder a longer card file.
constexpr uint64_t CONTENT_MAX_VALUE_BYTES = uint64_t{64} << 20;

struct ContentLine {
    std::string group;  // "item1" of "item1.TEL"; empty when there is none
    std::string name;   // upper-cased ("TEL", "X-ABLABEL")
    // Parameters in order: upper-cased name, values with their quotes taken off.
    // A comma list is split into its values, quoted or not for TYPE; any other
    // parameter's quoted value stays whole.
    // A bare value ("TEL;CELL:...", vCard 2.1) comes as name "TYPE".
    std::vector<std::pair<std::string, std::vector<std::string>>> params;
    std::string value;  // the value as written (escapes kept), unfolded
    std::string raw;    // the original bytes of the line, folding and line ending included

    // The values of every parameter of that name (upper case), in order.
    std::vector<std::string> paramValues(std::string_view paramName) const;
    // Whether a parameter of that name carries that value (any case).
    bool hasParamValue(std::string_view paramName, std::string_view paramValue) const;
};

// Splits text into its content lines. False (with a reason) when a line has
// no ":" after its name or a name holds characters outside [A-Za-z0-9-].
// Blank lines are passed over. `keepRaw` false leaves each line's `raw`
// empty (a reader that writes nothing back).
bool content_lines_parse(std::string_view text, std::vector<ContentLine>& lines,
                         std::string* reason = nullptr, bool keepRaw = true);

// Text value escapes: "\\", "\n" or "\N" (line break), "\,", "\;" and "\:"
// are taken off; any other backslash stays.
std::string content_value_unescape(std::string_view value);
// Escapes a text value for writing: backslash, ",", ";" and line breaks.
// `escapeComma` false leaves commas as they are (single-valued text in vCard 3.0
// readers that do not take "\," back).
std::string content_value_escape(std::string_view text, bool escapeComma = true);
// Splits a value at every unescaped `separator` and unescapes each part.
std::vector<std::string> content_value_split(std::string_view value, char separator);

// The line "group.NAME;PARAM=v1,v2:value" folded at 75 octets (never inside a
// UTF-8 sequence) and ended with CRLF. Parameter values holding ":", ";" or ","
// are quoted. `value` is written as given (escape it first).
std::string content_line_format(
    std::string_view group, std::string_view name,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& params,
    std::string_view value);
// The same line appended to `out` (no copy of the line is made first: a
// value may be many MiB), its folds and its end made of `lineEnd` (a card
// written with LF alone keeps to it).
void content_line_append(
    std::string& out, std::string_view group, std::string_view name,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& params,
    std::string_view value, std::string_view lineEnd = "\r\n");

// Decodes quoted-printable text whose soft line breaks are taken out
// already: "=XX" (hexadecimal digits of either case) gives the byte; any
// other character, a lone "=" included, stands for itself.
std::string content_qp_decode(std::string_view text);

// Decodes base64 text (whitespace passed over). False on any other character.
bool content_base64_decode(std::string_view text, std::string& bytes);
