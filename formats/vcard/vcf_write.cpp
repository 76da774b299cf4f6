// Writing side of the vCard codec.
#include <strings.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/QXCUtil.h"
#include "formats/vcard/VcfCodec.h"
#include "formats/vcard/VcfState.h"
#include "platform/native/util_native.h"

// Writes contacts as vCard 3.0 text, one property at a time, to a file held in a state object that
// belongs to the calling thread. A file is opened once, then each card is a begin call, its
// property calls and an end call, and the file is closed last, all on the same thread. The
// property calls build their text from the escaping and encoding helpers and pass it to put, which
// remembers a failed write instead of reporting it. They return 0 regardless, so a failure shows
// up only in the results of the end and close calls. Counters in the state number the grouped
// items and mark the first entry of each kind as preferred.
VcfState& vcf_state() {
    thread_local std::unique_ptr<VcfState> s;
    // Made on the thread's first call and freed when the thread ends, so a thread that never
    // touches vCards pays nothing.
    if (!s) s = std::make_unique<VcfState>();
    return *s;
}

namespace {

constexpr const char* kQpParams = "CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE";
// Each byte becomes three characters, so a full line is 23 * 3 = 69 plus the "=" of the soft
// break, 70 in all, below the 76 that quoted-printable allows.
constexpr size_t kQpBytesPerLine = 23;

// Building a std::string from a null pointer is undefined, so optional arguments pass through here
// first.
const char* orEmpty(const char* s) {
    return s ? s : "";
}

// An open file is not enough: the writing flag must be set too, which vcf_write_open does only
// once fopen has succeeded.
bool writable() {
    VcfState& s = vcf_state();
    return s.file && s.writing;
}

// After the first short write everything later is dropped, so the file is not continued past a
// gap. Without a writable file the text is dropped and no failure is recorded.
void put(const std::string& text) {
    VcfState& s = vcf_state();
    if (!writable() || text.empty() || s.writeFailed) return;
    if (fwrite(text.data(), 1, text.size(), s.file) != text.size()) s.writeFailed = true;
}

// Text for a value that is written as it is: a line break inside it would end
// the line and let the rest be read as a property of its own, so CR and LF
// become spaces.
std::string plain(const char* value) {
    std::string out = orEmpty(value);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// A parameter value the user typed (a service, a user name): a ':' in it
// would end the head there and a ';' start another parameter, so a value
// holding ':', ';' or ',' is quoted; a double quote cannot stand inside a
// quoted value and is left out.
std::string paramValue(const char* value) {
    std::string out;
    for (char c : plain(value))
        if (c != '"') out += c;
    // The quotes typed by the user are already gone, so the added pair is the only one: a:"b"
    // becomes "a:b" inside one pair of quotes.
    if (out.find_first_of(":;,") != std::string::npos) out = '"' + out + '"';
    return out;
}

// A backslash doubled, for the quoted-printable note and street, whose
// readers turn "\\n" into a line break: a literal "\\n" must survive.
std::string escapeBackslashes(const char* value) {
    std::string out = orEmpty(value);
    util_replace_all(out, "\\", "\\\\");
    return out;
}

// Every comma escaped as "\,": a reader splits text values at a bare comma
// (CATEGORIES lists, and NOTE in readers that treat every text as a list).
std::string escapeCommas(std::string text) {
    util_replace_all(text, ",", "\\,");
    return text;
}

// Values holding ';', a line break or a backslash are written quoted-printable,
// so that a plain value never carries a character a reader would unescape.
bool needsQuotedPrintable(const char* value) {
    return value && strpbrk(value, ";\r\n\\") != nullptr;
}

// Encodes every byte, letters included, so no character of the value can be taken for a separator:
// "a;b" becomes "=61=3B=62". Null gives an empty text.
std::string qp(const char* part) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned, since a negative char from a UTF-8 byte would index outside the hex table.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(orEmpty(part));
    size_t n = strlen(reinterpret_cast<const char*>(p));
    out.reserve(n * 3 + n / kQpBytesPerLine * 2);
    for (size_t i = 0; i < n; ++i) {
        out += '=';
        out += hex[p[i] >> 4];
        out += hex[p[i] & 0x0F];
        // No soft break follows the last byte, because the line end that the caller adds would
        // then be swallowed as a continuation. 23 bytes stay on one line; 24 break after the 23rd.
        if ((i + 1) % kQpBytesPerLine == 0 && i + 1 < n) out += "=\n";
    }
    return out;
}

// One single-valued property: "NAME:value", or the quoted-printable form when
// a part holds ';', a line break or a backslash; the parts are joined by ';'.
// A plain part has its commas escaped: readers split text values at them.
void single(const char* name, std::initializer_list<const char*> parts) {
    bool encode = false;
    // The encoding parameter applies to the whole value, so one part that needs it switches all of
    // them.
    for (const char* p : parts) encode = encode || needsQuotedPrintable(p);
    std::string line = name;
    if (encode) {
        line += ';';
        line += kQpParams;
        line += ':';
    } else {
        line += ':';
    }
    bool first = true;
    for (const char* p : parts) {
        if (!first) line += ';';
        first = false;
        // The ';' between parts stays literal while one inside a part turns into "=3B": the parts
        // "A;B" and "C" give "=41=3B=42;=43".
        line += encode ? qp(p) : escapeCommas(orEmpty(p));
    }
    line += '\n';
    put(line);
}

// Ignores case. A null label matches nothing, so callers test for null separately before writing a
// label line.
bool labelIs(const char* label, const char* word) {
    return label && strcasecmp(label, word) == 0;
}

bool isWorkHomeOther(const char* label) {
    return labelIs(label, "WORK") || labelIs(label, "HOME") || labelIs(label, "OTHER");
}

// Only looks at the next number, so all lines of one entry share it; the caller raises itemCount
// after its last line. With itemCount 2 the prefix is "item3.".
std::string itemPrefix() {
    return "item" + std::to_string(vcf_state().itemCount + 1) + ".";
}

// Has a side effect: it counts the entry. Call it exactly once per entry, or a later first entry
// loses its mark.
std::string pref(int& counter) {
    std::string out = counter == 0 ? ";type=pref" : "";
    ++counter;
    return out;
}

// Ties a free label to its property through the shared item prefix, so it must get the same item
// string as the property line.
void labelLine(const std::string& item, const std::string& label) {
    put(item + "X-ABLabel:" + plain(label.c_str()) + "\n");
}

std::string wrapped(const char* label) {
    return std::string("_$!<") + orEmpty(label) + ">!$_";
}

}  // namespace

