// Two small text helpers shared by the application objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class QXCommonUtil {
  public:
    // The process-wide instance, made on first use.
    static QXCommonUtil& shared();

    QXCommonUtil() = default;

    // True for a text that is empty after trimming white space and line
    // breaks at both ends; the forms without a text (null pointer, nothing)
    // are empty too.
    bool isEmptyString(const std::string& text) const;
    bool isEmptyString(const char* text) const;
    bool isEmptyString(const std::optional<std::string>& text) const;

    // The index letters (section titles of the current collation) of the
    // text's first characters, one per character, at most maxLen of them;
    // characters counted as Unicode code points. Empty for an empty text or
    // a maximum below 1.
    std::string getIndexLetters(const std::string& text, int64_t maxLen) const;
};
