// The built executable as a user starts it: on a virtual display (Xvfb, a
// display of its own per test), with a fresh home. It shows its window,
// opens the local store, takes a file from a second start and ends cleanly
// on SIGTERM; without a display it says so in one line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

bool inCi() {
    const char* ci = getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

std::string findProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// A child process with its stdout (and optionally stderr) read through pipes.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const Env& changes) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string kv = *e;
            size_t eq = kv.find('=');
            if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const auto& [k, v] : changes) {
            if (v)
                env[k] = *v;
            else
                env.erase(k);
        }
        std::vector<std::string> envStrings;
        for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
        std::vector<char*> envp, args;
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argCopy = argv;
        for (auto& s : argCopy) args.push_back(s.data());
        args.push_back(nullptr);

        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Reads stdout until a line containing `needle` or the timeout; the line, or "".
    std::string waitForLine(const std::string& needle, std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            size_t nl;
            while ((nl = outText_.find('\n', scanned_)) != std::string::npos) {
                std::string line = outText_.substr(scanned_, nl - scanned_);
                scanned_ = nl + 1;
                if (line.find(needle) != std::string::npos) return line;
            }
            if (!readSome(out_, outText_, deadline)) break;
        }
        return "";
    }
    // Waits for the end; the exit code, or -1 (killed by a signal / timeout).
    int wait(std::chrono::seconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                drain();
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            drainFor(std::chrono::milliseconds(50));
        }
        return -1;
    }
    const std::string& out() const { return outText_; }
    const std::string& err() const { return errText_; }

  private:
    bool readSome(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) return true;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        into.append(buf, static_cast<size_t>(n));
        return true;
    }
    void drainFor(std::chrono::milliseconds ms) {
        pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(p, 2, static_cast<int>(ms.count())) <= 0) return;
        char buf[4096];
        if (p[0].revents & POLLIN) {
            ssize_t n = read(out_, buf, sizeof buf);
            if (n > 0) outText_.append(buf, static_cast<size_t>(n));
        }
        if (p[1].revents & POLLIN) {
            ssize_t n = read(err_, buf, sizeof buf);
            if (n > 0) errText_.append(buf, static_cast<size_t>(n));
        }
    }
    void drain() {
        for (int fd : {out_, err_}) {
            fcntl(fd, F_SETFL, O_NONBLOCK);
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0) (fd == out_ ? outText_ : errText_).append(buf, static_cast<size_t>(n));
        }
    }
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool exited_ = false;
    std::string outText_, errText_;
    size_t scanned_ = 0;
};

// A virtual X display of its own, found with -displayfd.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        const std::string xvfb = findProgram("Xvfb");
        if (xvfb.empty()) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        child_ = std::make_unique<Child>(
            std::vector<std::string>{xvfb, "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                     "-screen", "0", "1024x768x24"},
            Env{});
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        std::string number;
        while (poll(&p, 1, 15000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (child_ && child_->started()) {
            kill(child_->pid(), SIGTERM);
            child_->wait(std::chrono::seconds(10));
        }
    }
    const std::string& display() const { return display_; }

  private:
    std::unique_ptr<Child> child_;
    std::string display_;
};

class AppProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = scratch::makeFolder("tabulon-app-home-");
        ASSERT_FALSE(home_.empty());
        // The application's runtime folder (its single-instance socket and
        // lock), the test's own and removed with it.
        runtime_ = scratch::makeFolder("tabulon-app-runtime-");
        ASSERT_FALSE(runtime_.empty());
    }
    void TearDown() override {
        scratch::removeFolder(home_);
        scratch::removeFolder(runtime_);
    }
    bool needDisplay() {
        display_ = std::make_unique<VirtualDisplay>();
        if (!display_->display().empty()) return true;
        if (inCi()) ADD_FAILURE() << "Xvfb (Debian package xvfb) is needed for this test";
        return false;
    }
    Env appEnv() const {
        return Env{{"DISPLAY", display_->display()}, {"WAYLAND_DISPLAY", std::nullopt},
                   {"QT_QPA_PLATFORM", "xcb"}, {"TABULON_HOME", home_}, {"XDG_RUNTIME_DIR", runtime_},
                   {"TABULON_ANNOUNCE_WINDOW", "1"}, {"TABULON_RESOURCES", std::nullopt},
                   // No session bus here: an address where none listens fails at once.
                   // Without one, the accessibility bridge's first call has the bus
                   // library fork a helper to find a bus, and under the sanitizers the
                   // forked copy of this many-threaded process can block for good in
                   // the allocator before its exec, and the window's first text with it.
                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime_ + "/no-session-bus"},
                   // Under the sanitizers: system libraries' exit-time allocations are not ours.
                   {"LSAN_OPTIONS", "suppressions=" TABULON_APP_TEST_DIR "/lsan-system-libraries.supp"}};
    }
    std::string home_;
    std::string runtime_;
    std::unique_ptr<VirtualDisplay> display_;
};

