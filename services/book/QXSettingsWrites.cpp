/*
 * Turns changes of the user defaults into writes built by QXBookWriter. A single value is staged
 * during the call itself and only its synchronize is left to the write, while a caller's own
 * change runs whole inside the write.
 */
#include "services/book/QXSettingsWrites.h"

#include <utility>

#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "services/book/QXBookWriter.h"

// ---- Settings ----

QXSettingsWrites::WritePtr QXSettingsWrites::changeSettings(std::function<void(UserDefaults& defaults)> change) {
    if (!change) return QXBookWriter::refused();
    return QXBookWriter::make([change = std::move(change)] {
        change(UserDefaults::standard());
        return QXBookError();
    });
}

QXSettingsWrites::WritePtr QXSettingsWrites::setSetting(const std::string& key,
                                                  std::variant<std::string, int64_t, double, bool> value) {
    UserDefaults::Value staged;
    std::visit([&staged](const auto& v) { staged = v; }, value);
    const int32_t rc = UserDefaults::standard().stageObject(key, staged);
    return QXBookWriter::make([rc] {
        // A failed stage skips the synchronize, and its code comes back as the write's own error.
        const int32_t result = rc != kPlatformOk ? rc : UserDefaults::standard().synchronize();
        if (result == kPlatformOk) return QXBookError();
        return QXBookError{QXBookError::Side::Store, result, QXBookError::genericMessage()};
    });
}

