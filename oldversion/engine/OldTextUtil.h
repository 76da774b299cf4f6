// Small text helpers shared by the old version's engine.
#pragma once

#include <string>

// The text without spaces and tabs at both ends.
std::string old_trim_blanks(const std::string& text);
// The text without white space (space, tab, CR, LF, VT, FF) at both ends.
std::string old_trim_whitespace(const std::string& text);
// True when the texts are equal without regard to case (Unicode case
// folding); two plain ASCII texts are compared directly, without ICU.
bool old_equals_ignore_case(const std::string& a, const std::string& b);
// The text case-folded for keys of case-insensitive look-ups (Unicode full
// folding; plain ASCII is lower-cased directly).
std::string old_fold_case(const std::string& text);
