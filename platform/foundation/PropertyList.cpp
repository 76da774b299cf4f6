/*
 * Reads property lists in XML or binary form into a tree of PlistValue and writes such trees as
 * XML. parse() chooses the reader by the first eight bytes; both readers recurse through the
 * input, refuse nesting past the same depth limit and report malformed content as
 * kPlatformErrCorrupt. They fill a separate value that parse() hands over only on success. Writing
 * goes through toXml() alone, so a binary file that is read and saved comes back as XML.
 */
#include "platform/foundation/PropertyList.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/native/util.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/PlatformResult.h"

// ---------------------------------------------------------------------------
// PlistValue

PlistValue PlistValue::string(std::string text) {
    PlistValue v;
    v.kind_ = Kind::String;
    v.text_ = std::move(text);
    return v;
}
PlistValue PlistValue::integer(int64_t value) {
    PlistValue v;
    v.kind_ = Kind::Integer;
    v.integer_ = value;
    return v;
}
PlistValue PlistValue::real(double value) {
    PlistValue v;
    v.kind_ = Kind::Real;
    v.real_ = value;
    return v;
}
PlistValue PlistValue::boolean(bool value) {
    PlistValue v;
    v.kind_ = Kind::Boolean;
    v.boolean_ = value;
    return v;
}
// Shares real_ with real(); only kind_ tells a date from a number.
PlistValue PlistValue::date(double secondsSince2001) {
    PlistValue v;
    v.kind_ = Kind::Date;
    v.real_ = secondsSince2001;
    return v;
}
// Takes the raw bytes, not base64: they share text_ with strings and are encoded only when the XML
// is written.
PlistValue PlistValue::data(std::string bytes) {
    PlistValue v;
    v.kind_ = Kind::Data;
    v.text_ = std::move(bytes);
    return v;
}
PlistValue PlistValue::array() {
    PlistValue v;
    v.kind_ = Kind::Array;
    return v;
}
PlistValue PlistValue::dictionary() {
    PlistValue v;
    v.kind_ = Kind::Dictionary;
    return v;
}

// Does nothing on a value that is not an array, just as set() does nothing on one that is not a
// dictionary.
void PlistValue::append(PlistValue value) {
    if (kind_ == Kind::Array) items_.push_back(std::move(value));
}

