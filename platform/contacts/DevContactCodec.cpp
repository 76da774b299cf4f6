/*
 * Packs a contact's two birthdays and eight labeled lists into one byte string and unpacks it
 * again. Writer appends primitive fields to a string, Reader takes them back in the same sequence,
 * and the put and get overloads do this for each value type so that putList and getList can serve
 * every list. Nothing in the bytes names a field, so the order of calls is the layout and both
 * directions must change together. Reader remembers a failure instead of throwing, and
 * decodeDetails checks for it once after the last list.
 */
#include "platform/contacts/DevContactCodec.h"

#include <cstdint>
#include <cstring>

namespace {

// Leads each record, and decodeDetails refuses any other value. A change to the order or form of
// the fields needs a new number, or records already stored would be misread.
constexpr uint8_t kFormat = 1;

class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}
    void byte(uint8_t b) { out_ += static_cast<char>(b); }
    // Writes seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes
    // AC 02, and anything below 128 takes one byte.
    void count(size_t n) {
        uint64_t v = n;
        while (v >= 0x80) {
            byte(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        byte(static_cast<uint8_t>(v));
    }
    // Fixed four bytes, lowest first whatever the machine's byte order. Shifting the unsigned copy
    // keeps negative values exact: -1 is written as FF FF FF FF.
    void int32(int32_t value) {
        uint32_t v = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void text(const std::string& s) {
        count(s.size());
        out_ += s;
    }
    void date(const DevDateComponents& d) {
        int32(d.year);
        int32(d.month);
        int32(d.day);
        text(d.calendarIdentifier);
    }
    void optionalDate(const std::optional<DevDateComponents>& d) {
        byte(d ? 1 : 0);
        if (d) date(*d);
    }

  private:
    std::string& out_;
};

// Once a read fails, ok() stays false, but later calls may still return values, so results count
// only after ok() has been checked.
class Reader {
  public:
    Reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return p_ == end_; }
    uint8_t byte() {
        if (p_ >= end_) return fail(), 0;
        return *p_++;
    }
    // Reverses Writer::count. Ten bytes that all have the high bit set fail, as no 64-bit value
    // needs an eleventh.
    size_t count() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = byte();
            // At the end of the input byte() returns 0, which would otherwise pass for the last
            // byte of a count.
            if (!ok_) return 0;
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                // No element takes less than one byte, so a count beyond the
                // bytes left is damage.
                if (v > static_cast<uint64_t>(end_ - p_)) return fail(), 0;
                return static_cast<size_t>(v);
            }
        }
        return fail(), 0;
    }
    int32_t int32() {
        if (end_ - p_ < 4) return fail(), 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(p_[i]) << (8 * i);
        p_ += 4;
        return static_cast<int32_t>(v);
    }
    std::string text() {
        size_t n = count();
        if (!ok_) return std::string();
        // count() has already held n to the bytes left, so neither the copy nor the step forward
        // can pass end_.
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }
    DevDateComponents date() {
        DevDateComponents d;
        d.year = int32();
        d.month = int32();
        d.day = int32();
        d.calendarIdentifier = text();
        return d;
    }
    // Only 0 and 1 are valid flags. A date cut short still comes back as a value, with ok() false.
    std::optional<DevDateComponents> optionalDate() {
        uint8_t flag = byte();
        if (flag > 1) fail();
        if (!ok_ || flag == 0) return std::nullopt;
        return date();
    }

  private:
    void fail() { ok_ = false; }
    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_ = true;
};

void put(Writer& w, const std::string& v) {
    w.text(v);
}
void put(Writer& w, const DevDateComponents& v) {
    w.date(v);
}
void put(Writer& w, const DevPostalAddress& v) {
    w.text(v.street);
    w.text(v.subLocality);
    w.text(v.city);
    w.text(v.subAdministrativeArea);
    w.text(v.state);
    w.text(v.postalCode);
    w.text(v.country);
    w.text(v.isoCountryCode);
}
void put(Writer& w, const DevSocialProfile& v) {
    w.text(v.urlString);
    w.text(v.username);
    w.text(v.userIdentifier);
    w.text(v.service);
}
void put(Writer& w, const DevInstantMessageAddress& v) {
    w.text(v.username);
    w.text(v.service);
}

