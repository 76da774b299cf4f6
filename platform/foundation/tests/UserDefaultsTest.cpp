/*
 * Checks the settings store: values kept in memory with their kinds, written to a JSON file and
 * read back by later stores and by another process. Most tests change one UserDefaults, then open
 * a second on the same file to see what really reached the disk. Failure is provoked with missing
 * folders, damaged files and leftover temporary files, and timing is controlled through a write
 * hook shared by all stores, which a test must clear before its captured locals go. For the
 * restart test the program starts itself again, and that second process does its work and exits
 * during static initialisation.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util_log.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

// These two must stay above childHook: statics in one source file are initialised in order, and
// the child process uses both strings while childHook is being initialised. The value includes a
// four-byte UTF-8 character, which takes a surrogate pair in UTF-16.
const std::string kUnicodeKey = "Prénom 名字";
const std::string kUnicodeValue = "Émile Zoë \xF0\x9F\x98\x80 «ß»";

// When the restart test starts this program as its second process, the
// program only writes or checks the defaults of TABULON_HOME and exits.
int runAsChildIfAsked() {
    // Both variables are needed to act as the child; with either one unset this returns 0 and the
    // tests start as usual.
    const char* mode = std::getenv("TABULON_DEFAULTS_CHILD");
    const char* root = std::getenv("TABULON_HOME");
    if (mode == nullptr || root == nullptr) return 0;
    // Failure is the starting point, so a mode that is neither "write" nor "check" exits with 1.
    int status = 1;
    {
        // The inner block ends the store's life before _exit(), which would not run its
        // destructor.
        UserDefaults defaults{AppHome(root)};
        if (std::string(mode) == "write") {
            // The count lies outside the 32-bit range, so a narrowed integer would show up in the
            // parent.
            bool ok = defaults.setString("child.text", kUnicodeValue) == kPlatformOk &&
                      defaults.setInteger("child.count", -9000000000LL) == kPlatformOk &&
                      defaults.setBool("child.flag", true) == kPlatformOk &&
                      defaults.setDouble("child.ratio", 0.1) == kPlatformOk &&
                      defaults.setString(kUnicodeKey, "x") == kPlatformOk;
            status = ok ? 0 : 1;
        } else if (std::string(mode) == "check") {
            // The parent stored parent.way as the text "3", so this read also converts. child.flag
            // was removed by the parent, while child.count, which it left alone, must still be
            // there.
            bool ok = defaults.stringForKey("parent.text") == "from the parent" &&
                      defaults.integerForKey("parent.way") == 3 && !defaults.hasKey("child.flag") &&
                      defaults.hasKey("child.count");
            status = ok ? 0 : 1;
        }
    }
    // _exit() runs no exit handlers or static destructors and keeps the child from going on to
    // main() and running the tests itself.
    _exit(status);
}

// Initialising this constant is what runs the hook, before main(). The language does not fix its
// order against statics in other source files, so the child's work must not depend on those.
[[maybe_unused]] const int childHook = runAsChildIfAsked();

// Returns the child's exit code, 0 or 1 from the hook, or -1 when it could not be started, waited
// for or was ended by a signal.
int runChild(const std::string& mode, const std::string& root) {
    // The two settings come before the inherited environment because getenv() takes the first
    // match: a TABULON_HOME already set for the test run must not win over this one.
    std::vector<std::string> env = {"TABULON_DEFAULTS_CHILD=" + mode, "TABULON_HOME=" + root};
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    // These pointers lead into the strings of env, so env must not change or go before the spawn.
    // The list has to end with a null pointer.
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // This path names the running program itself, wherever it was built and whatever the current
    // folder is.
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// temp is declared before home because home's path is built from it; members are initialised in
// that order.
class UserDefaultsTest : public ::testing::Test {
  protected:
    // The folders exist before a test starts, so setters can write at once. Tests that want a
    // write to fail use another folder under temp that nobody has made.
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        ASSERT_EQ(home.ensureFolders(), kPlatformOk);
    }
    std::string prefsFile() const { return home.preferencesPath() + "/" + UserDefaults::kFileName; }
    TempFolder temp;
    AppHome home{temp.path() + "/home"};
};

// Integer 3 and double 3.0 are both stored because they are equal as numbers but not as Values:
// comparing variants compares the kind too. The file must therefore keep them apart.
TEST_F(UserDefaultsTest, ValuesKeepTheirKindAcrossReload) {
    {
        UserDefaults defaults(home);
        EXPECT_EQ(defaults.setString("text", kUnicodeValue), kPlatformOk);
        EXPECT_EQ(defaults.setString(kUnicodeKey, "ok"), kPlatformOk);
        EXPECT_EQ(defaults.setString("empty", ""), kPlatformOk);
        EXPECT_EQ(defaults.setInteger("big", INT64_MIN), kPlatformOk);
        EXPECT_EQ(defaults.setInteger("three", 3), kPlatformOk);
        EXPECT_EQ(defaults.setDouble("real", 3.0), kPlatformOk);
        EXPECT_EQ(defaults.setDouble("tenth", 0.1), kPlatformOk);
        EXPECT_EQ(defaults.setBool("no", false), kPlatformOk);
        EXPECT_EQ(defaults.setBool("gone", true), kPlatformOk);
        EXPECT_EQ(defaults.removeObject("gone"), kPlatformOk);
    }
    UserDefaults reread(home);
    EXPECT_EQ(reread.loadResult(), kPlatformOk);
    EXPECT_EQ(reread.objectForKey("text"), UserDefaults::Value(kUnicodeValue));
    EXPECT_EQ(reread.objectForKey(kUnicodeKey), UserDefaults::Value(std::string("ok")));
    EXPECT_EQ(reread.objectForKey("empty"), UserDefaults::Value(std::string()));
    EXPECT_EQ(reread.objectForKey("big"), UserDefaults::Value(int64_t{INT64_MIN}));
    EXPECT_EQ(reread.objectForKey("three"), UserDefaults::Value(int64_t{3}));
    EXPECT_EQ(reread.objectForKey("real"), UserDefaults::Value(3.0));
    EXPECT_EQ(reread.objectForKey("tenth"), UserDefaults::Value(0.1));
    EXPECT_EQ(reread.objectForKey("no"), UserDefaults::Value(false));
    EXPECT_TRUE(reread.hasKey("no"));  // present even though false
    EXPECT_FALSE(reread.hasKey("gone"));
    EXPECT_FALSE(reread.hasKey("never"));
    // Nine keys were set and one removed again.
    EXPECT_EQ(reread.allKeys().size(), 8u);
}

// Text is read as a number from its leading part: "  42abc" gives 42, "x" gives 0. An integer too
// large is held at INT64_MAX while the double keeps about 1e20. As a flag, "YES" is true although
// its number is 0, and 2.5 as an integer loses its fraction.
TEST_F(UserDefaultsTest, TypedReadsConvert) {
    UserDefaults defaults(home);
    struct Case {
        const char* key;
        UserDefaults::Value value;
        std::string text;
        int64_t integer;
        double real;
        bool flag;
    };
    const Case cases[] = {
        {"absent", std::monostate{}, "", 0, 0.0, false},
        {"way", std::string("3"), "3", 3, 3.0, true},
        {"word", std::string("x"), "x", 0, 0.0, false},
        {"padded", std::string("  42abc"), "  42abc", 42, 42.0, true},
        {"yes", std::string("YES"), "YES", 0, 0.0, true},
        {"no", std::string("no"), "no", 0, 0.0, false},
        {"zeros", std::string("007"), "007", 7, 7.0, true},
        {"huge", std::string("99999999999999999999"), "99999999999999999999", INT64_MAX, 1e20,
         true},
        {"int", int64_t{-7}, "-7", -7, -7.0, true},
        {"half", 2.5, "2.5", 2, 2.5, true},
        {"true", true, "1", 1, 1.0, true},
        {"false", false, "0", 0, 0.0, false},
    };
    for (const Case& c : cases) {
        // "absent" is left out of the store on purpose, to show what reads of a missing key give:
        // empty text, zero and false.
        if (!std::holds_alternative<std::monostate>(c.value)) {
            ASSERT_EQ(defaults.setObject(c.key, c.value), kPlatformOk) << c.key;
        }
        EXPECT_EQ(defaults.stringForKey(c.key), c.text) << c.key;
        EXPECT_EQ(defaults.integerForKey(c.key), c.integer) << c.key;
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(c.key), c.real) << c.key;
        EXPECT_EQ(defaults.boolForKey(c.key), c.flag) << c.key;
    }
}

// Neither text that is not UTF-8, as a value or as a key, nor NaN and infinity can be written as
// JSON. The refusal comes before any change: the key list and the file's bytes are both as they
// were.
TEST_F(UserDefaultsTest, RefusesWhatTheFileCannotHold) {
    UserDefaults defaults(home);
    ASSERT_EQ(defaults.setString("kept", "yes"), kPlatformOk);
    std::string before = readText(prefsFile());
    EXPECT_EQ(defaults.setString("bad", "\xff\xfe"), kPlatformErrInvalidArgument);
    EXPECT_EQ(defaults.setString("\xc3(", "v"), kPlatformErrInvalidArgument);
    EXPECT_EQ(defaults.setDouble("nan", std::nan("")), kPlatformErrInvalidArgument);
    EXPECT_EQ(defaults.setDouble("inf", HUGE_VAL), kPlatformErrInvalidArgument);
    EXPECT_EQ(defaults.allKeys(), std::vector<std::string>{"kept"});
    EXPECT_EQ(readText(prefsFile()), before);
}

// Control passes from child to parent and back to a second child. This store is opened after the
// first child has ended, and it is still open when the second one reads, so the parent's changes
// must be on disk when its setters return, not when it is destroyed.
TEST_F(UserDefaultsTest, SurvivesRestartAcrossProcesses) {
    ASSERT_EQ(runChild("write", home.root()), 0);
    UserDefaults defaults(home);
    EXPECT_EQ(defaults.stringForKey("child.text"), kUnicodeValue);
    EXPECT_EQ(defaults.integerForKey("child.count"), -9000000000LL);
    EXPECT_TRUE(defaults.boolForKey("child.flag"));
    // Exact equality is meant: the decimal text in the file has to give back the same double.
    EXPECT_EQ(defaults.doubleForKey("child.ratio"), 0.1);
    EXPECT_EQ(defaults.stringForKey(kUnicodeKey), "x");

    ASSERT_EQ(defaults.setString("parent.text", "from the parent"), kPlatformOk);
    ASSERT_EQ(defaults.setString("parent.way", "3"), kPlatformOk);
    ASSERT_EQ(defaults.removeObject("child.flag"), kPlatformOk);
    EXPECT_EQ(runChild("check", home.root()), 0);
}

TEST_F(UserDefaultsTest, InterruptedWriteLeavesTheOldFile) {
    {
        UserDefaults defaults(home);
        ASSERT_EQ(defaults.setString("token", "abc"), kPlatformOk);
    }
    // A process died after writing half of its temporary file, before the rename.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    // The name tells the store who was writing: the process id follows ".tmp-". One file carries
    // the dead child's id, the other this process's own, and opening the store must tell them
    // apart.
    std::string staleTemp = prefsFile() + ".tmp-" + std::to_string(dead) + "-0";
    std::string liveTemp = prefsFile() + ".tmp-" + std::to_string(getpid()) + "-999";
    for (const std::string& path : {staleTemp, liveTemp}) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "{\"token\": \"x", 12), 12);
        close(fd);
    }

    // Opening the store does the cleaning up. The half-written token "x" must not replace "abc"
    // either.
    UserDefaults reopened(home);
    EXPECT_EQ(reopened.loadResult(), kPlatformOk);
    EXPECT_EQ(reopened.stringForKey("token"), "abc");
    EXPECT_FALSE(util_file_exists(staleTemp));  // its writer is gone
    EXPECT_TRUE(util_file_exists(liveTemp));    // its writer may still rename it
    util_remove_file(liveTemp);
}

// Every setter says when its write failed; what it set stays in memory and
// the next synchronize() writes it.
TEST_F(UserDefaultsTest, FailedWriteKeepsValueForRetry) {
    // With the folder missing each write fails with an I/O error, until the test makes the folder
    // further down.
    const std::string folder = temp.path() + "/missing-folder";
    UserDefaults defaults(folder + "/" + UserDefaults::kFileName);
    // A key held in memory, for removeObject to remove.
    ASSERT_EQ(defaults.stageObject("gone", UserDefaults::Value(true)), kPlatformOk);
    // An empty Value as the held value means the key is absent, which is what the removal must
    // leave.
    const struct {
        const char* key;
        std::function<int32_t()> set;
        UserDefaults::Value held;  // what the key holds after the set
    } cases[] = {
        {"n", [&] { return defaults.setInteger("n", 5); }, UserDefaults::Value(int64_t{5})},
        {"text", [&] { return defaults.setString("text", kUnicodeValue); }, UserDefaults::Value(kUnicodeValue)},
        {"ratio", [&] { return defaults.setDouble("ratio", 0.5); }, UserDefaults::Value(0.5)},
        {"flag", [&] { return defaults.setBool("flag", true); }, UserDefaults::Value(true)},
        {"object", [&] { return defaults.setObject("object", UserDefaults::Value(int64_t{-2})); },
         UserDefaults::Value(int64_t{-2})},
        {"gone", [&] { return defaults.removeObject("gone"); }, UserDefaults::Value{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.set(), kPlatformErrIo) << c.key;
        EXPECT_EQ(defaults.objectForKey(c.key), c.held) << c.key;
    }
    // Still failing, and the changes must survive this attempt as well: the next call, with the
    // folder there, writes all six.
    EXPECT_EQ(defaults.synchronize(), kPlatformErrIo);
    ASSERT_EQ(AppHome::makeFolders(folder, 0755), kPlatformOk);
    EXPECT_EQ(defaults.synchronize(), kPlatformOk);
    UserDefaults reread(defaults.filePath());
    for (const auto& c : cases) EXPECT_EQ(reread.objectForKey(c.key), c.held) << c.key;
}

// An empty Value stages a removal. Bad text is refused at staging, so it cannot make a later
// synchronize() fail.
TEST_F(UserDefaultsTest, AStagedValueIsReadAtOnceAndWrittenBySynchronize) {
    UserDefaults defaults(home);
    ASSERT_EQ(defaults.setInteger("kept", 1), kPlatformOk);
    EXPECT_EQ(defaults.stageObject("n", UserDefaults::Value(int64_t{5})), kPlatformOk);
    EXPECT_EQ(defaults.stageObject("kept", UserDefaults::Value{}), kPlatformOk);
    EXPECT_EQ(defaults.stageObject("bad", UserDefaults::Value(std::string("\xff"))), kPlatformErrInvalidArgument);
    EXPECT_EQ(defaults.integerForKey("n"), 5);
    EXPECT_FALSE(defaults.hasKey("kept"));
    {
        // A second store on the same file shows the disk's view while the first has changes
        // waiting: "n" is missing and "kept" is still 1.
        UserDefaults file(prefsFile());
        EXPECT_FALSE(file.hasKey("n"));
        EXPECT_EQ(file.integerForKey("kept"), 1);
    }
    EXPECT_EQ(defaults.synchronize(), kPlatformOk);
    UserDefaults file(prefsFile());
    EXPECT_EQ(file.integerForKey("n"), 5);
    EXPECT_FALSE(file.hasKey("kept"));
}

// Setting a key to the value it holds writes nothing (the start of the
// application sets some settings every time, on the main thread); a value of
// another kind or another value is written, and so is a write still pending.
TEST_F(UserDefaultsTest, TheValueAKeyHoldsAlreadyIsNotWrittenAgain) {
    UserDefaults defaults(home);
    ASSERT_EQ(defaults.setString("theme", "default"), kPlatformOk);
    ASSERT_EQ(defaults.setInteger("count", 3), kPlatformOk);
    ASSERT_EQ(defaults.setBool("ran", true), kPlatformOk);
    // The hook is installed after the three first sets, so their writes are not counted.
    std::atomic<int> writes{0};
    UserDefaults::setWriteHookForTesting([&writes] { ++writes; });
    // The counts add up over the rows: 3 to 3.0 is the first write, "night" the second, and
    // setting "night" again leaves it at 2. Setting "new" to false is a third write: a missing key
    // also reads as false, but it is not the same as a stored false.
    const struct {
        const char* key;
        UserDefaults::Value value;
        int writes;  // the file's writes after the set, counted from the start
    } cases[] = {
        {"theme", UserDefaults::Value(std::string("default")), 0},
        {"count", UserDefaults::Value(int64_t{3}), 0},
        {"ran", UserDefaults::Value(true), 0},
        {"count", UserDefaults::Value(3.0), 1},  // another kind
        {"theme", UserDefaults::Value(std::string("night")), 2},
        {"theme", UserDefaults::Value(std::string("night")), 2},
        {"new", UserDefaults::Value(false), 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaults.setObject(c.key, c.value), kPlatformOk) << c.key;
        EXPECT_EQ(writes.load(), c.writes) << c.key;
    }
    // The hook is static and refers to a local counter, so it must be cleared before this test
    // returns.
    UserDefaults::setWriteHookForTesting(nullptr);
    UserDefaults file(prefsFile());
    EXPECT_EQ(file.objectForKey("count"), UserDefaults::Value(3.0));
    EXPECT_EQ(file.stringForKey("theme"), "night");
    EXPECT_TRUE(file.hasKey("new"));
}

// A write that failed stays pending: setting the same value again retries it.
TEST_F(UserDefaultsTest, TheSameValueSetAfterAFailedWriteRetriesIt) {
    UserDefaults defaults(temp.path() + "/missing-folder/" + UserDefaults::kFileName);
    EXPECT_EQ(defaults.setInteger("n", 5), kPlatformErrIo);
    ASSERT_EQ(AppHome::makeFolders(temp.path() + "/missing-folder", 0755), kPlatformOk);
    // Memory holds 5 already from the failed set. Comparing values alone would skip this write and
    // leave no file to reread.
    EXPECT_EQ(defaults.setInteger("n", 5), kPlatformOk);
    UserDefaults reread(defaults.filePath());
    EXPECT_EQ(reread.integerForKey("n"), 5);
}

// A change whose write failed is still written when the store opens another
// file or goes; where that write fails again, the log says so.
TEST_F(UserDefaultsTest, AChangeNotWrittenBeforeAnOpenOrTheEndIsWrittenOrLogged) {
    // Both endings run with the folder missing and with it made in time, four runs in all. "end"
    // does nothing itself: the store's destructor at the close of the block is what is tested.
    const struct {
        const char* what;
        std::function<void(UserDefaults& defaults)> end;  // what the store does with the change pending
    } cases[] = {
        {"open", [&](UserDefaults& d) { EXPECT_EQ(d.open(prefsFile()), kPlatformOk); }},
        {"end", [](UserDefaults&) {}},
    };
    const bool logging = util_log_enabled();
    util_log_set_enabled(true);  // the lines checked are diagnostics, quiet by default
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool folderMade : {false, true}) {
            // A folder of its own for each run keeps a file written by one from being found by
            // another.
            const std::string folder = temp.path() + "/" + c.what + (folderMade ? "-made" : "-missing");
            const std::string path = folder + "/" + UserDefaults::kFileName;
            // Capturing starts before the store exists and ends after it is destroyed, so a line
            // logged by the destructor is included.
            testing::internal::CaptureStderr();
            {
                UserDefaults defaults(path);
                ASSERT_EQ(defaults.setInteger("n", 5), kPlatformErrIo);
                if (folderMade) {
                    ASSERT_EQ(AppHome::makeFolders(folder, 0755), kPlatformOk);
                }
                c.end(defaults);
            }
            const std::string log = testing::internal::GetCapturedStderr();
            // The check works both ways: the line must be there when the folder is missing and
            // must not be when the change could be written.
            EXPECT_EQ(log.find("UserDefaults: a change was not written to " + path) != std::string::npos, !folderMade)
                << log;
            if (folderMade) {
                // After "open" the store works on another file, yet the pending value belongs in
                // the first one.
                EXPECT_EQ(UserDefaults(path).integerForKey("n"), 5);
            }
        }
    }
    util_log_set_enabled(logging);
}

TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideAndDefaultsUsed) {
    // "[1, 2]" and "\"text\"" are valid JSON but not objects, so they hold no keys and count as
    // damaged too. The row with text after a complete object shows that a good beginning is not
    // enough.
    const char* contents[] = {"",         "not json",  "[1, 2]", "\"text\"", "{\"a\": 1} trailing",
                              "{\"a\": ", "\xff\xfe{}"};
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        ASSERT_EQ(foundation_write_file_atomically(prefsFile(), content), kPlatformOk);
        UserDefaults defaults(home);
        EXPECT_EQ(defaults.loadResult(), kPlatformErrCorrupt);
        EXPECT_TRUE(defaults.allKeys().empty());
        EXPECT_FALSE(defaults.boolForKey("a"));
        std::string aside = defaults.keptAsidePath();
        ASSERT_FALSE(aside.empty());
        EXPECT_NE(aside.find(".corrupt-"), std::string::npos);
        EXPECT_EQ(readText(aside), content);
        // The damaged file was moved, not copied, so the next write makes a new settings file
        // without replacing the old content.
        EXPECT_FALSE(util_file_exists(prefsFile()));

        ASSERT_EQ(defaults.setBool("fresh", true), kPlatformOk);
        EXPECT_EQ(readText(aside), content);  // never overwritten
        UserDefaults reread(home);
        EXPECT_EQ(reread.loadResult(), kPlatformOk);
        EXPECT_TRUE(reread.boolForKey("fresh"));
        util_remove_file(prefsFile());
    }
}

TEST_F(UserDefaultsTest, KeepsValuesOfOtherKindsFromTheFile) {
    ASSERT_EQ(
        foundation_write_file_atomically(prefsFile(), "{\"list\": [1, 2], \"map\": {\"k\": null}}"),
        kPlatformOk);
    UserDefaults defaults(home);
    EXPECT_TRUE(defaults.hasKey("list"));
    // A list has no matching Value kind and reads as empty, just as a missing key does; hasKey()
    // is what tells the two apart.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(defaults.objectForKey("list")));
    // Setting one key writes the file again, and the entries the store cannot express must be
    // carried along.
    ASSERT_EQ(defaults.setString("c", "d"), kPlatformOk);
    std::string text = readText(prefsFile());
    EXPECT_NE(text.find("\"list\""), std::string::npos);
    EXPECT_NE(text.find("\"map\""), std::string::npos);
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    UserDefaults defaults(home);
    const std::string file = prefsFile();
    // The threads count failures here and the test checks the total once they have joined.
    std::atomic<int> unwritten{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, &file, &unwritten, t] {
            for (int i = 0; i < 20; ++i) {
                // Thread 3 in its last round writes "k3.19" with the value 19. The text looked for
                // has a space before the colon, so this test depends on how the store lays out its
                // JSON.
                const std::string key = "k" + std::to_string(t) + "." + std::to_string(i);
                // A setter returns once the file holds its change, whoever wrote it.
                if (defaults.setInteger(key, i) != kPlatformOk ||
                    readText(file).find("\"" + key + "\" : " + std::to_string(i)) == std::string::npos)
                    ++unwritten;
                // Reads are mixed in so that they run against the other threads' writes.
                defaults.integerForKey("k0.0");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(unwritten.load(), 0);
    UserDefaults reread(home);
    // Four threads with 20 keys of their own make 80; a write from an outdated copy of the store
    // would lose some.
    EXPECT_EQ(reread.allKeys().size(), 80u);
    EXPECT_EQ(reread.integerForKey("k3.19"), 19);
}

// Two promises set the order: the hook reports through entered that a write has begun and then
// blocks on release, so the reads surely run while the write is unfinished.
TEST_F(UserDefaultsTest, ReadsAndStagingNeverWaitForAWriteOfTheFile) {
    UserDefaults defaults(home);
    ASSERT_EQ(defaults.setString("a", "old"), kPlatformOk);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> once{false};
    UserDefaults::setWriteHookForTesting([&] {
        // Later writes pass straight through; setting the promise a second time would throw.
        if (once.exchange(true)) return;
        entered.set_value();
        released.wait();
    });
    std::thread writer([&defaults] { EXPECT_EQ(defaults.setString("a", "new"), kPlatformOk); });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The write is held while the file is being written: reads and staging go on.
    auto reads = std::async(std::launch::async, [&defaults] {
        return defaults.stringForKey("a") == "new" && defaults.hasKey("a") &&
               defaults.stageObject("b", UserDefaults::Value(int64_t{2})) == kPlatformOk &&
               defaults.integerForKey("b") == 2 && defaults.allKeys().size() == 2;
    });
    // The wait is limited so that a read blocked by the write is reported as a failure. The result
    // is kept and checked later, since the writer has to be released and joined first.
    const bool readWhileWriting = reads.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    writer.join();
    UserDefaults::setWriteHookForTesting(nullptr);
    EXPECT_TRUE(readWhileWriting);
    EXPECT_TRUE(reads.get());
    // The write took the store as it was when it began; the staged value waits for the next.
    EXPECT_NE(readText(prefsFile()).find("\"new\""), std::string::npos);
    // "b" was staged after the write had begun, so it must not be in the file yet; the next
    // synchronize() brings it there.
    EXPECT_EQ(readText(prefsFile()).find("\"b\""), std::string::npos);
    EXPECT_EQ(defaults.synchronize(), kPlatformOk);
    UserDefaults reread(home);
    EXPECT_EQ(reread.stringForKey("a"), "new");
    EXPECT_EQ(reread.integerForKey("b"), 2);
}

TEST_F(UserDefaultsTest, StandardStoreFollowsReset) {
    ScopedEnv env({{"TABULON_HOME", home.root()}});
    ASSERT_EQ(UserDefaults::resetStandard(home), kPlatformOk);
    UserDefaults& standard = UserDefaults::standard();
    ASSERT_EQ(standard.setString("HAS_RUN_KEY_2016", "1"), kPlatformOk);
    EXPECT_EQ(standard.filePath(), prefsFile());

    TempFolder other;
    AppHome otherHome(other.path());
    ASSERT_EQ(UserDefaults::resetStandard(otherHome), kPlatformOk);
    // Resetting points the same object at another file, so references taken earlier stay valid and
    // see the new home's values.
    EXPECT_EQ(&UserDefaults::standard(), &standard);
    EXPECT_FALSE(standard.hasKey("HAS_RUN_KEY_2016"));
    ASSERT_EQ(UserDefaults::resetStandard(home), kPlatformOk);
    // Back at the first home the value comes from its file again: the switch away did not lose it.
    EXPECT_TRUE(standard.hasKey("HAS_RUN_KEY_2016"));
}

}  // namespace

// A file nested deeper than the JSON reader takes (which the reader reports
// by throwing) and a file too large to be settings (refused unread; a sparse
// file, so no disk is used) are damaged files: kept aside, defaults used.
TEST_F(UserDefaultsTest, DeepOrOversizedFileIsKeptAside) {
    // The third content puts the deep array under a key of an ordinary object. The first would be
    // refused for being an array at all, so this one shows that depth inside a proper settings
    // object is caught as well.
    const std::string deepArray = std::string(5000, '[') + std::string(5000, ']');
    std::string deepObject;
    for (int i = 0; i < 5000; ++i) deepObject += "{\"a\":";
    deepObject += "1" + std::string(5000, '}');
    for (const std::string& content : {deepArray, deepObject, "{\"a\":" + deepArray + "}"}) {
        ASSERT_EQ(foundation_write_file_atomically(prefsFile(), content), kPlatformOk);
        UserDefaults defaults(home);
        EXPECT_EQ(defaults.loadResult(), kPlatformErrCorrupt);
        EXPECT_TRUE(defaults.allKeys().empty());
        ASSERT_FALSE(defaults.keptAsidePath().empty());
        EXPECT_EQ(readText(defaults.keptAsidePath()), content);
        util_remove_file(defaults.keptAsidePath());
    }

    // Starts as good settings, then grows to one byte over the limit. Key "a" must not be loaded
    // even though the file begins with it.
    ASSERT_EQ(foundation_write_file_atomically(prefsFile(), "{\"a\": 1}"), kPlatformOk);
    ASSERT_EQ(truncate(prefsFile().c_str(), static_cast<off_t>(UserDefaults::kMaxFileSize) + 1), 0);
    UserDefaults big(home);
    EXPECT_EQ(big.loadResult(), kPlatformErrCorrupt);
    EXPECT_TRUE(big.allKeys().empty());
    ASSERT_FALSE(big.keptAsidePath().empty());
    EXPECT_FALSE(util_file_exists(prefsFile()));
    // The store remains usable after setting the large file aside: this write makes a new file
    // under the usual name.
    ASSERT_EQ(big.setInteger("n", 2), kPlatformOk);
    UserDefaults reread(home);
    EXPECT_EQ(reread.integerForKey("n"), 2);
}
