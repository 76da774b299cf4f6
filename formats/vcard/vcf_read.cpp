// Reading side of the vCard codec.
//
// A property line is read in two steps: its head (group, name and parameters,
// up to the first ':') and then its value, to the end of the value's last
// physical line whatever its length (folded continuation lines and
// quoted-printable soft breaks included). Only the bytes each buffer can hold
// are kept, so the rest of a long value is never taken for a property line.
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/QXCUtil.h"
#include "formats/vcard/VcfCodec.h"
#include "formats/vcard/VcfState.h"

namespace {

constexpr size_t kHeadMax = 1024;    // bytes of a property head (name and parameters)
constexpr size_t kRawMax = 65536;    // encoded bytes kept of one value
constexpr size_t kGroupMax = 19;     // characters of a group name
constexpr size_t kEncodingMax = 39;  // characters of an ENCODING parameter
constexpr size_t kParamMax = 79;     // characters of one type parameter
constexpr size_t kColonScan = 1024;  // bytes looked at to tell a property line from data

int asciiLower(int c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// strncasecmp for the format's ASCII names and keywords: the same answer as in
// the "C" locale whatever the process's locale, without a call into it for
// every parameter and line. True when the first `n` characters of `a` and `b`
// (up to a NUL both have) are the same but for the case of ASCII letters.
bool asciiSameN(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (asciiLower(x) != asciiLower(y)) return false;
        if (x == 0) return true;
    }
    return true;
}

// strcasecmp(a, b) == 0 in the same way.
bool asciiSame(const char* a, const char* b) {
    return asciiSameN(a, b, static_cast<size_t>(-1));
}

VcfInput* input() {
    VcfState& s = vcf_state();
    return s.file && !s.writing ? &s.in : nullptr;
}

int peekc(VcfInput& f) {
    int c = f.get();
    if (c != EOF) f.unget();
    return c;
}

// After a CR or LF: a CR LF pair is one line end.
void eatLineEnd(VcfInput& f, int c) {
    if (c == '\r') {
        int d = f.get();
        if (d != '\n' && d != EOF) f.unget();
    }
}

void skipLine(VcfInput& f) {
    for (uint64_t n = 0;; ++n) {
        int c = f.get();
        if (c == EOF) return;
        if (c == '\r' || c == '\n') {
            eatLineEnd(f, c);
            return;
        }
        if (n >= VCF_MAX_VALUE_BYTES) {
            f.refuse();
            return;
        }
    }
}

enum HeadResult { kHeadEof, kHeadNoColon, kHeadColon };

// Reads a line's head up to its first ':' (consumed) outside a quoted
// parameter value (after the first ';', a '"' opens or closes one). A line
// without such a ':', or with a head longer than kHeadMax, is consumed whole
// and gives kHeadNoColon.
// Bytes that end a run of ordinary characters: in a head, and in a plain and
// a quoted-printable value.
struct StopTable {
    bool head[256] = {};
    bool plain[256] = {};
    bool qp[256] = {};
    constexpr StopTable() {
        for (unsigned char c : {':', '"', '\r', '\n'}) head[c] = true;
        for (unsigned char c : {'\r', '\n'}) plain[c] = qp[c] = true;
        qp[static_cast<unsigned char>('=')] = true;
    }
};
constexpr StopTable kStop;

// The length of the run of ordinary bytes at the read position (stopping at
// a byte of `stop`, the buffer's end or `limit` bytes). With `qpEquals` an
// '=' followed by a byte other than CR or LF inside the buffer is ordinary
// (an encoded byte, not a soft break).
size_t ordinaryRun(const VcfInput& f, const bool (&stop)[256], uint64_t limit,
                   bool qpEquals = false) {
    const unsigned char* p = f.buf + f.index;
    const size_t left = f.length - f.index;
    const unsigned char* end = p + (limit < left ? static_cast<size_t>(limit) : left);
    const unsigned char* q = p;
    for (; q < end; ++q) {
        if (!stop[*q]) continue;
        if (!qpEquals || *q != '=' || q + 1 >= end || q[1] == '\r' || q[1] == '\n') break;
    }
    return static_cast<size_t>(q - p);
}

HeadResult readHead(VcfInput& f, std::string& head) {
    head.clear();
    if (peekc(f) == EOF) return kHeadEof;
    bool params = false, quoted = false;
    for (;;) {
        // A run of ordinary characters is taken at once, up to the bound.
        if (f.index < f.length) {
            const size_t run = ordinaryRun(f, kStop.head, UINT64_MAX);
            const size_t take = std::min(run, kHeadMax - head.size());
            const char* text = reinterpret_cast<const char*>(f.buf + f.index);
            if (!params && memchr(text, ';', take) != nullptr) params = true;
            head.append(text, take);
            f.index += take;
            if (take < run) {
                skipLine(f);
                return kHeadNoColon;
            }
        }
        const int c = f.get();
        if (c == EOF) return kHeadNoColon;
        if (c == ':' && !quoted) return kHeadColon;
        if (c == ';') params = true;
        if (c == '"' && params) quoted = !quoted;
        if (c == '\r' || c == '\n') {
            eatLineEnd(f, c);
            return kHeadNoColon;
        }
        if (head.size() >= kHeadMax) {
            f.unget();
            skipLine(f);
            return kHeadNoColon;
        }
        head += static_cast<char>(c);
    }
}

// Reads a value from the current position to its end. Plain: a line that
// begins with a space or tab continues the value (the blank dropped).
// Quoted-printable: "=" at a line end is a soft break and the value goes on.
// At most `cap` bytes are kept; the rest is read and dropped.
// A value longer than VCF_MAX_VALUE_BYTES ends the input (VcfInput::refuse).
void readRaw(VcfInput& f, bool qp, std::string& raw, size_t cap = kRawMax) {
    raw.clear();
    const bool(&stop)[256] = qp ? kStop.qp : kStop.plain;
    for (uint64_t n = 0;;) {
        if (n >= VCF_MAX_VALUE_BYTES) {
            f.refuse();
            return;
        }
        // A run of ordinary bytes is copied at once.
        if (f.index < f.length) {
            const size_t run = ordinaryRun(f, stop, VCF_MAX_VALUE_BYTES - n, qp);
            if (run > 0) {
                if (raw.size() < cap)
                    raw.append(reinterpret_cast<const char*>(f.buf + f.index),
                               std::min(run, cap - raw.size()));
                f.index += run;
                n += run;
                continue;
            }
        }
        ++n;
        int c = f.get();
        if (c == EOF) return;
        if (qp && c == '=') {
            int d = peekc(f);
            if (d == '\r' || d == '\n') {
                f.get();
                eatLineEnd(f, d);
                continue;
            }
        }
        if (c == '\r' || c == '\n') {
            eatLineEnd(f, c);
            if (!qp) {
                int d = peekc(f);
                if (d == ' ' || d == '\t') {
                    f.get();
                    continue;
                }
            }
            return;
        }
        if (raw.size() < cap) raw += static_cast<char>(c);
    }
}

bool validUtf8(const std::string& s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        size_t follow;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            follow = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
        } else {
            return false;
        }
        if (i + follow >= n) return false;
        for (size_t k = 1; k <= follow; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += follow + 1;
    }
    return true;
}

