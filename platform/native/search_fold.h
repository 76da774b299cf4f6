// The folding that searches inside a book compare by: a text's letters
// without case and without accents, as a collation at primary strength
// tells them apart ("Müller", "MULLER" and "muller" fold alike; "ß" stays
// itself, as simple case folding keeps it). Each code point is case-folded
// (simple folding) and, when it decomposes canonically, replaced by its
// decomposition less the nonspacing marks; a nonspacing mark of its own
// goes. ASCII text folds byte for byte, as util_fold_case_simple does.
#pragma once

#include <string>

std::string search_fold(const std::string& text);
