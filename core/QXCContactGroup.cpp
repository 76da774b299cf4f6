/*
 * Stamps a new group with one clock reading for both times.
 */
#include "core/QXCContactGroup.h"

#include <ctime>

QXCContactGroup::QXCContactGroup() {
    modified = static_cast<int64_t>(time(nullptr));
    created = modified;
}
