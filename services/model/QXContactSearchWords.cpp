#include "services/model/QXContactSearchWords.h"

#include <string_view>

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
        if (contact) contact->getQXCContact()->getSearchText(words);
        folded_ += util_fold_case_simple(words);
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
    const std::string needle = util_fold_case_simple(text);
    const std::string_view all(folded_);
    // One search through the whole buffer. The first hit at or after a
    // contact's start that lies within its words makes it pass; one that
    // runs past their end means no later one in them can fit. Either way the
    // search goes on from the next contact's words.
    size_t contact = 0;
    size_t from = 0;
    while (contact < ends_.size()) {
        const size_t at = all.find(needle, from);
        if (at == std::string_view::npos) break;
        while (contact < ends_.size() && ends_[contact] <= at) ++contact;
        if (contact == ends_.size()) break;
        if (at + needle.size() <= ends_[contact]) passing.push_back(contact);
        from = ends_[contact];
        ++contact;
    }
    return passing;
}