// Cuts a text longer than `cap` bytes before the character that would not
// fit whole.
void cutTo(std::string& value, size_t cap) {
    if (value.size() <= cap) return;
    size_t cut = cap;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value.resize(cut);
}

// A decoded value as it goes into a buffer: valid UTF-8 (other bytes are
// converted as the core converts foreign text), at most `cap` bytes, cut
// before a character that would not fit whole. The value is cut before it is
// checked, so that a UTF-8 value whose kept bytes end inside a character (a
// value longer than the bytes read of it) stays UTF-8.
void store(std::string& buffer, std::string value, size_t cap) {
    cutTo(value, cap);
    if (!validUtf8(value)) {
        value = util_to_utf8(value.data(), static_cast<int32_t>(value.size()));
        cutTo(value, cap);
    }
    buffer = std::move(value);
}

// Splits an encoded value at its unencoded ';' into `count` components, the
// last one taking the rest; missing components are empty. The strings of
// `out` keep their memory from call to call.
const std::vector<std::string>& components(const std::string& raw, size_t count,
                                           std::vector<std::string>& out) {
    out.resize(count);
    size_t made = 0, start = 0;
    for (size_t i = 0; i < raw.size() && made + 1 < count; ++i) {
        if (raw[i] == '\\') {
            ++i;  // an escaped character, ';' included, belongs to the component
        } else if (raw[i] == ';') {
            out[made++].assign(raw, start, i - start);
            start = i + 1;
        }
    }
    if (start <= raw.size()) {
        out[made++].assign(raw, start, std::string::npos);
    } else {
        out[made++].clear();
    }
    while (made < count) out[made++].clear();
    return out;
}

bool startsWithIgnoreCase(const std::string& text, const char* prefix) {
    size_t n = strlen(prefix);
    return text.size() >= n && asciiSameN(text.data(), prefix, n);
}

// The parameters of a head after its property name, split at each ';' outside
// a quoted value (the text before the first ';' is the rest of the name and is
// not a parameter), into `out`, whose strings keep their memory from call to
// call. Quoted values lose their quotes: TYPE="HOME,FAX" reads as TYPE=HOME,FAX.
const std::vector<std::string>& rawParamsInto(const std::string& params,
                                              std::vector<std::string>& out) {
    size_t count = 0;
    size_t i = params.find(';');
    while (i != std::string::npos) {
        if (count == out.size()) out.emplace_back();
        std::string& p = out[count++];
        p.clear();
        bool quoted = false;
        for (++i; i < params.size(); ++i) {
            size_t stop = i;
            while (stop < params.size() && params[stop] != '"' && (quoted || params[stop] != ';'))
                ++stop;
            p.append(params, i, stop - i);
            i = stop;
            if (i == params.size() || params[i] == ';') break;
            quoted = !quoted;
        }
        if (i >= params.size()) break;
    }
    out.resize(count);
    return out;
}

// The value of the first parameter named `name` (given with its "=", in
// capitals), spaces before the name and after the "=" skipped, at most
// kEncodingMax characters; empty when there is none.
std::string namedParam(const std::vector<std::string>& params, const char* name) {
    const size_t n = strlen(name);
    for (const std::string& p : params) {
        size_t i = p.find_first_not_of(' ');
        if (i == std::string::npos) continue;
        if (p.size() - i < n || asciiLower(static_cast<unsigned char>(p[i])) != asciiLower(name[0]) ||
            !asciiSameN(p.data() + i, name, n))
            continue;
        size_t v = p.find_first_not_of(' ', i + n);
        std::string value = v == std::string::npos ? std::string() : p.substr(v);
        if (value.size() > kEncodingMax) value.resize(kEncodingMax);
        return value;
    }
    return std::string();
}

