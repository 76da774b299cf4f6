// One group of a source as the screens see it: a shared core group record
// and the device store's group it belongs to (`devGroup`, this object's own:
// another object on the same record starts without it). Held by
// std::shared_ptr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/QXCContactGroup.h"
#include "platform/contacts/DevGroup.h"

class QXContactGroup {
  public:
    using DevGroupPtr = std::shared_ptr<DevGroup>;

    // A new default group record with the name.
    static std::shared_ptr<QXContactGroup> initWithName(const std::string& name);
    // A new default group record with the device group's name and, as
    // devGroupId, its identifier; devGroup is not set.
    static std::shared_ptr<QXContactGroup> initWithCNGroup(const DevGroup& group);

    // Shares the record; a null pointer gets a new default record.
    explicit QXContactGroup(std::shared_ptr<QXCContactGroup> record);
    QXContactGroup(const QXContactGroup&) = delete;
    QXContactGroup& operator=(const QXContactGroup&) = delete;

    // The record itself, no share taken; valid while this object lives.
    QXCContactGroup* getQXCGroup() const { return wrapper.get(); }
    std::shared_ptr<QXCContactGroup> getPtrQXCGroup() const { return wrapper; }

    const DevGroupPtr& devGroup() const { return devGroup_; }
    void setDevGroup(DevGroupPtr group) { devGroup_ = std::move(group); }

    int32_t index() const { return wrapper->index; }
    std::string identifier() const;
    std::string name() const;
    void setName(const std::string& value);
    std::string devGroupId() const;
    void setDevGroupId(const std::string& value);
    bool touched() const { return wrapper->touched; }
    void setTouched(bool value) { wrapper->touched = value; }

  private:
    std::shared_ptr<QXCContactGroup> wrapper;
    DevGroupPtr devGroup_;
};
