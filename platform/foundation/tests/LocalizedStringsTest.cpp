/*
 * Checks the lookup of interface texts and the reading of the user's languages from the
 * environment. The fixture writes small JSON tables to a temporary resource folder, one folder for
 * each language, and the lookups go through them with different preferences. A lookup first
 * settles on one language and then looks in that language's table alone; whatever goes wrong after
 * that gives the key itself.
 */
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/ProcessLocale.h"

namespace {

class LocalizedStringsTest : public ::testing::Test {
  protected:
    // The gaps are intended: French has no "Local" and holds a number under "Number", German has a
    // file that is not JSON, and Italian and Traditional Chinese have no folder.
    void SetUp() override {
        addTable("en", "Localizable", R"({"Search": "Search", "Local": "On My Phone"})");
        addTable("fr", "Localizable",
                 R"({"Search": "Rechercher", "Your phone's contacts": "Contacts du téléphone",
                     "Number": 3})");
        addTable("fr", "Errors", R"({"Search": "Erreur de recherche"})");
        addTable("zh-Hans", "Localizable", R"({"Search": "搜索"})");
        addTable("de", "Localizable", "{ not json");
    }
    // The file is strings/<language>/<table>.json. No parent exists on the first call, and French
    // comes twice, so makeFolders() has to make all levels and accept one that is there.
    void addTable(const std::string& language, const std::string& table, const std::string& json) {
        std::string folder = resources() + "/strings/" + language;
        ASSERT_EQ(AppHome::makeFolders(folder, 0755), kPlatformOk);
        ASSERT_EQ(foundation_write_file_atomically(folder + "/" + table + ".json", json),
                  kPlatformOk);
    }
    std::string resources() const { return temp.path() + "/resources"; }
    TempFolder temp;
};

TEST_F(LocalizedStringsTest, LooksUpThePreferredLanguageAndFallsBackToTheKey) {
    struct Case {
        std::vector<std::string> preferred;
        const char* language;
        const char* key;
        const char* table;
        const char* text;
    };
    // An empty table name means "Localizable". A missing text is not looked up in English,
    // although English has "On My Phone" for "Local". In the case of "it" and "zh-CN", Italian has
    // no folder and is passed over, and the second choice leads to zh-Hans. German stays the
    // chosen language even though its table cannot be read.
    const Case cases[] = {
        {{"fr-CA"}, "fr", "Search", "", "Rechercher"},
        {{"fr"}, "fr", "Your phone's contacts", "Localizable", "Contacts du téléphone"},
        {{"fr"}, "fr", "Search", "Errors", "Erreur de recherche"},
        {{"fr"}, "fr", "Local", "", "Local"},    // no translation: the key
        {{"fr"}, "fr", "Number", "", "Number"},  // not a text: the key
        {{"fr"}, "fr", "Search", "Missing", "Search"},
        {{"fr"}, "fr", "Search", "../fr/Errors", "Search"},  // never a path
        {{"it", "zh-CN"}, "zh-Hans", "Search", "", "搜索"},
        {{"zh-TW"}, "en", "Local", "", "On My Phone"},  // no Traditional Chinese: English
        {{"de"}, "de", "Search", "", "Search"},         // unreadable table: the key
    };
    for (const Case& c : cases) {
        LocalizedStrings strings(resources(), c.preferred);
        SCOPED_TRACE(c.preferred.front() + " " + c.key + " " + c.table);
        EXPECT_EQ(strings.language(), c.language);
        EXPECT_EQ(strings.localizedString(c.key, c.table), c.text);
    }
    // With no string folders at all there is no language, but a caller still gets its key to show.
    LocalizedStrings none(temp.path() + "/nowhere", {"fr"});
    EXPECT_EQ(none.language(), "");
    EXPECT_EQ(none.localizedString("Exchange"), "Exchange");
}

TEST(ProcessLocaleTest, ReadsTheLanguageLikeGettext) {
    struct Case {
        std::optional<std::string> language, lcAll, lcMessages, lang;
        std::vector<std::string> expected;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG. LANGUAGE is a list put in front of the
    // result: "pt_BR:de" with en_US gives three entries. With the locale "C" the list is ignored,
    // so "fr" still ends in English. The encoding after "." and the modifier after "@" are cut
    // off, and "_" becomes "-".
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "fr_FR.UTF-8", {"fr-FR"}},
        {"pt_BR:de", std::nullopt, std::nullopt, "en_US.UTF-8", {"pt-BR", "de", "en-US"}},
        {"fr", "C", std::nullopt, "de_DE.UTF-8", {"en"}},
        {std::nullopt, std::nullopt, "ja_JP.UTF-8", "fr_FR.UTF-8", {"ja-JP"}},
        {std::nullopt, "de_DE@euro", "ja_JP", "fr_FR", {"de-DE"}},
        {std::nullopt, std::nullopt, std::nullopt, "zh_TW.Big5", {"zh-TW"}},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"en"}},
        {"", std::nullopt, std::nullopt, "POSIX", {"en"}},
    };
    for (const Case& c : cases) {
        ScopedEnv env({{"LANGUAGE", c.language},
                       {"LC_ALL", c.lcAll},
                       {"LC_MESSAGES", c.lcMessages},
                       {"LANG", c.lang}});
        EXPECT_EQ(ProcessLocale::preferredLanguages(), c.expected) << c.expected.front();
    }
    // The script is filled in from the region, Hant for TW. No step is zh-Hans, which agrees with
    // the case above where zh-TW ends in English.
    EXPECT_EQ(ProcessLocale::fallbackChain("zh-TW"),
              (std::vector<std::string>{"zh-TW", "zh-Hant-TW", "zh-Hant", "zh"}));
    EXPECT_EQ(ProcessLocale::fallbackChain("fr-CA"),
              (std::vector<std::string>{"fr-CA", "fr-Latn-CA", "fr-Latn", "fr"}));
    EXPECT_TRUE(ProcessLocale::fallbackChain("").empty());
}

}  // namespace
