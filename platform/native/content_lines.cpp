#include "platform/native/content_lines.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch; }

std::string upperCopy(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = upper(ch);
    return out;
}

// From this size on, a folded line's value takes the unfolded buffer over
// rather than a copy of it (shorter ones leave the buffer for the next line).
constexpr size_t kTakenValueBytes = size_t{1} << 16;

bool nameChar(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           ch == '-' || ch == '_';
}

// The unfolded text of one logical line from `raw` (CRLF or LF line breaks
// followed by a space or tab are taken out). With `qp`, a line break after
// "=" is a quoted-printable soft break: it goes with the "=", and the text
// after it stays whole.
std::string unfold(std::string_view raw, bool qp = false) {
    std::string out;
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        // The text up to the next line break, copied as one run.
        size_t br = i;
        while (br < raw.size() && raw[br] != '\r' && raw[br] != '\n') ++br;
        const bool soft = qp && br > i && raw[br - 1] == '=';
        out.append(raw, i, br - i - (soft ? 1 : 0));
        if (br == raw.size()) break;
        size_t end = br;
        if (raw[end] == '\r' && end + 1 < raw.size() && raw[end + 1] == '\n') ++end;
        // A fold's white space goes with it; a line's own end is passed over.
        i = end + 1;
        if (!soft && i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
    }
    return out;
}

// Whether the line starting `line` is quoted-printable: its parameters
// (before the first ":" outside quotes) hold ENCODING=QUOTED-PRINTABLE or
// vCard 2.1's bare QUOTED-PRINTABLE.
bool quotedPrintableHead(std::string_view line) {
    static constexpr std::string_view kWord = "QUOTED-PRINTABLE";
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (ch == '"') quoted = !quoted;
        if (quoted) continue;
        if (ch == ':' || ch == '\r' || ch == '\n') return false;
        if (ch != ';' && ch != '=') continue;
        // A parameter, or a parameter's value, that is the word itself.
        size_t end = i + 1;
        while (end < line.size() && line[end] != ';' && line[end] != ':' && line[end] != '=' &&
               line[end] != ',' && line[end] != '\r' && line[end] != '\n')
            ++end;
        const std::string_view word = line.substr(i + 1, end - i - 1);
        if (word.size() == kWord.size() && upperCopy(word) == kWord) return true;
    }
    return false;
}

// The text of a line that holds no fold: `raw` without its line ending. False
// when a line break or carriage return is left inside, for unfold() to take out.
bool unfoldedAlready(std::string_view raw, std::string_view& text) {
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (std::memchr(raw.data(), '\n', raw.size()) || std::memchr(raw.data(), '\r', raw.size()))
        return false;
    text = raw;
    return true;
}

// Splits `text` into `line`. `unfolded`, when `text` is that buffer (a
// line that was folded), gives the value its bytes instead of a copy when
// it is long: a note of many MiB is then held once, not twice.
bool parseLine(std::string_view text, ContentLine& line, std::string* reason,
               std::string* unfolded = nullptr) {
    size_t pos = 0;
    size_t n = text.size();
    while (pos < n && nameChar(text[pos])) ++pos;
    std::string_view first = text.substr(0, pos);
    if (pos < n && text[pos] == '.') {
        line.group = std::string(first);
        size_t start = ++pos;
        while (pos < n && nameChar(text[pos])) ++pos;
        first = text.substr(start, pos - start);
    }
    if (first.empty()) {
        if (reason) *reason = "a line without a property name";
        return false;
    }
    line.name = upperCopy(first);
    while (pos < n && text[pos] == ';') {
        ++pos;
        size_t start = pos;
        while (pos < n && text[pos] != '=' && text[pos] != ';' && text[pos] != ':') ++pos;
        std::string paramName = upperCopy(text.substr(start, pos - start));
        std::vector<std::string> values;
        if (pos < n && text[pos] == '=') {
            ++pos;
            for (;;) {
                std::string value;
                if (pos < n && text[pos] == '"') {
                    size_t close = text.find('"', pos + 1);
                    if (close == std::string_view::npos) {
                        if (reason) *reason = "an unclosed quote in the parameters of " + line.name;
                        return false;
                    }
                    std::string_view quoted = text.substr(pos + 1, close - pos - 1);
                    pos = close + 1;
                    // A list parameter quoted whole (TYPE="voice,home", as vCard 4.0
                    // writes it) holds the same values as its unquoted form; any
                    // other quoted value (LABEL="1 Main St, Town") is one value.
                    if (paramName == "TYPE") {
                        size_t comma;
                        while ((comma = quoted.find(',')) != std::string_view::npos) {
                            values.emplace_back(quoted.substr(0, comma));
                            quoted.remove_prefix(comma + 1);
                        }
                    }
                    value = std::string(quoted);
                } else {
                    size_t s = pos;
                    while (pos < n && text[pos] != ',' && text[pos] != ';' && text[pos] != ':')
                        ++pos;
                    value = std::string(text.substr(s, pos - s));
                }
                values.push_back(std::move(value));
                if (pos < n && text[pos] == ',') {
                    ++pos;
                    continue;
                }
                break;
            }
            line.params.emplace_back(std::move(paramName), std::move(values));
        } else {
            // A bare parameter ("TEL;CELL") names a type.
            line.params.emplace_back("TYPE", std::vector<std::string>{std::move(paramName)});
        }
    }
    if (pos >= n || text[pos] != ':') {
        if (reason) *reason = "the property " + line.name + " has no value";
        return false;
    }
    if (unfolded && unfolded->size() >= kTakenValueBytes) {
        unfolded->erase(0, pos + 1);
        line.value = std::move(*unfolded);
        unfolded->clear();
    } else {
        line.value = std::string(text.substr(pos + 1));
    }
    return true;
}

}  // namespace

