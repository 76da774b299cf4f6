// Formula cells: BIFF8 formula tokens <-> the codec's token list, and the table
// of worksheet functions.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/xls/XlsCodec.h"
#include "formats/xls/XlsState.h"

namespace {

// Translates cell formulas between the BIFF token stream and a neutral token list, in both
// directions. The list is a big-endian 16-bit count followed by tokens, each made of a kind byte,
// a big-endian 16-bit data length and the data. Decoding walks the record bytes and appends
// through a bounded writer; compiling walks the list and writes record bytes behind a 16-bit
// length. Tokens keep their order, so neither direction builds an expression tree. Both use the
// one constant function table, by id when decoding and by name when compiling, and no other state
// is shared between calls.
struct XlsFunction {
    uint16_t id;
    char name[32];
    // Used when decoding the 0x21 family of tokens, which carries no argument count of its own;
    // the 0x22 family brings its count along and ignores this value.
    int args;
};

// Searched from the top, so the first row with a matching id or name wins. The 0xFFFF row ends
// both searches before it is compared, so neither that id nor an empty name is ever found; it has
// to stay last.
const XlsFunction kFunctions[] = {
    {0, "COUNT", 0},         {1, "IF", 3},         {4, "SUM", 0},
    {5, "AVERAGE", 0},       {6, "MIN", 0},        {7, "MAX", 0},
    {13, "DOLLAR", 0},       {33, "VALUE", 0},     {34, "TRUE", 0},
    {35, "FALSE", 0},        {36, "AND", 0},       {37, "OR", 0},
    {38, "NOT", 1},          {65, "DATE", 0},      {66, "TIME", 0},
    {67, "DAY", 0},          {68, "MONTH", 0},     {69, "YEAR", 0},
    {70, "WEEKDAY", 0},      {71, "HOUR", 0},      {72, "MINUTE", 0},
    {73, "SECOND", 0},       {74, "NOW", 0},       {221, "TODAY", 0},
    {15, "SIN", 1},          {16, "COS", 1},       {17, "TAN", 1},
    {18, "ATAN", 1},         {19, "PI", 0},        {20, "SQRT", 1},
    {21, "EXP", 1},          {97, "ATAN2", 2},     {98, "ASIN", 1},
    {99, "ACOS", 1},         {39, "MOD", 2},       {343, "DEGREES", 1},
    {184, "FACT", 1},        {342, "RADIANS", 1},  {26, "SIGN", 1},
    {22, "LN", 1},           {23, "LOG10", 1},     {24, "ABS", 1},
    {25, "INT", 1},          {26, "SIGN", 1},      {27, "ROUND", 2},
    {337, "POWER", 2},       {197, "TRUNC", 0},    {247, "DB", 0},
    {144, "DDB", 0},         {57, "FV", 0},        {167, "IPMT", 0},
    {62, "IRR", 0},          {350, "ISPMT", 0},    {61, "MIRR", 0},
    {58, "NPER", 0},         {11, "NPV", 0},       {59, "PMT", 0},
    {168, "PPMT", 0},        {56, "PV", 0},        {60, "RATE", 0},
    {109, "LOG", 0},         {142, "SLN", 0},      {143, "SYD", 0},
    {222, "VDB", 0},         {112, "LOWER", 1},    {113, "UPPER", 1},
    {115, "LEFT", 0},        {116, "RIGHT", 0},    {118, "TRIM", 0},
    {336, "CONCATENATE", 0}, {31, "MID", 0},       {32, "LEN", 0},
    {127, "ISTEXT", 1},      {128, "ISNUMBER", 1}, {129, "ISBLANK", 1},
    {0xFFFF, "", 0},
};

// Token list writer with bounds.
struct TokenOut {
    uint8_t* p;
    size_t size;
    // Starts behind the two count bytes, which the decoder fills in only after the last token.
    size_t used = 2;  // count comes first
    int count = 0;
    // Checks the whole token, its 3 header bytes plus data, before writing anything, so a refused
    // token leaves the list and both counters as they were. The 0xFFFF limit comes from the 16-bit
    // length field.
    bool add(uint8_t kind, const void* data, size_t len) {
        if (len > 0xFFFF || used + 3 + len > size) return false;
        p[used] = kind;
        p[used + 1] = static_cast<uint8_t>(len >> 8);
        p[used + 2] = static_cast<uint8_t>(len);
        if (len) std::memcpy(p + used + 3, data, len);
        used += 3 + len;
        ++count;
        return true;
    }
    // The terminator is not part of the data: "<=" is stored with length 2 and takes 5 bytes in
    // all.
    bool addText(uint8_t kind, const char* text) { return add(kind, text, std::strlen(text)); }
};

// Integers of the token list are high byte first. Record fields go through xls_get16 and xls_put16
// instead, and the two kinds of helper must not be mixed.
void putBE16(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
unsigned getBE16(const uint8_t* p) {
    return (static_cast<unsigned>(p[0]) << 8) | p[1];
}

}  // namespace

// The name buffer must hold 32 bytes, the limit given to snprintf. Either output may be null, and
// both stay untouched when the id is unknown.
int xls_function_by_id(int number, char* name, int* argumentCount) {
    for (const XlsFunction* f = kFunctions; f->id != 0xFFFF; ++f) {
        if (f->id == number) {
            if (name) std::snprintf(name, 32, "%s", f->name);
            if (argumentCount) *argumentCount = f->args;
            return 0;
        }
    }
    return -1;
}

// The match is exact and case-sensitive, so "sum" is not found although "SUM" is.
int xls_function_by_name(const char* name, int* number) {
    if (!name) return -1;
    for (const XlsFunction* f = kFunctions; f->id != 0xFFFF; ++f) {
        if (std::strcmp(f->name, name) == 0) {
            if (number) *number = f->id;
            return 0;
        }
    }
    return -1;
}

// Returns 0 on success, -221 for unusable arguments or length, -222 to -224 when the output is too
// small, and -1 for a truncated or unsupported token. One unsupported token rejects the whole
// formula. After an error the output may already hold some tokens, but its count bytes have not
// been written.
int xls_decode_formula(const uint8_t* formula, size_t formulaSize, uint8_t* tokens, size_t size) {
    if (!formula || formulaSize < 2 || !tokens || size < 2) return -221;
    size_t len = xls_get16(formula);
    if (len == 0) return -221;
    if (len > formulaSize - 2) return -221;  // the stated length runs past the record
    const uint8_t* t = formula + 2;
    const uint8_t* end = t + len;
    TokenOut out{tokens, size};
    static const char* kBinary[] = {"+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>"};
    char text[64];
    while (t < end) {
        // Demands 21 free bytes before every input token, even one that produces no output, so a
        // non-empty formula needs an output of at least 23 bytes. Strings and long numbers can
        // exceed this reserve, which is why the result of each add is still checked.
        if (out.used + 21 > size) return -222;
        uint8_t tok = *t++;
        size_t left = static_cast<size_t>(end - t);
        switch (tok) {
            case 0x01:  // shared formula reference
                if (left < 4) return -1;
                t += 4;
                if (t == end) goto done;
                break;
            case 0x03:
            case 0x04:
            case 0x05:
            case 0x06:
            case 0x07:
            case 0x08:
            case 0x09:
            case 0x0A:
            case 0x0B:
            case 0x0C:
            case 0x0D:
            case 0x0E:
                // The array order mirrors the token numbers: 0x08 gives index 5, "&". The compiler
                // has the same list in kOps, and the two must stay in step.
                if (!out.addText(6, kBinary[tok - 0x03])) return -222;
                break;
            case 0x12:
                if (!out.addText(7, "+")) return -222;
                break;
            case 0x13:
                if (!out.addText(7, "-")) return -222;
                break;
            case 0x14:
                if (!out.addText(8, "%")) return -222;
                break;
            case 0x15:
                // Kind 11 holds both parentheses and the spaces from token 0x19; the compiler
                // tells them apart by their text.
                if (!out.addText(11, "()")) return -222;
                break;
            case 0x17: {
                if (left < 2) return -1;
                // n counts characters, not bytes, so wide text takes 2 * n bytes. The length is
                // checked again after the two header bytes because left was measured before them.
                size_t n = t[0];
                bool wide = t[1] & 1;
                t += 2;
                if (wide) {
                    if (static_cast<size_t>(end - t) < 2 * n) return -1;
                    if (!out.add(1, t, 2 * n)) return -224;
                    t += 2 * n;
                } else {
                    if (static_cast<size_t>(end - t) < n) return -1;
                    // n comes from one byte, so 255 characters and the terminator fit. Narrow text
                    // is stored with its terminator ("abc" has length 4), while wide text is
                    // stored without one; the compiler relies on this difference.
                    char buf[257];
                    std::memcpy(buf, t, n);
                    buf[n] = 0;
                    if (!out.add(0, buf, n + 1)) return -223;
                    t += n;
                }
                break;
            }
            case 0x19: {
                if (left < 3) return -1;
                uint8_t opt = t[0];
                t += 3;
                // These two attributes yield no list token; their 3 bytes are just skipped. The
                // option byte is compared as a whole, not bit by bit, so any value not listed here
                // fails.
                if (opt == 0x02 || opt == 0x08) break;
                bool ok;
                if (opt == 0x10)
                    ok = out.addText(6, "SUM");
                else if (opt == 0x40 || opt == 0x41)
                    ok = out.addText(11, " ");
                else
                    return -1;
                if (!ok) return -222;
                break;
            }
            case 0x1D:
                if (left < 1) return -1;
                if (!out.addText(4, t[0] ? "TRUE" : "FALSE")) return -222;
                t += 1;
                break;
            case 0x1E:
                if (left < 2) return -1;
                std::snprintf(text, sizeof text, "%d", xls_get16(t));
                if (!out.addText(2, text)) return -222;
                t += 2;
                break;
            case 0x1F: {
                if (left < 8) return -1;
                double d;
                std::memcpy(&d, t, 8);
                // %f writes six decimals, so 2.5 becomes "2.500000". The longest text accepted is
                // 62 characters, because a length of 63 cannot be told from a truncated one.
                std::snprintf(text, sizeof text, "%f", d);
                // A number too long for the text buffer is refused rather than cut.
                if (std::strlen(text) >= sizeof text - 1) return -1;
                if (!out.addText(3, text)) return -222;
                t += 8;
                break;
            }
            case 0x21:
            case 0x41:
            // The three codes are the reference, value and array classes of the same token; the
            // list does not record which one was read.
            case 0x61: {
                if (left < 2) return -1;
                char name[32];
                int args = 0;
                if (xls_function_by_id(xls_get16(t), name, &args) != 0) return -1;
                uint8_t buf[40];
                // Function data is the argument count followed by the name without a terminator:
                // id 15 gives 1 and "SIN", length 4.
                buf[0] = static_cast<uint8_t>(args);
                size_t n = std::strlen(name);
                std::memcpy(buf + 1, name, n);
                if (!out.add(9, buf, n + 1)) return -222;
                t += 2;
                break;
            }
            case 0x22:
            case 0x42:
            case 0x62: {
                if (left < 3) return -1;
                char name[32];
                if (xls_function_by_id(xls_get16(t + 1), name, nullptr) != 0) return -1;
                uint8_t buf[40];
                buf[0] = t[0];
                size_t n = std::strlen(name);
                std::memcpy(buf + 1, name, n);
                if (!out.add(9, buf, n + 1)) return -222;
                t += 3;
                break;
            }
            case 0x24:
            case 0x44:
            case 0x64: {
                if (left < 4) return -1;
                uint8_t buf[4];
                putBE16(buf, xls_get16(t));
                buf[2] = 0;
                buf[3] = t[2];
                // Any bit set in the flag byte gives kind 5, and only a zero byte gives kind 12.
                // The flags themselves are not stored, just the choice of kind.
                if (!out.add(t[3] != 0 ? 5 : 12, buf, 4)) return -222;
                t += 4;
                break;
            }
            case 0x25: {
                if (left < 8) return -1;
                uint8_t buf[10];
                putBE16(buf, xls_get16(t));
                putBE16(buf + 2, xls_get16(t + 2));
                buf[4] = 0;
                buf[5] = t[4];
                buf[6] = 0;
                buf[7] = t[6];
                // The sense is inverted against the record: 1 means the column's flag byte was
                // zero. Byte 8 belongs to the first corner and byte 9 to the second.
                buf[8] = t[5] == 0 ? 1 : 0;
                buf[9] = t[7] == 0 ? 1 : 0;
                if (!out.add(10, buf, 10)) return -222;
                t += 8;
                break;
            }
            default:
                return -1;
        }
    }
done:
    // Each list token uses up at least one input byte, so the count cannot exceed the formula's
    // 16-bit length.
    putBE16(tokens, static_cast<unsigned>(out.count));
    return 0;
}

// Returns the bytes written, including the 2-byte length in front. -1 means a malformed or unknown
// token, -2 unusable arguments, data beyond a limit or too little room. Bytes after the last
// counted token are ignored.
int xls_compile_formula(const uint8_t* tokens, size_t tokensSize, uint8_t* out, size_t size) {
    if (!tokens || tokensSize < 2 || !out || size < 2) return -2;
    unsigned count = getBE16(tokens);
    size_t in = 2;
    size_t w = 2;
    // Guards two limits at once: the output buffer and the 16-bit length field, which does not
    // count its own two bytes.
    auto room = [&](size_t n) { return w + n <= size && w + n - 2 <= 0xFFFF; };
    char text[50];
    // Token data has no guaranteed terminator, so it is copied and terminated before strtol,
    // strtod or the name lookup read it.
    auto dataText = [&](const uint8_t* d, size_t n) -> bool {
        if (n > 49) return false;
        std::memcpy(text, d, n);
        text[n] = 0;
        return true;
    };
    for (unsigned i = 0; i < count; ++i) {
        if (in + 3 > tokensSize) return -1;
        uint8_t kind = tokens[in];
        size_t n = getBE16(tokens + in + 1);
        in += 3;
        // Subtracting cannot wrap, since the check above ensured that the 3 header bytes lie
        // inside the list.
        if (n > tokensSize - in) return -1;
        const uint8_t* d = tokens + in;
        in += n;
        switch (kind) {
            case 0: {
                // Drops the terminator that the decoder stored; empty data gives an empty string.
                // The 255 limit is the one-byte character count of the record.
                size_t chars = n > 0 ? n - 1 : 0;
                if (chars > 255) return -2;
                if (!room(3 + chars)) return -2;
                out[w++] = 0x17;
                out[w++] = static_cast<uint8_t>(chars);
                out[w++] = 0;
                std::memcpy(out + w, d, chars);
                w += chars;
                break;
            }
            case 1: {
                size_t units = n / 2;
                if (units > 255) return -2;
                if (!room(3 + 2 * units)) return -2;
                out[w++] = 0x17;
                out[w++] = static_cast<uint8_t>(units);
                out[w++] = 1;
                std::memcpy(out + w, d, 2 * units);
                w += 2 * units;
                break;
            }
            case 2:
            case 3: {
                if (!dataText(d, n)) return -2;
                // The short integer token holds only 0 to 65535. "1200" takes it, whereas "70000"
                // and "-5" fall through to the 8-byte double, as does every kind 3 number, even a
                // whole one.
                if (kind == 2 && n <= 5) {
                    long v = std::strtol(text, nullptr, 10);
                    if (v >= 0 && v <= 65535) {
                        if (!room(3)) return -2;
                        out[w++] = 0x1E;
                        xls_put16(out + w, static_cast<uint32_t>(v));
                        w += 2;
                        break;
                    }
                }
                double v = std::strtod(text, nullptr);
                if (!room(9)) return -2;
                out[w++] = 0x1F;
                std::memcpy(out + w, &v, 8);
                w += 8;
                break;
            }
            case 4:
                if (!room(2)) return -2;
                out[w++] = 0x1D;
                // Only the exact text "TRUE" gives 1; any other data becomes FALSE.
                out[w++] = (n == 4 && std::memcmp(d, "TRUE", 4) == 0) ? 1 : 0;
                break;
            case 5:
            case 12: {
                if (n < 4) return -1;
                if (!room(5)) return -2;
                out[w++] = 0x44;
                xls_put16(out + w, getBE16(d));
                unsigned col = getBE16(d + 2);
                out[w + 2] = static_cast<uint8_t>(col);
                uint8_t hi = static_cast<uint8_t>(col >> 8);
                // Kind 5 sets both top bits of the high column byte, so column 1 is written as
                // 0x01, 0xC0. Kind 12 writes the high byte unchanged.
                out[w + 3] = kind == 5 ? static_cast<uint8_t>((hi & 0x3F) | 0xC0) : hi;
                w += 4;
                break;
            }
            case 6: {
                static const char* kOps[] = {"+", "-",  "*", "/",  "^", "&",
                                             "<", "<=", "=", ">=", ">", "<>"};
                int op = -1;
                for (int k = 0; k < 12; ++k)
                    if (std::strlen(kOps[k]) == n && std::memcmp(kOps[k], d, n) == 0) op = k;
                if (op < 0) return -1;  // no BIFF token for this operator text
                if (!room(1)) return -2;
                // The position in kOps gives the token: ">=" at index 9 becomes 0x0C. Comparing
                // lengths first keeps "<" from matching "<=".
                out[w++] = static_cast<uint8_t>(0x03 + op);
                break;
            }
            case 7:
                if (n != 1 || (d[0] != '+' && d[0] != '-')) return -1;
                if (!room(1)) return -2;
                out[w++] = d[0] == '+' ? 0x12 : 0x13;
                break;
            case 8:
                if (!room(1)) return -2;
                out[w++] = 0x14;
                break;
            case 9: {
                if (n < 1) return -1;
                if (!dataText(d + 1, n - 1)) return -2;
                int number;
                if (xls_function_by_name(text, &number) != 0) return -1;
                if (!room(4)) return -2;
                // Uses the form that carries its own argument count, so the count comes from the
                // list data and not from the function table.
                out[w++] = 0x22;
                out[w++] = d[0];
                xls_put16(out + w, static_cast<uint32_t>(number));
                w += 2;
                break;
            }
            case 10: {
                if (n < 10) return -1;
                if (!room(9)) return -2;
                out[w++] = 0x25;
                xls_put16(out + w, getBE16(d));
                xls_put16(out + w + 2, getBE16(d + 2));
                unsigned c1 = getBE16(d + 4), c2 = getBE16(d + 6);
                // A zero flag adds the two top bits to the column: column 1 becomes 0xC001, while
                // a non-zero flag leaves it at 0x0001. This reverses the inversion made when
                // decoding.
                xls_put16(out + w + 4, (c1 + (d[8] ? 0 : 0xC000)) & 0xFFFF);
                xls_put16(out + w + 6, (c2 + (d[9] ? 0 : 0xC000)) & 0xFFFF);
                w += 8;
                break;
            }
            case 11:
                // Other data of this kind, such as a space, is consumed without output and is not
                // an error.
                if (n == 2 && std::memcmp(d, "()", 2) == 0) {
                    if (!room(1)) return -2;
                    out[w++] = 0x15;
                }
                break;
            default:
                return -1;
        }
    }
    // The length is known only now; it excludes its own two bytes, whereas the return value
    // includes them.
    xls_put16(out, static_cast<uint32_t>(w - 2));
    return static_cast<int>(w);
}
