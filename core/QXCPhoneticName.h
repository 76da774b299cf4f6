// A phonetic name candidate of a merge: given, middle and family name as
// pronounced.
#pragma once

#include <string>

struct QXCPhoneticName {
    std::string phoneticFirstName;
    std::string phoneticMiddleName;
    std::string phoneticLastName;
};