std::vector<std::string> ContentLine::paramValues(std::string_view paramName) const {
    std::vector<std::string> out;
    for (const auto& [name, values] : params)
        if (name == paramName) out.insert(out.end(), values.begin(), values.end());
    return out;
}

bool ContentLine::hasParamValue(std::string_view paramName, std::string_view paramValue) const {
    // Compared in place (this runs for every label of every line read).
    auto same = [&](std::string_view v) {
        if (v.size() != paramValue.size()) return false;
        for (size_t i = 0; i < v.size(); ++i)
            if (upper(v[i]) != upper(paramValue[i])) return false;
        return true;
    };
    for (const auto& [name, values] : params) {
        if (name != paramName) continue;
        for (const std::string& v : values)
            if (same(v)) return true;
    }
    return false;
}

bool content_lines_parse(std::string_view text, std::vector<ContentLine>& lines,
                         std::string* reason, bool keepRaw) {
    size_t pos = 0;
    size_t n = text.size();
    lines.reserve(lines.size() + size_t(std::count(text.begin(), text.end(), '\n')) + 1);
    std::string folded;
    while (pos < n) {
        // One logical line runs to a line break not followed by a space or
        // tab, nor (in a quoted-printable value) preceded by a soft break's "=".
        size_t end = pos;
        int qp = -1;  // whether the line is quoted-printable, once asked
        for (;;) {
            size_t br = text.find('\n', end);
            if (br == std::string_view::npos) {
                end = n;
                break;
            }
            if (br + 1 < n && (text[br + 1] == ' ' || text[br + 1] == '\t')) {
                end = br + 1;
                continue;
            }
            end = br + 1;
            const size_t last = br > pos && text[br - 1] == '\r' ? br - 1 : br;
            if (end < n && last > pos && text[last - 1] == '=') {
                if (qp < 0) qp = quotedPrintableHead(text.substr(pos, br - pos));
                if (qp) continue;
            }
            break;
        }
        std::string_view raw = text.substr(pos, end - pos);
        pos = end;
        std::string_view logical;
        std::string* unfolded = nullptr;
        if (!unfoldedAlready(raw, logical)) {
            if (qp < 0) qp = quotedPrintableHead(raw);
            folded = unfold(raw, qp > 0);
            logical = folded;
            unfolded = &folded;
        }
        if (logical.find_first_not_of(" \t") == std::string_view::npos) continue;
        ContentLine& line = lines.emplace_back();
        if (!parseLine(logical, line, reason, unfolded)) {
            lines.pop_back();
            return false;
        }
        if (keepRaw) line.raw.assign(raw);
    }
    return true;
}

