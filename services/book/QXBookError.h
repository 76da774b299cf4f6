// The one failure value of the book service: which side refused (the device
// account or the local store), its code and the text the screens show. A
// failure always carries a text: the device store's description, else the
// manager's localized message of the local store's last error, else the
// generic failure's message. A default value is success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class QXContactManager;
class QXDevContactManager;

struct QXBookError {
    enum class Side { None, Device, Store };

    Side side = Side::None;
    int32_t code = 0;
    std::string message;

    bool failed() const { return side != Side::None; }

    // The local store refused with `code` (negative); the manager's last error
    // gives the text.
    static QXBookError fromStore(const QXContactManager& manager, int32_t code);
    // The device account refused; the bridge's recorded error gives the text.
    static QXBookError fromDevice(const QXDevContactManager& device);
    // The message of a failure without a record of its own.
    static std::string genericMessage();
};