int vcf_write_open(const char* path, const char* productId, int photoMode) {
    VcfState& s = vcf_state();
    s.clearAll();
    std::string id = orEmpty(productId);
    if (id.size() > VCF_PRODUCT_ID_MAX) {
        // id[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte
        // (10xxxxxx) the cut moves back, so a character straddling the limit is dropped whole:
        // with C3 just below the limit and A9 at it, both go.
        size_t cut = VCF_PRODUCT_ID_MAX;
        while (cut > 0 && (static_cast<unsigned char>(id[cut]) & 0xC0) == 0x80) --cut;
        id.resize(cut);
    }
    s.productId = plain(id.c_str());
    s.photoMode = photoMode;
    if (!path) return -1;
    s.file = fopen(path, "w+");
    if (!s.file) return -1;
    s.writing = true;
    return 0;
}

int vcf_write_begin() {
    VcfState& s = vcf_state();
    put("BEGIN:VCARD\nVERSION:3.0\nPRODID:" + s.productId + "\n");
    // Numbering and preferred marks are per card, so this call must come before the card's
    // properties. The writeFailed flag is deliberately not among the values reset here: a failure
    // in one card also shows at the end of the next.
    s.itemCount = s.adrCount = s.telCount = s.emailCount = s.urlImppCount = s.dateCount =
        s.relatedCount = 0;
    return 0;
}

int vcf_write_fn(const char* formattedName) {
    single("FN", {orEmpty(formattedName)});
    return 0;
}

int vcf_write_n(const char* family, const char* given, const char* middle, const char* prefix,
                const char* suffix, const char* nickname) {
    // The five fields are positional, so missing ones are written empty: with no names at all the
    // line is "N:;;;;".
    single("N",
           {orEmpty(family), orEmpty(given), orEmpty(middle), orEmpty(prefix), orEmpty(suffix)});
    // Null leaves the property out, while an empty string still writes "NICKNAME:".
    if (nickname) single("NICKNAME", {nickname});
    return 0;
}

