/*
 * Wraps a shared core group record for reading and editing, with texts passed through qx_text in
 * both directions. The two factories make a fresh record and fill it through the setters, while
 * the constructor shares the record it is given.
 */
#include "services/model/QXContactGroup.h"

#include <utility>

#include "services/model/QXText.h"

QXContactGroup::QXContactGroup(std::shared_ptr<QXCContactGroup> record)
    : wrapper(record ? std::move(record) : std::make_shared<QXCContactGroup>()) {}

std::shared_ptr<QXContactGroup> QXContactGroup::initWithName(const std::string& name) {
    auto group = std::make_shared<QXContactGroup>(std::make_shared<QXCContactGroup>());
    group->setName(name);
    return group;
}

std::shared_ptr<QXContactGroup> QXContactGroup::initWithCNGroup(const DevGroup& devGroup) {
    auto group = std::make_shared<QXContactGroup>(std::make_shared<QXCContactGroup>());
    group->setName(devGroup.name);
    group->setDevGroupId(devGroup.identifier);
    return group;
}

std::string QXContactGroup::identifier() const {
    return qx_text(wrapper->identifier);
}

std::string QXContactGroup::name() const {
    return qx_text(wrapper->name);
}

void QXContactGroup::setName(const std::string& value) {
    // The change shows in every object on the same record; touched is not set here, so a caller
    // that tracks edits sets it itself.
    wrapper->name = qx_text(value);
}

std::string QXContactGroup::devGroupId() const {
    return qx_text(wrapper->devGroupId);
}

void QXContactGroup::setDevGroupId(const std::string& value) {
    wrapper->devGroupId = qx_text(value);
}
