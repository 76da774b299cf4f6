#include "core/QXCDisplayOrder.h"

#include <atomic>
#include <utility>

#include "core/QXCUnshared.h"

namespace {

// Generations are drawn from one counter for the whole process, so that no
// two orders that differ ever share one, whatever container they belong to.
std::atomic<uint64_t> gLastGeneration{0};

}  // namespace

const QXCDisplayOrder::List QXCDisplayOrder::kEmpty;

QXCDisplayOrder::List& QXCDisplayOrder::own() { return qxc_unshared(list_); }

void QXCDisplayOrder::changed() { generation_ = gLastGeneration.fetch_add(1, std::memory_order_relaxed) + 1; }

void QXCDisplayOrder::clear() {
    // A shared list is let go as it is; an own one keeps its room.
    if (list_ && list_.use_count() == 1)
        own().clear();
    else
        list_.reset();
    changed();
}

void QXCDisplayOrder::append(const ContactPtr& contact) {
    own().push_back(contact);
    changed();
}

void QXCDisplayOrder::erase(const_iterator position) {
    // The position counted in the list it points into, which own() may replace.
    const auto at = position - list().begin();
    List& entries = own();
    entries.erase(entries.begin() + at);
    changed();
}

void QXCDisplayOrder::assign(List order) {
    // The same order again (a sort of a sorted list) keeps its generation:
    // what readers built on it stays good.
    if (order == list()) return;
    list_ = std::make_shared<List>(std::move(order));
    changed();
}
