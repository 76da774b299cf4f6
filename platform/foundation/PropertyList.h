// Property lists as the phone platform keeps settings: a tree of dictionaries,
// arrays, texts, numbers, booleans, dates and data. Files are read in both forms
// the platform writes (XML "<plist>" and the compact binary "bplist00" form) and
// written in the XML form, atomically.
//
// Reading is bounded by the input: every count and offset of a binary list is
// checked against the file's size, nesting is limited to kMaxDepth levels and an
// object that refers back to one of its ancestors is rejected, so a truncated or
// hostile file gives kPlatformErrCorrupt, never a hang or an overrun. Dates are
// kept from the year 1 to the year 9999: a binary list holding a date outside
// (or not a number) is corrupt, and such a date is never written. Files larger
// than kMaxFileSize are refused before they are read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class PlistValue {
  public:
    enum class Kind { Null, String, Integer, Real, Boolean, Date, Data, Array, Dictionary };

    PlistValue() = default;
    static PlistValue string(std::string text);
    static PlistValue integer(int64_t value);
    static PlistValue real(double value);
    static PlistValue boolean(bool value);
    // Seconds since 2001-01-01 00:00:00 UTC, as the platform counts dates.
    static PlistValue date(double secondsSince2001);
    static PlistValue data(std::string bytes);
    static PlistValue array();
    static PlistValue dictionary();

    Kind kind() const { return kind_; }
    bool isString() const { return kind_ == Kind::String; }
    bool isDictionary() const { return kind_ == Kind::Dictionary; }

    // Text of a string, bytes of a data value; empty for the other kinds.
    const std::string& text() const { return text_; }
    int64_t integerValue() const { return integer_; }
    double realValue() const { return real_; }
    bool boolValue() const { return boolean_; }

    // Array items (empty unless an array).
    const std::vector<PlistValue>& items() const { return items_; }
    void append(PlistValue value);

    // Dictionary entries in their order (empty unless a dictionary).
    const std::vector<std::pair<std::string, PlistValue>>& entries() const { return entries_; }
    // The value under the key, or nullptr.
    const PlistValue* find(const std::string& key) const;
    // Sets the key (replacing its value in place, else appended at the end).
    void set(const std::string& key, PlistValue value);
    // Removes the key; true when it was there.
    bool remove(const std::string& key);

  private:
    Kind kind_ = Kind::Null;
    std::string text_;
    int64_t integer_ = 0;
    double real_ = 0;
    bool boolean_ = false;
    std::vector<PlistValue> items_;
    std::vector<std::pair<std::string, PlistValue>> entries_;
};

class PropertyList {
  public:
    static constexpr int kMaxDepth = 64;
    // Settings lists are kilobytes; a file above this is refused unread.
    static constexpr uint64_t kMaxFileSize = 32u << 20;

    // Parses the bytes of an XML or binary property list. kPlatformOk or
    // kPlatformErrCorrupt (not a property list, truncated, too deep, not UTF-8).
    static int32_t parse(const std::string& bytes, PlistValue& out);

    // Reads a file. kPlatformOk, kPlatformErrNotFound, kPlatformErrIo, kPlatformErrCorrupt
    // or kPlatformErrTooLarge (above kMaxFileSize; nothing read).
    static int32_t readFile(const std::string& path, PlistValue& out);

    // The XML form of a value (with the usual header and DOCTYPE).
    static std::string toXml(const PlistValue& value);

    // Writes the XML form atomically (see foundation_write_file_atomically);
    // kPlatformErrInvalidArgument (nothing written) when a date is out of range.
    static int32_t writeFileAtomically(const std::string& path, const PlistValue& value,
                                       unsigned mode = 0644);
};
