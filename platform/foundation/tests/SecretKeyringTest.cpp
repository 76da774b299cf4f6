// Secrets in the desktop keyring: where a keyring runs, the store keeps them
// there and moves what its file held into it; where none runs, or it refuses
// an item, the owner-only file keeps it as before. The choice of keyring, and
// a real Secret Service (gnome-keyring in a private session bus).
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/SecretKeyring.h"
#include "platform/foundation/SecretStore.h"
#include "platform/foundation/tests/TestSupport.h"
#include "tests/support/MemoryKeyring.h"
#include "tests/support/ShellCommand.h"

// libsecret keeps a few bytes of each item proxy it makes for a search
// (inside GIO's asynchronous initialisation) past the process's end; they are
// not ours to free. The sanitizer's fast unwinding shows only GLib's
// allocator above them, which in this program only libsecret's calls use.
// Only an AddressSanitizer build calls this.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libsecret-1.so\nleak:libglib-2.0.so\n"; }

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TEST(SecretKeyringTest, WithAKeyringSecretsMoveOutOfTheFile) {
    TempFolder home;
    const std::string root = AppHome(home.path()).root();
    // Stored by a run without a keyring.
    {
        SecretStore file{AppHome(home.path())};
        ASSERT_EQ(file.set("Password", "export", "pa55"), kPlatformOk);
        ASSERT_EQ(file.set("box_api_auth_data", "tokens", "{\"accessToken\":\"t\"}"), kPlatformOk);
    }
    auto keyring = std::make_shared<MemoryKeyring>();
    SecretStore store{AppHome(home.path()), keyring};
    EXPECT_TRUE(store.usesKeyring());
    std::string secret;
    // The first use moves every item, and the file goes.
    ASSERT_EQ(store.get("Password", "export", secret), kPlatformOk);
    EXPECT_EQ(secret, "pa55");
    EXPECT_EQ(keyring->items.size(), 2u);
    EXPECT_EQ(keyring->items[MemoryKeyring::Key(root, "box_api_auth_data", "tokens")], "{\"accessToken\":\"t\"}");
    EXPECT_FALSE(exists(store.filePath()));
    // Writes and removals go to the keyring; no file is made.
    ASSERT_EQ(store.set("Password", "export", "n3w"), kPlatformOk);
    ASSERT_EQ(store.get("Password", "export", secret), kPlatformOk);
    EXPECT_EQ(secret, "n3w");
    ASSERT_EQ(store.remove("box_api_auth_data", "tokens"), kPlatformOk);
    EXPECT_EQ(store.get("box_api_auth_data", "tokens", secret), kPlatformErrNotFound);
    EXPECT_FALSE(exists(store.filePath()));
    // Another home's items are its own.
    TempFolder other;
    SecretStore otherStore{AppHome(other.path()), keyring};
    EXPECT_EQ(otherStore.get("Password", "export", secret), kPlatformErrNotFound);

    // A keyring that refuses (locked): the owner-only file keeps the item,
    // and it is read back from there.
    keyring->refuse = true;
    ASSERT_EQ(store.set("dropbox", "tokens", "d"), kPlatformOk);
    EXPECT_TRUE(exists(store.filePath()));
    ASSERT_EQ(store.get("dropbox", "tokens", secret), kPlatformOk);
    EXPECT_EQ(secret, "d");
    // Once it takes items again, a new store (the next run) moves it over.
    keyring->refuse = false;
    SecretStore next{AppHome(home.path()), keyring};
    ASSERT_EQ(next.get("dropbox", "tokens", secret), kPlatformOk);
    EXPECT_EQ(secret, "d");
    EXPECT_EQ(keyring->items[MemoryKeyring::Key(root, "dropbox", "tokens")], "d");
    EXPECT_FALSE(exists(store.filePath()));
}

// The keyring's items are read in one pass on the store's first use (made off
// the main thread); later reads, such as a screen's check of a sign-in, are
// answered from memory without waiting for the keyring.
TEST(SecretKeyringTest, ReadsAfterTheFirstUseDoNotWaitForTheKeyring) {
    TempFolder home;
    const std::string root = AppHome(home.path()).root();
    auto keyring = std::make_shared<MemoryKeyring>();
    keyring->items[MemoryKeyring::Key(root, "box_api_auth_data", "tokens")] = "b";
    SecretStore store{AppHome(home.path()), keyring};
    std::string secret;
    ASSERT_EQ(store.get("Password", "export", secret), kPlatformErrNotFound);
    EXPECT_EQ(keyring->calls, 1);  // the listing
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(store.get("box_api_auth_data", "tokens", secret), kPlatformOk);
        EXPECT_EQ(secret, "b");
        EXPECT_EQ(store.get("dropbox", "tokens", secret), kPlatformErrNotFound);
    }
    ASSERT_EQ(store.set("dropbox", "tokens", "d"), kPlatformOk);
    ASSERT_EQ(store.get("dropbox", "tokens", secret), kPlatformOk);
    EXPECT_EQ(secret, "d");
    EXPECT_EQ(keyring->calls, 1);
}

// A keyring that cannot answer (locked) is never taken for one without the
// secret: the read fails out loud, unless the file holds the item.
TEST(SecretKeyringTest, ALockedKeyringIsNotAMissingSecret) {
    TempFolder home;
    auto keyring = std::make_shared<MemoryKeyring>();
    {
        SecretStore store{AppHome(home.path()), keyring};
        ASSERT_EQ(store.set("Password", "export", "pa55"), kPlatformOk);
    }
    keyring->refuse = true;
    SecretStore next{AppHome(home.path()), keyring};
    std::string secret = "left over";
    EXPECT_EQ(next.get("Password", "export", secret), kPlatformErrIo);
    EXPECT_EQ(secret, "");
    ASSERT_EQ(next.set("dropbox", "tokens", "d"), kPlatformOk);  // kept in the file
    ASSERT_EQ(next.get("dropbox", "tokens", secret), kPlatformOk);
    EXPECT_EQ(secret, "d");
    keyring->refuse = false;
    ASSERT_EQ(next.get("Password", "export", secret), kPlatformOk);
    EXPECT_EQ(secret, "pa55");
}

