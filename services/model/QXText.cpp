/*
 * Repairs ill-formed text by a round trip through UTF-16, taken only when the UTF-8 check fails.
 */
#include "services/model/QXText.h"

#include "platform/foundation/TextEncoding.h"
#include "platform/native/util.h"

std::string qx_text(const std::string& text) {
    if (util_is_utf8(text)) return text;
    return foundation_utf16_to_utf8(foundation_utf8_to_utf16(text));
}

std::string qx_text(const char* text) {
    return text ? qx_text(std::string(text)) : std::string();
}
