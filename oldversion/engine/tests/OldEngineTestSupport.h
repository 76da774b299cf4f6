// Shared pieces of the old engine's tests: every test runs in a fresh home
// (TABULON_HOME), with English as the preferred language and the old version's
// resources of the source tree; the translation overlay starts off and empty.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/QXCUtil.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/ParamsObject.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/ImageUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/IndependentPrograms.h"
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

// A PNG of width x height pixels of one light grey.
inline std::string pngPhoto(int width, int height) {
    RgbaImage picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<size_t>(width) * height * 4, 200);
    std::string bytes;
    EXPECT_EQ(ImageUtil::encodePng(picture, bytes), 0);
    return bytes;
}

// A picture file's format and size as python3-pil reads them ("JPEG 30x20"),
// or its error; the script and its output go in folder.
inline std::string pilPicture(const std::string& folder, const std::string& path) {
    const std::string script = folder + "/pil.py";
    const std::string out = folder + "/pil.txt";
    std::ofstream(script) << "import sys\nfrom PIL import Image\n"
                             "im = Image.open(sys.argv[1])\n"
                             "print('%s %dx%d' % (im.format, im.size[0], im.size[1]))\n";
    const std::string command = std::string(independent::kPython) + " " + script + " '" + path +
                                "' > " + out + " 2>&1";
    if (std::system(command.c_str()) != 0) return "unreadable: " + readBytes(out);
    return readBytes(out);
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
        ASSERT_EQ(UserDefaults::resetStandard(AppHome(home_)), kPlatformOk);
        CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"en"});
        CommonUtilObject::setSortOrderByFamilyName(false);
        MyTranslationHelper& texts = MyTranslationHelper::shared();
        texts.setResourcesPath(oldResourcesPath());
        texts.setEnable(false);
        texts.setTransalitonDictionary(std::nullopt);
        texts.setModified(false);
    }
    void TearDown() override {
        // Settings set by the test reach this home, not the next test's.
        ParamsObject::waitForWrites();
        CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"en"});
        scratch::removeFolder(home_);
    }

    std::string documents() const { return CommonUtilObject::documentFilePath(); }

    std::string home_;
};