TEST_F(AppProcess, ShowsItsWindowOpensTheStoreAndEndsCleanlyOnSigterm) {
    if (!needDisplay()) GTEST_SKIP() << "Xvfb is not installed";
    Child app({TABULON_EXECUTABLE}, appEnv());
    ASSERT_TRUE(app.started());
    const std::string line = app.waitForLine("window shown", std::chrono::seconds(60));
    ASSERT_FALSE(line.empty()) << app.err();
    EXPECT_NE(line.find("visible=1"), std::string::npos) << line;
    // The store may open after the window shows, but before its first list.
    ASSERT_FALSE(app.waitForLine("rows shown", std::chrono::seconds(60)).empty()) << app.err();
    EXPECT_TRUE(fs::exists(home_ + "/Library/qxcontacts.db"));
    // Huge pages, held off during the start, are the system's choice again
    // soon after the launch's work has ended (a large import gets them).
    auto thpOf = [](const std::string& process) {
        std::ifstream status("/proc/" + process + "/status");
        for (std::string field; std::getline(status, field);) {
            if (field.rfind("THP_enabled:", 0) == 0) return field.substr(field.find_last_not_of(" \t"));
        }
        return std::string();
    };
    // Checked where the system reports it and lets this test's own process
    // have huge pages (a kernel without them reports none, or 0).
    if (thpOf("self") == "1") {
        std::string thp;
        for (int tries = 0; tries < 200 && thp != "1"; ++tries) {
            if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            thp = thpOf(std::to_string(app.pid()));
        }
        EXPECT_EQ(thp, "1") << "THP_enabled of the running application";
    }
    ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.wait(std::chrono::seconds(30)), 0) << app.err();
}

// The first window comes up without the libraries of work that starts later:
// the cloud requests' libcurl (and its LDAP, SSH, GnuTLS, ... libraries),
// the sign-in's crypto library and the phone-number formatter (libphonenumber,
// protobuf) are opened when first used, so that a start does not load and
// relocate them.
TEST_F(AppProcess, TheFirstWindowLoadsNeitherTheNetworkNorThePhoneNumberLibraries) {
    if (!needDisplay()) GTEST_SKIP() << "Xvfb is not installed";
    Child app({TABULON_EXECUTABLE}, appEnv());
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.waitForLine("rows shown", std::chrono::seconds(60)).empty()) << app.err();
    std::ifstream maps("/proc/" + std::to_string(app.pid()) + "/maps");
    ASSERT_TRUE(maps.is_open());
    std::string line;
    int mapped = 0;
    while (std::getline(maps, line)) {
        ++mapped;
        for (const char* deferred : {"libcurl", "libcrypto.so", "libphonenumber", "libprotobuf", "libgnutls", "libldap",
                                     "libssh2", "libQt6Network", "libgssapi", "libkrb5", "libproxy", "imageformats/"})
            EXPECT_EQ(line.find(deferred), std::string::npos) << line;
    }
    EXPECT_GT(mapped, 0);
    ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.wait(std::chrono::seconds(30)), 0) << app.err();
}

