/*
 * Gives read-only access by count and position to the matching ids.
 */
#include "core/QXCSkeletonSource.h"

int32_t QXCSkeletonSource::getContactsCount() const {
    return static_cast<int32_t>(contactIds.size());
}

std::string QXCSkeletonSource::getContactId(int32_t position) const {
    // With three ids, positions 0 to 2 pass; with none, every position fails.
    if (position < 0 || static_cast<size_t>(position) >= contactIds.size()) return std::string();
    return contactIds[static_cast<size_t>(position)];
}
