// Shared pieces of the platform tests: a fresh temporary home and scoped
// environment variables.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

#include "platform/native/util.h"
#include "platform/foundation/FoundationUtil.h"
#include "tests/support/TempFolder.h"

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder : public scratch::Folder {
  public:
    TempFolder() : scratch::Folder("tabulon-platform-") {}
};

// Sets (or, with std::nullopt, unsets) environment variables and restores them.
class ScopedEnv {
  public:
    ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            apply(name, value);
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) apply(name, value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

inline std::string readText(const std::string& path) {
    std::string bytes;
    foundation_read_file(path, bytes);
    return bytes;
}
