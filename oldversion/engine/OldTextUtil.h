// Small text helpers shared by the old version's engine.
#pragma once

#include <string>

// The text without spaces and tabs at both ends.
std::string old_trim_blanks(const std::string& text);
// The text without white space (space, tab, CR, LF, VT, FF) at both ends.
std::string old_trim_whitespace(const std::string& text);