std::string encodingOf(const std::vector<std::string>& params) {
    return namedParam(params, "ENCODING=");
}

// A value of a property whose CHARSET parameter names another charset than
// UTF-8 (vCard 2.1 cards of older phones and mail programs: ISO-8859-1,
// windows-1252, Shift_JIS ...) decoded to UTF-8. Bytes that already are UTF-8
// stay as they are, whatever the parameter says, and so do bytes the charset
// does not decode (they are converted as any other foreign text).
std::string inCharset(const std::string& charset, std::string value) {
    if (charset.empty() || validUtf8(value)) return value;
    std::string decoded;
    if (util_charset_to_utf8(charset, value, decoded)) return decoded;
    return value;
}

// A type parameter: leading blanks, then "type=", then "X-" removed.
std::string typeParam(const std::string& p) {
    size_t i = p.find_first_not_of(' ');
    std::string t = i == std::string::npos ? std::string() : p.substr(i);
    if (startsWithIgnoreCase(t, "type=")) t.erase(0, 5);
    if (startsWithIgnoreCase(t, "X-")) t.erase(0, 2);
    if (t.size() > kParamMax) t.resize(kParamMax);
    return t;
}

bool ignored(const std::string& t) {
    return t.empty() || t.find('=') != std::string::npos || asciiSame(t.c_str(), "pref");
}

bool equalsIgnoreCase(const std::string& a, const char* b) {
    return asciiSame(a.c_str(), b);
}

enum LabelKind { kLabelTel, kLabelInternet, kLabelImpp, kLabelPlain };

// The type values of the parameters: "type=WORK,VOICE" is two values, as
// vCard 3.0 allows a comma list; other parameters stay whole.
std::vector<std::string> typeValues(const std::vector<std::string>& params) {
    std::vector<std::string> out;
    for (const std::string& p : params) {
        size_t i = p.find_first_not_of(' ');
        bool isType = i != std::string::npos && asciiSameN(p.c_str() + i, "type=", 5);
        if (!isType || p.find(',') == std::string::npos) {
            out.push_back(p);
            continue;
        }
        std::vector<std::string> items;
        util_split(p.substr(i + 5), ',', items);
        for (const std::string& item : items) out.push_back("type=" + item);
    }
    return out;
}

// The parameters to take type values from: the parameters themselves when
// none is a comma list (the usual case, without copying them), else their
// split form in `split`.
const std::vector<std::string>& typeValuesOf(const std::vector<std::string>& params,
                                             std::vector<std::string>& split) {
    for (const std::string& p : params) {
        if (p.find(',') != std::string::npos) {
            split = typeValues(params);
            return split;
        }
    }
    return params;
}

// The label from the type parameters, each later one replacing the earlier.
std::string labelFromParams(const std::vector<std::string>& params, LabelKind kind,
                            std::string* service) {
    std::string label;
    std::vector<std::string> split;
    for (const std::string& p : typeValuesOf(params, split)) {
        std::string t = typeParam(p);
        if (kind == kLabelImpp && startsWithIgnoreCase(t, "SERVICE-TYPE=")) {
            if (service) *service = t.substr(13);
            continue;
        }
        if (ignored(t)) continue;
        if (equalsIgnoreCase(t, "work")) {
            label = "WORK";
        } else if (equalsIgnoreCase(t, "home")) {
            label = "HOME";
        } else if (equalsIgnoreCase(t, "other")) {
            label = "OTHER";
        } else if (kind == kLabelTel && equalsIgnoreCase(t, "cell")) {
            label = "MOBILE";
        } else if (kind == kLabelTel && equalsIgnoreCase(t, "voice")) {
            continue;
        } else if (kind == kLabelTel && equalsIgnoreCase(t, "fax")) {
            if (startsWithIgnoreCase(label, "HOME"))
                label = "HOMEFAX";
            else if (startsWithIgnoreCase(label, "WORK"))
                label = "WORKFAX";
            else
                label = "OTHERFAX";
        } else if (kind == kLabelInternet && equalsIgnoreCase(t, "internet")) {
            continue;
        } else {
            label = t;
        }
    }
    return label;
}

// First (or last) parameter that is neither "pref" nor holds '='.
std::string plainParam(const std::vector<std::string>& params, bool last) {
    std::string found;
    std::vector<std::string> split;
    for (const std::string& p : typeValuesOf(params, split)) {
        std::string t = typeParam(p);
        if (ignored(t)) continue;
        found = t;
        if (!last) break;
    }
    return found;
}

std::string unwrapLabel(const std::string& label) {
    if (label.size() >= 9 && startsWithIgnoreCase(label, "_$!<") &&
        asciiSame(label.c_str() + label.size() - 4, ">!$_"))
        return label.substr(4, label.size() - 8);
    return label;
}

