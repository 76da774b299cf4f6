// One group of contacts inside a source; one row of the store's table of groups.
#pragma once

#include <cstdint>
#include <string>

class QXCContactGroup {
  public:
    int32_t index = 0;       // index in its source container (not stored)
    std::string identifier;  // store row id as decimal text; empty until stored
    std::string name;
    std::string devGroupId;  // group id in the phone's contact store
    std::string devVersion;  // version text of the phone's group
    int64_t modified = 0;    // seconds since 1970 (UTC); the clock at construction
    int64_t created = 0;     // the same reading as `modified`
    bool touched = false;    // mark of the phone synchronisation; never stored

    // Defaults; both time stamps take one reading of the clock.
    QXCContactGroup();
    // Copies every field, index and identifier included.
    QXCContactGroup(const QXCContactGroup&) = default;
    QXCContactGroup& operator=(const QXCContactGroup&) = default;
};
