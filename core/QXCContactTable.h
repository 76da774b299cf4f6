// The contacts of a container by index: (index, contact) pairs in index
// order, read like a std::map from index to contact. The container hands out
// indexes in increasing order and deletes rarely, so the pairs stand in one
// vector: a new contact goes at the end, a deleted one leaves an empty slot
// that walks skip (clear() and compact() drop them), and while the indexes
// run 0, 1, 2... without a gap a lookup is the slot itself, else a binary
// search. One 24-byte pair and no tree node per contact; walking all contacts
// reads one array.
//
// Every entry holds a contact: storing a null one through an iterator or
// operator[] is not supported.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

class QXCContact;

class QXCContactTable {
  public:
    using key_type = int32_t;
    using mapped_type = std::shared_ptr<QXCContact>;
    using value_type = std::pair<int32_t, mapped_type>;
    using size_type = size_t;

    template <bool Const>
    class Iter {
      public:
        using value_type = QXCContactTable::value_type;
        using Slot = std::conditional_t<Const, const value_type, value_type>;
        using iterator_category = std::bidirectional_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using pointer = Slot*;
        using reference = Slot&;

        Iter() = default;
        Iter(Slot* at, Slot* begin, Slot* end) : at_(at), begin_(begin), end_(end) {}
        // A changeable iterator converts to a read-only one.
        template <bool C = Const, typename = std::enable_if_t<C>>
        Iter(const Iter<false>& other) : at_(other.at_), begin_(other.begin_), end_(other.end_) {}

        reference operator*() const { return *at_; }
        pointer operator->() const { return at_; }
        Iter& operator++() {
            ++at_;
            while (at_ != end_ && !at_->second) ++at_;
            return *this;
        }
        Iter operator++(int) {
            Iter before = *this;
            ++*this;
            return before;
        }
        Iter& operator--() {
            --at_;
            while (at_ != begin_ && !at_->second) --at_;
            return *this;
        }
        Iter operator--(int) {
            Iter before = *this;
            --*this;
            return before;
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }

      private:
        friend class QXCContactTable;
        friend class Iter<!Const>;
        Slot* at_ = nullptr;
        Slot* begin_ = nullptr;
        Slot* end_ = nullptr;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }

    iterator begin() { return skipFrom(slots_.data()); }
    iterator end() { return make(slots_.data() + slots_.size()); }
    const_iterator begin() const { return skipFrom(slots_.data()); }
    const_iterator end() const { return make(slots_.data() + slots_.size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    iterator find(int32_t index) {
        value_type* slot = const_cast<value_type*>(findSlot(index));
        return slot ? make(slot) : end();
    }
    const_iterator find(int32_t index) const {
        const value_type* slot = findSlot(index);
        return slot ? make(slot) : end();
    }
    bool contains(int32_t index) const { return findSlot(index) != nullptr; }
    size_t count(int32_t index) const { return contains(index) ? 1 : 0; }

    // The contact of an index the table holds; std::out_of_range otherwise.
    mapped_type& at(int32_t index) {
        return const_cast<mapped_type&>(std::as_const(*this).at(index));
    }
    const mapped_type& at(int32_t index) const {
        const value_type* slot = findSlot(index);
        if (!slot) throw std::out_of_range("no contact of that index");
        return slot->second;
    }
    // As at(): an index the table does not hold is not added.
    mapped_type& operator[](int32_t index) { return at(index); }

    // Stores the contact (not null) under the index; an index the table holds
    // keeps its entry, as with std::map. An index above every other one is
    // added at the end, which is what the container's indexes always are.
    std::pair<iterator, bool> emplace(int32_t index, mapped_type contact) {
        if (slots_.empty() || slots_.back().first < index) {
            slots_.emplace_back(index, std::move(contact));
            ++live_;
            return {make(&slots_.back()), true};
        }
        auto at = lowerBound(slots_, index);
        if (at != slots_.end() && at->first == index) {
            if (at->second) return {make(&*at), false};
            at->second = std::move(contact);
            ++live_;
            return {make(&*at), true};
        }
        at = slots_.emplace(at, index, std::move(contact));
        ++live_;
        return {make(&*at), true};
    }
    std::pair<iterator, bool> insert(const value_type& entry) {
        return emplace(entry.first, entry.second);
    }
    // Stores the contact under the index, replacing what it held.
    void assign(int32_t index, mapped_type contact) {
        auto [at, added] = emplace(index, contact);
        if (!added) at->second = std::move(contact);
    }

    // Empties the slot of the index; iterators to other entries stay valid.
    size_t erase(int32_t index) {
        value_type* slot = const_cast<value_type*>(findSlot(index));
        if (!slot) return 0;
        emptySlot(*slot);
        return 1;
    }
    iterator erase(const_iterator at) {
        value_type* slot = const_cast<value_type*>(at.at_);
        iterator next = make(slot);
        ++next;
        emptySlot(*slot);
        return next;
    }

    void clear() {
        slots_.clear();
        live_ = 0;
    }
    void reserve(size_t count) { slots_.reserve(count); }
    // Drops the empty slots of deleted contacts when they outnumber the
    // others (iterators are invalidated then).
    void compact() {
        const size_t dead = slots_.size() - live_;
        if (dead == 0 || dead < live_) return;
        std::erase_if(slots_, [](const value_type& slot) { return !slot.second; });
        slots_.shrink_to_fit();
    }

    // The entries in index order, the empty slots of deleted contacts
    // included: a walk over every contact skips those whose contact is null.
    const std::vector<value_type>& entries() const { return slots_; }

  private:
    // True while the slot of index k is slots_[k].
    bool dense() const {
        return !slots_.empty() && slots_.front().first == 0 &&
               static_cast<size_t>(slots_.back().first) == slots_.size() - 1;
    }
    // The first entry of `entries` whose index is not below `index`; const
    // or not as `entries` is.
    template <typename Entries>
    static auto lowerBound(Entries& entries, int32_t index) -> decltype(entries.begin()) {
        return std::lower_bound(entries.begin(), entries.end(), index,
                                [](const value_type& slot, int32_t i) { return slot.first < i; });
    }
    void emptySlot(value_type& slot) {
        slot.second.reset();
        --live_;
    }
    const value_type* findSlot(int32_t index) const {
        if (dense()) {
            if (index < 0 || static_cast<size_t>(index) >= slots_.size()) return nullptr;
            const value_type& slot = slots_[static_cast<size_t>(index)];
            return slot.second ? &slot : nullptr;
        }
        auto at = lowerBound(slots_, index);
        if (at == slots_.end() || at->first != index || !at->second) return nullptr;
        return &*at;
    }
    iterator make(value_type* at) {
        return iterator(at, slots_.data(), slots_.data() + slots_.size());
    }
    const_iterator make(const value_type* at) const {
        return const_iterator(at, slots_.data(), slots_.data() + slots_.size());
    }
    iterator skipFrom(value_type* at) {
        value_type* last = slots_.data() + slots_.size();
        while (at != last && !at->second) ++at;
        return make(at);
    }
    const_iterator skipFrom(const value_type* at) const {
        const value_type* last = slots_.data() + slots_.size();
        while (at != last && !at->second) ++at;
        return make(at);
    }

    std::vector<value_type> slots_;
    size_t live_ = 0;
};
