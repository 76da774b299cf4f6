#include "core/QXCSearchWords.h"

void qxc_contact_search_words(const QXCContact& contact, std::string& words) {
    contact.getSearchText(words);
    if (contact.contactType == QXCContactTypeOrganization) return;  // its name is already a word
    const std::string shown = contact.displayName();
    if (shown.empty()) return;
    // Each form stands between line breaks, which a search text never holds:
    // no text is found across the end of one form and the start of the next
    // ("Lee Ann" in "Ann Lee" then "Ann Lee").
    words += '\n';
    words += shown;
    words += '\n';
    if (contact.nameOrder != QXCNameOrderFamilyFirst || shown.find(' ') == std::string::npos) return;
    for (char c : shown)
        if (c != ' ') words += c;
    words += '\n';
}