// Reads the lines that follow while they belong to the current group: the
// X-ABLabel line gives the label, for an address X-ABADR the country code;
// other lines of the group are passed over. The first line of another group
// (or without one) is left for the next read. An empty label becomes OTHER.
void lookahead(VcfInput& f, VcfState& s, bool adr) {
    if (!s.group.empty() && (adr || s.label.empty())) {
        std::string& head = s.lookHead;
        std::string& raw = s.lookRaw;
        for (;;) {
            off_t pos = f.tell();
            HeadResult r = readHead(f, head);
            if (r == kHeadEof) break;
            if (head.size() <= s.group.size() || head[s.group.size()] != '.' ||
                !asciiSameN(head.data(), s.group.data(), s.group.size())) {
                f.seek(pos);
                break;
            }
            if (r == kHeadColon) {
                std::string rest = head.substr(s.group.size() + 1);
                std::string name = rest.substr(0, rest.find(';'));
                bool qp = equalsIgnoreCase(encodingOf(rawParamsInto(rest, s.lookParams)),
                                           "QUOTED-PRINTABLE");
                readRaw(f, qp, raw);
                std::string value = qp ? content_qp_decode(raw) : raw;
                if (equalsIgnoreCase(name, "X-ABLabel")) {
                    store(s.label, value, VCF_MAX_SHORT);
                } else if (adr && equalsIgnoreCase(name, "X-ABADR")) {
                    store(s.countryCode, value, VCF_MAX_CODE);
                }
            }
            if (!adr && !s.label.empty()) break;
        }
    }
    if (s.label.empty()) s.label = "OTHER";
    store(s.label, std::string(s.label), VCF_MAX_SHORT);  // a label from the parameters too
    s.labelOut = unwrapLabel(s.label);
}

// Six bits per base64 character; any other character counts as 0, as it
// always has for damaged data.
struct Base64Table {
    unsigned char value[256] = {};
    constexpr Base64Table() {
        for (int c = 'A'; c <= 'Z'; ++c) value[c] = static_cast<unsigned char>(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c) value[c] = static_cast<unsigned char>(c - 'a' + 26);
        for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<unsigned char>(c - '0' + 52);
        value[static_cast<unsigned char>('+')] = 62;
        value[static_cast<unsigned char>('/')] = 63;
        for (int c = 0; c < 256; ++c)
            data[c] = c != '\r' && c != '\n' && c != ' ' && c != '\t' && c != '=' && c != EOF;
    }
    bool data[256] = {};  // a character that is decoded (neither a line end, a blank nor '=')
};
constexpr Base64Table kBase64;

// Decodes base64 into bytes, keeping the partial bits between calls.
struct Base64Sink {
    std::string& bytes;
    unsigned acc = 0;
    int bits = 0;
    void put(int c) {
        acc = (acc << 6) | kBase64.value[static_cast<unsigned char>(c)];
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Decodes the data characters from p on, up to the first other character
    // or end; returns where it stopped. Whole groups of four go at once.
    const unsigned char* putRun(const unsigned char* p, const unsigned char* end) {
        const bool* data = kBase64.data;
        const unsigned char* value = kBase64.value;
        while (p < end && bits != 0 && data[*p]) put(*p++);
        if (bits == 0) {
            const unsigned char* q = p;
            while (end - q >= 4 && data[q[0]] && data[q[1]] && data[q[2]] && data[q[3]]) q += 4;
            const size_t groups = static_cast<size_t>(q - p) / 4;
            if (groups > 0) {
                const size_t at = bytes.size();
                bytes.resize(at + groups * 3);
                char* out = &bytes[at];
                for (; p < q; p += 4, out += 3) {
                    const unsigned v = (unsigned{value[p[0]]} << 18) |
                                       (unsigned{value[p[1]]} << 12) |
                                       (unsigned{value[p[2]]} << 6) | unsigned{value[p[3]]};
                    out[0] = static_cast<char>(v >> 16);
                    out[1] = static_cast<char>((v >> 8) & 0xFF);
                    out[2] = static_cast<char>(v & 0xFF);
                }
                // acc keeps the low bits of the last character, as put would.
                acc = value[p[-1]];
            }
        }
        while (p < end && data[*p]) put(*p++);
        return p;
    }
};

// Writes a decoded photo as its file: 0, or -1 when it cannot be written.
int writePhotoFile(const std::string& path, const std::string& bytes) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return -1;
    const bool written =
        bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return fclose(out) == 0 && written ? 0 : -1;
}

// True when the next line holds a ':' within its first bytes: a property
// line, which base64 data never is. The read position is kept.
bool nextLineIsProperty(VcfInput& f) {
    // Within the buffer the line is looked at in place.
    const size_t avail = f.length - f.index;
    const size_t scan = avail < kColonScan ? avail : kColonScan;
    for (size_t i = 0; i < scan; ++i) {
        const unsigned char c = f.buf[f.index + i];
        if (c == ':') return true;
        if (c == '\r' || c == '\n') return false;
    }
    if (scan == kColonScan) return false;
    off_t pos = f.tell();
    bool colon = false;
    for (size_t i = 0; i < kColonScan; ++i) {
        int c = f.get();
        if (c == EOF || c == '\r' || c == '\n') break;
        if (c == ':') {
            colon = true;
            break;
        }
    }
    f.seek(pos);
    return colon;
}

