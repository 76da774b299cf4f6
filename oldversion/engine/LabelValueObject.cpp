/*
 * Converts a labelled value to a JSON object and back; what encode() leaves out, decode() reads as
 * empty, so the two must change together.
 */
#include "oldversion/engine/LabelValueObject.h"

#include <json/json.h>

std::string LabelValueObject::part(const std::string& key) const {
    auto found = valueDictionary.find(key);
    return found == valueDictionary.end() ? std::string() : found->second;
}

void LabelValueObject::encode(Json::Value& out) const {
    out = Json::Value(Json::objectValue);
    if (!label.empty()) out["label"] = label;
    out["valueType"] = valueType;
    if (!value.empty()) out["value"] = value;
    // Tested for presence and not for its value, so a date of 0 (1 January 1970) is written and
    // read back.
    if (valueDate) out["valueDate"] = static_cast<Json::Int64>(*valueDate);
    if (!valueDictionary.empty()) {
        Json::Value dictionary(Json::objectValue);
        for (const auto& [key, text] : valueDictionary) dictionary[key] = text;
        out["valueDictionary"] = dictionary;
    }
}

bool LabelValueObject::decode(const Json::Value& in, LabelValueObject& out) {
    if (!in.isObject()) return false;
    LabelValueObject item;
    const Json::Value& label = in["label"];
    const Json::Value& type = in["valueType"];
    const Json::Value& value = in["value"];
    const Json::Value& date = in["valueDate"];
    const Json::Value& dictionary = in["valueDictionary"];
    // A missing member reads as null, which is accepted for every part but valueType. A part of
    // the wrong type refuses the whole value instead of being dropped.
    if ((!label.isNull() && !label.isString()) || !type.isInt() ||
        (!value.isNull() && !value.isString()) || (!date.isNull() && !date.isInt64()) ||
        (!dictionary.isNull() && !dictionary.isObject())) {
        return false;
    }
    item.label = label.isString() ? label.asString() : std::string();
    item.valueType = type.asInt();
    item.value = value.isString() ? value.asString() : std::string();
    if (date.isInt64()) item.valueDate = date.asInt64();
    if (dictionary.isObject()) {
        for (const std::string& key : dictionary.getMemberNames()) {
            const Json::Value& text = dictionary[key];
            // One part that is no text refuses the whole dictionary.
            if (!text.isString()) return false;
            item.valueDictionary[key] = text.asString();
        }
    }
    // Everything was gathered in `item`, so the early returns above leave the caller's object
    // untouched.
    out = std::move(item);
    return true;
}