// The font configuration is loaded ahead, on a thread of its own, while the
// application object is made; the window's texts then use that one
// configuration. Were Qt to ask fontconfig before the early load had ended,
// fontconfig would load a second configuration of its own (every file read
// twice, the start's largest piece of work done twice). fontconfig reports
// each configuration file it reads when FC_DEBUG has its config bit (1024).
TEST_F(AppProcess, TheWindowsTextsUseTheOneFontConfigurationLoadedAtStart) {
    if (!needDisplay()) GTEST_SKIP() << "Xvfb is not installed";
    Env env = appEnv();
    env["FC_DEBUG"] = "1024";
    Child app({TABULON_EXECUTABLE}, env);
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.waitForLine("rows shown", std::chrono::seconds(60)).empty()) << app.err();
    ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.wait(std::chrono::seconds(30)), 0) << app.err();

    const std::string loading = "Loading config file from ";
    std::map<std::string, int> reads;
    std::istringstream out(app.out());
    for (std::string line; std::getline(out, line);) {
        const size_t at = line.find(loading);
        if (at == std::string::npos) continue;
        const std::string file = line.substr(at + loading.size());
        if (file.size() >= 5 && file.compare(file.size() - 5, 5, " done") == 0) continue;
        ++reads[file];
    }
    EXPECT_FALSE(reads.empty()) << "fontconfig reported no configuration file read";
    for (const auto& [file, times] : reads) EXPECT_EQ(times, 1) << file;
}

// The end waits for the background work still under way. The old
// version's reminders are delivered from a worker once the first lists have
// shown; here their store is a pipe, so the delivery is held reading it when
// the application is told to end, and the test feeds the pipe only a while
// after. The process is still there to read it (it waits for the worker
// before its exit handlers destroy the libraries' globals: the delivery asks
// Qt for the time zone once it has read the store, and an end right after
// the window showed crashed there now and then) and then ends cleanly.
TEST_F(AppProcess, TheEndWaitsForTheBackgroundWorkUnderWay) {
    if (!needDisplay()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(fs::create_directories(home_ + "/Library"));
    const std::string store = home_ + "/Library/LocalNotifications.json";
    ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
    Child app({TABULON_EXECUTABLE}, appEnv());
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.waitForLine("rows shown", std::chrono::seconds(60)).empty()) << app.err();
    ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Without a reader (the process gone) the open fails at once.
    const int fd = open(store.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << "the process ended with the delivery still reading its store";
    if (fd >= 0) {
        const std::string later =
            R"({"notifications":[{"key":"k","fireDate":"20991231093000","alertBody":"Later","badge":1}]})";
        EXPECT_EQ(write(fd, later.data(), later.size()), static_cast<ssize_t>(later.size()));
        close(fd);
    }
    EXPECT_EQ(app.wait(std::chrono::seconds(30)), 0) << app.err();
}

// The heap takes its settings from the environment too (MALLOC_CONF, read
// when the heap starts): here, its statistics written when the process ends.
TEST_F(AppProcess, TheHeapFollowsTheSettingsTheEnvironmentNames) {
#ifndef TABULON_JEMALLOC_HEAP
    GTEST_SKIP() << "this build keeps the C library's heap";
#else
    if (!needDisplay()) GTEST_SKIP() << "Xvfb is not installed";
    Env env = appEnv();
    env["MALLOC_CONF"] = "stats_print:true";
    Child app({TABULON_EXECUTABLE}, env);
    ASSERT_TRUE(app.started());
    ASSERT_FALSE(app.waitForLine("rows shown", std::chrono::seconds(60)).empty()) << app.err();
    ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.wait(std::chrono::seconds(30)), 0) << app.err();
    EXPECT_NE(app.err().find("jemalloc statistics"), std::string::npos) << app.err().substr(0, 2000);
#endif
}

