// The lower layers' ways of failing as the one error value of the screens
// (the device store's and the local store's own are beside the service).
#include "platform/contacts/DevContactTypes.h"
#include "services/book/QXBookError.h"
#include "services/model/QXError.h"

QXBookError QXBookError::fromDeviceError(const DevContactError& error) {
    return fromText(Side::Device, error.code, error.text);
}

QXBookError QXBookError::fromTask(int32_t code, const std::optional<QXError>& record) {
    return fromText(Side::File, code, record ? record->localizedMessage() : std::string());
}

QXBookError QXBookError::fromText(Side side, int32_t code, const std::string& text) {
    if (side == Side::None) side = Side::Store;  // a failure is never success
    return QXBookError{side, code, text.empty() ? genericMessage() : text};
}
