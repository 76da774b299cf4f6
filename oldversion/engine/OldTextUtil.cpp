#include "oldversion/engine/OldTextUtil.h"

#include "platform/native/util.h"
#include "platform/native/util_native.h"

namespace {

std::string trimSet(const std::string& text, const char* set) {
    size_t begin = text.find_first_not_of(set);
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(set);
    return text.substr(begin, end - begin + 1);
}

}  // namespace

std::string old_trim_blanks(const std::string& text) {
    // Every cell of an import is trimmed: spaces and tabs are looked at directly.
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return begin == 0 && end == text.size() ? text : text.substr(begin, end - begin);
}

std::string old_trim_whitespace(const std::string& text) {
    return trimSet(text, " \t\r\n\v\f");
}

bool old_equals_ignore_case(const std::string& a, const std::string& b) {
    auto ascii = [](const std::string& text) {
        for (char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        }
        return true;
    };
    if (!ascii(a) || !ascii(b)) return util_equals_ignore_case(a, b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string old_fold_case(const std::string& text) {
    std::string folded = text;
    for (char& c : folded) {
        if (static_cast<unsigned char>(c) >= 0x80) return util_fold_case_native(text);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return folded;
}
