#include "services/model/QXError.h"

#include <utility>

#include "core/QXCUtil.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/native/error_native.h"
#include "services/model/QXText.h"

QXError::QXError(std::shared_ptr<QXCError> record)
    : wrapper(record ? std::move(record) : std::make_shared<QXCError>(-1, 0)) {}

std::string QXError::localizedMessage() const {
    // The core composes its message around the English base text; the
    // translation of that text comes from the application's string tables,
    // which only this layer reaches. So the composed message is taken with
    // its placeholders still open, its English base text is swapped for the
    // translation, and the arguments go in last, as the core would put them.
    QXCError open(*wrapper);
    open.args.clear();
    std::string composed = open.getLocalizedMessage();
    std::string english = util_error_message_native(wrapper->retCode);
    std::string text = composed;
    if (composed.compare(0, english.size(), english) == 0) {
        text = LocalizedStrings::main().localizedString(english) + composed.substr(english.size());
    }
    for (size_t i = 0; i < wrapper->args.size(); ++i) {
        util_replace_all(text, "%" + std::to_string(i + 1) + "$s", wrapper->args[i]);
    }
    return qx_text(text);
}