// A linear search in entry order. The pointer refers into entries_, so adding or removing a key
// later can leave it dangling.
const PlistValue* PlistValue::find(const std::string& key) const {
    for (const auto& entry : entries_) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

// Replacing a value keeps the key's place, so set() never makes a key appear twice, and the XML
// lists keys in the order they were first set.
void PlistValue::set(const std::string& key, PlistValue value) {
    if (kind_ != Kind::Dictionary) return;
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

bool PlistValue::remove(const std::string& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

namespace {

// ---------------------------------------------------------------------------
// Dates: seconds since 2001-01-01T00:00:00Z <-> ISO 8601 text.

constexpr int64_t kSecondsFrom1970To2001 = 978307200;

// Reads whole seconds in UTC and leaves out untouched on failure. "2001-01-02T00:00:00Z" gives
// 86400.
bool parseIsoDate(const char* text, double& out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    // %n stores the length read only once the Z has matched. Without the Z, used stays 0 and
    // text[0] is not the end of the text, so this one test refuses both a missing Z and trailing
    // characters.
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 ||
        text[used] != '\0') {
        return false;
    }
    // Second 60 is let through for leap seconds; it counts as the first second of the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
    int64_t seconds = util_days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    out = static_cast<double>(seconds - kSecondsFrom1970To2001);
    return true;
}

std::string isoDate(double secondsSince2001) {
    if (!std::isfinite(secondsSince2001)) secondsSince2001 = 0;
    // Fractions are rounded down, not toward zero, so that times before 2001 fall in the right
    // second: -0.5 becomes -1, which is 2000-12-31T23:59:59Z.
    int64_t seconds = static_cast<int64_t>(std::floor(secondsSince2001)) + kSecondsFrom1970To2001;
    // Integer division truncates toward zero, so negative seconds are rounded down by hand, which
    // keeps rest between 0 and 86399. For -1, days is -1 and rest is 86399, that is
    // 1969-12-31T23:59:59Z.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    int64_t y, m, d;
    util_civil_from_days(days, y, m, d);
    char buffer[192];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return buffer;
}

// ---------------------------------------------------------------------------
// Base64 of data values.

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Collects six bits per character and writes a byte whenever eight are there. "TQ==" brings 12
// bits: the first eight give 'M' and the last four are dropped. Padding and white space are
// skipped wherever they stand; any other character outside the alphabet fails the call and may
// leave out partly filled.
bool base64Decode(const char* text, std::string& out) {
    out.clear();
    uint32_t buffer = 0;
    int bits = 0;
    for (const char* p = text; p && *p; ++p) {
        char c = *p;
        if (c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        const char* found = std::strchr(kBase64, c);
        if (found == nullptr || c == '\0') return false;
        // At most six earlier bits are still wanted here, so whatever shifts out of the top of the
        // buffer has already been written.
        buffer = (buffer << 6) | static_cast<uint32_t>(found - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// XML form.

int32_t parseXmlValue(const tinyxml2::XMLElement* element, int depth, PlistValue& out) {
    // The null test also catches a dict whose last key has no value after it. The top value has
    // depth 0 and each container adds one, which bounds the recursion.
    if (element == nullptr || depth > PropertyList::kMaxDepth) return kPlatformErrCorrupt;
    const char* name = element->Name();
    const char* text = element->GetText();
    // tinyxml2 gives null for an element without text, so an empty string element becomes an empty
    // string rather than an error.
    std::string content = text ? text : "";
    if (std::strcmp(name, "string") == 0) {
        if (!util_is_utf8(content)) return kPlatformErrCorrupt;
        out = PlistValue::string(content);
    } else if (std::strcmp(name, "integer") == 0) {
        // strtoll() reports a number out of range through errno but never clears it, so an old
        // error would be taken for a new one.
        errno = 0;
        char* end = nullptr;
        long long value = std::strtoll(content.c_str(), &end, 10);
        // Empty text needs its own test: strtoll() then stops at the terminator and looks as if it
        // had read everything. The test of *end refuses text after the digits, such as "12a".
        if (content.empty() || errno != 0 || *end != '\0') return kPlatformErrCorrupt;
        out = PlistValue::integer(value);
    } else if (std::strcmp(name, "real") == 0) {
        char* end = nullptr;
        double value = std::strtod(content.c_str(), &end);
        if (content.empty() || *end != '\0') return kPlatformErrCorrupt;
        out = PlistValue::real(value);
    } else if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
        out = PlistValue::boolean(name[0] == 't');
    } else if (std::strcmp(name, "date") == 0) {
        double seconds = 0;
        if (!parseIsoDate(content.c_str(), seconds)) return kPlatformErrCorrupt;
        out = PlistValue::date(seconds);
    } else if (std::strcmp(name, "data") == 0) {
        std::string bytes;
        if (!base64Decode(content.c_str(), bytes)) return kPlatformErrCorrupt;
        out = PlistValue::data(std::move(bytes));
    } else if (std::strcmp(name, "array") == 0) {
        out = PlistValue::array();
        for (const auto* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement()) {
            PlistValue item;
            int32_t rc = parseXmlValue(child, depth + 1, item);
            if (rc != kPlatformOk) return rc;
            out.append(std::move(item));
        }
    } else if (std::strcmp(name, "dict") == 0) {
        out = PlistValue::dictionary();
        for (const auto* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement()) {
            if (std::strcmp(child->Name(), "key") != 0) return kPlatformErrCorrupt;
            const char* keyText = child->GetText();
            std::string key = keyText ? keyText : "";
            if (!util_is_utf8(key)) return kPlatformErrCorrupt;
            // Steps from the key to its value; the loop's own step then goes on to the next key. A
            // key that comes twice keeps its first place and takes the later value, through set().
            child = child->NextSiblingElement();
            PlistValue item;
            int32_t rc = parseXmlValue(child, depth + 1, item);
            if (rc != kPlatformOk) return rc;
            out.set(key, std::move(item));
        }
    } else {
        return kPlatformErrCorrupt;
    }
    return kPlatformOk;
}

int32_t parseXml(const std::string& bytes, PlistValue& out) {
    tinyxml2::XMLDocument document;
    if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
        return kPlatformErrCorrupt;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr || std::strcmp(root->Name(), "plist") != 0) return kPlatformErrCorrupt;
    const tinyxml2::XMLElement* top = root->FirstChildElement();
    // The plist element must hold exactly one value; none, or a second one beside it, is refused.
    if (top == nullptr || top->NextSiblingElement() != nullptr) return kPlatformErrCorrupt;
    return parseXmlValue(top, 0, out);
}

// Enough for text between tags, the one place it is used. Quotes pass unchanged, so the result
// does not suit attribute values.
void escapeXml(const std::string& text, std::string& out) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
}

// Each value writes its own indent and ends its own line, so a container adds only its opening and
// closing tags around its children. Recursion follows the tree's depth, and no limit is applied
// here.
void writeXmlValue(const PlistValue& value, int depth, std::string& out) {
    std::string indent(static_cast<size_t>(depth), '\t');
    out += indent;
    switch (value.kind()) {
        // This XML form has no element for null, so a null is written as a string and reads back
        // as one.
        case PlistValue::Kind::Null:
        case PlistValue::Kind::String:
            out += "<string>";
            escapeXml(value.text(), out);
            out += "</string>\n";
            break;
        case PlistValue::Kind::Integer:
            out += "<integer>" + std::to_string(value.integerValue()) + "</integer>\n";
            break;
        case PlistValue::Kind::Real: {
            char buffer[64];
            // Seventeen significant digits are enough for a double to read back unchanged.
            // Infinity and NaN are written as 0.
            std::snprintf(buffer, sizeof buffer, "%.17g",
                          std::isfinite(value.realValue()) ? value.realValue() : 0.0);
            out += std::string("<real>") + buffer + "</real>\n";
            break;
        }
        case PlistValue::Kind::Boolean:
            out += value.boolValue() ? "<true/>\n" : "<false/>\n";
            break;
        case PlistValue::Kind::Date:
            out += "<date>" + isoDate(value.realValue()) + "</date>\n";
            break;
        case PlistValue::Kind::Data:
            out += "<data>" + util_base64_encode(value.text()) + "</data>\n";
            break;
        case PlistValue::Kind::Array:
            if (value.items().empty()) {
                out += "<array/>\n";
                break;
            }
            out += "<array>\n";
            for (const PlistValue& item : value.items()) writeXmlValue(item, depth + 1, out);
            out += indent + "</array>\n";
            break;
        case PlistValue::Kind::Dictionary:
            if (value.entries().empty()) {
                out += "<dict/>\n";
                break;
            }
            out += "<dict>\n";
            for (const auto& entry : value.entries()) {
                out += indent + "\t<key>";
                escapeXml(entry.first, out);
                out += "</key>\n";
                writeXmlValue(entry.second, depth + 1, out);
            }
            out += indent + "</dict>\n";
            break;
    }
}

// ---------------------------------------------------------------------------
// Binary form ("bplist00"): objects, an offset table and a 32-byte trailer.

class BinaryReader {
  public:
    // Keeps a reference, so the bytes must outlive the reader.
    explicit BinaryReader(const std::string& bytes) : bytes_(bytes) {}

    // Starts at the end: in the last 32 bytes, byte 6 is the width of a table offset, byte 7 the
    // width of an object reference, and from byte 8 on come three eight-byte numbers: the object
    // count, the number of the top object and the start of the table. The other methods rely on
    // the checks made here.
    int32_t read(PlistValue& out) {
        const size_t size = bytes_.size();
        if (size < 8 + 32) return kPlatformErrCorrupt;
        const size_t trailer = size - 32;
        offsetSize_ = byteAt(trailer + 6);
        refSize_ = byteAt(trailer + 7);
        uint64_t count = 0, top = 0, tableOffset = 0;
        if (!readUInt(trailer + 8, 8, count) || !readUInt(trailer + 16, 8, top) ||
            !readUInt(trailer + 24, 8, tableOffset)) {
            return kPlatformErrCorrupt;
        }
        // Must come before the table check, which divides by offsetSize_. Eight is the widest
        // number readUInt() can return.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
            return kPlatformErrCorrupt;
        }
        // The table must fit between the header and the trailer.
        if (count == 0 || top >= count || tableOffset < 8 || tableOffset > trailer ||
            count > (trailer - tableOffset) / offsetSize_) {
            return kPlatformErrCorrupt;
        }
        count_ = count;
        tableOffset_ = tableOffset;
        return readObject(top, 0, out);
    }

  private:
    uint8_t byteAt(size_t at) const { return static_cast<uint8_t>(bytes_[at]); }

    // Reads a big-endian number of 1 to 8 bytes: 0x01 0x2C gives 300. Width is compared with what
    // is left after at, instead of adding the two, so that a huge at cannot wrap round and pass.
    bool readUInt(uint64_t at, size_t width, uint64_t& out) const {
        if (width == 0 || width > 8 || at > bytes_.size() || width > bytes_.size() - at) {
            return false;
        }
        out = 0;
        for (size_t i = 0; i < width; ++i) out = (out << 8) | byteAt(at + i);
        return true;
    }

    // Turns an object's number into its position through the offset table. read() has shown that
    // count_ entries fit in the input, so the product cannot overflow. The position must lie after
    // the eight-byte header and before the table.
    bool objectOffset(uint64_t ref, uint64_t& offset) const {
        if (ref >= count_) return false;
        if (!readUInt(tableOffset_ + ref * offsetSize_, offsetSize_, offset)) return false;
        return offset >= 8 && offset < tableOffset_;
    }

    // The length of a container or string: the low nibble, or an integer object after it.
    bool readLength(uint64_t& at, uint8_t marker, uint64_t& length) const {
        // Leaves at on the first content byte. Marker 0x53 means length 3, with the content right
        // behind it. Marker 0x5F followed by 0x10 0x14 means length 20, and the content starts
        // three bytes after the marker.
        length = marker & 0x0F;
        at += 1;
        if (length != 0x0F) return true;
        if (at >= bytes_.size()) return false;
        uint8_t intMarker = byteAt(at);
        // The longer form must be an integer object of 1, 2, 4 or 8 bytes, which are the low
        // nibbles 0 to 3.
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) return false;
        size_t width = size_t(1) << (intMarker & 0x0F);
        if (!readUInt(at + 1, width, length)) return false;
        at += 1 + width;
        return true;
    }

    // Tells whether length items of unit bytes each lie inside the input from at on. The division
    // comes first, to rule out lengths whose product would overflow.
    bool fits(uint64_t at, uint64_t length, uint64_t unit) const {
        if (unit != 0 && length > bytes_.size() / unit) return false;
        return at <= bytes_.size() && length * unit <= bytes_.size() - at;
    }

    // Reads the object with this number and, for a container, everything below it. The marker's
    // high nibble gives the type, the low one a size or length. active_ holds the containers
    // between the top object and this one: a cycle is refused, while several parents may still
    // refer to the same object.
    int32_t readObject(uint64_t ref, int depth, PlistValue& out) {
        if (depth > PropertyList::kMaxDepth) return kPlatformErrCorrupt;
        if (active_.count(ref)) return kPlatformErrCorrupt;  // refers to an ancestor
        uint64_t at = 0;
        if (!objectOffset(ref, at)) return kPlatformErrCorrupt;
        uint8_t marker = byteAt(at);
        uint8_t type = marker & 0xF0;
        switch (type) {
            case 0x00:
                if (marker == 0x08 || marker == 0x09) {
                    out = PlistValue::boolean(marker == 0x09);
                } else if (marker == 0x00) {
                    out = PlistValue();
                } else {
                    return kPlatformErrCorrupt;
                }
                return kPlatformOk;
            case 0x10: {
                // The low nibble is a power of two: marker 0x12 means four bytes. Widths up to
                // four are read as unsigned, so one byte 0xFF is 255; eight bytes carry their sign
                // through the cast below.
                size_t width = size_t(1) << (marker & 0x0F);
                if (width > 16) return kPlatformErrCorrupt;
                uint64_t value = 0;
                // 16-byte integers keep their low 8 bytes.
                if (!readUInt(at + 1 + (width == 16 ? 8 : 0), width == 16 ? 8 : width, value)) {
                    return kPlatformErrCorrupt;
                }
                out = PlistValue::integer(static_cast<int64_t>(value));
                return kPlatformOk;
            }
            case 0x20:
            case 0x30: {
                size_t width = size_t(1) << (marker & 0x0F);
                // A date has the one form 0x33, an eight-byte double; a real may be 0x22 with four
                // bytes or 0x23 with eight.
                if (type == 0x30 && marker != 0x33) return kPlatformErrCorrupt;
                if (width != 4 && width != 8) return kPlatformErrCorrupt;
                uint64_t bits = 0;
                if (!readUInt(at + 1, width, bits)) return kPlatformErrCorrupt;
                double value = 0;
                if (width == 4) {
                    uint32_t b32 = static_cast<uint32_t>(bits);
                    float f = 0;
                    // The number read is the float's bit pattern, so it is copied bit for bit; a
                    // cast would convert its value instead.
                    std::memcpy(&f, &b32, 4);
                    value = f;
                } else {
                    std::memcpy(&value, &bits, 8);
                }
                out = type == 0x20 ? PlistValue::real(value) : PlistValue::date(value);
                return kPlatformOk;
            }
            case 0x40:
            case 0x50:
            case 0x60: {
                uint64_t length = 0;
                if (!readLength(at, marker, length)) return kPlatformErrCorrupt;
                // The length of UTF-16 text counts 16-bit units, so it takes twice as many bytes.
                uint64_t unit = type == 0x60 ? 2 : 1;
                if (!fits(at, length, unit)) return kPlatformErrCorrupt;
                std::string raw = bytes_.substr(at, length * unit);
                if (type == 0x40) {
                    out = PlistValue::data(std::move(raw));
                } else if (type == 0x50) {
                    for (char c : raw) {
                        // The 0x50 form holds ASCII only; refusing higher bytes also keeps the
                        // stored text valid UTF-8.
                        if (static_cast<uint8_t>(c) > 0x7F) return kPlatformErrCorrupt;
                    }
                    out = PlistValue::string(std::move(raw));
                } else {
                    std::string text;
                    if (!utf16beToUtf8(raw, text)) return kPlatformErrCorrupt;
                    out = PlistValue::string(std::move(text));
                }
                return kPlatformOk;
            }
            case 0x80: {  // a keyed archiver's reference: kept as its number
                uint64_t value = 0;
                // Here the width is the low nibble plus one, not a power of two; readUInt()
                // refuses more than eight bytes.
                if (!readUInt(at + 1, (marker & 0x0F) + 1u, value)) return kPlatformErrCorrupt;
                out = PlistValue::integer(static_cast<int64_t>(value));
                return kPlatformOk;
            }
            case 0xA0:
            case 0xD0: {
                uint64_t length = 0;
                if (!readLength(at, marker, length)) return kPlatformErrCorrupt;
                // A dictionary stores two references per entry, an array one. The length is held
                // to the size of the input first, so doubling it cannot overflow before fits()
                // sees it.
                uint64_t refs = type == 0xD0 ? 2 : 1;
                if (length > bytes_.size() || !fits(at, length * refs, refSize_)) {
                    return kPlatformErrCorrupt;
                }
                // Added before the children are read and taken out afterwards, on failure too, so
                // that the set matches the current path and a later sibling may refer to this
                // object again.
                active_.insert(ref);
                int32_t rc = type == 0xA0 ? readArray(at, length, depth, out)
                                          : readDictionary(at, length, depth, out);
                active_.erase(ref);
                return rc;
            }
            default:
                return kPlatformErrCorrupt;
        }
    }

    // The caller has checked that all the references fit, and has moved at past the marker and
    // length.
    int32_t readArray(uint64_t at, uint64_t length, int depth, PlistValue& out) {
        out = PlistValue::array();
        for (uint64_t i = 0; i < length; ++i) {
            uint64_t child = 0;
            if (!readUInt(at + i * refSize_, refSize_, child)) return kPlatformErrCorrupt;
            PlistValue item;
            int32_t rc = readObject(child, depth + 1, item);
            if (rc != kPlatformOk) return rc;
            out.append(std::move(item));
        }
        return kPlatformOk;
    }

    int32_t readDictionary(uint64_t at, uint64_t length, int depth, PlistValue& out) {
        out = PlistValue::dictionary();
        for (uint64_t i = 0; i < length; ++i) {
            uint64_t keyRef = 0, valueRef = 0;
            // All the key references come first, then all the value references. With three entries
            // and two-byte references, the first value's reference is six bytes after the first
            // key's.
            if (!readUInt(at + i * refSize_, refSize_, keyRef) ||
                !readUInt(at + (length + i) * refSize_, refSize_, valueRef)) {
                return kPlatformErrCorrupt;
            }
            PlistValue key, value;
            int32_t rc = readObject(keyRef, depth + 1, key);
            if (rc != kPlatformOk) return rc;
            // A key is an object like any other and could be of any kind, but entries are looked
            // up by text.
            if (!key.isString()) return kPlatformErrCorrupt;
            rc = readObject(valueRef, depth + 1, value);
            if (rc != kPlatformOk) return rc;
            out.set(key.text(), std::move(value));
        }
        return kPlatformOk;
    }

    // Converts big-endian UTF-16 and refuses surrogates that are not properly paired, since they
    // have no UTF-8 form.
    static bool utf16beToUtf8(const std::string& raw, std::string& out) {
        for (size_t i = 0; i + 1 < raw.size(); i += 2) {
            uint32_t unit = (uint8_t(raw[i]) << 8) | uint8_t(raw[i + 1]);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 3 >= raw.size()) return false;
                uint32_t low = (uint8_t(raw[i + 2]) << 8) | uint8_t(raw[i + 3]);
                if (low < 0xDC00 || low > 0xDFFF) return false;
                // Joins a surrogate pair into one code point: 0xD83D 0xDE00 gives 0x10000 + 0xF400
                // + 0x200 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                // Skips the low surrogate, on top of the loop's own step.
                i += 2;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            }
            util_append_utf8(out, unit);
        }
        return true;
    }

    const std::string& bytes_;
    size_t offsetSize_ = 0;
    size_t refSize_ = 0;
    uint64_t count_ = 0;
    uint64_t tableOffset_ = 0;
    std::set<uint64_t> active_;
};

}  // namespace

