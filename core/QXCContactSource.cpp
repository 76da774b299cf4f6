/*
 * Reads the clock once, so a new source's time stamps agree.
 */
#include "core/QXCContactSource.h"

#include <ctime>

QXCContactSource::QXCContactSource() {
    modified = static_cast<int64_t>(time(nullptr));
    created = modified;
}
