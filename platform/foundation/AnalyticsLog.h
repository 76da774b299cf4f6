// The analytics client's stand-in: every event is appended as one JSON line to
// Library/analytics.log in the application's home; nothing leaves the machine.
//   {"time":"2026-12-12T19:00:00Z","event":"ios_import","parameters":{"import_way":"Device"}}
// An event without parameters carries an empty object. Lines are written whole
// (one append each, under a lock), so threads and processes never interleave them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class AppHome;

class AnalyticsLog {
  public:
    static constexpr const char* kFileName = "analytics.log";

    // The log of this process, in AppHome::current(), made on first use.
    static AnalyticsLog& shared();

    explicit AnalyticsLog(const AppHome& home);
    explicit AnalyticsLog(std::string filePath);
    AnalyticsLog(const AnalyticsLog&) = delete;
    AnalyticsLog& operator=(const AnalyticsLog&) = delete;

    // Points the log at another file (start-up and tests).
    void setFilePath(std::string filePath);
    std::string filePath();

    // Collection is on unless switched off; while off, events are dropped.
    void setCollectionEnabled(bool enabled);

    // Appends one event. kPlatformOk (also when collection is off),
    // kPlatformErrInvalidArgument (empty name, or a text that is not UTF-8) or
    // kPlatformErrIo.
    int32_t logEvent(const std::string& name,
                     const std::map<std::string, std::string>& parameters = {});

  private:
    std::mutex mutex_;
    std::string path_;
    bool enabled_ = true;
};