int32_t PropertyList::parse(const std::string& bytes, PlistValue& out) {
    // Cleared at once, so a failed call leaves a null value in out, never an old or half-read one.
    out = PlistValue();
    PlistValue parsed;
    // Input shorter than eight bytes simply compares unequal and goes to the XML reader, which
    // refuses what it cannot parse.
    int32_t rc = bytes.compare(0, 8, "bplist00") == 0 ? BinaryReader(bytes).read(parsed)
                                                      : parseXml(bytes, parsed);
    if (rc == kPlatformOk) out = std::move(parsed);
    return rc;
}

int32_t PropertyList::readFile(const std::string& path, PlistValue& out) {
    std::string bytes;
    int32_t rc = foundation_read_file(path, bytes);
    if (rc != kPlatformOk) {
        // parse() is not reached on this path, so out is cleared here to give the same result on
        // failure.
        out = PlistValue();
        return rc;
    }
    return parse(bytes, out);
}

std::string PropertyList::toXml(const PlistValue& value) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    writeXmlValue(value, 0, out);
    out += "</plist>\n";
    return out;
}

int32_t PropertyList::writeFileAtomically(const std::string& path, const PlistValue& value,
                                          unsigned mode) {
    // The whole text is built in memory before the write begins.
    return foundation_write_file_atomically(path, toXml(value), mode);
}
