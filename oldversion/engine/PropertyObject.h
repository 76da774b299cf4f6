// One column of the old version's own workbook layouts: the property name ID
// of the old vocabulary, the English property word ("Phonenumbers"), the
// 1-based number of the column among columns of the same property and label
// (0 for single-value properties and address parts) and, for columns of one
// label, that label (absent for single-value properties).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class PropertyObject {
  public:
    int32_t propertyNameID = 0;
    std::string propertyName;
    int32_t propertySeq = 0;
    std::optional<std::string> customLabel;

    PropertyObject() = default;
    PropertyObject(int32_t nameID, std::string name, int32_t seq)
        : propertyNameID(nameID), propertyName(std::move(name)), propertySeq(seq) {}
    static PropertyObject initWithNameID(int32_t nameID, const std::string& name, int32_t seq) {
        return PropertyObject(nameID, name, seq);
    }

    bool operator==(const PropertyObject&) const = default;
};