// The functions the start runs to its first window lie together ahead of the
// rest of the executable's code (app/startup-order.ld): a few from each layer
// the first window passes through, each in the one stretch the start pages in.
TEST_F(AppProcess, TheFunctionsTheStartRunsLieTogetherAheadOfTheRest) {
#ifndef TABULON_STARTUP_ORDER
    GTEST_SKIP() << "this build does not lay the executable's code out (a sanitizer build, or no GNU ld "
                    "that packs relative relocations)";
#else
    const std::string readelf = findProgram("readelf");
    const std::string nm = findProgram("nm");
    ASSERT_FALSE(readelf.empty() || nm.empty()) << "binutils (readelf, nm) are needed";
    Child sections({readelf, "-SW", TABULON_EXECUTABLE}, {});
    ASSERT_EQ(sections.wait(std::chrono::seconds(60)), 0) << sections.err();
    unsigned long long start = 0, size = 0;
    std::istringstream headers(sections.out());
    for (std::string line; std::getline(headers, line);) {
        std::istringstream fields(line.substr(line.find(']') + 1));
        std::string name, type, address, offset, bytes;
        if (!(fields >> name >> type >> address >> offset >> bytes) || name != ".text.start") continue;
        start = std::stoull(address, nullptr, 16);
        size = std::stoull(bytes, nullptr, 16);
    }
    ASSERT_GT(size, 0u) << "no .text.start section in " << TABULON_EXECUTABLE
                        << ": app/startup-order.ld lists no function the program has; run scripts/startup-order.sh on a "
                           "Release build and commit app/startup-order.ld";

    Child symbols({nm, "-C", "--defined-only", TABULON_EXECUTABLE}, {});
    ASSERT_EQ(symbols.wait(std::chrono::seconds(60)), 0) << symbols.err();
    const std::vector<std::string> ran = {
        "AppDelegate::didFinishLaunching()",
        "AppWindow::makeKeyAndVisible()",
        "QXMainVC::viewDidLoad()",
        "QXContactSourcesVC::viewDidLoad()",
        "TabBar::paintEvent(QPaintEvent*)",
        "NavigationBar::paintEvent(QPaintEvent*)",
        "TableRowPainter::paint(QPainter*, QStyleOptionViewItem const&, QModelIndex const&) const",
        "ImageLibrary::imageNamed(",
        "LocalizedStrings::localizedString(",
        "QXBookService::openStoreInBackground(",
        "IndexedCollation::current()",
    };
    std::map<std::string, std::vector<unsigned long long>> found;
    std::istringstream table(symbols.out());
    for (std::string line; std::getline(table, line);) {
        // "address type name"; the cold parts ("[clone .cold]") lie with the rest.
        if (line.size() < 20 || (line[17] != 'T' && line[17] != 't') || line.find("[clone") != std::string::npos)
            continue;
        const std::string name = line.substr(19);
        for (const std::string& function : ran)
            if (name.rfind(function, 0) == 0 && (function.back() == '(' || name == function))
                found[function].push_back(std::stoull(line.substr(0, 16), nullptr, 16));
    }
    // A function renamed or given other parameters is not found under its
    // old name here, and the layout (which lists functions by symbol) leaves
    // it among the rest: the layout is then written anew from a profile of
    // the start as it now runs.
    const std::string remake = "run scripts/startup-order.sh on a Release build and commit app/startup-order.ld";
    for (const std::string& function : ran) {
        ASSERT_FALSE(found[function].empty())
            << function << " is not in " << TABULON_EXECUTABLE << "; if it was merely renamed, name it anew here and "
            << remake;
        for (unsigned long long address : found[function])
            EXPECT_TRUE(address >= start && address < start + size)
                << function << " at " << std::hex << address << ", outside .text.start " << start << "+" << size
                << "; the layout lists it under a name it no longer has: " << remake;
    }
#endif
}

// The loader binds each symbol by searching the libraries in the order the
// executable names them, so the libraries most symbols bind to come first:
// Qt's three in their own order, the allocator ahead of the C++ and C
// runtimes whose malloc and operator new it replaces, then those runtimes,
// SQLite and ICU, and only after them the libraries of later work and
// fontconfig (app/CMakeLists.txt says why).
TEST_F(AppProcess, TheLibrariesMostSymbolsBindToAreSearchedFirst) {
#ifndef TABULON_LIBRARY_ORDER
    GTEST_SKIP() << "a sanitizer build keeps the compiler driver's order (its runtime comes first)";
#else
    const std::string readelf = findProgram("readelf");
    ASSERT_FALSE(readelf.empty()) << "binutils (readelf) is needed";
    Child dynamic({readelf, "-dW", TABULON_EXECUTABLE}, {});
    ASSERT_EQ(dynamic.wait(std::chrono::seconds(60)), 0) << dynamic.err();
    std::vector<std::string> named;
    std::istringstream lines(dynamic.out());
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find("Shared library: [");
        if (open == std::string::npos) continue;
        const size_t from = open + 17;
        named.push_back(line.substr(from, line.find(']', from) - from));
    }
    // The place of the first library whose name starts with `prefix`, or -1.
    const auto place = [&named](const std::string& prefix) {
        for (size_t i = 0; i < named.size(); ++i)
            if (named[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    };
    std::string all;
    for (const std::string& name : named) all += name + " ";
    SCOPED_TRACE("named: " + all);
    EXPECT_EQ(place("libQt6Widgets.so"), 0);
    EXPECT_EQ(place("libQt6Gui.so"), 1);
    EXPECT_EQ(place("libQt6Core.so"), 2);
    const std::vector<std::string> first = {"libstdc++.so", "libm.so", "libgcc_s.so", "libc.so",
                                            "libsqlite3.so", "libicui18n.so", "libicuuc.so"};
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_GE(place(first[i]), 0) << first[i];
        if (i > 0) {
            EXPECT_LT(place(first[i - 1]), place(first[i])) << first[i - 1] << " before " << first[i];
        }
    }
    if (place("libjemalloc.so") >= 0) {
        EXPECT_LT(place("libjemalloc.so"), place("libstdc++.so"));
    }
    for (const char* later : {"libfontconfig.so", "libdeflate.so", "libisal.so", "libtinyxml2.so", "libminizip.so",
                              "libz.so", "libsimdjson.so", "libjsoncpp.so"})
        if (place(later) >= 0) {
            EXPECT_GT(place(later), place("libicuuc.so")) << later;
        }
#endif
}

