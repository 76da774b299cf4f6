// One option of a settings choice: the value stored in the settings and the
// text the settings screen shows for it.
#pragma once

#include <string>

class SelectionObject {
  public:
    SelectionObject() = default;
    SelectionObject(std::string value, std::string valueForDisplay)
        : value(std::move(value)), valueForDisplay(std::move(valueForDisplay)) {}
    static SelectionObject initWithValue(const std::string& value,
                                         const std::string& valueForDisplay) {
        return SelectionObject(value, valueForDisplay);
    }

    std::string value;
    std::string valueForDisplay;
};
