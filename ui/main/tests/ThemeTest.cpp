// Themes: colour texts, the theme files (also missing and damaged ones), the
// colour cache, themed image names and the desktop's theme.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdlib.h>

#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/testing/ScreenDriver.h"
#include "ui/main/tests/HeldBookService.h"
#include "ui/main/tests/UiMainTestSupport.h"
#include "ui/main/theme/QXGlobal.h"
#include "ui/main/theme/QXThemeHelper.h"
#include "ui/main/theme/QXThemePalette.h"
#include "ui/main/theme/QXThemeTextColors.h"

namespace {

// The fixture adds nothing to UiMainTest; it gives these tests a name of their own and that
// class's set-up. Many tests work on the shared QXThemeHelper, QXGlobal and UserDefaults or on the
// TABULON_RESOURCES variable, and these outlive a single test. A test that needs a certain theme
// or resource folder therefore sets it itself before it reads anything.
class ThemeTest : public UiMainTest {};

// Each pair's colour stands at its contrast on its background, in both theme files.
void expectEveryPairMeetsItsContrastInBothThemes(const std::vector<QXThemeTextColor>& pairs) {
    // The files are read straight from the built resources into a helper local to each pass, so
    // the shared helper and the stored theme stay as they are. A failed ASSERT ends this function
    // but not the test that called it: the caller goes on to its own checks.
    for (const char* file : {QXThemeHelper::kDefaultThemeFile, QXThemeHelper::kNightThemeFile}) {
        SCOPED_TRACE(file);
        auto table = std::make_unique<PlistValue>();
        ASSERT_EQ(PropertyList::readFile(std::string(TABULON_APP_RESOURCES) + "/" + file, *table), 0);
        QXThemeHelper theme;
        // The helper takes over the table, so getColor below answers from exactly this file,
        // whatever theme is current.
        theme.setProperties(std::move(table));
        for (const QXThemeTextColor& pair : pairs) {
            const char* colour = QXGlobal::colorKey(pair.text);
            const char* background = QXGlobal::colorKey(pair.background);
            const double ratio = QXContrastRatio(theme.getColor(colour), theme.getColor(background));
            EXPECT_GE(ratio, pair.minimumContrast)
                << colour << " on " << background << " (" << pair.where << ") stands at " << ratio << ":1";
        }
    }
}

// A colour text and the channels expected from it, each 0 to 255. The channels are listed with
// alpha last, while the text forms of 4 and 8 digits put alpha first.
struct ColorCase {
    const char* text;
    int r, g, b, a;
};

TEST_F(ThemeTest, ColourTexts) {
    // The number of digits left once "#" is dropped picks the form: 3 and 6 are opaque RGB, 4 and
    // 8 are ARGB. "#8000FF00" splits into 80, 00, FF, 00, so alpha is 128 and green 255. Any other
    // count tried here gives opaque black, whereas a bad digit spoils its own component and leaves
    // the rest: "#F0Z" keeps red at 255.
    const ColorCase cases[] = {
        {"#FFF", 255, 255, 255, 255},
        {"FFF", 255, 255, 255, 255},
        {"#8000FF00", 0, 255, 0, 128},
        {"#ff0000", 255, 0, 0, 255},
        {"#FF0000", 255, 0, 0, 255},
        {"#8F00", 255, 0, 0, 136},            // ARGB, each digit doubled
        {"#1A2B3C", 0x1A, 0x2B, 0x3C, 255},
        {"##1a#2b##3c#", 0x1A, 0x2B, 0x3C, 255},  // every "#" is dropped, wherever it stands
        {"#########", 0, 0, 0, 255},          // nothing but "#": no digits
        {"", 0, 0, 0, 255},                   // 0 digits
        {"#12345", 0, 0, 0, 255},             // 5 digits
        {"#123456789", 0, 0, 0, 255},         // 9 digits
        {"#1234567", 0, 0, 0, 255},           // 7 digits
        {"#GG0000", 0, 0, 0, 255},            // not hexadecimal: that component is 0
        {"#F0Z", 255, 0, 0, 255},
    };
    for (const ColorCase& c : cases) {
        const QColor color = QXThemeHelper::colorFromText(c.text);
        EXPECT_EQ(color.red(), c.r) << c.text;
        EXPECT_EQ(color.green(), c.g) << c.text;
        EXPECT_EQ(color.blue(), c.b) << c.text;
        EXPECT_EQ(color.alpha(), c.a) << c.text;
    }
    // A component comes back as a fraction from 0 to 1 rather than as 0 to 255. A single digit
    // counts as doubled, so "F" reads as FF, and 255 / 255 is 1.0.
    EXPECT_DOUBLE_EQ(QXThemeHelper::colorComponentFrom("F", 0, 1), 1.0);
    EXPECT_DOUBLE_EQ(QXThemeHelper::colorComponentFrom("80", 0, 2), 128 / 255.0);
    EXPECT_DOUBLE_EQ(QXThemeHelper::colorComponentFrom("80", 1, 5), 0.0);  // past the end
}

// Every text colour meets its contrast on the background it is drawn on, in
// both theme files; and every colour named as a text colour is among them.
TEST_F(ThemeTest, EveryTextColourIsReadableOnItsBackgroundInBothThemes) {
    expectEveryPairMeetsItsContrastInBothThemes(QXThemeTextColors());
    // The cast needs the enum's values to run from 0 without gaps up to kQXThemeColorCount.
    for (int i = 0; i < kQXThemeColorCount; ++i) {
        const auto key = static_cast<QXThemeColor>(i);
        const std::string name = QXGlobal::colorKey(key);
        // A colour counts as a text colour by its key: the key contains "text" or is exactly
        // "placeholder". A new colour with such a key fails here until QXThemeTextColors() pairs
        // it with a background.
        if (name.find("text") == std::string::npos && name != "placeholder") continue;
        EXPECT_TRUE(std::any_of(QXThemeTextColors().begin(), QXThemeTextColors().end(),
                                [key](const QXThemeTextColor& p) { return p.text == key; }))
            << name << " has no background to be checked on";
    }
    // The ratio itself: black on white is 21:1, a colour on itself 1:1.
    EXPECT_NEAR(QXContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(QXContrastRatio(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)), 1.0, 1e-9);
    // The two ends of the scale would come out right even if the channels were not made linear
    // first, so a middle grey is checked as well. 0x76 has a luminance of about 0.181, and 1.05 /
    // 0.231 is about 4.54; taking 0x76 / 255 as it stands would give about 2.05.
    EXPECT_NEAR(QXContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
}

// Every focus indicator and field outline stands out at 3:1 against what
// lies around it, in both theme files; and the palette gives the screens the
// colours the table names (Link blue, PlaceholderText placeholder).
TEST_F(ThemeTest, EveryFocusIndicatorStandsOutInBothThemes) {
    expectEveryPairMeetsItsContrastInBothThemes(QXThemeFocusColors());
    for (const bool night : {false, true}) {
        // The order matters: the shared helper changes its theme, QXGlobal then reloads its
        // colours from it, and the palette is built last. Both sides of the comparisons below then
        // belong to the same theme.
        QXThemeHelper::shared().changeTheme(night ? QXThemeHelper::kThemeNight : QXThemeHelper::kThemeDefault);
        QXGlobal::shared().reloadColor();
        const QPalette palette = QXThemePalette();
        EXPECT_EQ(palette.color(QPalette::Link), QXGlobal::color(QXThemeColor::blue)) << night;
        EXPECT_EQ(palette.color(QPalette::PlaceholderText), QXGlobal::color(QXThemeColor::placeholder)) << night;
    }
    // The helper and QXGlobal are shared, so both go back to the default theme before the test
    // ends.
    QXThemeHelper::shared().changeTheme(QXThemeHelper::kThemeDefault);
    QXGlobal::shared().reloadColor();
}

TEST_F(ThemeTest, BothThemeFilesHoldEveryKeyAndDiffer) {
    for (const char* file : {QXThemeHelper::kDefaultThemeFile, QXThemeHelper::kNightThemeFile}) {
        PlistValue table;
        ASSERT_EQ(PropertyList::readFile(std::string(TABULON_APP_RESOURCES) + "/" + file, table), 0) << file;
        for (int i = 0; i < kQXThemeColorCount; ++i) {
            const char* key = QXGlobal::colorKey(static_cast<QXThemeColor>(i));
            const PlistValue* v = table.find(key);
            // This has to be an ASSERT, because the value is dereferenced just below.
            ASSERT_NE(v, nullptr) << file << " lacks " << key;
            const std::string digits = [&] {
                std::string s;
                for (char ch : v->text())
                    if (ch != '#') s.push_back(ch);
                return s;
            }();
            // This is stricter than the parser, which also takes 3 and 4 digits. A colour with a
            // wrong count, such as 5 digits, would not fail when loaded but would quietly turn
            // black, so the count is checked on the text itself.
            EXPECT_TRUE(digits.size() == 6 || digits.size() == 8) << file << " " << key;
        }
    }
    QXThemeHelper& helper = QXThemeHelper::shared();
    helper.changeTheme("light");
    QXGlobal::shared().reloadColor();
    EXPECT_EQ(QXGlobal::themeName(), "light");
    // The colours are kept as copies, since the change to night below replaces what QXGlobal
    // returns.
    const QColor lightBg = QXGlobal::color(QXThemeColor::bg1);
    const QColor lightText = QXGlobal::color(QXThemeColor::text_dark);
    helper.changeTheme("night");
    QXGlobal::shared().reloadColor();
    EXPECT_EQ(QXGlobal::themeName(), "night");
    EXPECT_NE(QXGlobal::color(QXThemeColor::bg1), lightBg);
    // Readable in both: the text stands out from the background.
    EXPECT_LT(lightText.lightness(), 60);
    // QColor::lightness() runs from 0 to 255. With text below 60 and background above 200, or the
    // reverse at night, the two stand more than 140 apart.
    EXPECT_GT(lightBg.lightness(), 200);
    EXPECT_LT(QXGlobal::color(QXThemeColor::bg1).lightness(), 60);
    EXPECT_GT(QXGlobal::color(QXThemeColor::text_dark).lightness(), 200);
    // changeTheme also records the name in the defaults, with no separate call to save it.
    EXPECT_EQ(UserDefaults::standard().stringForKey(QXThemeHelper::kThemeKey), "night");
}

TEST_F(ThemeTest, NightIsChosenIgnoringCaseAndTheNameIsStoredAsGiven) {
    QXThemeHelper helper;
    helper.changeTheme("NIGHT");
    EXPECT_EQ(helper.getCurrentTheme(), "NIGHT");
    // The colour shows that the night table was really loaded, not just the name kept. It repeats
    // the value of bg1 in the night file, so a change there has to be made here too.
    EXPECT_EQ(helper.getColor("bg1"), QXThemeHelper::colorFromText("#121214"));
}

TEST_F(ThemeTest, UnknownKeysAndNonTextValuesAreBlack) {
    QXThemeHelper helper;
    EXPECT_EQ(helper.getColor("no_such_key"), QColor(0, 0, 0));
    EXPECT_EQ(helper.getColor(""), QColor(0, 0, 0));
    auto table = std::make_unique<PlistValue>(PlistValue::dictionary());
    // As a number this would be white, so black shows that a value which is not text is not
    // converted. The key bg2 beside it shows that the table itself is in use.
    table->set("bg1", PlistValue::integer(0xFFFFFF));
    table->set("bg2", PlistValue::string("#FFF"));
    helper.setProperties(std::move(table));
    EXPECT_EQ(helper.getColor("bg1"), QColor(0, 0, 0));
    EXPECT_EQ(helper.getColor("bg2"), QColor(255, 255, 255));
}

TEST_F(ThemeTest, AMissingOrDamagedThemeFileGivesBlackAndNoCrash) {
    const std::string folder = home() + "/resources";
    std::filesystem::create_directories(folder);
    // The variable is set before the helper is made, so that the helper looks in the still empty
    // folder.
    setenv("TABULON_RESOURCES", folder.c_str(), 1);
    QXThemeHelper missing;
    EXPECT_EQ(missing.properties(), nullptr);
    EXPECT_EQ(missing.getColor("bg1"), QColor(0, 0, 0));

    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before a helper reads it.
    std::ofstream(folder + "/ThemeNight.plist") << "<plist><dict><key>bg1</key><string>#FFF";  // cut short
    std::ofstream(folder + "/ThemeDefault.plist") << "\x00\x01garbage";
    QXThemeHelper damaged;
    damaged.changeTheme("night");
    EXPECT_EQ(damaged.properties(), nullptr);
    EXPECT_EQ(damaged.getColor("bg1"), QColor(0, 0, 0));
    damaged.changeTheme("default");
    EXPECT_EQ(damaged.getColor("nav_bg"), QColor(0, 0, 0));
    // A file that is a list but not a table: no table either.
    std::ofstream(folder + "/ThemeDefault.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>#FFF</string></array></plist>";
    damaged.changeTheme("light");
    EXPECT_EQ(damaged.properties(), nullptr);
    EXPECT_EQ(damaged.getColor("bg1"), QColor(0, 0, 0));
    // Points the resources back at the built ones for whatever runs next in this process. The
    // checks above are EXPECTs, so a failed one does not skip this line.
    setenv("TABULON_RESOURCES", TABULON_APP_RESOURCES, 1);
}

TEST_F(ThemeTest, ThemedImageNames) {
    QXThemeHelper& helper = QXThemeHelper::shared();
    // "_night" goes in before the extension, or at the end where there is none, and just when an
    // image of that name exists. Otherwise the name comes back unchanged, as "no_such_image" does.
    // Outside the night theme no suffix is tried for.
    const struct {
        const char* theme;
        const char* name;
        const char* expected;
    } cases[] = {
        {"night", "table_cell_arrow", "table_cell_arrow_night"},
        {"night", "table_cell_arrow.png", "table_cell_arrow_night.png"},
        {"night", "icn_nav_add", "icn_nav_add_night"},
        {"night", "icn_tab_contact_active.png", "icn_tab_contact_active_night.png"},
        {"night", "tabbar-export-selected.png", "tabbar-export-selected_night.png"},
        {"night", "a.b.png", "a.b.png"},  // a_night.b.png does not exist
        {"night", "no_such_image", "no_such_image"},
        {"night", "", ""},
        {"light", "table_cell_arrow", "table_cell_arrow"},
        {"default", "icn_nav_add.png", "icn_nav_add.png"},
    };
    for (const auto& c : cases) {
        helper.setCurrentTheme(c.theme);
        EXPECT_EQ(helper.getImageName(c.name), c.expected) << c.theme << " " << c.name;
        // QXGlobal answers by the theme of the shared helper, so the one setCurrentTheme above
        // serves both checks.
        EXPECT_EQ(QXGlobal::shared().imageName(c.name), c.expected);
    }
}

TEST_F(ThemeTest, ANameWithTwoDotsIsCutAtTheFirst) {
    // Make "a_night.b.png" exist beside the built images.
    const std::string folder = home() + "/resources";
    // The whole tree is copied so that an image can be added without touching the built resources,
    // while the theme files and other images are still found.
    std::filesystem::copy(TABULON_APP_RESOURCES, folder, std::filesystem::copy_options::recursive);
    // Any image would do, since the check is about the name and not the picture. The first dot
    // splits "a.b.png" into "a" and ".b.png", which gives "a_night.b.png"; a cut at the last dot
    // would look for "a.b_night.png" instead.
    std::filesystem::copy_file(folder + "/images/table_cell_arrow@2x.png", folder + "/images/a_night.b.png");
    setenv("TABULON_RESOURCES", folder.c_str(), 1);
    QXThemeHelper helper;
    helper.setCurrentTheme("night");
    EXPECT_EQ(helper.getImageName("a.b.png"), "a_night.b.png");
    setenv("TABULON_RESOURCES", TABULON_APP_RESOURCES, 1);
}

TEST_F(ThemeTest, TheDesktopsThemeAndTheStoredSwitches) {
    startInTheFirstLaunchTheme();
    QXThemeHelper& helper = QXThemeHelper::shared();
    // getSysTheme is asked again after each change of the desktop, so it has to report the present
    // state and not one remembered from the start.
    setDesktopDark(true);
    EXPECT_EQ(helper.getSysTheme(), "night");
    setDesktopDark(false);
    EXPECT_EQ(helper.getSysTheme(), "default");
    EXPECT_FALSE(helper.isFollowSysTheme());
    EXPECT_EQ(helper.getCurrentTheme(), "default");
    helper.setIsFollowSysTheme(true);
    EXPECT_TRUE(helper.isFollowSysTheme());
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QXThemeHelper::kFollowSysThemeKey));
}

// The theme's switches are read at once, while their file is written on the
// book service's worker (held here), not on the main thread.
TEST_F(ThemeTest, TheSwitchesAreReadAtOnceAndWrittenByTheBookService) {
    startInTheFirstLaunchTheme();
    // The first launch's own write of the theme ends first: any write of the
    // defaults' file takes every value they hold.
    ASSERT_TRUE(ScreenDriver(nullptr, nullptr, "").settle());
    QXThemeHelper& helper = QXThemeHelper::shared();
    // The worker is held before the two changes, so their writes have to wait while memory already
    // has the new values.
    auto held = std::make_unique<HeldBookService>();
    helper.setIsFollowSysTheme(true);
    helper.changeTheme("night");
    EXPECT_TRUE(helper.isFollowSysTheme());
    EXPECT_EQ(helper.getCurrentTheme(), "night");
    {
        // A second UserDefaults on the same path shows what is in the file, whereas standard()
        // would answer from memory. Reading it here is what tells the two apart.
        const UserDefaults file(UserDefaults::standard().filePath());
        EXPECT_FALSE(file.boolForKey(QXThemeHelper::kFollowSysThemeKey)) << "not written on the main thread";
        EXPECT_NE(file.stringForKey(QXThemeHelper::kThemeKey), "night") << "not written on the main thread";
    }
    // Letting go of the worker also has to see the waiting writes through: the file is read right
    // afterwards with no other wait. A new object is needed for that, as the earlier one was read
    // before the writes.
    held.reset();
    const UserDefaults file(UserDefaults::standard().filePath());
    EXPECT_TRUE(file.boolForKey(QXThemeHelper::kFollowSysThemeKey));
    EXPECT_EQ(file.stringForKey(QXThemeHelper::kThemeKey), "night");
}

// A theme already stored is not written again (every start loads the stored
// theme); one absent or different is.
TEST_F(ThemeTest, OnlyAThemeThatDiffersFromTheStoredOneIsWritten) {
    struct Case {
        const char* stored;  // nullptr: absent
        const char* chosen;
        int writes;
    };
    // The comparison is of the exact text. "Night" chosen over a stored "night" is therefore one
    // write, although case plays no part in choosing the theme's table.
    const Case cases[] = {{nullptr, QXThemeHelper::kThemeDefault, 1},
                          {QXThemeHelper::kThemeDefault, QXThemeHelper::kThemeDefault, 0},
                          {QXThemeHelper::kThemeNight, QXThemeHelper::kThemeNight, 0},
                          {QXThemeHelper::kThemeNight, QXThemeHelper::kThemeDefault, 1},
                          {QXThemeHelper::kThemeNight, "Night", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "(absent)") + " -> " + c.chosen);
        UserDefaults& defaults = UserDefaults::standard();
        if (c.stored)
            ASSERT_EQ(defaults.setString(QXThemeHelper::kThemeKey, c.stored), kPlatformOk);
        else
            ASSERT_EQ(defaults.removeObject(QXThemeHelper::kThemeKey), kPlatformOk);
        // Atomic, because the write is done on the book service's worker while the test reads the
        // count on its own thread.
        std::atomic<int> writes{0};
        // The hook goes in after the stored value is prepared, so that preparation is not counted.
        // It refers to a local of this pass and so is taken out again before the pass ends.
        UserDefaults::setWriteHookForTesting([&writes] { ++writes; });
        QXThemeHelper::shared().changeTheme(c.chosen);
        // Waits for the write to finish. Without this the count could be read too early, and a
        // late write would go uncounted.
        ASSERT_TRUE(ScreenDriver(nullptr, nullptr, "").settle());
        UserDefaults::setWriteHookForTesting(nullptr);
        EXPECT_EQ(writes.load(), c.writes);
        // The file is read in the cases without a write too: there it must already hold the chosen
        // name from the preparation.
        EXPECT_EQ(UserDefaults(defaults.filePath()).stringForKey(QXThemeHelper::kThemeKey), c.chosen);
    }
    QXThemeHelper::shared().changeTheme(QXThemeHelper::kThemeDefault);
    // Lets the write of the restored theme finish inside this test, so that it does not run on
    // into the next one.
    ASSERT_TRUE(ScreenDriver(nullptr, nullptr, "").settle());
}

}  // namespace
