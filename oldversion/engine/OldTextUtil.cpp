#include "oldversion/engine/OldTextUtil.h"

namespace {

std::string trimSet(const std::string& text, const char* set) {
    size_t begin = text.find_first_not_of(set);
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(set);
    return text.substr(begin, end - begin + 1);
}

}  // namespace

std::string old_trim_blanks(const std::string& text) {
    return trimSet(text, " \t");
}

std::string old_trim_whitespace(const std::string& text) {
    return trimSet(text, " \t\r\n\v\f");
}
