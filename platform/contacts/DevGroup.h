// A named group of contacts; it belongs to one container and holds contacts of
// that container only.
#pragma once

#include <string>

struct DevGroup {
    std::string identifier;
    std::string name;
    std::string containerIdentifier;

    bool operator==(const DevGroup&) const = default;
};