void get(Reader& r, std::string& v) {
    v = r.text();
}
void get(Reader& r, DevDateComponents& v) {
    v = r.date();
}
// Must follow the order of the matching put: all fields are plain text, so a swap would decode
// without any error.
void get(Reader& r, DevPostalAddress& v) {
    v.street = r.text();
    v.subLocality = r.text();
    v.city = r.text();
    v.subAdministrativeArea = r.text();
    v.state = r.text();
    v.postalCode = r.text();
    v.country = r.text();
    v.isoCountryCode = r.text();
}
void get(Reader& r, DevSocialProfile& v) {
    v.urlString = r.text();
    v.username = r.text();
    v.userIdentifier = r.text();
    v.service = r.text();
}
void get(Reader& r, DevInstantMessageAddress& v) {
    v.username = r.text();
    v.service = r.text();
}

template <typename T>
void putList(Writer& w, const std::vector<DevLabeledValue<T>>& list) {
    w.count(list.size());
    for (const auto& item : list) {
        w.text(item.label);
        put(w, item.value);
    }
}

// Reads a list; it is kept only when `wanted` (the bytes are walked either way).
template <typename T>
void getList(Reader& r, bool wanted, std::vector<DevLabeledValue<T>>& list) {
    size_t n = r.count();
    list.clear();
    // The count cannot exceed the bytes left, so a damaged one cannot ask for room out of
    // proportion to the record.
    if (wanted) list.reserve(n);
    for (size_t i = 0; i < n && r.ok(); ++i) {
        DevLabeledValue<T> item;
        item.label = r.text();
        get(r, item.value);
        // An item whose reading failed partway is dropped here, and the loop then ends.
        if (wanted && r.ok()) list.push_back(std::move(item));
    }
}

}  // namespace

std::string DevContactCodec::encodeDetails(const DevContact& c) {
    std::string out;
    Writer w(out);
    w.byte(kFormat);
    w.optionalDate(c.birthday);
    w.optionalDate(c.nonGregorianBirthday);
    putList(w, c.phoneNumbers);
    putList(w, c.emailAddresses);
    putList(w, c.postalAddresses);
    putList(w, c.urlAddresses);
    putList(w, c.contactRelations);
    putList(w, c.socialProfiles);
    putList(w, c.instantMessageAddresses);
    putList(w, c.dates);
    return out;
}

bool DevContactCodec::decodeDetails(const void* bytes, size_t size, DevFetchKeys keys,
                                    DevContact& c) {
    // Returns before the contact is touched, so its lists keep what they held.
    if (size == 0) return true;  // a contact stored without details
    Reader r(static_cast<const uint8_t*>(bytes), size);
    if (r.byte() != kFormat) return false;
    auto birthday = r.optionalDate();
    auto nonGregorian = r.optionalDate();
    // Both dates are read before the key is tested, because the lists after them can only be
    // reached by walking past them.
    if (keys & kDevKeyBirthdays) {
        c.birthday = birthday;
        c.nonGregorianBirthday = nonGregorian;
    }
    getList(r, keys & kDevKeyPhoneNumbers, c.phoneNumbers);
    getList(r, keys & kDevKeyEmailAddresses, c.emailAddresses);
    getList(r, keys & kDevKeyPostalAddresses, c.postalAddresses);
    getList(r, keys & kDevKeyUrlAddresses, c.urlAddresses);
    getList(r, keys & kDevKeyContactRelations, c.contactRelations);
    getList(r, keys & kDevKeySocialProfiles, c.socialProfiles);
    getList(r, keys & kDevKeyInstantMessageAddresses, c.instantMessageAddresses);
    getList(r, keys & kDevKeyDates, c.dates);
    // Bytes left over count as damage too. By now some fields may be filled from a bad record, so
    // the birthdays and all eight lists are reset, whichever keys were asked for.
    if (!r.ok() || !r.atEnd()) {
        DevContact empty;
        c.birthday.reset();
        c.nonGregorianBirthday.reset();
        c.assignProperties(empty, kDevKeyPhoneNumbers | kDevKeyEmailAddresses |
                                      kDevKeyPostalAddresses | kDevKeyUrlAddresses |
                                      kDevKeyContactRelations | kDevKeySocialProfiles |
                                      kDevKeyInstantMessageAddresses | kDevKeyDates);
        return false;
    }
    return true;
}
