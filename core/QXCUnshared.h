// Copy-on-write for values shared between threads through std::shared_ptr:
// readers on other threads hold a share and only read; the one owner that
// changes the value calls qxc_unshared() first, which gives it a copy of its
// own while any other share is out, and otherwise the value itself, once
// every read made through a share let go has happened before the change.
#pragma once

#include <memory>

template <typename T>
T& qxc_unshared(std::shared_ptr<T>& held) {
    if (!held) {
        held = std::make_shared<T>();
    } else if (held.use_count() > 1) {
        held = std::make_shared<T>(*held);
    } else {
        // use_count() reads the count without ordering: taking a share and
        // dropping it again updates the count with acquire-release order,
        // after the last other holder's release, so its reads are done
        // before the owner changes the value (a fence alone would do the
        // same, but the thread sanitizer does not see fences).
        const std::shared_ptr<T> ordered = held;
    }
    return *held;
}
