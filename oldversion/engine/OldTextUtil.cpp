#include "oldversion/engine/OldTextUtil.h"

#include "platform/native/util.h"
#include "platform/native/util_native.h"

namespace {

// The text without its leading and trailing characters of Set. Every cell
// of an import is trimmed, so each character is tested against the set's few
// characters directly rather than searched for in it.
template <char... Set>
std::string trimSet(const std::string& text) {
    auto drop = [](char c) { return ((c == Set) || ...); };
    size_t begin = 0, end = text.size();
    while (begin < end && drop(text[begin])) ++begin;
    while (end > begin && drop(text[end - 1])) --end;
    return begin == 0 && end == text.size() ? text : text.substr(begin, end - begin);
}

}  // namespace

std::string old_trim_blanks(const std::string& text) {
    return trimSet<' ', '\t'>(text);
}

std::string old_trim_whitespace(const std::string& text) {
    return trimSet<' ', '\t', '\r', '\n', '\v', '\f'>(text);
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
