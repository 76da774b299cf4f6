// One labelled value of an old contact record: a phone number, e-mail or web
// address, related name (text), a date, or a postal address, instant-message
// address or social profile (a dictionary of text parts). The label is a plain
// word ("Mobile", "Anniversary") or the user's own text; the platform's
// wrapped label form is used only when a contact is written to the phone.
//
// Archive: a JSON object with "label", "valueType", "value", "valueDate"
// (seconds since 1970 UTC) and "valueDictionary" (an object of texts); empty
// texts and absent parts are left out. `selected` is not kept.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Json {
class Value;
}

class LabelValueObject {
  public:
    static constexpr int32_t kText = 1;
    static constexpr int32_t kDate = 2;
    static constexpr int32_t kDictionary = 3;

    std::string label;
    int32_t valueType = kText;
    std::string value;
    std::optional<int64_t> valueDate;  // 00:00 GMT of the day
    std::map<std::string, std::string> valueDictionary;
    bool selected = false;

    // The dictionary part under `key`, empty when absent.
    std::string part(const std::string& key) const;

    void encode(Json::Value& out) const;
    // False when the value is no archive of a labelled value (out unchanged).
    static bool decode(const Json::Value& in, LabelValueObject& out);

    bool operator==(const LabelValueObject&) const = default;
};