// Passes over the head of a data: URI at the read position, up to and with its
// comma ("data:image/jpeg;base64,"): true, and base64 tells whether its data
// is in base64. False when the value is no data: URI; the position stays.
bool passDataUriHead(VcfInput& f, bool& base64) {
    const off_t pos = f.tell();
    std::string head;
    while (head.size() < kHeadMax) {
        const int c = f.get();
        if (c == EOF || c == '\r' || c == '\n') break;
        if (c == ',') {
            if (!startsWithIgnoreCase(head, "data:")) break;
            base64 = head.size() >= 7 && asciiSame(head.c_str() + head.size() - 7, ";base64");
            return true;
        }
        head += static_cast<char>(c);
        if (head.size() == 5 && !startsWithIgnoreCase(head, "data:")) break;
    }
    f.seek(pos);
    return false;
}

void readPhoto(VcfInput& f, VcfState& s, const std::vector<std::string>& params) {
    std::string encoding = encodingOf(params);
    bool v30 = encoding.empty() || equalsIgnoreCase(encoding, "b");
    bool v21 = equalsIgnoreCase(encoding, "base64");
    bool uri = false;
    for (const std::string& p : params) {
        std::string t = typeParam(p);
        uri = uri || equalsIgnoreCase(t, "VALUE=uri") || equalsIgnoreCase(t, "VALUE=url");
    }
    // vCard 4.0 gives an inline photo as a data: URI: the data after its head
    // is decoded as a 3.0 photo's; data not in base64 is no photo, as a photo
    // given by its address is none.
    bool base64 = false;
    if (v30 && passDataUriHead(f, base64)) uri = !base64;
    s.photoPath.clear();
    // The photo is decoded into memory and its file written in one go.
    std::string path;
    if ((v30 || v21) && !uri && !s.photoFolder.empty()) {
        path = s.photoFolder + "/vcardphoto" + std::to_string(s.photoCounter++) + ".jpg";
        if (path.size() > VCF_PHOTO_PATH_MAX) path.clear();
    }
    std::string& bytes = s.photoBytes;
    bytes.clear();
    Base64Sink sink{bytes};
    bool done = path.empty();
    // Photo data is bounded as every other value is: data that runs on past
    // VCF_MAX_VALUE_BYTES ends the input, and no photo file is written.
    const off_t begin = f.tell();
    auto overlong = [&f, &bytes, begin] {
        if (f.tell() - begin < static_cast<off_t>(VCF_MAX_VALUE_BYTES)) return false;
        f.refuse();
        bytes.clear();
        return true;
    };
    if (!v21) {
        // 3.0 (and anything not decoded): the data ends with its folded lines.
        for (;;) {
            if (overlong()) return;
            if (!done) {
                // The run of data characters in the buffer, decoded in place.
                const unsigned char* p = f.buf + f.index;
                const unsigned char* const end = f.buf + f.length;
                p = sink.putRun(p, end);
                f.index = static_cast<size_t>(p - f.buf);
            }
            int c = f.get();
            if (c == EOF) break;
            if (c == '\r' || c == '\n') {
                eatLineEnd(f, c);
                int d = peekc(f);
                if (d == ' ' || d == '\t') {
                    f.get();
                    continue;
                }
                break;
            }
            if (done || c == ' ' || c == '\t') continue;
            if (c == '=') {
                done = true;
                continue;
            }
            sink.put(c);
        }
    } else {
        // 2.1: the data runs on over the following lines up to an empty line
        // (consumed), an '=', the end of the file, or a property line.
        for (;;) {
            if (overlong()) return;
            if (!done) {
                const unsigned char* p = f.buf + f.index;
                p = sink.putRun(p, f.buf + f.length);
                f.index = static_cast<size_t>(p - f.buf);
            }
            int c = f.get();
            if (c == EOF) break;
            if (c == '\r' || c == '\n') {
                eatLineEnd(f, c);
                int d = peekc(f);
                if (d == '\r' || d == '\n') {
                    f.get();
                    eatLineEnd(f, d);
                    break;
                }
                if (done || d == EOF || nextLineIsProperty(f)) break;
                continue;
            }
            if (done || c == ' ' || c == '\t') continue;
            if (c == '=') {
                done = true;
                continue;
            }
            sink.put(c);
        }
    }
    if (!path.empty() && writePhotoFile(path, bytes) == 0) s.photoPath = path;
}

// The text escapes of vCard 3.0 in a plain (not quoted-printable) value:
// "\n" and "\N" become a line feed, "\,", "\;" and "\\" the character itself.
// Other backslashes stay as they are.
std::string unescapeText(const std::string& raw) {
    if (raw.find('\\') == std::string::npos) return raw;
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            char n = raw[i + 1];
            if (n == 'n' || n == 'N') {
                out += '\n';
                ++i;
                continue;
            }
            if (n == ',' || n == ';' || n == '\\') {
                out += n;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// A CATEGORIES value as one category per line: split at every comma that is
// not escaped, each piece then unescaped; a line break inside a category
// becomes a space, so that it does not split the category.
std::string categoryLines(const std::string& value) {
    std::string out, piece;
    auto flush = [&] {
        std::string text = unescapeText(piece);
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        if (!out.empty()) out += '\n';
        out += text;
        piece.clear();
    };
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            piece += value[i];
            piece += value[++i];
        } else if (value[i] == ',') {
            flush();
        } else {
            piece += value[i];
        }
    }
    flush();
    return out;
}

