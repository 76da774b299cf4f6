/*
 * Gives the cloud tests a temporary home folder, fresh clients and small file helpers. A global
 * object makes the folder and sets TABULON_HOME during static initialization, then a gtest
 * environment resets the standard UserDefaults to that home before the first test and deletes the
 * folder after the last.
 */
#include "transfer/cloud/tests/CloudTestSupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/foundation/AppHome.h"
#include "transfer/cloud/CloudBoxHelper.h"
#include "transfer/cloud/CloudDropboxHelper.h"
#include "transfer/cloud/CloudGoogleDriveHelper.h"
#include "tests/support/TempFolder.h"

namespace {
// Made before main and before any thread, so no test changes the environment
// later; removed at the process's exit, also when it only listed its tests.
struct CloudTestHome {
    CloudTestHome() : path(scratch::makeFolder("tabulon-cloud-")) {
        // If no folder could be made, the variable is left as it was.
        if (!path.empty()) setenv("TABULON_HOME", path.c_str(), 1);
    }
    ~CloudTestHome() { scratch::removeFolder(path); }
    std::string path;
};
// Must stay above gHome, which refers to its path: globals in one source file are initialized in
// the order they are defined.
const CloudTestHome gCloudTestHome;
const std::string& gHome = gCloudTestHome.path;

struct HomeCleanup : ::testing::Environment {
    void SetUp() override {
        AppHome::current();
        ASSERT_EQ(UserDefaults::resetStandard(AppHome(gHome)), kPlatformOk);
    }
    void TearDown() override { scratch::removeFolder(gHome); }
};
::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new HomeCleanup);
}  // namespace

const std::string& cloudTestHome() { return gHome; }

std::shared_ptr<CloudStorageHelper> newCloudClient(int32_t cloudType) {
    switch (cloudType) {
        case kCloudTypeDropbox:
            return std::make_shared<CloudDropboxHelper>(nullptr);
        case kCloudTypeGoogleDrive:
            return std::make_shared<CloudGoogleDriveHelper>(nullptr);
        default:
            return std::make_shared<CloudBoxHelper>(nullptr);
    }
}

std::string CloudTest::localFile(const std::string& name, int64_t size) {
    std::string path = tmpPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Each byte depends only on its position, as in the fake server's generated bodies, so both
    // can be checked against the same pattern.
    for (int64_t i = 0; i < size; ++i) out.put(fakePatternByte(i));
    return path;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}
