#include "platform/foundation/SecretStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/tests/TestSupport.h"

namespace {

TEST(SecretStoreTest, SecretsLiveInAnOwnerOnlyFile) {
    TempFolder home;
    SecretStore store{AppHome(home.path())};
    std::string secret;
    EXPECT_EQ(store.get("svc", "acct", secret), kPlatformErrNotFound);
    ASSERT_EQ(store.set("svc", "acct", "pa55 wörd"), kPlatformOk);
    ASSERT_EQ(store.set("svc", "other", "x"), kPlatformOk);
    EXPECT_EQ(store.get("svc", "acct", secret), kPlatformOk);
    EXPECT_EQ(secret, "pa55 wörd");
    EXPECT_EQ(store.filePath(), home.path() + "/Library/Keychain/secrets.json");
    struct stat info {};
    ASSERT_EQ(stat(store.filePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(store.remove("svc", "acct"), kPlatformOk);
    EXPECT_EQ(store.get("svc", "acct", secret), kPlatformErrNotFound);
    EXPECT_EQ(store.get("svc", "other", secret), kPlatformOk);
    EXPECT_EQ(store.set("svc", "acct", "\xFF"), kPlatformErrInvalidArgument);

}

// A file that cannot be read back reads as corrupt, and a write or removal is
// refused rather than replacing it (which would lose every other item).
TEST(SecretStoreTest, AnUnreadableFileIsKeptAndTheWriteRefused) {
    TempFolder home;
    SecretStore store{AppHome(home.path())};
    ASSERT_EQ(store.set("svc", "acct", "x"), kPlatformOk);
    for (const std::string bytes : {R"({"dropbox_api_auth_data\ntokens": "{\"accessToken)", R"(["x"])"}) {
        SCOPED_TRACE(bytes);
        ASSERT_EQ(foundation_write_file_atomically(store.filePath(), bytes), kPlatformOk);
        std::string secret;
        EXPECT_EQ(store.get("svc", "other", secret), kPlatformErrCorrupt);
        EXPECT_NE(store.set("svc", "acct", "again"), kPlatformOk);
        EXPECT_NE(store.remove("svc", "acct"), kPlatformOk);
        std::string kept;
        ASSERT_EQ(foundation_read_file(store.filePath(), kept), kPlatformOk);
        EXPECT_EQ(kept, bytes);
    }
}

TEST(SecretStoreTest, RemovingWhatIsNotThereLeavesTheDiskAsItIs) {
    TempFolder home;
    SecretStore store{AppHome(home.path())};
    const std::string folder = home.path() + "/Library/Keychain";
    struct stat info {};

    // No keychain yet: neither the folder nor the file is made.
    ASSERT_EQ(store.remove("svc", "acct"), kPlatformOk);
    EXPECT_NE(stat(folder.c_str(), &info), 0) << "the folder was made";
    EXPECT_NE(stat((home.path() + "/Library").c_str(), &info), 0) << "Library was made";

    // A keychain without the item: the file is not written again.
    ASSERT_EQ(store.set("svc", "kept", "x"), kPlatformOk);
    // (A write replaces the file by a new one, so its inode changes; one remove at a
    // time, since two writes may give the first inode back.)
    for (const char* service : {"svc", "other"}) {
        ASSERT_EQ(stat(store.filePath().c_str(), &info), 0);
        const ino_t before = info.st_ino;
        ASSERT_EQ(store.remove(service, service == std::string("svc") ? "acct" : "kept"),
                  kPlatformOk);
        ASSERT_EQ(stat(store.filePath().c_str(), &info), 0);
        EXPECT_EQ(info.st_ino, before) << "the file was written again for " << service;
    }

    // The item there is still removed, the others kept.
    ASSERT_EQ(store.set("svc", "acct", "y"), kPlatformOk);
    ASSERT_EQ(store.remove("svc", "acct"), kPlatformOk);
    std::string secret;
    EXPECT_EQ(store.get("svc", "acct", secret), kPlatformErrNotFound);
    EXPECT_EQ(store.get("svc", "kept", secret), kPlatformOk);
    EXPECT_EQ(secret, "x");
}

TEST(TextEncodingTest, DecodesMarkedAndUnmarkedTexts) {
    const std::string expected = "\"Key\"\r\nZoë";
    std::u16string units = foundation_utf8_to_utf16(expected);
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char16_t unit : units) {
        le += static_cast<char>(unit & 0xFF);
        le += static_cast<char>(unit >> 8);
        be += static_cast<char>(unit >> 8);
        be += static_cast<char>(unit & 0xFF);
    }
    EXPECT_EQ(foundation_decode_text(le), expected);
    EXPECT_EQ(foundation_decode_text(be), expected);
    EXPECT_EQ(foundation_decode_text("\xEF\xBB\xBF" + expected), expected);
    EXPECT_EQ(foundation_decode_text(expected), expected);
    EXPECT_EQ(foundation_decode_text("a\xFF"), "a\xEF\xBF\xBD");
    EXPECT_EQ(foundation_decode_text("\xFF\xFE"
                                     "a"),
              "");  // odd byte dropped
    EXPECT_EQ(foundation_utf16_to_utf8(foundation_utf8_to_utf16("😀 张")), "😀 张");
}

}  // namespace
