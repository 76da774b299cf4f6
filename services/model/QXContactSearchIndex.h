// The search of a working set's contacts, for a list that is searched
// keystroke after keystroke: search() gives what the container's
// getAllContacts(text) gives (the contacts in display order whose search
// words contain the text, any case), and besides those whose words differ
// from the text only in accents ("muller" finds "Müller", as the collation
// tells them alike: search_fold); each contact's search words are built and
// folded once and kept in one text, in display order, so a search is one
// scan of that text plus an object for each hit.
//
// The index follows the display order by itself (contacts added, deleted or
// reordered are seen at the next search, kept foldings being reused). It
// cannot see a contact's values change: such a contact must be forgotten
// (forget), or the whole index cleared.
//
// Memory: about the size of every contact's search words, plus one shared
// reference per contact (a deleted contact's record is let go at the next
// search). One thread at a time, like the container it searches; a
// snapshot() of it is never changed and any thread may search it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/QXCDisplayOrder.h"
#include "services/model/QXSourceContainer.h"

class QXContactSearchIndex {
  public:
    // The folded words of the display order at one moment. Never changed
    // once made: a background job searches it while the index goes on.
    class Snapshot {
      public:
        // The records (in that display order) whose words contain the text,
        // as search() finds them. A non-empty text.
        std::vector<std::shared_ptr<QXCContact>> holding(const std::string& text) const;
        size_t size() const { return entries.size(); }

      private:
        friend class QXContactSearchIndex;
        // In display order; null once forgotten.
        std::vector<std::shared_ptr<QXCContact>> entries;
        // The foldings in entry order, one after the other (QXContactSearchWords'
        // layout); those of entry i end at ends[i].
        std::string folded;
        std::vector<size_t> ends;
        // The generation of the display order the entries follow; none (a
        // value no order has) once an entry is forgotten.
        uint64_t followed = 0;
    };

    // Follows the container's display order (folding what it lacks) and
    // gives the words as they are now.
    std::shared_ptr<const Snapshot> snapshot(const QXSourceContainer& container);
    // Not const: the hits carry the container's device contacts, as its own search's do.
    QXSourceContainer::ContactObjList search(QXSourceContainer& container, const std::string& text);
    // Objects on the records, as the container hands its contacts out, less
    // the device contacts it keeps (any thread); attachDevContacts() gives
    // them those (the container's thread). search() is the two together.
    static QXSourceContainer::ContactObjList objectsFor(const std::vector<std::shared_ptr<QXCContact>>& records);
    static void attachDevContacts(const QXSourceContainer& container, QXSourceContainer::ContactObjList& objects);
    // The same off the container's thread, from its device contacts taken
    // with devContactsNow() (a contact look-up each: too many for the main
    // thread when a phone book lists 100,000); then, back on the
    // container's thread, attachChanged() attaches them again only when the
    // container's device contacts changed meanwhile.
    static void attachDevContacts(const QXSourceContainer::DevContactMap& devContacts,
                                  QXSourceContainer::ContactObjList& objects);
    static void attachChanged(const QXSourceContainer& container,
                              const std::shared_ptr<const QXSourceContainer::DevContactMap>& attached,
                              QXSourceContainer::ContactObjList& objects);
    // The contact's values changed: its words are made again at the next search.
    void forget(const QXContactObj& contact);
    void clear();
    // Folds every contact's words now (a search folds only those it lacks).
    void prepare(const QXSourceContainer& container) { follow(container.getQXCSourceContainer()->displayOrder); }
    // The same from a copy of a display order taken on the container's
    // thread: an index no other thread holds may fold it on another thread,
    // while the records' values do not change.
    void prepare(const QXCDisplayOrder& displayOrder) { follow(displayOrder); }
    // Takes over the foldings of `other` (its own are dropped).
    void adopt(QXContactSearchIndex&& other) { data_ = std::move(other.data_); }
    // Contacts whose foldings are kept.
    size_t size() const { return data_->entries.size(); }

  private:
    // Makes the entries follow a container's display order: nothing to do
    // when the order's generation is the one followed last.
    void follow(const QXCDisplayOrder& shown);

    // The display order of the last search, replaced (not changed) while a
    // snapshot of it is out.
    std::shared_ptr<Snapshot> data_ = std::make_shared<Snapshot>();
};
