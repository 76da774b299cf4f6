// Shared pieces of the services tests: the fresh home of the test process,
// temporary folders, files and a main-queue pump.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/foundation/MainQueue.h"

// The home folder this test process was given before main (TABULON_HOME).
const std::string& servicesTestHome();

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScopedTempDir {
  public:
    ScopedTempDir() {
        std::string pattern = "/tmp/tabulon-services-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScopedTempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the main queue until the condition holds or the timeout passes.
inline bool pumpMainQueueUntil(const std::function<bool()>& done, double seconds = 30.0) {
    return MainQueue::main().runUntil(done, std::chrono::duration_cast<MainQueue::Clock::duration>(
                                                std::chrono::duration<double>(seconds)));
}
