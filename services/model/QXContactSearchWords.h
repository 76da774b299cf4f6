// The search words of a list of contacts, folded once, so that a screen that
// filters the same list keystroke after keystroke compares each contact in
// one pass over its folded words instead of building and folding them anew.
// A contact passes a search text when QXSourceContainer's filters
// (getAllContacts, getAllGroupContacts, getMissingFieldContacts) let it pass:
// its search words (qxc_contact_search_words: the stored search text and the
// name as the lists show it) contain the text without regard to case, and besides
// when they differ from the text only in accents (search_fold); every
// contact passes an empty text.
//
// The words are taken when the object is made, into one buffer: the
// contacts' values must not change while it is used. Any one thread.
// (QXContactSearchIndex does the same for a working set's whole display
// order, following its changes; this one serves a fixed list of contacts,
// such as a group's members in the order a screen shows them.)
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QXContactObj;

class QXContactSearchWords {
  public:
    explicit QXContactSearchWords(const std::vector<std::shared_ptr<QXContactObj>>& contacts);

    // The positions, in the list given, of the contacts that pass the text, in order.
    std::vector<size_t> filter(const std::string& searchText) const;
    size_t size() const { return ends_.size(); }

    // The search itself, for any list of foldings kept one after the other in
    // `folded` (those of entry i end at ends[i] and start where those of
    // i - 1 end): the entries whose foldings hold the folded needle, in
    // order, in one pass over the text. A non-empty needle.
    static std::vector<size_t> entriesHolding(std::string_view folded, const std::vector<size_t>& ends,
                                              std::string_view needle);

  private:
    // Every contact's folded words, one after the other; ends_[i] is where
    // those of contact i end (they start where those of i - 1 end).
    std::string folded_;
    std::vector<size_t> ends_;
};