struct Property {
    const char* name;
    int code;
};

const Property kProperties[] = {
    {"NICKNAME", VCF_PROP_NICKNAME},
    {"BDAY", VCF_PROP_BDAY},
    {"N:", VCF_PROP_N},
    {"N;", VCF_PROP_N},
    {"FN", VCF_PROP_FN},
    {"PHOTO", VCF_PROP_PHOTO},
    {"ADR", VCF_PROP_ADR},
    {"TEL", VCF_PROP_TEL},
    {"EMAIL", VCF_PROP_EMAIL},
    {"URL", VCF_PROP_URL},
    {"TITLE", VCF_PROP_TITLE},
    {"ORG", VCF_PROP_ORG},
    {"CATEGORIES", VCF_PROP_CATEGORIES},
    {"NOTE", VCF_PROP_NOTE},
    {"IMPP", VCF_PROP_IMPP},
    {"X-PHONETIC-FIRST-NAME", VCF_PROP_PHONETIC_FIRST},
    {"X-PHONETIC-LAST-NAME", VCF_PROP_PHONETIC_LAST},
    {"X-PHONETIC-MIDDLE-NAME", VCF_PROP_PHONETIC_MIDDLE},
    {"X-SOCIALPROFILE", VCF_PROP_SOCIALPROFILE},
    {"X-ABDATE", VCF_PROP_ABDATE},
    {"X-ABRELATEDNAMES", VCF_PROP_RELATEDNAMES},
};

// Parses the value of a recognised property. `rest` is the head without its
// group; the value is next in the file.
void parseProperty(VcfInput& f, VcfState& s, int code, const std::string& rest) {
    const std::vector<std::string>& params = rawParamsInto(rest, s.params);
    if (code == VCF_PROP_PHOTO) {
        readPhoto(f, s, params);
        return;
    }
    const bool qp = equalsIgnoreCase(encodingOf(params), "QUOTED-PRINTABLE");
    std::string& raw = s.raw;
    readRaw(f, qp, raw);
    const std::string charset = namedParam(params, "CHARSET=");
    auto decode = [qp, &charset](const std::string& part) {
        return inCharset(charset, qp ? content_qp_decode(part) : part);
    };
    auto one = [&](std::string& buffer, size_t cap) { store(buffer, decode(raw), cap); };
    // Text-valued properties also lose their backslash escapes (after the
    // charset's decoding: a backslash byte may be part of a character there).
    auto text = [qp, &charset](const std::string& part) {
        return qp ? inCharset(charset, content_qp_decode(part))
                  : unescapeText(inCharset(charset, part));
    };
    auto oneText = [&](std::string& buffer, size_t cap) { store(buffer, text(raw), cap); };

    switch (code) {
        case VCF_PROP_N: {
            const std::vector<std::string>& c = components(raw, 5, s.parts);
            store(s.familyName, text(c[0]), VCF_MAX_NAME);
            store(s.givenName, text(c[1]), VCF_MAX_NAME);
            store(s.middleName, text(c[2]), VCF_MAX_SHORT);
            store(s.prefix, text(c[3]), VCF_MAX_SHORT);
            store(s.suffix, text(c[4]), VCF_MAX_SHORT);
            break;
        }
        case VCF_PROP_NICKNAME:
            oneText(s.nickname, VCF_MAX_SHORT);
            break;
        case VCF_PROP_BDAY:
            one(s.bday, VCF_MAX_DATE);
            break;
        case VCF_PROP_TITLE:
            oneText(s.title, VCF_MAX_SHORT);
            break;
        case VCF_PROP_CATEGORIES:
            store(s.categories, categoryLines(decode(raw)), VCF_MAX_NAME);
            break;
        case VCF_PROP_PHONETIC_FIRST:
            oneText(s.phoneticFirst, VCF_MAX_SHORT);
            break;
        case VCF_PROP_PHONETIC_MIDDLE:
            oneText(s.phoneticMiddle, VCF_MAX_SHORT);
            break;
        case VCF_PROP_PHONETIC_LAST:
            oneText(s.phoneticLast, VCF_MAX_SHORT);
            break;
        case VCF_PROP_FN:
            break;
        case VCF_PROP_ORG: {
            const std::vector<std::string>& c = components(raw, 2, s.parts);
            store(s.company, text(c[0]), VCF_MAX_NAME);
            store(s.department, text(c[1]), VCF_MAX_NAME);
            break;
        }
        case VCF_PROP_NOTE:
            // A quoted-printable note keeps its text escapes too ("\\n" is a
            // line break, "\\\\" a backslash).
            oneText(s.note, VCF_MAX_NOTE);
            if (qp) s.note = unescapeText(s.note);
            break;
        case VCF_PROP_ADR: {
            const std::vector<std::string>& c = components(raw, 7, s.parts);
            store(s.street, text(c[2]), VCF_MAX_NAME);
            if (qp) s.street = unescapeText(s.street);
            store(s.city, text(c[3]), VCF_MAX_SHORT);
            store(s.region, text(c[4]), VCF_MAX_SHORT);
            store(s.zip, text(c[5]), VCF_MAX_CODE);
            store(s.country, text(c[6]), VCF_MAX_SHORT);
            s.countryCode.clear();
            s.label = plainParam(params, false);
            lookahead(f, s, true);
            break;
        }
        case VCF_PROP_TEL: {
            s.label = labelFromParams(params, kLabelTel, nullptr);
            // vCard 4.0 may give the number as a tel: address (VALUE=uri).
            std::string value = decode(raw);
            if (equalsIgnoreCase(namedParam(params, "VALUE="), "uri") &&
                startsWithIgnoreCase(value, "tel:"))
                value.erase(0, 4);
            store(s.tel, value, VCF_MAX_SHORT);
            lookahead(f, s, false);
            break;
        }
        case VCF_PROP_EMAIL:
            s.label = labelFromParams(params, kLabelInternet, nullptr);
            one(s.email, VCF_MAX_SHORT);
            lookahead(f, s, false);
            break;
        case VCF_PROP_URL:
            s.label = labelFromParams(params, kLabelInternet, nullptr);
            one(s.url, VCF_MAX_NAME);
            lookahead(f, s, false);
            break;
        case VCF_PROP_ABDATE:
            s.label = labelFromParams(params, kLabelPlain, nullptr);
            one(s.abdate, VCF_MAX_DATE);
            lookahead(f, s, false);
            break;
        case VCF_PROP_RELATEDNAMES:
            s.label = plainParam(params, true);
            oneText(s.relatedName, VCF_MAX_SHORT);
            lookahead(f, s, false);
            break;
        case VCF_PROP_IMPP: {
            std::string service;
            s.label = labelFromParams(params, kLabelImpp, &service);
            store(s.service, service, VCF_MAX_SHORT);
            std::string value = decode(raw);
            if (startsWithIgnoreCase(value, "x-apple:")) value.erase(0, 8);
            store(s.imppUser, value, VCF_MAX_SHORT);
            lookahead(f, s, false);
            break;
        }
        case VCF_PROP_SOCIALPROFILE: {
            s.label.clear();
            s.labelOut.clear();
            store(s.service, plainParam(params, true), VCF_MAX_SHORT);
            std::string value = decode(raw);
            if (startsWithIgnoreCase(value, "x-apple:")) value.erase(0, 8);
            store(s.socialUser, value.substr(0, value.find(';')), VCF_MAX_SHORT);
            break;
        }
        default:
            break;
    }
}

}  // namespace

