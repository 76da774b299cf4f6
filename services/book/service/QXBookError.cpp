/*
 * Turns the failures of the lower layers into one value for the screens. Device store errors and
 * file tasks go through fromText(), while the store and the device bridge first look for a text in
 * a manager's record; wherever none is found the generic message fills in.
 */
#include "services/book/service/QXBookError.h"

#include <utility>

#include "platform/contacts/DevContactTypes.h"
#include "services/device/QXDevContactManager.h"
#include "services/model/QXError.h"
#include "services/store/QXContactManager.h"

std::string QXBookError::genericMessage() { return QXError(nullptr).localizedMessage(); }

QXBookError QXBookError::fromStore(const QXContactManager& manager, int32_t code) {
    // The code is kept even when there is no record or its message is empty; the text alone turns
    // generic.
    const auto record = manager.qxError();
    std::string text = record ? record->localizedMessage() : std::string();
    if (text.empty()) text = genericMessage();
    return QXBookError{Side::Store, code, std::move(text)};
}

QXBookError QXBookError::fromDevice(const QXDevContactManager& device, const std::shared_ptr<const void>& storeBefore) {
    std::string text;
    if (device.error()) {
        text = device.error()->localizedDescription();
    } else {
        const QXContactManager& local = QXContactManager::shared();
        // An unchanged mark means the store's record is older than this work, so the text stays
        // empty here and turns generic below.
        if (local.failureMark() != storeBefore)
            if (const auto record = local.qxError()) text = record->localizedMessage();
    }
    if (text.empty()) text = genericMessage();
    return QXBookError{Side::Device, QXDevContactManager::kErrDeviceStore, std::move(text)};
}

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
