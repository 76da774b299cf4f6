// Global interface state: thumbnail colours, the permission test, device
// words and the version.
#include <gtest/gtest.h>

#include "platform/contacts/DevContactStore.h"
#include "ui/main/tests/UiMainTestSupport.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeHelper.h"

namespace {

class GlobalTest : public UiMainTest {};

// From zero upwards the index is taken modulo 7: 13 leaves 6 and gets the seventh key, 2147483647
// leaves 1 and gets the second. Every negative index tested gets the first key. In C++ the
// remainder of -6 by 7 is -6, so a bare modulo would step outside the seven keys.
TEST_F(GlobalTest, ThumbnailColoursCycleThroughSevenKeys) {
    const struct {
        int index;
        QXThemeColor key;
    } cases[] = {
        {0, QXThemeColor::thumbnail_bg_1},  {1, QXThemeColor::thumbnail_bg_2},
        {6, QXThemeColor::thumbnail_bg_7},  {7, QXThemeColor::thumbnail_bg_1},
        {8, QXThemeColor::thumbnail_bg_2},  {13, QXThemeColor::thumbnail_bg_7},
        {14, QXThemeColor::thumbnail_bg_1}, {-1, QXThemeColor::thumbnail_bg_1},
        {-6, QXThemeColor::thumbnail_bg_1}, {-7, QXThemeColor::thumbnail_bg_1},
        {-8, QXThemeColor::thumbnail_bg_1}, {2147483647, QXThemeColor::thumbnail_bg_2},
        {-2147483647 - 1, QXThemeColor::thumbnail_bg_1},
    };
    // The seven colours differ, so a wrong key shows.
    for (int i = 1; i < 7; ++i)
        ASSERT_NE(QXGlobal::color(QXThemeColor::thumbnail_bg_1),
                  QXGlobal::color(static_cast<QXThemeColor>(static_cast<int>(QXThemeColor::thumbnail_bg_1) + i)));
    for (const auto& c : cases)
        EXPECT_EQ(QXGlobal::shared().getThumbnailBgColor(c.index), QXGlobal::color(c.key)) << c.index;
}

TEST_F(GlobalTest, ThePermissionTest) {
    std::shared_ptr<DevContactStore> store;
    ASSERT_EQ(DevContactStore::open(home() + "/device-contacts.db", store), 0);
    // The shared store is global, so it is set for this test and cleared again at the end to keep
    // it out of later tests.
    DevContactStore::setSharedForTesting(store);
    const struct {
        const char* key;
        int status;
        bool denied;
    } cases[] = {
        {"Permission_Contacts", 0, false}, {"Permission_Contacts", 1, true},
        {"Permission_Contacts", 2, true},  {"Permission_Contacts", 3, false},
        {"Permission_Photos", 2, false},   {"permission_contacts", 2, false},
        {"", 2, false},
    };
    for (const auto& c : cases) {
        // Statuses 1 and 2 count as denied, 0 and 3 do not, and only for the exact key
        // "Permission_Contacts". Another key, another case or an empty key is not denied even at
        // status 2.
        store->setAuthorizationStatusForTesting(static_cast<DevAuthorizationStatus>(c.status));
        EXPECT_EQ(QXGlobal::shared().isPermissionDenied(c.key), c.denied) << c.key << " " << c.status;
    }
    DevContactStore::setSharedForTesting(nullptr);
}

TEST_F(GlobalTest, DeviceWords) {
    // The model must match in full and in case: "iPod touch" gives "iPod", but "iPod" alone falls
    // back to "iPhone", as unknown and empty models do.
    const struct {
        const char* model;
        const char* word;
    } cases[] = {{"iPhone", "iPhone"}, {"iPod touch", "iPod"}, {"iPad", "iPad"},
                 {"iPod", "iPhone"},   {"ipad", "iPhone"},     {"", "iPhone"},
                 {"Desktop", "iPhone"}};
    for (const auto& c : cases) EXPECT_EQ(QXGlobal::deviceNameForModel(c.model), c.word) << c.model;
    // This does not come from the fallback above, which would answer "iPhone" for a desktop.
    EXPECT_EQ(QXGlobal::deviceName(), "computer");
}

TEST_F(GlobalTest, TheVersionIsTheProjects) {
    // Only the form is checked, so a new version number does not break the test.
    EXPECT_FALSE(QXGlobal::appVersion().empty());
    EXPECT_NE(QXGlobal::appVersion().find('.'), std::string::npos);
}

TEST_F(GlobalTest, TheCacheFollowsTheThemeAndFlagsStartOff) {
    QXThemeHelper::shared().changeTheme("night");
    // Colours are read from a cache, so a theme change has to be followed by a reload. The loop
    // then compares each cached colour with the one the theme helper gives for the same key.
    QXGlobal::shared().reloadColor();
    for (int i = 0; i < kQXThemeColorCount; ++i) {
        const auto key = static_cast<QXThemeColor>(i);
        EXPECT_EQ(QXGlobal::color(key), QXThemeHelper::shared().getColor(QXGlobal::colorKey(key)))
            << QXGlobal::colorKey(key);
    }
    // The helper and the cache are shared objects that outlive the test, so the theme is set back
    // to light.
    QXThemeHelper::shared().changeTheme("light");
    QXGlobal::shared().reloadColor();
    EXPECT_EQ(QXGlobal::themeName(), "light");
    EXPECT_EQ(QXGlobal::color(QXThemeColor::bg1), QColor(255, 255, 255));
    EXPECT_FALSE(QXGlobal::shared().isInOldVersion());
    EXPECT_FALSE(QXGlobal::shared().isInImportMainVC());
    EXPECT_EQ(QXGlobal::shared().oldVersionTabBarController(), nullptr);
}

}  // namespace