std::string content_value_unescape(std::string_view value) {
    // Most values hold no escape at all.
    if (value.find('\\') == std::string_view::npos) return std::string(value);
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char ch = value[i];
        if (ch == '\\' && i + 1 < value.size()) {
            char next = value[i + 1];
            if (next == 'n' || next == 'N') {
                out += '\n';
                ++i;
                continue;
            }
            if (next == '\\' || next == ',' || next == ';' || next == ':') {
                out += next;
                ++i;
                continue;
            }
        }
        out += ch;
    }
    return out;
}

std::string content_value_escape(std::string_view text, bool escapeComma) {
    // Sized once and copied in runs: a value may be a note of many MiB, and
    // each buffer of that size that grows is a new one the system must clear.
    auto special = [escapeComma](char ch) {
        return ch == '\\' || ch == ';' || (ch == ',' && escapeComma) || ch == '\r' || ch == '\n';
    };
    size_t extra = 0;
    for (char ch : text) extra += special(ch);
    std::string out;
    out.reserve(text.size() + extra);
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (!special(ch)) continue;
        out.append(text, run, i - run);
        if (ch == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\n";
        } else if (ch == '\n') {
            out += "\\n";
        } else {
            out += '\\';
            out += ch;
        }
        run = i + 1;
    }
    out.append(text, run, text.size() - run);
    return out;
}

std::vector<std::string> content_value_split(std::string_view value, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\') {
            ++i;
            continue;
        }
        if (value[i] == separator) {
            parts.push_back(content_value_unescape(value.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(content_value_unescape(value.substr(start)));
    return parts;
}

namespace {

// Appends `text` to `out` folded at 75 octets: a line break and a space go
// before a character that would take the line past them. `col` is the
// octets on the line so far. A character is its lead byte and the
// continuation bytes that byte announces, so no UTF-8 sequence is cut.
// Copied in runs between folds (a value may be many MiB).
void appendFolded(std::string& out, std::string_view text, size_t& col, std::string_view lineEnd) {
    const size_t n = text.size();
    size_t run = 0;
    for (size_t i = 0; i < n;) {
        size_t len = 1;
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0)
            len = 4;
        else if (lead >= 0xE0)
            len = 3;
        else if (lead >= 0xC0)
            len = 2;
        if (i + len > n) len = n - i;
        if (col + len > 75) {
            out.append(text, run, i - run);
            out += lineEnd;
            out += ' ';
            col = 1;
            run = i;
        }
        col += len;
        i += len;
    }
    out.append(text, run, n - run);
}

}  // namespace

void content_line_append(
    std::string& out, std::string_view group, std::string_view name,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& params,
    std::string_view value, std::string_view lineEnd) {
    // The name and parameters, then the value folded on from where they end.
    std::string head;
    if (!group.empty()) {
        head += group;
        head += '.';
    }
    head += name;
    for (const auto& [paramName, values] : params) {
        head += ';';
        head += paramName;
        head += '=';
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) head += ',';
            // Quotes cannot be escaped inside a parameter value; they are left out.
            std::string v;
            for (char ch : values[i])
                if (ch != '"' && ch != '\r' && ch != '\n') v += ch;
            bool quote = v.find_first_of(":;,") != std::string::npos;
            if (quote) head += '"';
            head += v;
            if (quote) head += '"';
        }
    }
    head += ':';
    const size_t size = head.size() + value.size();
    const size_t need = out.size() + size + size / 74 * 3 + 2;
    if (need > out.capacity()) out.reserve(std::max(need, out.capacity() * 2));
    size_t col = 0;
    appendFolded(out, head, col, lineEnd);
    appendFolded(out, value, col, lineEnd);
    out += lineEnd;
}

std::string content_line_format(
    std::string_view group, std::string_view name,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& params,
    std::string_view value) {
    std::string out;
    content_line_append(out, group, name, params, value);
    return out;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string content_qp_decode(std::string_view in) {
    std::string out(in.size(), '\0');  // never longer than the encoded text
    size_t n = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '=' && i + 2 < in.size()) {
            int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out[n++] = static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out[n++] = in[i];
    }
    out.resize(n);
    return out;
}

bool content_base64_decode(std::string_view text, std::string& bytes) {
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '+' || ch == '-')
            v = 62;
        else if (ch == '/' || ch == '_')
            v = 63;
        else if (ch == '=' || ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n')
            continue;
        else
            return false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return true;
}
