/*
 * Checks that the export and account preferences fall back to their defaults, accept new values,
 * survive a restart and cope with a damaged or oddly typed defaults file. Most tests point the
 * process-wide user defaults at a temporary home and then go through the static getters and
 * setters, so the switch of home must come before the first read. The restart test instead runs
 * this same program twice as a child process, once to write and once to read, and takes each
 * child's exit code as its result.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable, which runChild copies from.
extern char** environ;

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "services/device/QXPrefs.h"
#include "services/tests/ServicesTestSupport.h"

namespace {

// Points the process's user defaults at the given home for the life of the
// object, then back at the test process's own home.
class ScopedDefaults {
  public:
    explicit ScopedDefaults(const std::string& home) {
        result = UserDefaults::resetStandard(AppHome(home));
    }
    ~ScopedDefaults() { EXPECT_EQ(UserDefaults::resetStandard(AppHome(servicesTestHome())), kPlatformOk); }
    int32_t result;
};

// The values read when nothing is stored. The last export way and the sync token come back without
// a value, not as an empty text, and the three export folders as the root.
void expectDefaults() {
    EXPECT_EQ(QXPrefs::getExportDateFormatterIndex(), 0);
    EXPECT_FALSE(QXPrefs::getAppendTimeStampToFileName());
    EXPECT_EQ(QXPrefs::getFileNameTimeStampFormat(), "yyMMdd");
    EXPECT_FALSE(QXPrefs::getLastExportWay().has_value());
    EXPECT_EQ(QXPrefs::getDropboxLastExportFolder(), "/");
    EXPECT_EQ(QXPrefs::getBoxLastExportFolder(), "/");
    EXPECT_EQ(QXPrefs::getGoogleDriveLastExportFolder(), "/");
    EXPECT_FALSE(QXPrefs::getDropboxConnected());
    EXPECT_FALSE(QXPrefs::getBoxConnected());
    EXPECT_FALSE(QXPrefs::getGoogleDriveConnected());
    EXPECT_FALSE(QXPrefs::getHidePhoneContactsCopy());
    EXPECT_FALSE(QXPrefs::getPhoneContactsLastSyncToken().has_value());
}

// Each value written here differs from its default, such as index 2 against 0, so a read that fell
// back to the default would be noticed. expectEveryKeyWritten must be kept in step with this list.
void writeEveryKey() {
    EXPECT_EQ(QXPrefs::setExportDateFormatterIndex(2), 0);
    EXPECT_EQ(QXPrefs::setAppendTimeStampToFileName(true), 0);
    EXPECT_EQ(QXPrefs::setFileNameTimeStampFormat("yyyyMMdd-HHmm"), 0);
    EXPECT_EQ(QXPrefs::setLastExportWay(std::string("3")), 0);
    EXPECT_EQ(QXPrefs::setDropboxLastExportFolder("/Apps/Tabulon"), 0);
    EXPECT_EQ(QXPrefs::setBoxLastExportFolder("/Box dir"), 0);
    // The escaped bytes are a single UTF-8 character outside ASCII, so this folder also checks
    // that such text comes back byte for byte.
    EXPECT_EQ(QXPrefs::setGoogleDriveLastExportFolder("/Drive/\xE5\x90\x8D"), 0);
    EXPECT_EQ(QXPrefs::setDropboxConnected(true), 0);
    EXPECT_EQ(QXPrefs::setBoxConnected(true), 0);
    EXPECT_EQ(QXPrefs::setGoogleDriveConnected(true), 0);
    EXPECT_EQ(QXPrefs::setHidePhoneContactsCopy(true), 0);
    EXPECT_EQ(QXPrefs::setPhoneContactsLastSyncToken(std::string("dG9rZW4=")), 0);
}

void expectEveryKeyWritten() {
    EXPECT_EQ(QXPrefs::getExportDateFormatterIndex(), 2);
    EXPECT_TRUE(QXPrefs::getAppendTimeStampToFileName());
    EXPECT_EQ(QXPrefs::getFileNameTimeStampFormat(), "yyyyMMdd-HHmm");
    EXPECT_EQ(QXPrefs::getLastExportWay(), std::optional<std::string>("3"));
    EXPECT_EQ(QXPrefs::getDropboxLastExportFolder(), "/Apps/Tabulon");
    EXPECT_EQ(QXPrefs::getBoxLastExportFolder(), "/Box dir");
    EXPECT_EQ(QXPrefs::getGoogleDriveLastExportFolder(), "/Drive/\xE5\x90\x8D");
    EXPECT_TRUE(QXPrefs::getDropboxConnected());
    EXPECT_TRUE(QXPrefs::getBoxConnected());
    EXPECT_TRUE(QXPrefs::getGoogleDriveConnected());
    EXPECT_TRUE(QXPrefs::getHidePhoneContactsCopy());
    EXPECT_EQ(QXPrefs::getPhoneContactsLastSyncToken(), std::optional<std::string>("dG9rZW4="));
}

// Runs this test program again, in the given home, with only the named test.
int runChild(const std::string& home, const std::string& test) {
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Entries for the names set below are dropped first, so the child cannot meet a second,
        // inherited value. Calling rfind with position 0 can only match at the start, which makes
        // it a prefix test.
        if (text.rfind("TABULON_HOME=", 0) == 0 || text.rfind("QX_", 0) == 0) continue;
        env.push_back(text);
    }
    env.push_back("TABULON_HOME=" + home);
    env.push_back("QX_TEST_INHERIT_HOME=1");
    // Without this variable the child's test would skip itself, and a run with only skipped tests
    // also exits with 0, which the parent would take for success.
    env.push_back("QX_PREFS_CHILD=1");
    std::vector<char*> envp;
    // The pointers are taken only once env is complete, because a later push_back could move the
    // strings and leave them dangling.
    for (std::string& text : env) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = "services_tests_child";
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {program.data(), filter.data(), nullptr};

    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The link leads to the binary of the calling process, and the fork runs the same one as
        // its parent. The program name in argv is only a label.
        execve("/proc/self/exe", argv, envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and the stdio buffers
        // copied from the parent, and 127 tells the parent that the run failed.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal has no exit status and gives -1, so 0 can only mean a normal exit
    // with status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool inChild() {
    const char* child = getenv("QX_PREFS_CHILD");
    return child && *child;
}

TEST(QXPrefs, DefaultsOnAFreshInstallation) {
    ScopedTempDir home;
    // Declared after the temporary home and therefore destroyed before it, so the defaults point
    // back at the test process's own home by the time this one goes.
    ScopedDefaults defaults(home.path());
    expectDefaults();
}

TEST(QXPrefs, LastExportWayAndTokenCanBeRemoved) {
    ScopedTempDir home;
    ScopedDefaults defaults(home.path());
    EXPECT_EQ(QXPrefs::setLastExportWay(std::string("1")), 0);
    // Passing no value removes the stored one, and the getter then answers as it does on a fresh
    // installation.
    EXPECT_EQ(QXPrefs::setLastExportWay(std::nullopt), 0);
    EXPECT_FALSE(QXPrefs::getLastExportWay().has_value());
    EXPECT_EQ(QXPrefs::setPhoneContactsLastSyncToken(std::string("abc")), 0);
    EXPECT_EQ(QXPrefs::setPhoneContactsLastSyncToken(std::nullopt), 0);
    EXPECT_FALSE(QXPrefs::getPhoneContactsLastSyncToken().has_value());
}

// The first half of the restart test, run in a child process.
TEST(QXPrefsChild, WriteEveryKey) {
    if (!inChild()) GTEST_SKIP() << "runs as a child of QXPrefs.ValuesSurviveARestart";
    expectDefaults();
    writeEveryKey();
}

// The second half, in another child process.
TEST(QXPrefsChild, ReadEveryKey) {
    if (!inChild()) GTEST_SKIP() << "runs as a child of QXPrefs.ValuesSurviveARestart";
    expectEveryKeyWritten();
}

TEST(QXPrefs, ValuesSurviveARestart) {
    if (inChild()) GTEST_SKIP();
    ScopedTempDir home;
    // runChild returns only after the child has ended, so the writing is over before the reading
    // starts. A failed expectation in the child makes its exit code nonzero and stops the test
    // here.
    ASSERT_EQ(runChild(home.path(), "QXPrefsChild.WriteEveryKey"), 0);
    EXPECT_TRUE(std::filesystem::exists(home / "Library/Preferences/defaults.json"));
    ASSERT_EQ(runChild(home.path(), "QXPrefsChild.ReadEveryKey"), 0);
    // And in this process too.
    ScopedDefaults defaults(home.path());
    // This process never set these values itself, so they can only have come from the file the
    // first child wrote.
    expectEveryKeyWritten();
}

TEST(QXPrefs, CorruptDefaultsFileGivesDefaultsAndIsKeptAside) {
    ScopedTempDir home;
    std::filesystem::create_directories(home / "Library/Preferences");
    // The text breaks off in the middle of a literal and cannot be parsed as JSON.
    writeBytes(home / "Library/Preferences/defaults.json", "{\"__qx_box_connected_qx__\": tr");
    ScopedDefaults defaults(home.path());
    expectDefaults();
    EXPECT_FALSE(UserDefaults::standard().keptAsidePath().empty());
    // After the failed load the defaults still take new values.
    EXPECT_EQ(QXPrefs::setBoxConnected(true), 0);
    EXPECT_TRUE(QXPrefs::getBoxConnected());
}

TEST(QXPrefs, ValuesOfAnotherKindReadAsTheirDefault) {
    ScopedTempDir home;
    std::filesystem::create_directories(home / "Library/Preferences");
    // A number or a list where text is expected gives the default text, and a boolean gives no
    // export way at all. Some kinds are converted: the text "3" reads as the number 3 and the
    // number 1 as true, while an object reads as false.
    writeBytes(home / "Library/Preferences/defaults.json",
               R"({"__qx_last_dropbox_folder_qx__": 12,
                   "__qx_filename_timestamp_format_qx__": ["yyMMdd"],
                   "__qx_last_export_way_qx__": true,
                   "__qx_export_date_formatter_index_qx__": "3",
                   "__qx_box_connected_qx__": {"a": 1},
                   "__qx_dropbox_connected_qx__": 1})");
    ScopedDefaults defaults(home.path());
    EXPECT_EQ(QXPrefs::getDropboxLastExportFolder(), "/");
    EXPECT_EQ(QXPrefs::getFileNameTimeStampFormat(), "yyMMdd");
    EXPECT_FALSE(QXPrefs::getLastExportWay().has_value());
    EXPECT_EQ(QXPrefs::getExportDateFormatterIndex(), 3) << "a text reads as its number";
    EXPECT_FALSE(QXPrefs::getBoxConnected());
    EXPECT_TRUE(QXPrefs::getDropboxConnected());
}

TEST(QXPrefs, InvalidUtf8IsRefused) {
    ScopedTempDir home;
    ScopedDefaults defaults(home.path());
    // The byte 0xFF never occurs in UTF-8. The setter answers with a negative result and stores
    // nothing, so the folder still reads as its default.
    EXPECT_LT(QXPrefs::setDropboxLastExportFolder(std::string("/\xff", 2)), 0);
    EXPECT_EQ(QXPrefs::getDropboxLastExportFolder(), "/");
    EXPECT_EQ(QXPrefs::setFileNameTimeStampFormat(""), 0);
    EXPECT_EQ(QXPrefs::getFileNameTimeStampFormat(), "") << "an empty text is a stored value";
}

}  // namespace
