#include "core/QXCLabel.h"

bool QXCLabel::isEmpty() const {
    return label.empty();
}

// A label holds its two texts and, in one word before them, its kind and flag.
static_assert(sizeof(QXCLabel) == sizeof(int64_t) + 2 * sizeof(std::string));
