/*
 * Appends events to a log file as JSON, opening and closing the file for each one, so a new path
 * takes effect with the next event. An event is checked and turned into text before the mutex is
 * taken; the mutex guards the path and the on/off switch, and is held through the write.
 */
#include "platform/foundation/AnalyticsLog.h"

#include <fcntl.h>
#include <json/json.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/native/util.h"

namespace {

std::string utcNow() {
    std::time_t now = std::time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return stamp;
}

}  // namespace

// The instance is never deleted, so code running at process exit can still log. The home is looked
// up once, on the first call.
AnalyticsLog& AnalyticsLog::shared() {
    static AnalyticsLog* instance = new AnalyticsLog(AppHome::current());
    return *instance;
}

AnalyticsLog::AnalyticsLog(const AppHome& home) : path_(home.libraryPath() + "/" + kFileName) {
    home.ensureFolders();
}

AnalyticsLog::AnalyticsLog(std::string filePath) : path_(std::move(filePath)) {}

void AnalyticsLog::setFilePath(std::string filePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = std::move(filePath);
}

std::string AnalyticsLog::filePath() {
    std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

void AnalyticsLog::setCollectionEnabled(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = enabled;
}

// The texts are checked before the switch is looked at, so bad input is refused even while
// collection is off.
int32_t AnalyticsLog::logEvent(const std::string& name,
                               const std::map<std::string, std::string>& parameters) {
    if (name.empty() || !util_is_utf8(name)) return kPlatformErrInvalidArgument;
    Json::Value event(Json::objectValue);
    event["time"] = utcNow();
    event["event"] = name;
    Json::Value values(Json::objectValue);
    for (const auto& [key, value] : parameters) {
        if (!util_is_utf8(key) || !util_is_utf8(value)) {
            return kPlatformErrInvalidArgument;
        }
        values[key] = value;
    }
    event["parameters"] = values;
    Json::StreamWriterBuilder builder;
    // With no indentation the whole event stays on one line; line breaks inside values are written
    // as escapes.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string line = Json::writeString(builder, event) + "\n";

    std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_) return kPlatformOk;
    // O_APPEND puts each write at the end of the file as it is then, whoever wrote last. The mode
    // counts only when the file is created.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return kPlatformErrIo;
    ssize_t written;
    do {
        written = write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    // A short write is reported rather than continued, since the rest would be a second append
    // that another process's line could precede.
    bool ok = written == static_cast<ssize_t>(line.size());
    if (close(fd) != 0) ok = false;
    return ok ? kPlatformOk : kPlatformErrIo;
}
