#include "core/QXCDisplayOrder.h"

#include <atomic>
#include <utility>

namespace {

// Generations are drawn from one counter for the whole process, so that no
// two orders that differ ever share one, whatever container they belong to.
std::atomic<uint64_t> gLastGeneration{0};

}  // namespace

void QXCDisplayOrder::changed() { generation_ = gLastGeneration.fetch_add(1, std::memory_order_relaxed) + 1; }

void QXCDisplayOrder::clear() {
    list_.clear();
    changed();
}

void QXCDisplayOrder::append(const ContactPtr& contact) {
    list_.push_back(contact);
    changed();
}

void QXCDisplayOrder::erase(const_iterator position) {
    list_.erase(position);
    changed();
}

void QXCDisplayOrder::assign(List order) {
    // The same order again (a sort of a sorted list) keeps its generation:
    // what readers built on it stays good.
    if (order == list_) return;
    list_ = std::move(order);
    changed();
}
