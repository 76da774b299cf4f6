#include "core/QXCError.h"

#include "core/QXCUtil.h"
#include "platform/native/error_native.h"

QXCError::QXCError(int32_t retCode, int32_t errorCode) : errorCode(errorCode), retCode(retCode) {}

QXCError::QXCError(int32_t retCode, int32_t errorCode, const std::string& message,
                   const std::string& detail)
    : message(message), detail(detail), errorCode(errorCode), retCode(retCode) {}

std::string QXCError::getLocalizedMessage() const {
    std::string text = util_error_message_native(retCode);
    if (errorCode != 0) {
        // Widened first so that the lowest 32-bit value has an absolute value too.
        int64_t site = errorCode < 0 ? -static_cast<int64_t>(errorCode) : errorCode;
        text += " (code: ";
        text += std::to_string(site);
        text += ')';
    }
    if (extra != 0) {
        text += " [";
        text += std::to_string(extra);
        text += ']';
    }
    if (!detail.empty()) {
        text += '\n';
        text += detail;
    }
    // Plain text replacement, one placeholder after the other: neither the
    // detail nor an argument is ever interpreted as a format.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string placeholder = "%";
        placeholder += std::to_string(i + 1);
        placeholder += "$s";
        util_replace_all(text, placeholder, args[i]);
    }
    return text;
}
