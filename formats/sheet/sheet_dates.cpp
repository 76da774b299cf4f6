#include <cstdio>
#include <vector>

#include "core/QXCUtil.h"
#include "formats/sheet/SheetDates.h"

namespace {

struct Token {
    char field = 0;  // 'y', 'M', 'd', or 0 for literal text
    int count = 0;
    std::string literal;
};

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits a pattern into y/M/d fields and literal text; false when it holds any
// other field letter, a text month (MMM) or a quote.
bool tokenize(const std::string& pattern, std::vector<Token>& tokens) {
    tokens.clear();
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') return false;
        if (isAsciiLetter(c)) {
            if (c != 'y' && c != 'M' && c != 'd') return false;
            size_t j = i;
            while (j < pattern.size() && pattern[j] == c) ++j;
            Token t;
            t.field = c;
            t.count = static_cast<int>(j - i);
            if ((c == 'M' || c == 'd') && t.count > 2) return false;
            if (c == 'y' && t.count == 2) return false;  // two-digit years: the platform's rules
            tokens.push_back(t);
            i = j;
            continue;
        }
        if (tokens.empty() || tokens.back().field != 0) tokens.push_back(Token());
        tokens.back().literal += c;
        ++i;
    }
    return true;
}

bool isLeap(int32_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int32_t daysIn(int32_t y, int32_t m) {
    static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// The proleptic and the platform's calendars agree from 1600 on.
bool validDate(int32_t y, int32_t m, int32_t d) {
    return y >= 1600 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysIn(y, m);
}

std::string padded(int32_t value, int count) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", count, value);
    return buf;
}

std::string render(const std::vector<Token>& tokens, int32_t y, int32_t m, int32_t d) {
    std::string out;
    for (const Token& t : tokens) {
        if (t.field == 'y')
            out += padded(y, t.count);
        else if (t.field == 'M')
            out += padded(m, t.count);
        else if (t.field == 'd')
            out += padded(d, t.count);
        else
            out += t.literal;
    }
    return out;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Plain digits and the separators of the cell patterns only; other
// characters (spaces, signs, other digits) are the platform's to judge.
bool plainText(const std::string& text) {
    static const std::string kYear = "年", kMonth = "月", kDay = "日";
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (isDigit(c) || c == '/' || c == '-' || c == '.') {
            ++i;
            continue;
        }
        bool known = false;
        for (const std::string* w : {&kYear, &kMonth, &kDay}) {
            if (text.compare(i, w->size(), *w) == 0) {
                i += w->size();
                known = true;
                break;
            }
        }
        if (!known) return false;
    }
    return true;
}

bool allDigits(const std::string& text) {
    for (char c : text)
        if (!isDigit(c)) return false;
    return !text.empty();
}

// Reads the text with the tokens; fields are separated by literal text and
// read every digit there is. 1 read, 0 does not read, -1 undecided (left to
// the platform: abutting fields, long numbers, years outside 1600..9999).
// `own` is the number of leading tokens that come from the caller's pattern.
int readNumeric(const std::vector<Token>& tokens, size_t own, const std::string& text,
                const std::string& ownText, int32_t& y, int32_t& m, int32_t& d) {
    if (!plainText(ownText)) return -1;
    bool ownLiteral = false, abut = false;
    for (size_t i = 0; i < own; ++i) {
        if (tokens[i].field == 0) ownLiteral = true;
        if (i > 0 && tokens[i].field != 0 && tokens[i - 1].field != 0) abut = true;
    }
    if (abut) {
        // Fields without literal text between them read digits only.
        if (!ownLiteral && !allDigits(ownText)) return 0;
        return -1;
    }
    size_t pos = 0;
    bool haveY = false, haveM = false, haveD = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.field == 0) {
            if (text.compare(pos, t.literal.size(), t.literal) != 0) {
                if (pos + t.literal.size() <= text.size()) return 0;
                // The text ends inside the literal: with a field still to
                // come nothing reads; a last literal the platform tolerates
                // in part, which is its to judge.
                return i + 1 < tokens.size() ? 0 : -1;
            }
            pos += t.literal.size();
            continue;
        }
        size_t end = pos;
        while (end < text.size() && isDigit(text[end])) ++end;
        if (end == pos) return 0;
        if (end - pos > 6) return -1;
        // Strict reading takes a day of fewer digits than its letters as no day.
        if (t.field == 'd' && end - pos < static_cast<size_t>(t.count)) return 0;
        const int32_t value = std::stoi(text.substr(pos, end - pos));
        if (t.field == 'y') {
            y = value;
            haveY = true;
        } else if (t.field == 'M') {
            m = value;
            haveM = true;
        } else {
            d = value;
            haveD = true;
        }
        pos = end;
    }
    if (pos != text.size()) return 0;
    if (!haveY || !haveM || !haveD) return -1;
    if (y < 1600 || y > 9999) return -1;
    return validDate(y, m, d) ? 1 : 0;
}

}  // namespace

std::string sheet_format_ymd(const std::string& pattern, int32_t year, int32_t month, int32_t day) {
    std::vector<Token> tokens;
    if (!tokenize(pattern, tokens) || year < 1600 || year > 9999)
        return util_format_ymd(pattern, year, month, day);
    if (!validDate(year, month, day)) return std::string();
    return render(tokens, year, month, day);
}

std::string sheet_format_md(const std::string& pattern, int32_t month, int32_t day) {
    std::vector<Token> tokens;
    if (!tokenize(pattern, tokens)) return util_format_md(pattern, month, day);
    for (const Token& t : tokens)
        if (t.field == 'y') return util_format_md(pattern, month, day);
    if (!validDate(2000, month, day)) return std::string();
    return render(tokens, 2000, month, day);
}

bool sheet_parse_ymd(const std::string& pattern, const std::string& text, int32_t& year,
                     int32_t& month, int32_t& day) {
    std::vector<Token> tokens;
    int32_t y = 0, m = 0, d = 0;
    const int rc =
        tokenize(pattern, tokens) ? readNumeric(tokens, tokens.size(), text, text, y, m, d) : -1;
    if (rc < 0) return util_parse_ymd(pattern, text, year, month, day);
    if (rc == 0) return false;
    year = y;
    month = m;
    day = d;
    return true;
}

bool sheet_parse_md(const std::string& pattern, const std::string& text, int32_t& month,
                    int32_t& day) {
    std::vector<Token> tokens;
    int32_t y = 0, m = 0, d = 0;
    int rc = -1;
    if (tokenize(pattern, tokens)) {
        bool hasYear = false;
        for (const Token& t : tokens) hasYear = hasYear || t.field == 'y';
        if (!hasYear) {
            // Read as the platform does: in a leap year, so that 29 February reads.
            const size_t own = tokens.size();
            Token space;
            space.literal = " ";
            Token leapYear;
            leapYear.field = 'y';
            leapYear.count = 4;
            tokens.push_back(space);
            tokens.push_back(leapYear);
            rc = readNumeric(tokens, own, text + " 2000", text, y, m, d);
        }
    }
    if (rc < 0) return util_parse_md(pattern, text, month, day);
    if (rc == 0) return false;
    month = m;
    day = d;
    return true;
}
