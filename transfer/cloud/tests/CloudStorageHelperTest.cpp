// The interface itself: the factory, displayed paths, local file names,
// allowed addresses and the stored token text.
#include <gtest/gtest.h>

#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CloudStorageHelper.h"
#include "transfer/cloud/CloudTokenStore.h"

TEST(CloudFactory, TypesAndInstances) {
    int screenA = 0, screenB = 0;
    auto box1 = CloudStorageHelper::getCloudStorageHelper(kCloudTypeBox, &screenA);
    auto box2 = CloudStorageHelper::getCloudStorageHelper(kCloudTypeBox, &screenB);
    ASSERT_TRUE(box1);
    // The factory hands out one shared Box client: both calls return the same object, and the
    // second call's view controller replaces the first, so box1 reports screenB.
    EXPECT_EQ(box1.get(), box2.get());
    EXPECT_EQ(box1->viewController(), &screenB);
    EXPECT_EQ(box1->cloudName(), "Box");
    EXPECT_EQ(box1->cloudType(), 3);

    auto d1 = CloudStorageHelper::getCloudStorageHelper(kCloudTypeDropbox, nullptr);
    auto d2 = CloudStorageHelper::getCloudStorageHelper(kCloudTypeDropbox, nullptr);
    ASSERT_TRUE(d1 && d2);
    // Dropbox clients are separate objects. Both are held at once here; had d1 been released
    // first, its memory could be reused and d2 could show the same address.
    EXPECT_NE(d1.get(), d2.get());
    EXPECT_EQ(d1->cloudName(), "Dropbox");
    EXPECT_EQ(d1->appRootPath(), "/Apps/Tabulon/");
    EXPECT_FALSE(d1->delegate());

    auto g = CloudStorageHelper::getCloudStorageHelper(kCloudTypeGoogleDrive, nullptr);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->cloudName(), "Google Drive");
    EXPECT_EQ(g->appRootPath(), "/");
    EXPECT_FALSE(g->isLinked());

    EXPECT_FALSE(CloudStorageHelper::getCloudStorageHelper(2, nullptr));
    EXPECT_FALSE(CloudStorageHelper::getCloudStorageHelper(7, nullptr));
    EXPECT_FALSE(CloudStorageHelper::getCloudStorageHelper(-1, nullptr));
}

// The expected path is the app root, then the folder less one leading slash, then a closing slash
// if it has none: "/Contacts" becomes "/Apps/Tabulon/" + "Contacts" + "/". No folder, an empty one
// and "/" all give the bare root.
TEST(CloudFactory, RealFolderPath) {
    auto dropbox = CloudStorageHelper::getCloudStorageHelper(kCloudTypeDropbox, nullptr);
    auto drive = CloudStorageHelper::getCloudStorageHelper(kCloudTypeGoogleDrive, nullptr);
    struct Case {
        CloudStorageHelper* helper;
        std::optional<std::string> folder;
        const char* shown;
    } cases[] = {
        {dropbox.get(), std::nullopt, "/Apps/Tabulon/"},
        {dropbox.get(), "/Contacts", "/Apps/Tabulon/Contacts/"},
        {dropbox.get(), "/Contacts/", "/Apps/Tabulon/Contacts/"},
        {dropbox.get(), "Contacts", "/Apps/Tabulon/Contacts/"},
        {dropbox.get(), "", "/Apps/Tabulon/"},
        {dropbox.get(), "/", "/Apps/Tabulon/"},
        {drive.get(), "a/b", "/a/b/"},
        {drive.get(), std::nullopt, "/"},
        {drive.get(), "//x", "//x/"},  // only one leading "/" goes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.helper->realFolderPath(c.folder), c.shown) << c.folder.value_or("(none)");
    }
}

TEST(CloudLocalName, RemoteNamesStayInTheirFolder) {
    struct Case {
        const char* remote;
        // No value means the name is refused: an empty name, and "." and "..", which name a folder
        // rather than a file in it. Other rows keep their dots, because with both kinds of slash
        // turned into "_" the result is a single path component.
        std::optional<std::string> local;
    } cases[] = {
        {"list.xls", "list.xls"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a\\b.csv", "a_b.csv"},
        {"/abs.vcf", "_abs.vcf"},
        {"Adresses é.xlsx", "Adresses é.xlsx"},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cloudLocalFileName(c.remote), c.local) << c.remote;
}

TEST(CloudSettingsTest, OnlyHttpsOrLoopbackHttp) {
    struct Case {
        // Plain http passes only when the host itself is loopback: in "127.0.0.1.evil.example" the
        // address is just the start of a longer name, before "@" it is user information, and after
        // "?" it is query text. The scheme is matched without regard to case.
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://api.dropboxapi.com", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://localhost/x", true},
        {"http://[::1]:9/x", true},
        {"HTTP://127.0.0.1", true},
        {"http://api.box.com/2.0", false},
        {"http://127.0.0.1.evil.example/", false},
        {"http://127.0.0.1@evil.example/", false},
        {"http://evil.example/?127.0.0.1", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(cloudAddressAllowed(c.url), c.allowed) << c.url;
    EXPECT_EQ(CloudServiceSettings::settingKey(kCloudTypeBox, "api_base"), "__cloud_box_api_base__");
}

TEST(CloudTokenText, MembersAndDamagedText) {
    // The quote and the line break must be escaped in JSON to survive the round trip; the half
    // second has an exact binary form, so six decimals bring it back unchanged.
    CloudTokens t{"acc\"ess", "ref\nresh", 1767225600.5};
    std::string text = CloudTokenStore::toJson(t);
    EXPECT_NE(text.find("\"accessTokenExpiration\":\"1767225600.500000\""), std::string::npos) << text;
    auto back = CloudTokenStore::fromJson(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->accessToken, t.accessToken);
    EXPECT_EQ(back->refreshToken, t.refreshToken);
    EXPECT_DOUBLE_EQ(back->accessTokenExpiration, t.accessTokenExpiration);
    // Covers empty text, objects that break off, and well-formed JSON whose top level is an array
    // or a string instead of an object.
    for (const char* bad : {"", "{", "[1,2]", "\"text\"", "{\"accessToken\":"}) {
        EXPECT_FALSE(CloudTokenStore::fromJson(bad)) << bad;
    }
    EXPECT_EQ(CloudTokenStore::itemName(kCloudTypeBox), "box_api_auth_data");
}
