#include "services/model/QXContactSearchWords.h"

#include <string_view>

#include "core/QXCSearchWords.h"
#include "platform/native/search_fold.h"
#include "platform/native/util.h"
#include "services/model/QXContactObj.h"
#include "services/model/QXText.h"

QXContactSearchWords::QXContactSearchWords(const std::vector<std::shared_ptr<QXContactObj>>& contacts) {
    ends_.reserve(contacts.size());
    // About what a contact's words take (the buffer grows beyond it when needed).
    folded_.reserve(contacts.size() * 96);
    std::string words;
    for (const auto& contact : contacts) {
        words.clear();
        if (contact) qxc_contact_search_words(*contact->getQXCContact(), words);
        folded_ += search_fold(words);
        ends_.push_back(folded_.size());
    }
    folded_.shrink_to_fit();
}

std::vector<size_t> QXContactSearchWords::filter(const std::string& searchText) const {
    std::vector<size_t> passing;
    // The text as the container's filters take it.
    const std::string text = qx_text(searchText);
    if (text.empty()) {
        passing.resize(ends_.size());
        for (size_t i = 0; i < passing.size(); ++i) passing[i] = i;
        return passing;
    }
    return entriesHolding(folded_, ends_, search_fold(text));
}

std::vector<size_t> QXContactSearchWords::entriesHolding(std::string_view all, const std::vector<size_t>& ends,
                                                         std::string_view needle) {
    std::vector<size_t> passing;
    // The first hit at or after an entry's start that lies within its
    // foldings makes it pass; one that runs past their end means no later one
    // in them can fit. Either way the search goes on from the next entry's start.
    size_t entry = 0;
    size_t from = 0;
    while (entry < ends.size()) {
        const size_t at = all.find(needle, from);
        if (at == std::string_view::npos) break;
        while (entry < ends.size() && ends[entry] <= at) ++entry;
        if (entry == ends.size()) break;
        if (at + needle.size() <= ends[entry]) passing.push_back(entry);
        from = ends[entry];
        ++entry;
    }
    return passing;
}
