// A container's display order (display position to contact) and its
// generation: a number that every change of the order replaces with one never
// handed out before in this process. Two orders with the same generation hold
// the same contacts in the same positions (a copy keeps its original's), so a
// reader that kept the generation it last saw knows in one comparison whether
// the order changed since, without walking it.
//
// Read like a const vector; changed only through the members below. An order
// never changed has generation 0 and is empty. One thread at a time, like the
// container it belongs to.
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

    const List& list() const { return list_; }
    size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }
    const ContactPtr& operator[](size_t position) const { return list_[position]; }
    const ContactPtr& back() const { return list_.back(); }
    const_iterator begin() const { return list_.begin(); }
    const_iterator end() const { return list_.end(); }
    uint64_t generation() const { return generation_; }

    // ---- Changes (each gives the order a new generation) ----
    void clear();
    void append(const ContactPtr& contact);
    // Removes the entry at `position` (an iterator of this order).
    void erase(const_iterator position);
    // The order becomes `order` (the generation stays when it is the same).
    void assign(List order);
    // Room for `count` entries in all; the order itself is unchanged.
    void reserve(size_t count) { list_.reserve(count); }

  private:
    void changed();

    List list_;
    uint64_t generation_ = 0;
};
