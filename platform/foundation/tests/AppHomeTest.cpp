/*
 * Checks how the home's root is taken from the environment, which folders it makes and with what
 * permissions, and how events reach the log file. The tests that write to disk work under a
 * temporary folder, and variables are set through a scoped helper. The log test goes the whole way
 * round: events go in through the log object, the file is then read back with a JSON parser of its
 * own, so what is checked is the text on disk as well as the returned codes.
 */
#include <json/json.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/foundation/AnalyticsLog.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PlatformResult.h"

namespace {

TEST(AppHomeTest, RootComesFromTheEnvironment) {
    struct Case {
        // An empty optional means the variable is not set, which differs from one set to "". The
        // third case shows that an empty value is passed over just as an unset one is.
        std::optional<std::string> tabulonHome, xdgDataHome, home;
        std::string expected;
    };
    // The first variable is the root itself, less its trailing slash ("/srv/t/" gives "/srv/t").
    // The second gets "/tabulon" added and counts only when absolute, so "relative/ignored" falls
    // through to HOME, which gets "/.local/share/tabulon".
    const Case cases[] = {
        {"/srv/t/", "/data", "/home/u", "/srv/t"},
        {std::nullopt, "/data/", "/home/u", "/data/tabulon"},
        {"", "relative/ignored", "/home/u", "/home/u/.local/share/tabulon"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/tabulon"},
    };
    for (const Case& c : cases) {
        ScopedEnv env(
            {{"TABULON_HOME", c.tabulonHome}, {"XDG_DATA_HOME", c.xdgDataHome}, {"HOME", c.home}});
        EXPECT_EQ(AppHome::resolveRoot(), c.expected);
    }
}

TEST(AppHomeTest, CurrentHomeMakesItsFolders) {
    TempFolder temp;
    // Neither "nested" nor "home" exists yet, so the missing parents have to be made too.
    std::string root = temp.path() + "/nested/home";
    ScopedEnv env({{"TABULON_HOME", root}});
    AppHome home = AppHome::current();
    EXPECT_EQ(home.root(), root);
    EXPECT_EQ(home.libraryPath(), root + "/Library");
    EXPECT_EQ(home.preferencesPath(), root + "/Library/Preferences");
    EXPECT_EQ(home.documentsPath(), root + "/Documents");
    EXPECT_EQ(home.tmpPath(), root + "/tmp");
    for (const std::string& folder :
         {home.preferencesPath(), home.documentsPath(), home.tmpPath()}) {
        EXPECT_TRUE(util_dir_exists(folder)) << folder;
    }
    struct stat info {};
    ASSERT_EQ(stat(root.c_str(), &info), 0);
    // st_mode also carries the file type; the mask leaves the permission bits alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A file where a folder belongs is a failure, not a crash.
    ASSERT_EQ(foundation_write_file_atomically(temp.path() + "/blocked", "x"), kPlatformOk);
    // Nothing can be made below a plain file, whoever runs the test; a folder without write
    // permission would not stop root.
    EXPECT_EQ(AppHome(temp.path() + "/blocked").ensureFolders(), kPlatformErrIo);
}

// The home holds the user's contacts: its fixed folders are the owner's
// alone, made so or narrowed from what an older run left.
TEST(AppHomeTest, TheFoldersAreOwnerOnly) {
    TempFolder temp;
    for (const bool older : {false, true}) {
        const AppHome home(temp.path() + (older ? "/older" : "/new"));
        const std::vector<std::string> folders = {home.root(), home.libraryPath(), home.preferencesPath(),
                                                  home.documentsPath(), home.tmpPath()};
        if (older) {
            // mkdir makes one level at a time, so the list has to name parents before their
            // children.
            for (const std::string& folder : folders) ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
            // chmod, unlike mkdir, is not cut down by the umask. The root is already right while
            // folders below it are too open, so a check that stopped at the root would fail here.
            ASSERT_EQ(chmod(home.root().c_str(), 0700), 0);
            ASSERT_EQ(chmod(home.libraryPath().c_str(), 0775), 0);
        }
        ASSERT_EQ(home.ensureFolders(), kPlatformOk);
        for (const std::string& folder : folders) {
            struct stat info {};
            ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
            EXPECT_EQ(info.st_mode & 0777, 0700u) << folder << (older ? " (older home)" : "");
        }
    }
}

// Parses each line by itself. Failures are reported with EXPECT because ASSERT cannot be used in a
// function that returns a value; a line that fails still adds an entry, which keeps the later
// indexes in step.
std::vector<Json::Value> readEvents(const std::string& path) {
    std::vector<std::string> lines;
    util_split_lines(readText(path), lines);
    std::vector<Json::Value> events;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        Json::Value event;
        std::string errors;
        EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &event, &errors)) << line;
        events.push_back(event);
    }
    return events;
}

TEST(AnalyticsLogTest, AppendsOneJsonLinePerEvent) {
    TempFolder temp;
    AppHome home(temp.path());
    AnalyticsLog log(home);
    EXPECT_EQ(log.filePath(), home.libraryPath() + "/analytics.log");
    EXPECT_EQ(log.logEvent("ios_import", {{"import_way", "Other app"}, {"file_type", "xlsx"}}),
              kPlatformOk);
    EXPECT_EQ(log.logEvent("ios_add_contact"), kPlatformOk);
    EXPECT_EQ(log.logEvent("ios_import", {{"import_way", "Dropbox \"é\"\n"}}), kPlatformOk);
    // The two refused calls and the one made while collection is off must leave no line behind,
    // though the last still reports success. The total below would show an extra line.
    EXPECT_EQ(log.logEvent("", {}), kPlatformErrInvalidArgument);
    EXPECT_EQ(log.logEvent("bad", {{"k", "\xff"}}), kPlatformErrInvalidArgument);
    log.setCollectionEnabled(false);
    EXPECT_EQ(log.logEvent("ios_delete_contact"), kPlatformOk);
    log.setCollectionEnabled(true);

    // Four threads append at once. Lines written into each other would fail to parse, and a lost
    // one would make the total too small.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&log] {
            for (int i = 0; i < 25; ++i) log.logEvent("ios_merge_contact", {{"n", "1"}});
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::vector<Json::Value> events = readEvents(log.filePath());
    // Three events from above and 4 * 25 from the threads: 103.
    ASSERT_EQ(events.size(), 103u);
    EXPECT_EQ(events[0]["event"].asString(), "ios_import");
    EXPECT_EQ(events[0]["parameters"]["file_type"].asString(), "xlsx");
    // The value depends on when the test runs, so only its length is compared.
    EXPECT_EQ(events[0]["time"].asString().size(), 20u);
    EXPECT_TRUE(events[1]["parameters"].isObject());
    EXPECT_TRUE(events[1]["parameters"].empty());  // present and empty
    EXPECT_EQ(events[2]["parameters"]["import_way"].asString(), "Dropbox \"é\"\n");
    EXPECT_EQ(events[102]["event"].asString(), "ios_merge_contact");

    // The log does not make a missing folder: the write fails and the caller is told.
    AnalyticsLog nowhere(temp.path() + "/missing/analytics.log");
    EXPECT_EQ(nowhere.logEvent("ios_export"), kPlatformErrIo);
}

}  // namespace
