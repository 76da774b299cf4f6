#include "services/book/service/QXSettingsWrites.h"

#include <utility>

#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "services/book/service/QXBookWriter.h"

// ---- Settings ----

namespace {

QXBookError settingsError(int32_t rc) {
    if (rc == kPlatformOk) return QXBookError();
    return QXBookError{QXBookError::Side::Store, rc, QXBookError::genericMessage()};
}

}  // namespace

QXSettingsWrites::WritePtr QXSettingsWrites::changeSettings(std::function<void(UserDefaults& defaults)> change) {
    if (!change) return QXBookWriter::refused();
    return QXBookWriter::make([change = std::move(change)] {
        UserDefaults& defaults = UserDefaults::standard();
        change(defaults);
        // A change the file did not take (a setter's write that failed, or
        // values only staged) is written now; its failure is the write's.
        return settingsError(defaults.synchronize());
    });
}

QXSettingsWrites::WritePtr QXSettingsWrites::setSetting(const std::string& key,
                                                  std::variant<std::string, int64_t, double, bool> value) {
    QXBookService::Setting setting{key, {}};
    std::visit([&setting](const auto& v) { setting.second = v; }, value);
    return setSettings({std::move(setting)});
}

QXSettingsWrites::WritePtr QXSettingsWrites::setSettings(std::vector<QXBookService::Setting> settings) {
    // Every value goes into the defaults now, where each reader sees it; the
    // file is written once for all of them on the worker.
    UserDefaults& defaults = UserDefaults::standard();
    int32_t refused = kPlatformOk;
    for (const auto& [key, value] : settings) {
        UserDefaults::Value staged;
        std::visit([&staged](const auto& v) { staged = v; }, value);
        const int32_t rc = defaults.stageObject(key, staged);
        if (refused == kPlatformOk) refused = rc;
    }
    return QXBookWriter::make([refused] {
        const int32_t written = UserDefaults::standard().synchronize();
        return settingsError(refused != kPlatformOk ? refused : written);
    });
}
