// A container's display order (display position to contact) and its
// generation: a number that every change of the order replaces with one never
// handed out before in this process. Two orders with the same generation hold
// the same contacts in the same positions (a copy keeps its original's), so a
// reader that kept the generation it last saw knows in one comparison whether
// the order changed since, without walking it.
//
// Read like a const vector; changed only through the members below. An order
// never changed has generation 0 and is empty. One thread at a time, like the
// container it belongs to; a copy shares its original's entries until either
// changes (the one that changes takes a list of its own first), so a copy
// handed to another thread costs no reference per contact on the thread
// that makes it, and the two may be read and changed on their own threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QXCContact;

class QXCDisplayOrder {
  public:
    using ContactPtr = std::shared_ptr<QXCContact>;
    using List = std::vector<ContactPtr>;
    using const_iterator = List::const_iterator;

    QXCDisplayOrder() = default;

    const List& list() const { return list_ ? *list_ : kEmpty; }
    size_t size() const { return list().size(); }
    bool empty() const { return list().empty(); }
    const ContactPtr& operator[](size_t position) const { return list()[position]; }
    const ContactPtr& back() const { return list().back(); }
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    uint64_t generation() const { return generation_; }

    // ---- Changes (each gives the order a new generation) ----
    void clear();
    void append(const ContactPtr& contact);
    // Removes the entry at `position` (an iterator of this order).
    void erase(const_iterator position);
    // The order becomes `order` (the generation stays when it is the same).
    void assign(List order);
    // Room for `count` entries in all; the order itself is unchanged.
    void reserve(size_t count) { own().reserve(count); }

  private:
    void changed();
    // The list to change in place: a copy of its own while another order
    // still shares it.
    List& own();

    static const List kEmpty;
    // Null while empty; shared between copies until one changes.
    std::shared_ptr<List> list_;
    uint64_t generation_ = 0;
};