int vcf_write_phonetic(const char* given, const char* middle, const char* family) {
    if (given && *given) single("X-PHONETIC-FIRST-NAME", {given});
    if (middle && *middle) single("X-PHONETIC-MIDDLE-NAME", {middle});
    if (family && *family) single("X-PHONETIC-LAST-NAME", {family});
    return 0;
}

int vcf_write_bday(const char* date) {
    if (date) put("BDAY:" + plain(date) + "\n");
    return 0;
}

int vcf_write_photo(const char* path) {
    VcfState& s = vcf_state();
    if (!path || !writable()) return 0;
    // The property declares JPEG: a photo in another format is converted.
    std::string bytes;
    // A photo that cannot be read or converted is left out and the card goes on without it.
    if (!util_read_photo_as_jpeg(path, bytes)) return 0;
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const bool folded = s.photoMode == 1;
    const std::string head =
        folded ? "PHOTO;ENCODING=BASE64;TYPE=JPEG:" : "PHOTO;ENCODING=b;TYPE=JPEG:";
    std::string out = head;
    // The property head counts towards the first folded line: its 32 characters leave room for 42
    // of base64. Each later line holds a space and 73 characters.
    size_t column = head.size();
    auto emit = [&](char c) {
        if (!folded) {
            out += c;
            return;
        }
        // The leading space marks a continuation line. It is added only when another character
        // follows, so no line consists of the space alone.
        if (column == 0) {
            out += ' ';
            column = 1;
        }
        out += c;
        if (++column == 74) {
            out += '\n';
            column = 0;
        }
    };
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes form 24 bits, cut into four 6-bit indexes; missing bytes count as zero and
        // their places become '='. The single byte 0x4D gives indexes 19 and 16, hence "TQ==".
        unsigned v = static_cast<unsigned>(data[i]) << 16;
        const size_t left = bytes.size() - i;
        if (left > 1) v |= static_cast<unsigned>(data[i + 1]) << 8;
        if (left > 2) v |= data[i + 2];
        emit(alphabet[(v >> 18) & 63]);
        emit(alphabet[(v >> 12) & 63]);
        emit(left > 1 ? alphabet[(v >> 6) & 63] : '=');
        emit(left > 2 ? alphabet[v & 63] : '=');
        // Long photos go out in pieces of about 64 KiB. The fold position lives in column, not in
        // out, so clearing the text does not disturb the folding.
        if (out.size() >= 1 << 16) {
            put(out);
            out.clear();
        }
    }
    if (folded) {
        out += '\n';
        // A folded photo ends with a blank line. If the last line was exactly full, emit has
        // already ended it and the newline above is the blank one; otherwise a second is needed.
        if (column > 0) out += '\n';
    } else {
        out += '\n';
    }
    put(out);
    return 0;
}

int vcf_write_adr(const char* label, const char* street, const char* city, const char* state,
                  const char* postalCode, const char* country, const char* isoCountryCode) {
    VcfState& s = vcf_state();
    std::string item = itemPrefix();
    std::string line = item + "ADR";
    if (isWorkHomeOther(label)) line += std::string(";type=") + plain(label);
    line += pref(s.adrCount);
    line += ";";
    line += kQpParams;
    // The two empty fields in front are the post office box and the extended address of ADR. This
    // property is encoded whatever it holds, each field on its own so that the separators stay
    // literal.
    line += ":;;" + qp(escapeBackslashes(street).c_str()) + ";" + qp(city) + ";" + qp(state) + ";" +
            qp(postalCode) + ";" + qp(country) + "\n";
    put(line);
    // A label outside the three standard types would be lost in the ADR line, so it gets a line of
    // its own under the same item.
    if (label && !isWorkHomeOther(label)) labelLine(item, label);
    if (isoCountryCode) put(item + "X-ABADR:" + plain(isoCountryCode) + "\n");
    ++s.itemCount;
    return 0;
}

