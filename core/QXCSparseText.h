// A text field that is empty on nearly every contact (name prefix, phonetic
// names, note, phone ids...): one pointer wide, its text held out of line only
// while it is not empty. A contact keeps a dozen of them, so an empty one
// costs 8 bytes where a std::string costs 32; read it as a std::string or a
// string view, assign any text to it.
#pragma once

#include <compare>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class QXCSparseText {
  public:
    QXCSparseText() = default;
    QXCSparseText(const QXCSparseText& other) {
        if (other.text_) assign(std::string_view(*other.text_));
    }
    QXCSparseText(QXCSparseText&& other) noexcept = default;
    explicit QXCSparseText(const std::string& text) { assign(std::string_view(text)); }
    explicit QXCSparseText(std::string&& text) { assign(std::move(text)); }
    explicit QXCSparseText(std::string_view text) { assign(text); }
    explicit QXCSparseText(const char* text) { assign(std::string_view(text)); }
    ~QXCSparseText() = default;

    QXCSparseText& operator=(const QXCSparseText& other) {
        // Most texts of a contact are absent: copying one takes no look at
        // the shared empty string.
        if (!other.text_)
            text_.reset();
        else if (this != &other)
            assign(std::string_view(*other.text_));
        return *this;
    }
    QXCSparseText& operator=(QXCSparseText&& other) noexcept = default;
    QXCSparseText& operator=(const std::string& text) { return assign(std::string_view(text)); }
    QXCSparseText& operator=(std::string&& text) { return assign(std::move(text)); }
    QXCSparseText& operator=(std::string_view text) { return assign(text); }
    QXCSparseText& operator=(const char* text) { return assign(std::string_view(text)); }

    // The text; a shared empty string while there is none.
    const std::string& str() const { return text_ ? *text_ : empty_text(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    std::string_view view() const { return str(); }

    // The text to change in place (held out of line from now on, even if it
    // stays empty).
    std::string& edit() {
        if (!text_) text_ = std::make_unique<std::string>();
        return *text_;
    }

    QXCSparseText& assign(std::string_view text) {
        if (text.empty())
            text_.reset();
        else if (text_)
            text_->assign(text);
        else
            text_ = std::make_unique<std::string>(text);
        return *this;
    }
    QXCSparseText& assign(std::string&& text) {
        if (text.empty())
            text_.reset();
        else if (text_)
            *text_ = std::move(text);
        else
            text_ = std::make_unique<std::string>(std::move(text));
        return *this;
    }
    QXCSparseText& operator+=(std::string_view text) {
        if (!text.empty()) edit().append(text);
        return *this;
    }
    QXCSparseText& operator+=(char c) {
        edit() += c;
        return *this;
    }
    void clear() { text_.reset(); }

    bool empty() const { return !text_ || text_->empty(); }
    size_t size() const { return text_ ? text_->size() : 0; }
    size_t length() const { return size(); }
    const char* c_str() const { return str().c_str(); }
    const char* data() const { return str().data(); }
    char operator[](size_t i) const { return str()[i]; }
    char& operator[](size_t i) { return edit()[i]; }
    char front() const { return str().front(); }
    char back() const { return str().back(); }
    std::string::const_iterator begin() const { return str().begin(); }
    std::string::const_iterator end() const { return str().end(); }
    size_t find(std::string_view what, size_t from = 0) const { return view().find(what, from); }
    size_t find(char what, size_t from = 0) const { return view().find(what, from); }
    std::string substr(size_t at, size_t count = std::string::npos) const {
        return str().substr(at, count);
    }
    int compare(std::string_view other) const { return view().compare(other); }

    friend bool operator==(const QXCSparseText& a, const QXCSparseText& b) {
        return a.view() == b.view();
    }
    friend bool operator==(const QXCSparseText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const QXCSparseText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const QXCSparseText& a, const char* b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const QXCSparseText& a, const QXCSparseText& b) {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const QXCSparseText& a, std::string_view b) {
        return a.view() <=> b;
    }
    friend std::string operator+(const QXCSparseText& a, const QXCSparseText& b) {
        std::string r(a.view());
        r += b.view();
        return r;
    }
    friend std::string operator+(const QXCSparseText& a, std::string_view b) {
        std::string r(a.view());
        r += b;
        return r;
    }
    friend std::string operator+(std::string_view a, const QXCSparseText& b) {
        std::string r(a);
        r += b.view();
        return r;
    }
    friend std::string operator+(const QXCSparseText& a, char b) {
        std::string r(a.view());
        r += b;
        return r;
    }
    friend std::string operator+(char a, const QXCSparseText& b) {
        std::string r(1, a);
        r += b.view();
        return r;
    }

    friend std::ostream& operator<<(std::ostream& out, const QXCSparseText& text) {
        return out << text.view();
    }

  private:
    static const std::string& empty_text() {
        static const std::string empty;
        return empty;
    }
    std::unique_ptr<std::string> text_;
};