TEST_F(AppProcess, ASecondStartHandsItsFileToTheRunningOneAndEnds) {
    if (!needDisplay()) GTEST_SKIP() << "Xvfb is not installed";
    Child first({TABULON_EXECUTABLE}, appEnv());
    ASSERT_FALSE(first.waitForLine("window shown", std::chrono::seconds(60)).empty()) << first.err();

    const std::string file = home_ + "/friends.vcf";
    std::ofstream(file) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n";
    Child second({TABULON_EXECUTABLE, file}, appEnv());
    EXPECT_EQ(second.wait(std::chrono::seconds(30)), 0) << second.err();
    EXPECT_NE(second.out().find("already running"), std::string::npos) << second.out();
    EXPECT_FALSE(first.waitForLine("opened file://" + file, std::chrono::seconds(30)).empty()) << first.err();

    // A file that is not there reaches the import screen too, which says it cannot be accessed.
    Child third({TABULON_EXECUTABLE, home_ + "/missing.xlsx"}, appEnv());
    EXPECT_EQ(third.wait(std::chrono::seconds(30)), 0);
    EXPECT_FALSE(first.waitForLine("opened file://" + home_ + "/missing.xlsx", std::chrono::seconds(30)).empty())
        << first.err();
    EXPECT_FALSE(first.waitForLine("alert shown: The file cannot be accessed", std::chrono::seconds(30)).empty())
        << first.out() << first.err();
    kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait(std::chrono::seconds(30)), 0);
}

