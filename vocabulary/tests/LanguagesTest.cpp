// Export languages, date-format pairs and the reduction of language texts.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vocabulary/QXCLanguageHelper.h"

// The order is pinned entry by entry, because each name is checked at the same index as its code.
// It differs from the order in which the suffix words are tried, where pt comes last.
TEST(Languages, ListInExportScreenOrder) {
    std::vector<QXCLanguage> list = QXCLanguageHelper::getPreferedLanguages();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"en", "English"},
        {"fr", "Français"},
        {"de", "Deutsch"},
        {"ja", "日本語"},
        {"it", "Italiano"},
        {"es", "Español"},
        {"pt", "Português"},
        {"zh-Hans", "简体中文"},
        {"zh-Hant", "繁體中文"},
        {"ru", "P\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9"},  // Latin P, then Cyrillic
    };
    // Stops the test on a size mismatch, since the loop uses indexes of list to read expected and
    // a longer list would run past its end.
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].code, expected[i].first) << i;
        EXPECT_EQ(list[i].name, expected[i].second) << i;
    }
    // A copy: changing it leaves the list alone.
    list[0].code = "xx";
    EXPECT_EQ(QXCLanguageHelper::languages()[0].code, "en");
}

TEST(DateFormatters, FourPairsInStoredIndexOrder) {
    std::vector<QXCDateFormatter> list = QXCLanguageHelper::getDateFormatters();
    const std::vector<std::array<std::string, 3>> expected = {
        {"yyyy-MM-dd", "MM-dd", "yyyy-MM-dd , MM-dd"},
        {"dd/MM/yyyy", "dd/MM", "dd/MM/yyyy , dd/MM"},
        {"dd.MM.yyyy", "dd.MM", "dd.MM.yyyy , dd.MM"},
        {"yyyy年M月d日", "M月d日", "yyyy年M月d日 , M月d日"},
    };
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].ymd, expected[i][0]) << i;
        EXPECT_EQ(list[i].md, expected[i][1]) << i;
        // The display text is ymd and md joined by a space, a comma and a space.
        EXPECT_EQ(list[i].localizedString(), expected[i][2]) << i;
    }
    // A formatter built without arguments must equal the pair at index 0.
    QXCDateFormatter byDefault;
    EXPECT_EQ(byDefault.ymd, "yyyy-MM-dd");
    EXPECT_EQ(byDefault.md, "MM-dd");
    // The separator stays even when both patterns are empty.
    EXPECT_EQ(QXCDateFormatter("", "").localizedString(), " , ");
}

// Only the start of the text counts, so "de_DE" gives de although an underscore follows. "zh-HK"
// begins with neither zh-Hans nor zh-Hant and falls back to en, as does the empty text.
TEST(Languages, LanguageTextReducedToSupportedCode) {
    // The code must begin the text, byte for byte and case-sensitively.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"en-US", "en"},
        {"english", "en"},
        {"fr-CA", "fr"},
        {"pt-BR", "pt"},
        {"de_DE", "de"},
        {"zh-Hans-CN", "zh-Hans"},
        {"zh-Hant-TW", "zh-Hant"},
        {"ja", "ja"},
        {"ru", "ru"},
        {"it_IT", "it"},
        {"es-419", "es"},
        {"zh", "en"},
        {"zh-HK", "en"},
        {"zh-TW", "en"},
        {"zh_Hans_CN", "en"},
        {"ZH-Hant", "en"},
        {"FR", "en"},
        {"ko-KR", "en"},
        {"xx", "en"},
        {"", "en"},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(QXCLanguageHelper::preferedLanguageCode(text), code) << text;
    }
}