int vcf_write_tel(const char* label, const char* number) {
    VcfState& s = vcf_state();
    std::string item = itemPrefix();
    std::string types;
    bool needsLabelLine = false;
    if (label) {
        // Several labels share a type: MOBILE and IPHONE both come out as CELL, and MAIN as WORK,
        // so the written card no longer tells them apart.
        if (labelIs(label, "MOBILE") || labelIs(label, "IPHONE")) {
            types = ";type=CELL";
        } else if (labelIs(label, "WORK") || labelIs(label, "MAIN")) {
            types = ";type=WORK;type=VOICE";
        } else if (labelIs(label, "HOME")) {
            types = ";type=HOME;type=VOICE";
        } else if (labelIs(label, "OTHER")) {
            types = ";type=OTHER;type=VOICE";
        } else if (labelIs(label, "WORKFAX")) {
            types = ";type=WORK;type=FAX";
        } else if (labelIs(label, "HOMEFAX")) {
            types = ";type=HOME;type=FAX";
        } else if (labelIs(label, "PAGER")) {
            types = ";type=PAGER";
        } else if (labelIs(label, "CAR")) {
            types = ";type=CAR";
        } else {
            needsLabelLine = true;
        }
    }
    put(item + "TEL" + types + pref(s.telCount) + ":" + plain(number) + "\n");
    if (needsLabelLine) labelLine(item, label);
    ++s.itemCount;
    return 0;
}

namespace {

// EMAIL and URL: WORK, HOME and OTHER (and for URLs HOMEPAGE, as WORK) become
// INTERNET types, every other label a label line.
void internetGroup(const char* name, const char* label, const char* value, bool homepage,
                   int& counter) {
    VcfState& s = vcf_state();
    std::string item = itemPrefix();
    std::string types;
    bool needsLabelLine = false;
    if (label) {
        if (isWorkHomeOther(label)) {
            types = std::string(";type=INTERNET;type=") + plain(label);
        } else if (homepage && labelIs(label, "HOMEPAGE")) {
            types = ";type=INTERNET;type=WORK";
        } else {
            needsLabelLine = true;
        }
    }
    // The counter is the caller's, passed by reference, so pref marks the first entry of that
    // caller's kind.
    put(item + name + types + pref(counter) + ":" + plain(value) + "\n");
    if (needsLabelLine) labelLine(item, label);
    ++s.itemCount;
}

}  // namespace

int vcf_write_email(const char* label, const char* address) {
    internetGroup("EMAIL", label, address, false, vcf_state().emailCount);
    return 0;
}

int vcf_write_url(const char* label, const char* url) {
    // Shares its counter with vcf_write_impp: of all URL and IMPP entries in a card only the first
    // written is marked preferred.
    internetGroup("URL", label, url, true, vcf_state().urlImppCount);
    return 0;
}

int vcf_write_impp(const char* label, const char* service, const char* userName) {
    VcfState& s = vcf_state();
    std::string item = itemPrefix();
    std::string line = item + "IMPP";
    if (service) line += ";X-SERVICE-TYPE=" + paramValue(service);
    if (isWorkHomeOther(label)) line += std::string(";type=") + plain(label);
    line += pref(s.urlImppCount);
    put(line + ":x-apple:" + plain(userName) + "\n");
    if (label && !isWorkHomeOther(label)) labelLine(item, label);
    ++s.itemCount;
    return 0;
}

int vcf_write_socialprofile(const char* service, const char* userName) {
    // The user name appears twice with different treatment: quoted where needed as a parameter,
    // and with only its line breaks replaced as the value. The line has no item prefix and leaves
    // the counters alone.
    put("X-SOCIALPROFILE;type=" + paramValue(service) + ";x-user=" + paramValue(userName) +
        ":x-apple:" + plain(userName) + "\n");
    return 0;
}

