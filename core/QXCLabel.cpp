#include "core/QXCLabel.h"

bool QXCLabel::isEmpty() const {
    return label.empty();
}
