/*
 * Reads the texts of a shared search record through qx_text at each call, so the wrapper holds no
 * copy that could fall behind the record.
 */
#include "services/model/QXSkeletonSource.h"

#include <utility>

#include "services/model/QXText.h"

QXSkeletonSource::QXSkeletonSource(std::shared_ptr<QXCSkeletonSource> record)
    : wrapper(record ? std::move(record) : std::make_shared<QXCSkeletonSource>()) {}

std::string QXSkeletonSource::identifier() const {
    return qx_text(wrapper->identifier);
}

std::string QXSkeletonSource::title() const {
    return qx_text(wrapper->title);
}

std::string QXSkeletonSource::getContactId(int32_t index) const {
    return qx_text(wrapper->getContactId(index));
}
