// The one failure value the screens show: which side refused (the device
// account, the local store, a file task or the page server), its code and
// the text the screens show. A failure always carries a text: the lower
// layer's own (the device store's description, the local store's or a
// task's localized message, the server's reason), else the generic
// failure's message. A default value is success. Each lower layer's way of
// failing becomes this value in one function below, at the boundary where
// the screens meet it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QXContactManager;
class QXDevContactManager;
class QXError;
struct DevContactError;

struct QXBookError {
    enum class Side { None, Device, Store, File, Server };

    Side side = Side::None;
    int32_t code = 0;
    std::string message;

    bool failed() const { return side != Side::None; }

    // The local store refused with `code` (negative); the manager's last error
    // gives the text.
    static QXBookError fromStore(const QXContactManager& manager, int32_t code);
    // The device account refused; the bridge's recorded error gives the
    // text, else the local store's failure when the store failed since
    // `storeBefore` (QXContactManager::failureMark(), taken on this thread
    // when the work began): the store keeps its last failure after it was
    // told, and an older failure's text is not this one's.
    static QXBookError fromDevice(const QXDevContactManager& device, const std::shared_ptr<const void>& storeBefore);
    // The device store refused with its error (an out-parameter of the store).
    static QXBookError fromDeviceError(const DevContactError& error);
    // A file task (import, export) failed with `code`; `record` is the
    // task's error record, when it kept one.
    static QXBookError fromTask(int32_t code, const std::optional<QXError>& record);
    // A failure of `side` with the lower layer's text, which may be empty
    // (a server's last error text).
    static QXBookError fromText(Side side, int32_t code, const std::string& text);
    // The message of a failure without a record of its own.
    static std::string genericMessage();
};
