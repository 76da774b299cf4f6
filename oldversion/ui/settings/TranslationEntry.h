// One key of the old version's interface texts as the translation screens
// show it: the key, the application's own text for the device language and
// the English text, read off the main thread before the list shows.
#pragma once

#include <string>
#include <vector>

struct TranslationEntry {
    std::string key;
    std::string own;
    std::string english;
};

// The entries of every key, in sheet order (reads the string tables; a
// background task's work). Empty when there is no English table. Builds the
// overlay the editor stores its edits in, when absent (reads the user's sheet).
std::vector<TranslationEntry> ReadTranslationEntries();
