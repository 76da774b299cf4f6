// Shared pieces of the old engine's tests: every test runs in a fresh home
// (TABULON_HOME), with English as the preferred language and the old version's
// resources of the source tree; the translation overlay starts off and empty.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "core/QXCUtil.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempFolder.h"

// A fresh folder for one test, removed by the test with scratch::removeFolder.
inline std::string makeTempFolder(const char* tag) {
    return scratch::makeFolder(std::string("tabulon-oldengine-") + tag + "-");
}

inline std::string readBytes(const std::string& path) {
    std::string bytes;
    foundation_read_file(path, bytes);
    return bytes;
}

inline std::string oldResourcesPath() {
    return std::string(TABULON_SOURCE_DIR) + "/resources/oldversion";
}

// Sets the process's time zone (TZ) for its lifetime, then restores it.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        const char* old = getenv("TZ");
        if (old) old_ = old;
        had_ = old != nullptr;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::string old_;
    bool had_ = false;
};

class OldEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = makeTempFolder("home");
        ASSERT_FALSE(home_.empty());
        setenv("TABULON_HOME", home_.c_str(), 1);
        AppHome(home_).ensureFolders();
        UserDefaults::resetStandard(AppHome(home_));
        CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"en"});
        CommonUtilObject::setSortOrderByFamilyName(false);
        MyTranslationHelper& texts = MyTranslationHelper::shared();
        texts.setResourcesPath(oldResourcesPath());
        texts.setEnable(false);
        texts.setTransalitonDictionary(std::nullopt);
        texts.setModified(false);
    }
    void TearDown() override {
        CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"en"});
        scratch::removeFolder(home_);
    }

    std::string documents() const { return CommonUtilObject::documentFilePath(); }

    std::string home_;
};