int vcf_read_open(const char* path, const char* photoFolder) {
    VcfState& s = vcf_state();
    s.clearAll();
    std::string folder = photoFolder ? photoFolder : "";
    if (folder.size() <= VCF_PHOTO_PATH_MAX) s.photoFolder = folder;  // else no photos
    if (!path) return -1;
    s.file = fopen(path, "r");
    if (!s.file) return -1;
    s.writing = false;
    s.in.reset(s.file);
    if (s.in.get() == 0xEF && s.in.get() == 0xBB && s.in.get() == 0xBF) s.in.dataStart = 3;
    s.in.seek(s.in.dataStart);
    return 0;
}

int vcf_read_count() {
    VcfInput* in = input();
    if (!in) return 0;
    VcfInput& f = *in;
    static const char begin[] = "BEGIN:VCARD";
    f.seek(f.dataStart);
    f.countCut = false;
    int count = 0;
    size_t matched = 0;  // characters of "BEGIN:VCARD" matched at the line start
    bool lineStart = true;
    off_t lineBegin = f.dataStart;  // file offset where the current line began
    // The buffer is scanned in place, a chunk at a time. A line longer than
    // VCF_MAX_VALUE_BYTES ends the count: the reading stops there as well.
    for (;;) {
        if (f.index >= f.length) {
            if (f.get() == EOF) break;
            f.unget();
        }
        const unsigned char* p = f.buf + f.index;
        const unsigned char* const end = f.buf + f.length;
        for (; p < end; ++p) {
            const int c = *p;
            if (c == '\r' || c == '\n') {
                lineStart = true;
                matched = 0;
                lineBegin = f.start + static_cast<off_t>(p - f.buf) + 1;
                continue;
            }
            if (!lineStart) {
                // Nothing to look at before the next line end.
                const size_t left = static_cast<size_t>(end - p);
                auto* lf = static_cast<const unsigned char*>(memchr(p, '\n', left));
                if (!lf) lf = end;
                auto* cr =
                    static_cast<const unsigned char*>(memchr(p, '\r', static_cast<size_t>(lf - p)));
                p = (cr ? cr : lf) - 1;
                continue;
            }
            if (c < 128 && asciiLower(c) == asciiLower(begin[matched])) {
                if (++matched == sizeof begin - 1) {
                    ++count;
                    lineStart = false;
                }
                continue;
            }
            lineStart = false;
        }
        f.index = f.length;
        if (static_cast<uint64_t>(f.start + static_cast<off_t>(f.length) - lineBegin) >
            VCF_MAX_VALUE_BYTES) {
            f.countCut = true;
            break;
        }
    }
    f.seek(f.dataStart);
    return count;
}

namespace {

// True when the head `rest` followed by ':' begins with `name`, letter case
// aside (a name ending in ':' so matches only the whole property name).
bool headStartsWith(const std::string& rest, const char* name) {
    for (size_t i = 0; name[i] != '\0'; ++i) {
        const char c = i < rest.size() ? rest[i] : i == rest.size() ? ':' : '\0';
        if (c == '\0' || asciiLower(c) != asciiLower(name[i])) return false;
    }
    return true;
}

}  // namespace