// A keyring that refuses the move leaves the file as it was: nothing is lost.
TEST(SecretKeyringTest, ARefusedMoveLosesNothing) {
    TempFolder home;
    {
        SecretStore file{AppHome(home.path())};
        ASSERT_EQ(file.set("Password", "export", "pa55"), kPlatformOk);
    }
    auto keyring = std::make_shared<MemoryKeyring>();
    keyring->refuse = true;
    SecretStore store{AppHome(home.path()), keyring};
    std::string secret;
    ASSERT_EQ(store.get("Password", "export", secret), kPlatformOk);
    EXPECT_EQ(secret, "pa55");
    SecretStore file{AppHome(home.path())};
    ASSERT_EQ(file.get("Password", "export", secret), kPlatformOk);
    EXPECT_EQ(secret, "pa55");
}

// No keyring where no session bus runs (and none is autolaunched), where the
// bus cannot be reached, or where the file is asked for.
TEST(SecretKeyringTest, NoKeyringWithoutASessionBus) {
    TempFolder runtime;
    const struct {
        const char* what;
        std::map<std::string, std::optional<std::string>> env;
    } cases[] = {
        {"no bus", {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt},
                    {"TABULON_SECRETS", std::nullopt}, {"DISPLAY", ":99"}}},
        {"no bus in the runtime folder",
         {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", runtime.path()}, {"TABULON_SECRETS", std::nullopt}}},
        {"a bus that is gone",
         {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime.path() + "/gone"}, {"TABULON_SECRETS", std::nullopt}}},
        {"the file asked for", {{"TABULON_SECRETS", "file"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv env(c.env);
        EXPECT_EQ(SecretKeyring::desktop(), nullptr);
    }
}

// Run inside the private session of the test below.
TEST(SecretKeyringSession, TheSecretServiceKeepsTheSecrets) {
    if (std::getenv("TABULON_KEYRING_SESSION") == nullptr) GTEST_SKIP() << "runs inside a keyring session";
    std::shared_ptr<SecretKeyring> keyring = SecretKeyring::desktop();
    ASSERT_NE(keyring, nullptr);
    TempFolder home;
    {
        SecretStore file{AppHome(home.path())};
        ASSERT_EQ(file.set("Password", "export", "pa55 wörd"), kPlatformOk);
    }
    std::string secret;
    {
        SecretStore store{AppHome(home.path()), keyring};
        ASSERT_EQ(store.get("Password", "export", secret), kPlatformOk);
        EXPECT_EQ(secret, "pa55 wörd");
        EXPECT_FALSE(exists(store.filePath()));
    }
    // Straight from the keyring, by a store of the next run.
    const std::string root = AppHome(home.path()).root();
    ASSERT_EQ(keyring->lookup(root, "Password", "export", secret), kPlatformOk);
    EXPECT_EQ(secret, "pa55 wörd");
    SecretStore next{AppHome(home.path()), keyring};
    ASSERT_EQ(next.set("Password", "export", "other"), kPlatformOk);
    ASSERT_EQ(next.get("Password", "export", secret), kPlatformOk);
    EXPECT_EQ(secret, "other");
    ASSERT_EQ(next.remove("Password", "export"), kPlatformOk);
    EXPECT_EQ(keyring->lookup(root, "Password", "export", secret), kPlatformErrNotFound);
    EXPECT_FALSE(exists(next.filePath()));

    // Locked again (after idle, or an unlock prompt cancelled): a store of the
    // next run cannot read the item, and says so rather than "none".
    ASSERT_EQ(next.set("Password", "export", "kept"), kPlatformOk);
    const shell::Run lock = shell::run(
        "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
        "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" 2>&1");
    ASSERT_EQ(lock.status, 0) << lock.output;
    SecretStore locked{AppHome(home.path()), keyring};
    secret = "left over";
    EXPECT_EQ(locked.get("Password", "export", secret), kPlatformErrIo);
    EXPECT_EQ(secret, "");
}

// A real Secret Service: gnome-keyring, unlocked, in a session bus of its own
// (dbus-run-session), with a home of its own; the test above runs in it and
// locks it at its end with gdbus.
TEST(SecretKeyringTest, ARealSecretServiceKeepsTheSecrets) {
    for (const char* program : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon", "/usr/bin/gdbus"}) {
        if (!exists(program)) {
            if (std::getenv("CI")) FAIL() << "needs " << program;
            GTEST_SKIP() << "needs " << program;
        }
    }
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    TempFolder session;
    const std::string root = session.path();
    ASSERT_EQ(::mkdir((root + "/run").c_str(), 0700), 0);
    const std::string command =
        "env -u TABULON_SECRETS -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY HOME=" +
        shell::quoted(root) + " XDG_DATA_HOME=" + shell::quoted(root + "/data") +
        " XDG_CONFIG_HOME=" + shell::quoted(root + "/config") + " XDG_CACHE_HOME=" + shell::quoted(root + "/cache") +
        " XDG_RUNTIME_DIR=" + shell::quoted(root + "/run") +
        " TABULON_KEYRING_SESSION=1 /usr/bin/dbus-run-session -- sh -c "
        "'echo -n unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
        "exec \"$0\" --gtest_filter=SecretKeyringSession.*' " +
        shell::quoted(std::string(self, static_cast<size_t>(n)));
    const shell::Run run = shell::run(command);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
}

}  // namespace
