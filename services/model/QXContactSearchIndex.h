// The search of a working set's contacts, for a list that is searched
// keystroke after keystroke: search() gives exactly what the container's
// getAllContacts(text) gives (the contacts in display order whose search
// words contain the text, any case), but each contact's search words are
// built and case-folded once and kept in one text, in display order, so a
// search is one scan of that text plus an object for each hit.
//
// The index follows the display order by itself (contacts added, deleted or
// reordered are seen at the next search, kept foldings being reused). It
// cannot see a contact's values change: such a contact must be forgotten
// (forget), or the whole index cleared.
//
// Memory: about the size of every contact's search words, plus one shared
// reference per contact (a deleted contact's record is let go at the next
// search). One thread at a time, like the container it searches.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "services/model/QXSourceContainer.h"

class QXContactSearchIndex {
  public:
    // Not const: the hits carry the container's device contacts, as its own search's do.
    QXSourceContainer::ContactObjList search(QXSourceContainer& container, const std::string& text);
    // The contact's values changed: its words are made again at the next search.
    void forget(const QXContactObj& contact);
    void clear();
    // Folds every contact's words now (a search folds only those it lacks).
    void prepare(const QXSourceContainer& container) { follow(*container.getQXCSourceContainer()); }
    // Contacts whose foldings are kept.
    size_t size() const { return entries_.size(); }

  private:
    // Makes the entries follow the container's display order.
    void follow(const QXCSourceContainer& core);
    size_t beginOf(size_t entry) const { return entry == 0 ? 0 : ends_[entry - 1]; }

    // In the display order of the last search; null once forgotten.
    std::vector<std::shared_ptr<QXCContact>> entries_;
    // The foldings in entry order, one after the other (QXContactSearchWords'
    // layout); those of entry i end at ends_[i].
    std::string folded_;
    std::vector<size_t> ends_;
};