int vcf_read_next_property() {
    VcfInput* in = input();
    if (!in) return VCF_PROP_EOF;
    VcfInput& f = *in;
    VcfState& s = vcf_state();
    std::string& head = s.head;
    std::string& raw = s.raw;
    for (;;) {
        if (peekc(f) == EOF) return VCF_PROP_EOF;
        HeadResult r = readHead(f, head);
        if (r == kHeadEof) return VCF_PROP_EOF;
        if (r == kHeadNoColon) continue;  // not a property line
        if ((head.size() == 5 && equalsIgnoreCase(head, "BEGIN")) ||
            (head.size() == 3 && equalsIgnoreCase(head, "END"))) {
            readRaw(f, false, raw, 64);
            if (startsWithIgnoreCase(raw, "VCARD")) {
                if (equalsIgnoreCase(head, "END")) return VCF_PROP_END;
                s.clearValues();
                return VCF_PROP_BEGIN;
            }
            continue;
        }
        s.group.clear();
        if (startsWithIgnoreCase(head, "item")) {
            size_t dot = head.find('.');
            if (dot != std::string::npos) {
                if (dot == 0 || dot > kGroupMax) {
                    readRaw(f, false, raw, 0);
                    continue;
                }
                s.group.assign(head, 0, dot);
                head.erase(0, dot + 1);
            }
        }
        // `head` is now the property without its group.
        int code = -100;
        const int first = head.empty() ? 0 : asciiLower(static_cast<unsigned char>(head[0]));
        for (const Property& p : kProperties) {
            if (asciiLower(p.name[0]) != first) continue;  // the cheap test first
            if (headStartsWith(head, p.name)) {
                code = p.code;
                break;
            }
        }
        if (code == -100) {
            // Unrecognised: its value is passed over with its own encoding, so
            // that no continuation of it is read as a property.
            bool qp =
                equalsIgnoreCase(encodingOf(rawParamsInto(head, s.params)), "QUOTED-PRINTABLE");
            readRaw(f, qp, raw, 0);
            continue;
        }
        parseProperty(f, s, code, head);
        return code;
    }
}

bool vcf_read_refused() {
    const VcfInput* in = input();
    return in && in->refused;
}

bool vcf_read_count_cut() {
    const VcfInput* in = input();
    return in && in->countCut;
}

#define VCF_GETTER(fn, member)                      \
    int fn(const char** out) {                      \
        if (out) *out = vcf_state().member.c_str(); \
        return 0;                                   \
    }

VCF_GETTER(vcf_get_family_name, familyName)
VCF_GETTER(vcf_get_given_name, givenName)
VCF_GETTER(vcf_get_middle_name, middleName)
VCF_GETTER(vcf_get_prefix, prefix)
VCF_GETTER(vcf_get_suffix, suffix)
VCF_GETTER(vcf_get_nickname, nickname)
VCF_GETTER(vcf_get_bday, bday)
VCF_GETTER(vcf_get_photo_path, photoPath)
VCF_GETTER(vcf_get_title, title)
VCF_GETTER(vcf_get_categories, categories)
VCF_GETTER(vcf_get_note, note)
VCF_GETTER(vcf_get_phonetic_first, phoneticFirst)
VCF_GETTER(vcf_get_phonetic_middle, phoneticMiddle)
VCF_GETTER(vcf_get_phonetic_last, phoneticLast)
VCF_GETTER(vcf_get_adr_label, labelOut)
VCF_GETTER(vcf_get_adr_street, street)
VCF_GETTER(vcf_get_adr_city, city)
VCF_GETTER(vcf_get_adr_state, region)
VCF_GETTER(vcf_get_adr_zip, zip)
VCF_GETTER(vcf_get_adr_country, country)
VCF_GETTER(vcf_get_adr_country_code, countryCode)

#undef VCF_GETTER

namespace {
int labeled(const char** label, const char** value, const std::string& v) {
    if (label) *label = vcf_state().labelOut.c_str();
    if (value) *value = v.c_str();
    return 0;
}
}  // namespace

int vcf_get_tel(const char** label, const char** value) {
    return labeled(label, value, vcf_state().tel);
}
int vcf_get_email(const char** label, const char** value) {
    return labeled(label, value, vcf_state().email);
}
int vcf_get_url(const char** label, const char** value) {
    return labeled(label, value, vcf_state().url);
}
int vcf_get_abdate(const char** label, const char** value) {
    return labeled(label, value, vcf_state().abdate);
}
int vcf_get_relatedname(const char** label, const char** value) {
    return labeled(label, value, vcf_state().relatedName);
}
int vcf_get_impp(const char** label, const char** service, const char** userName) {
    VcfState& s = vcf_state();
    if (label) *label = s.labelOut.c_str();
    if (service) *service = s.service.c_str();
    if (userName) *userName = s.imppUser.c_str();
    return 0;
}
int vcf_get_org(const char** company, const char** department) {
    VcfState& s = vcf_state();
    if (company) *company = s.company.c_str();
    if (department) *department = s.department.c_str();
    return 0;
}
int vcf_get_socialprofile(const char** service, const char** userName) {
    VcfState& s = vcf_state();
    if (service) *service = s.service.c_str();
    if (userName) *userName = s.socialUser.c_str();
    return 0;
}