int vcf_write_relatedname(const char* label, const char* name) {
    static const char* const standard[] = {"FATHER",  "MOTHER",    "PARENT", "BROTHER",
                                           "SISTER",  "CHILD",     "FRIEND", "SPOUSE",
                                           "PARTNER", "ASSISTANT", "MANAGER"};
    VcfState& s = vcf_state();
    std::string item = itemPrefix();
    // pref runs here, ahead of the branch, so that either form of the line counts the entry once.
    std::string head = item + "X-ABRELATEDNAMES" + pref(s.relatedCount);
    if (needsQuotedPrintable(name)) {
        put(head + ";" + kQpParams + ":" + qp(name) + "\n");
    } else {
        put(head + ":" + escapeCommas(plain(name)) + "\n");
    }
    if (label) {
        bool wrap = false;
        for (const char* w : standard) wrap = wrap || labelIs(label, w);
        // Known relations are wrapped, "FATHER" becoming "_$!<FATHER>!$_"; other labels are
        // written as they are.
        labelLine(item, wrap ? wrapped(label) : std::string(label));
    }
    ++s.itemCount;
    return 0;
}

int vcf_write_abdate(const char* label, const char* date) {
    VcfState& s = vcf_state();
    std::string item = itemPrefix();
    std::string types;
    if (isWorkHomeOther(label)) types = std::string(";type=") + plain(label);
    put(item + "X-ABDATE" + types + pref(s.dateCount) + ":" + plain(date) + "\n");
    if (label && !isWorkHomeOther(label))
        labelLine(item, labelIs(label, "ANNIVERSARY") ? wrapped(label) : std::string(label));
    ++s.itemCount;
    return 0;
}

int vcf_write_title_org(const char* jobTitle, const char* department, const char* company) {
    if (jobTitle && *jobTitle) single("TITLE", {jobTitle});
    // Written even when both parts are empty, as "ORG:;". The company comes first, unlike in the
    // argument list.
    single("ORG", {orEmpty(company), orEmpty(department)});
    return 0;
}

int vcf_write_categories(const char* categories) {
    // One category per line of the text; empty lines are dropped. A comma
    // inside a category is escaped, the categories are joined by bare commas.
    std::vector<std::string> names;
    for (const char* p = orEmpty(categories); *p;) {
        size_t n = strcspn(p, "\r\n");
        if (n > 0) names.emplace_back(p, n);
        p += n;
        // Steps over one break character only; the LF of a CR LF pair then yields an empty line,
        // which is dropped.
        if (*p) ++p;
    }
    if (names.empty()) return 0;
    bool encode = false;
    // One name that needs encoding switches the whole list, since all names share one property
    // line.
    for (const std::string& name : names) encode = encode || needsQuotedPrintable(name.c_str());
    std::string value;
    for (const std::string& name : names) {
        // An empty value reliably means the first name, because empty names were never collected.
        if (!value.empty()) value += ',';
        // Backslashes are doubled before commas are escaped; the other way round, the backslash of
        // "\," would be doubled too.
        value += escapeCommas(encode ? escapeBackslashes(name.c_str()) : name);
    }
    if (encode) {
        put(std::string("CATEGORIES;") + kQpParams + ":" + qp(value.c_str()) + "\n");
    } else {
        put("CATEGORIES:" + value + "\n");
    }
    return 0;
}

int vcf_write_note(const char* note) {
    if (!note) return 0;
    // Line breaks alone do not force the encoding here, unlike in single: the plain form below can
    // express them as "\n".
    if (strpbrk(note, ";\\")) {
        put(std::string("NOTE;") + kQpParams + ":" +
            qp(escapeCommas(escapeBackslashes(note)).c_str()) + "\n");
        return 0;
    }
    std::string line = "NOTE:";
    for (const char* p = note; *p; ++p) {
        if (*p == '\r') {
            line += "\\n";
            // A CR LF pair counts as one line break, so its LF is skipped.
            if (p[1] == '\n') ++p;
        } else if (*p == '\n') {
            line += "\\n";
        } else if (*p == ',') {
            line += "\\,";
        } else {
            line += *p;
        }
    }
    put(line + "\n");
    return 0;
}

int vcf_write_end() {
    put("END:VCARD\n");
    return vcf_state().writeFailed ? -1 : 0;
}

// Writes just the encoded text, with no property name, parameters or line end; these are up to the
// caller.
int vcf_write_qp(const char* part) {
    put(qp(part));
    return 0;
}

// stdio may hold text back until the file is closed, so a 0 from vcf_write_end does not yet prove
// that everything was written; check this result as well.
int vcf_close() {
    return vcf_state().closeFile() ? 0 : -1;
}
