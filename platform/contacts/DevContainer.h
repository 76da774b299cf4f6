// An account of the device store that holds contacts and groups.
#pragma once

#include <string>

#include "platform/contacts/DevContactTypes.h"

struct DevContainer {
    std::string identifier;
    std::string name;
    DevContainerType type = DevContainerType::Local;

    bool operator==(const DevContainer&) const = default;
};
