// The vocabulary as the screens see it: device language, wrappers and the
// field titles in the device's language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/native/util_native.h"
#include "vocabulary/QXCLanguageHelper.h"
#include "vocabulary/QXLanguageHelper.h"

namespace {

// Sets the locale variables of one test and puts the old ones back after it.
class LocaleEnvironment : public ::testing::Test {
  protected:
    static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

    void SetUp() override {
        for (const char* v : kVariables) {
            const char* value = std::getenv(v);
            // The value is copied into a string before unsetenv, since the pointer from getenv may
            // not outlive a change of the environment. A variable that was not set is kept as
            // nullopt, which differs from one set to the empty text: TearDown removes the first
            // and restores the second as empty.
            saved_.emplace_back(v, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(v);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    // Only the given variables are set.
    void use(const std::vector<std::pair<const char*, const char*>>& variables) {
        // All four are cleared first so that nothing is left from the case before. The last case
        // of the environment test shows why: a leftover LC_ALL of "C.UTF-8" would win over its
        // LC_MESSAGES, LANGUAGE would no longer count, and the result would be "en" instead of
        // "fr".
        for (const char* v : kVariables) unsetenv(v);
        for (const auto& [name, value] : variables) setenv(name, value, 1);
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(DeviceLanguage, LocaleNamesBecomeLanguageTags) {
    // The pairs cover both separators, letter case, encodings and modifiers, and Chinese with and
    // without a script. "xx_YY" shows that the conversion does not check whether a language
    // exists; unsupported languages are dealt with later, when the tag is reduced to a code.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fr_CA.UTF-8", "fr-CA"},
        {"de_DE@euro", "de-DE"},
        {"pt_BR", "pt-BR"},
        {"pt-BR", "pt-BR"},
        {"zh_TW.UTF-8", "zh-Hant-TW"},
        {"zh-TW", "zh-Hant-TW"},
        {"zh_HK.Big5-HKSCS", "zh-Hant-HK"},
        {"zh_CN.GB18030", "zh-Hans-CN"},
        {"zh_SG", "zh-Hans-SG"},
        {"zh", "zh-Hans"},
        {"zh_Hans_CN", "zh-Hans-CN"},
        {"zh_hant_tw", "zh-Hant-TW"},
        {"ja_JP.eucJP", "ja-JP"},
        {"en", "en"},
        {"EN_us", "en-US"},
        {"C", ""},
        {"C.UTF-8", ""},
        {"POSIX", ""},
        {"", ""},
        {"xx_YY", "xx-YY"},
    };
    for (const auto& [locale, tag] : cases) {
        EXPECT_EQ(QXLanguageHelper::languageTagOfLocale(locale), tag) << locale;
    }
}

TEST_F(LocaleEnvironment, PreferedLanguageCodeFromTheEnvironment) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> variables;
        std::string code;
    };
    // The empty list of variables stands for an environment with no locale at all, which gives
    // "en" like an unsupported language does. In ":es_ES:de" the empty first entry is skipped, and
    // an empty LANGUAGE leaves the decision to LANG.
    const Case cases[] = {
        {{{"LANG", "fr_CA.UTF-8"}}, "fr"},
        {{{"LANG", "zh_TW.UTF-8"}}, "zh-Hant"},
        {{{"LANG", "zh_CN.UTF-8"}}, "zh-Hans"},
        {{{"LANG", "zh_Hans_CN"}}, "zh-Hans"},
        {{{"LANG", "pt_BR.UTF-8"}}, "pt"},
        {{{"LANG", "ko_KR.UTF-8"}}, "en"},
        {{{"LANG", "xx"}}, "en"},
        {{{"LANG", "C"}}, "en"},
        {{}, "en"},
        // LANGUAGE, LC_ALL, LC_MESSAGES, LANG: the first one set decides.
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, "ja"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP"}, {"LC_ALL", "ru_RU"}}, "ru"},
        {{{"LANGUAGE", "it:de"}, {"LC_ALL", "ru_RU"}}, "it"},
        {{{"LANGUAGE", ":es_ES:de"}, {"LANG", "ru_RU"}}, "es"},
        {{{"LANGUAGE", ""}, {"LANG", "de_AT"}}, "de"},
        // LANGUAGE does not count under the "C" locale, as for the interface.
        {{{"LANGUAGE", "fr"}, {"LANG", "C"}}, "en"},
        {{{"LANGUAGE", "fr"}, {"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE"}}, "en"},
        {{{"LANGUAGE", "fr:de"}, {"LANG", "C"}, {"LC_MESSAGES", "it_IT"}}, "fr"},
    };
    for (const Case& c : cases) {
        // Each case replaces the whole locale environment, and the calls below read it again, so
        // the order of the cases does not matter.
        use(c.variables);
        EXPECT_EQ(QXLanguageHelper::preferedLanguageCode(), c.code)
            << QXLanguageHelper::devicePreferredLanguage();
        // The interface picks its language from the same list of names.
        const std::vector<std::string> names = util_preferred_locale_names_native();
        // Here only the first name is used, while devicePreferredLanguage passes over names that
        // give no tag. Both must agree, so the list may not begin with an empty entry: for
        // ":es_ES:de" an empty first name would give "en" instead of "es". An empty list gives the
        // empty tag and so "en".
        const std::string first = names.empty() ? std::string() : names.front();
        EXPECT_EQ(
            QXCLanguageHelper::preferedLanguageCode(QXLanguageHelper::languageTagOfLocale(first)),
            c.code);
    }
}

// Two calls must give equal contents in distinct objects, so that a caller who changes one wrapper
// with initWithQXCLanguage does not change another caller's list.
TEST(ApplicationVocabulary, LanguagesAreNewObjectsInListOrder) {
    auto first = QXLanguageHelper::getPreferedLanguages();
    auto second = QXLanguageHelper::getPreferedLanguages();
    const std::vector<std::string> codes = {"en", "fr", "de",      "ja",      "it",
                                            "es", "pt", "zh-Hans", "zh-Hant", "ru"};
    ASSERT_EQ(first.size(), codes.size());
    ASSERT_EQ(second.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(first[i]->languageCode(), codes[i]);
        EXPECT_EQ(second[i]->languageCode(), codes[i]);
        EXPECT_NE(first[i].get(), second[i].get());
    }
    EXPECT_EQ(first[1]->localizedString(), "Français");
    EXPECT_EQ(first[3]->localizedString(), "日本語");

    QXLanguage empty;
    EXPECT_EQ(empty.languageCode(), "");
    // The returned pointer must be the object itself, and the record given here replaces the
    // missing one, so the code read next changes from empty to "de".
    EXPECT_EQ(empty.initWithQXCLanguage(std::make_shared<QXCLanguage>("de", "Deutsch")), &empty);
    EXPECT_EQ(empty.languageCode(), "de");
}

TEST(ApplicationVocabulary, DateFormattersWrapTheirPairs) {
    auto list = QXLanguageHelper::getDateFormatters();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->ymdFormatter(), "yyyy-MM-dd");
    EXPECT_EQ(list[0]->mdFormatter(), "MM-dd");
    EXPECT_EQ(list[0]->localizedString(), "yyyy-MM-dd , MM-dd");
    EXPECT_EQ(list[3]->localizedString(), "yyyy年M月d日 , M月d日");
    // The core pointer is compared with the wrapper's own answers while the list still holds the
    // wrappers, so the record it points to is alive.
    for (const auto& f : list) {
        const QXCDateFormatter* core = f->getQXCDateFormatter();
        ASSERT_NE(core, nullptr);
        EXPECT_EQ(core->ymd, f->ymdFormatter());
        EXPECT_EQ(core->md, f->mdFormatter());
    }
    // The second call must copy the core records again. The list above still owns its first
    // record, so that address cannot be reused and equal pointers would mean a shared record.
    EXPECT_NE(list[0]->getQXCDateFormatter(),
              QXLanguageHelper::getDateFormatters()[0]->getQXCDateFormatter());
    QXDateFormatter empty;
    EXPECT_EQ(empty.getQXCDateFormatter(), nullptr);
    EXPECT_EQ(empty.localizedString(), "");
}

TEST_F(LocaleEnvironment, FieldTitlesInTheDeviceLanguage) {
    // The language is read from the environment at each header lookup, so every use() below takes
    // effect at once without any table to reset.
    use({{"LANG", "fr_FR.UTF-8"}});
    EXPECT_EQ(QXLanguageHelper::localizedColumnHeader("workphone"), "Téléphone Bureau");
    EXPECT_EQ(QXLanguageHelper::localizedColumnHeader("nosuchkey"), "");
    use({{"LANG", "zh_TW.UTF-8"}});
    EXPECT_EQ(QXLanguageHelper::localizedColumnHeader("homezip"), "住家郵遞區號");
    // Korean is not among the supported codes, so the title comes out in English; an unknown or
    // empty key still gives an empty text, not an English one.
    use({{"LANG", "ko_KR.UTF-8"}});
    EXPECT_EQ(QXLanguageHelper::localizedColumnHeader("workphone"), "WorkPhone");
    EXPECT_EQ(QXLanguageHelper::localizedColumnHeader(""), "");
}
