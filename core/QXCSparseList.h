// A list of a contact that is empty on nearly every contact (web addresses,
// related names, social profiles, instant messaging, dates): one pointer
// wide, its entries held out of line only while there are any. A contact
// keeps five of them, so an empty one costs 8 bytes where a std::vector costs
// 24. It reads and changes like the std::vector it holds, and converts to a
// const one; a function that changes such a vector is handed edit(), which
// makes one, so that only a list that gets entries costs the allocation.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

template <typename T>
class QXCSparseList {
  public:
    using vector_type = std::vector<T>;
    using value_type = T;
    using size_type = typename vector_type::size_type;
    using difference_type = typename vector_type::difference_type;
    using reference = T&;
    using const_reference = const T&;
    using iterator = typename vector_type::iterator;
    using const_iterator = typename vector_type::const_iterator;
    using reverse_iterator = typename vector_type::reverse_iterator;
    using const_reverse_iterator = typename vector_type::const_reverse_iterator;

    QXCSparseList() = default;
    QXCSparseList(const QXCSparseList& other) { assign(other.vec()); }
    QXCSparseList(QXCSparseList&& other) noexcept = default;
    QXCSparseList(const vector_type& list) { assign(list); }
    QXCSparseList(vector_type&& list) { assign(std::move(list)); }
    QXCSparseList(std::initializer_list<T> list) { assign(vector_type(list)); }
    ~QXCSparseList() = default;

    QXCSparseList& operator=(const QXCSparseList& other) {
        if (this != &other) assign(other.vec());
        return *this;
    }
    QXCSparseList& operator=(QXCSparseList&& other) noexcept = default;
    QXCSparseList& operator=(const vector_type& list) { return assign(list); }
    QXCSparseList& operator=(vector_type&& list) { return assign(std::move(list)); }
    QXCSparseList& operator=(std::initializer_list<T> list) { return assign(vector_type(list)); }

    // The entries; a shared empty list while there are none.
    const vector_type& vec() const { return list_ ? *list_ : empty_list(); }
    operator const vector_type&() const { return vec(); }
    // The list to change in place (held out of line from now on, even if it
    // stays empty).
    vector_type& edit() {
        if (!list_) list_ = std::make_unique<vector_type>();
        return *list_;
    }

    QXCSparseList& assign(const vector_type& list) {
        if (list.empty())
            list_.reset();
        else if (list_)
            *list_ = list;
        else
            list_ = std::make_unique<vector_type>(list);
        return *this;
    }
    QXCSparseList& assign(vector_type&& list) {
        if (list.empty())
            list_.reset();
        else if (list_)
            *list_ = std::move(list);
        else
            list_ = std::make_unique<vector_type>(std::move(list));
        return *this;
    }
    template <typename It>
    void assign(It first, It last) {
        assign(vector_type(first, last));
    }

    bool empty() const { return !list_ || list_->empty(); }
    size_type size() const { return list_ ? list_->size() : 0; }
    size_type capacity() const { return list_ ? list_->capacity() : 0; }
    void clear() { list_.reset(); }
    void reserve(size_type n) {
        if (n > 0) edit().reserve(n);
    }
    void resize(size_type n) {
        if (n == 0)
            clear();
        else
            edit().resize(n);
    }
    void resize(size_type n, const T& value) {
        if (n == 0)
            clear();
        else
            edit().resize(n, value);
    }
    void shrink_to_fit() {
        if (list_) list_->shrink_to_fit();
    }
    void swap(QXCSparseList& other) noexcept { list_.swap(other.list_); }

    const T& operator[](size_type i) const { return (*list_)[i]; }
    T& operator[](size_type i) { return (*list_)[i]; }
    const T& at(size_type i) const { return vec().at(i); }
    T& at(size_type i) { return edit().at(i); }
    const T& front() const { return list_->front(); }
    T& front() { return list_->front(); }
    const T& back() const { return list_->back(); }
    T& back() { return list_->back(); }
    const T* data() const { return list_ ? list_->data() : nullptr; }
    T* data() { return list_ ? list_->data() : nullptr; }

    // Iterators of an absent list are the value-initialised ones, equal to
    // each other.
    const_iterator begin() const { return list_ ? const_iterator(list_->begin()) : const_iterator(); }
    const_iterator end() const { return list_ ? const_iterator(list_->end()) : const_iterator(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    iterator begin() { return list_ ? list_->begin() : iterator(); }
    iterator end() { return list_ ? list_->end() : iterator(); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }

    void push_back(const T& value) { edit().push_back(value); }
    void push_back(T&& value) { edit().push_back(std::move(value)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        return edit().emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { list_->pop_back(); }
    // An iterator of an absent list stands for its (empty) beginning.
    iterator insert(const_iterator at, const T& value) {
        return edit().insert(position(at), value);
    }
    iterator insert(const_iterator at, T&& value) {
        return edit().insert(position(at), std::move(value));
    }
    template <typename It>
    iterator insert(const_iterator at, It first, It last) {
        return edit().insert(position(at), first, last);
    }
    template <typename... Args>
    iterator emplace(const_iterator at, Args&&... args) {
        return edit().emplace(position(at), std::forward<Args>(args)...);
    }
    iterator erase(const_iterator at) { return list_->erase(at); }
    iterator erase(const_iterator first, const_iterator last) {
        if (!list_) return iterator();
        return list_->erase(first, last);
    }

    friend bool operator==(const QXCSparseList& a, const QXCSparseList& b) {
        return a.vec() == b.vec();
    }
    friend bool operator==(const QXCSparseList& a, const vector_type& b) { return a.vec() == b; }

  private:
    static const vector_type& empty_list() {
        static const vector_type empty;
        return empty;
    }
    const_iterator position(const_iterator at) const {
        return list_ && at != const_iterator() ? at : const_iterator(list_->cbegin());
    }

    std::unique_ptr<vector_type> list_;
};