// The first start on a home that holds books lists them on the first screen
// (the store is open before the first list is read).
TEST_F(AppProcess, TheFirstScreenListsTheStoredBooks) {
    if (!needDisplay()) GTEST_SKIP() << "Xvfb is not installed";
    {
        Child app({TABULON_EXECUTABLE}, appEnv());
        ASSERT_FALSE(app.waitForLine("window shown", std::chrono::seconds(60)).empty()) << app.err();
        kill(app.pid(), SIGTERM);
        ASSERT_EQ(app.wait(std::chrono::seconds(30)), 0) << app.err();
    }
    // Two books put into the store the first start made, by SQLite's own module.
    Child insert({"/usr/bin/python3", "-c",
                  "import sqlite3, sys\n"
                  "db = sqlite3.connect(sys.argv[1])\n"
                  "for i, t in ((1, 'Work'), (2, 'Family')):\n"
                  "    db.execute('insert into qx_sources (id, type, from_type, title, note, has_icon, modified, created)"
                  " values (?, 0, 0, ?, \\'\\', 0, 0, 0)', (i, t))\n"
                  "db.commit()\n",
                  home_ + "/Library/qxcontacts.db"},
                 Env{});
    ASSERT_EQ(insert.wait(std::chrono::seconds(30)), 0) << insert.err();

    Child app({TABULON_EXECUTABLE}, appEnv());
    const std::string rows = app.waitForLine("rows shown", std::chrono::seconds(60));
    ASSERT_FALSE(rows.empty()) << app.err();
    EXPECT_NE(rows.find("Work"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Family"), std::string::npos) << rows;
    kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.wait(std::chrono::seconds(30)), 0) << app.err();
}

// What an import of an earlier process left in the work folder (here the
// unpacked workbook of a run whose process was killed) goes at the next
// start; the rest of the temporary folder stays.
TEST_F(AppProcess, TheImportsWorkingCopiesLeftByAnEarlierProcessGoAtStart) {
    if (!needDisplay()) GTEST_SKIP() << "Xvfb is not installed";
    const fs::path tmp = fs::path(home_) / "tmp";
    fs::create_directories(tmp / "unzip" / "__xlsx_work__" / "xl" / "worksheets");
    std::ofstream(tmp / "unzip" / "__xlsx_work__" / "xl" / "worksheets" / "sheet1.xml") << "<worksheet/>";
    std::ofstream(tmp / "unzip" / "contacts.xlsx") << "PK";
    std::ofstream(tmp / "picked.vcf") << "BEGIN:VCARD";

    Child app({TABULON_EXECUTABLE}, appEnv());
    ASSERT_FALSE(app.waitForLine("rows shown", std::chrono::seconds(60)).empty()) << app.err();
    auto leftovers = [&] {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(tmp, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().rfind("unzip", 0) == 0) names.push_back(it->path().filename());
        return names;
    };
    for (int tries = 0; tries < 200 && !leftovers().empty(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    EXPECT_TRUE(fs::exists(tmp / "picked.vcf"));
    kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.wait(std::chrono::seconds(30)), 0) << app.err();
}

// Two processes may run on one home when they were started with different
// runtime folders (the single-instance socket lies in each one's own): the
// later start leaves the working copies of the running one's import alone.
TEST_F(AppProcess, AStartBesideARunningOneOnTheSameHomeLeavesItsImportWork) {
    if (!needDisplay()) GTEST_SKIP() << "Xvfb is not installed";
    const fs::path tmp = fs::path(home_) / "tmp";
    auto runtimeEnv = [&](const std::string& name) {
        const std::string folder = home_ + "/" + name;
        EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
        Env env = appEnv();
        env["XDG_RUNTIME_DIR"] = folder;
        return env;
    };
    Child first({TABULON_EXECUTABLE}, runtimeEnv("run-first"));
    ASSERT_FALSE(first.waitForLine("rows shown", std::chrono::seconds(60)).empty()) << first.err();
    // The first one's import under way: its unpacked workbook.
    fs::create_directories(tmp / "unzip" / "__xlsx_work__");
    std::ofstream(tmp / "unzip" / "__xlsx_work__" / "sheet1.xml") << "<worksheet/>";

    Child second({TABULON_EXECUTABLE}, runtimeEnv("run-second"));
    ASSERT_FALSE(second.waitForLine("rows shown", std::chrono::seconds(60)).empty()) << second.err();
    // The background queue of the second one has had its time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(fs::exists(tmp / "unzip" / "__xlsx_work__" / "sheet1.xml"));
    kill(second.pid(), SIGTERM);
    EXPECT_EQ(second.wait(std::chrono::seconds(30)), 0) << second.err();

    // Once it ends, a start clears what it left.
    kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait(std::chrono::seconds(30)), 0) << first.err();
    Child third({TABULON_EXECUTABLE}, runtimeEnv("run-third"));
    ASSERT_FALSE(third.waitForLine("rows shown", std::chrono::seconds(60)).empty()) << third.err();
    for (int tries = 0; tries < 200 && fs::exists(tmp / "unzip"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(tmp / "unzip"));
    kill(third.pid(), SIGTERM);
    EXPECT_EQ(third.wait(std::chrono::seconds(30)), 0) << third.err();
}

TEST_F(AppProcess, WithoutADisplayItSaysSoInOneLine) {
    Child app({TABULON_EXECUTABLE},
              Env{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                  {"QT_QPA_PLATFORM", std::nullopt}, {"TABULON_HOME", home_}});
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.wait(std::chrono::seconds(30)), 2);
    EXPECT_EQ(std::count(app.err().begin(), app.err().end(), '\n'), 1) << app.err();
    EXPECT_NE(app.err().find("no display"), std::string::npos) << app.err();
    EXPECT_NE(app.err().find("xvfb-run"), std::string::npos) << app.err();
}

}  // namespace
