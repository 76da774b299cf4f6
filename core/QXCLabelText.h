// A short text that repeats across a book, one pointer wide: the key or the
// shown text of a label, or a city, state or country of an address. Nearly
// every label of a book is one of a handful of texts ("_$!<Mobile>!$_",
// "Work", "home"...), and its addresses name a few hundred places, so such a
// text points at one shared, immutable copy of its text, kept for the life of
// the process in a table that every thread reads; a text the table does not
// take (a long one, or once the table is full) is held by the value itself.
// Read it as a std::string or a string view, assign any text.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

class QXCLabelText {
  public:
    QXCLabelText() = default;
    QXCLabelText(const QXCLabelText& other) : text_(other.owned() ? own(other.str()) : other.text_) {}
    QXCLabelText(QXCLabelText&& other) noexcept : text_(other.text_) { other.text_ = 0; }
    explicit QXCLabelText(std::string_view text) : text_(make(text)) {}
    explicit QXCLabelText(const std::string& text) : text_(make(text)) {}
    explicit QXCLabelText(const char* text) : text_(make(text)) {}
    ~QXCLabelText() { release(); }

    QXCLabelText& operator=(const QXCLabelText& other) {
        if (this != &other) reset(other.owned() ? own(other.str()) : other.text_);
        return *this;
    }
    QXCLabelText& operator=(QXCLabelText&& other) noexcept {
        if (this != &other) {
            release();
            text_ = other.text_;
            other.text_ = 0;
        }
        return *this;
    }
    QXCLabelText& operator=(std::string_view text) { return assign(text); }
    QXCLabelText& operator=(const std::string& text) { return assign(text); }
    QXCLabelText& operator=(const char* text) { return assign(std::string_view(text)); }

    QXCLabelText& assign(std::string_view text) {
        if (text != view()) reset(make(text));
        return *this;
    }
    void clear() { reset(0); }

    // The text; a shared empty string while there is none.
    const std::string& str() const {
        return text_ ? *reinterpret_cast<const std::string*>(text_ & ~kOwned) : empty_text();
    }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    std::string_view view() const { return str(); }

    bool empty() const { return text_ == 0; }
    size_t size() const { return str().size(); }
    size_t length() const { return size(); }
    const char* c_str() const { return str().c_str(); }
    const char* data() const { return str().data(); }
    char operator[](size_t i) const { return str()[i]; }
    std::string::const_iterator begin() const { return str().begin(); }
    std::string::const_iterator end() const { return str().end(); }
    size_t find(std::string_view what, size_t from = 0) const { return view().find(what, from); }
    std::string substr(size_t at, size_t count = std::string::npos) const { return str().substr(at, count); }
    int compare(std::string_view other) const { return view().compare(other); }

    friend bool operator==(const QXCLabelText& a, const QXCLabelText& b) {
        // Two shared texts are equal exactly when they are the same copy.
        if (a.text_ == b.text_) return true;
        if (!a.owned() && !b.owned()) return false;
        return a.view() == b.view();
    }
    friend bool operator==(const QXCLabelText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const QXCLabelText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const QXCLabelText& a, const char* b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const QXCLabelText& a, const QXCLabelText& b) {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const QXCLabelText& a, std::string_view b) { return a.view() <=> b; }
    friend std::string operator+(const QXCLabelText& a, std::string_view b) {
        std::string r(a.view());
        r += b;
        return r;
    }
    friend std::string operator+(std::string_view a, const QXCLabelText& b) {
        std::string r(a);
        r += b.view();
        return r;
    }
    friend std::ostream& operator<<(std::ostream& out, const QXCLabelText& text) { return out << text.view(); }

    // True when `text` is held shared (for the tests).
    bool isShared() const { return text_ != 0 && !owned(); }

  private:
    // Low bit of text_ set: the label owns its std::string; clear: a shared
    // immutable text (or nothing when 0).
    static constexpr uintptr_t kOwned = 1;

    static const std::string& empty_text();
    // The shared copy of `text` or, when the table does not take it, an owned
    // one; 0 for an empty text.
    static uintptr_t make(std::string_view text);
    static uintptr_t own(const std::string& text);

    bool owned() const { return (text_ & kOwned) != 0; }
    void release() {
        if (owned()) delete reinterpret_cast<std::string*>(text_ & ~kOwned);
    }
    void reset(uintptr_t text) {
        release();
        text_ = text;
    }

    uintptr_t text_ = 0;
};
