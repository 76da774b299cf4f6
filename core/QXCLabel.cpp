#include "core/QXCLabel.h"

bool QXCLabel::isEmpty() const {
    return label.empty();
}

// A label holds its kind and flag in one word and its two texts in one pointer each.
static_assert(sizeof(QXCLabel) == sizeof(int64_t) + 2 * sizeof(void*));
