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

    // A damaged file reads as corrupt and is replaced by the next write.
    ASSERT_EQ(foundation_write_file_atomically(store.filePath(), "{oops"), kPlatformOk);
    EXPECT_EQ(store.get("svc", "other", secret), kPlatformErrCorrupt);
    ASSERT_EQ(store.set("svc", "acct", "again"), kPlatformOk);
    EXPECT_EQ(store.get("svc", "acct", secret), kPlatformOk);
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
