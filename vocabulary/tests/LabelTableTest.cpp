// The label table: contents, reading label words, writing labels.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vocabulary/QXCLabelTable.h"
#include "vocabulary/QXCLanguageHelper.h"

TEST(LabelTable, Contents) {
    const QXCLabelTable& table = QXCLabelTable::shared();
    // The sum is 50 English rows, 33 for Simplified Chinese and 32 for each of the other eight
    // languages: 50 + 33 + 256 = 339.
    EXPECT_EQ(table.rows.size(), 339u);
    EXPECT_EQ(table.keyByNormalized.size(), 272u);

    std::map<std::string, size_t> perLanguage;
    std::set<std::string> keys;
    for (const QXCColumnHeader& row : table.rows) {
        ++perLanguage[row.language];
        keys.insert(row.key);
        // The extra Chinese row is a second spelling of "other" that is read but not written,
        // which is why that block has 33 rows.
        if (!row.isPrimary) {
            EXPECT_EQ(row.display, "其它");
            EXPECT_EQ(row.key, "other");
            EXPECT_EQ(row.language, "zh-Hans");
        }
    }
    EXPECT_EQ(keys.size(), 50u);
    // The index operator gives 0 for a language without rows, so a missing block fails the
    // comparison.
    EXPECT_EQ(perLanguage["en"], 50u);
    EXPECT_EQ(perLanguage["zh-Hans"], 33u);
    for (const std::string language : {"fr", "de", "ja", "it", "es", "pt", "zh-Hant", "ru"}) {
        EXPECT_EQ(perLanguage[language], 32u) << language;
    }

    // Building order: the English block with the services between
    // "countrycode" and "father", then ja, zh-Hans (alias after "other"), ...
    const std::vector<std::string> englishStart = {"work", "home", "other", "anniversary"};
    for (size_t i = 0; i < englishStart.size(); ++i) {
        EXPECT_EQ(table.rows[i].key, englishStart[i]);
    }
    // The services fill rows 20 to 37, 18 in number. Without them the English block has 32 rows,
    // the same count as a block in another language.
    EXPECT_EQ(table.rows[19].key, "countrycode");
    EXPECT_EQ(table.rows[20].key, "yahoo");
    EXPECT_EQ(table.rows[28].key, "skype");
    EXPECT_EQ(table.rows[29].key, "twitter");
    EXPECT_EQ(table.rows[37].key, "gamecenter");
    EXPECT_EQ(table.rows[38].key, "father");
    EXPECT_EQ(table.rows[49].key, "service");
    // Row 50 follows the English block, and 32 Japanese rows later row 82 opens Simplified
    // Chinese. Its third row, 84, is "other", with the alias next to it at 85.
    EXPECT_EQ(table.rows[50].display, "勤務先");
    EXPECT_EQ(table.rows[82].display, "工作");
    EXPECT_EQ(table.rows[84].display, "其他");
    EXPECT_EQ(table.rows[85].display, "其它");
    EXPECT_EQ(table.rows.back().display, "Servizio");
    EXPECT_EQ(table.rows.back().language, "it");
}

TEST(LabelTable, EnglishKeyOfLabelWords) {
    // A word the table does not hold comes back unchanged, letter case and tab included, so custom
    // labels such as "Gym" survive. This differs from column headers, where an unknown text gives
    // an empty key.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Home Fax", "homefax"},
        {"home-fax", "homefax"},
        {"HOME_FAX", "homefax"},
        {"Code Postal", "zip"},
        {"ÉCOLE", "school"},
        {"其它", "other"},
        {"其他", "other"},
        {"Google Talk", "googletalk"},
        {"LINKEDIN", "linkedin"},
        {"Celllulare", "mobile"},
        {"Pai", "father"},
        {"Gym", "Gym"},
        {"Home\tFax", "Home\tFax"},
        {"", ""},
        // Words with "/", "(", ")" or "." read back like the rest.
        {"Mãe/Pai", "parent"},
        {"Hijo(a)", "child"},
        {"Дом.факс", "homefax"},
        {"Раб.факс", "workfax"},
        {"Figlio(a)", "child"},
        {"Amico(a)", "friend"},
        {"amico (a)", "friend"},
    };
    const QXCLabelTable& table = QXCLabelTable::shared();
    for (const auto& [word, key] : cases) EXPECT_EQ(table.englishKeyOfLabel(word), key) << word;
}

TEST(LabelTable, WriteKeysAndLabels) {
    const QXCLabelTable& table = QXCLabelTable::shared();
    EXPECT_EQ(table.localizedLabelOfKey("mobile", "it"), "Celllulare");
    // Services have no German row, so the English name is written. An unsupported or empty
    // language falls back in the same way.
    EXPECT_EQ(table.localizedLabelOfKey("skype", "de"), "Skype");
    EXPECT_EQ(table.localizedLabelOfKey("other", "zh-Hans"), "其他");
    EXPECT_EQ(table.localizedLabelOfKey("home", "zh-Hant-TW"), "住家");
    EXPECT_EQ(table.localizedLabelOfKey("home", "pt-BR"), "Casa");
    EXPECT_EQ(table.localizedLabelOfKey("home", "ko"), "Home");
    EXPECT_EQ(table.localizedLabelOfKey("home", ""), "Home");
    // Keys are matched exactly here: "Home" with a capital is no key, and an unknown key gives an
    // empty text in place of the word itself.
    EXPECT_EQ(table.localizedLabelOfKey("Home", "fr"), "");
    EXPECT_EQ(table.localizedLabelOfKey("gym", "fr"), "");
    EXPECT_EQ(table.localizedLabelOfKey("zip", "es"), "Código_postal");
    EXPECT_EQ(table.localizedLabelOfKey("child", "es"), "Hijo(a)");

    struct Case {
        std::string text;
        std::string language;
        std::string word;
    };
    // Letter case does not matter for the label's text, but spaces do: "Work" is translated, while
    // "Home Fax" is kept as written because it is not the key "homefax". A text that is no key is
    // returned as it stands.
    const Case cases[] = {
        {"MOBILE", "de", "Mobil"},
        {"homefax", "ru", "Дом.факс"},
        {"Gym", "fr", "Gym"},
        {"Home Fax", "fr", "Home Fax"},
        {"", "fr", ""},
        {"father", "ja", "父"},
        {"Work", "fr-CA", "Bureau"},
        {"work", "xx", "Work"},
    };
    for (const Case& c : cases) {
        // The second argument is the same in each case and does not show in the result: even an
        // empty text gives an empty word, not the one for "other".
        QXCLabel label(QXLabelTypePhone, "_$!<Other>!$_", c.text);
        EXPECT_EQ(table.localizedLabel(label, c.language), c.word) << c.text;
    }
}

// Every word the table writes, in every language, reads back as its key.
TEST(LabelTable, EveryKeyRoundTripsThroughEveryLanguage) {
    const QXCLabelTable& table = QXCLabelTable::shared();
    std::set<std::string> keys;
    // The set brings each key down to one entry, so the loops below try 50 keys in ten languages.
    for (const QXCColumnHeader& row : table.rows) keys.insert(row.key);
    for (const std::string& key : keys) {
        for (const QXCLanguage& language : QXCLanguageHelper::languages()) {
            std::string word = table.localizedLabelOfKey(key, language.code);
            ASSERT_FALSE(word.empty()) << key;
            // Service keys pass in every language too, since their English word is written and
            // reads back as the same key.
            EXPECT_EQ(table.englishKeyOfLabel(word), key) << word;
            QXCLabel label(QXLabelTypeEmail, "", key);
            EXPECT_EQ(table.localizedLabel(label, language.code), word);
        }
    }
}

TEST(LabelTable, UnfilledTableFallsBack) {
    QXCLabelTable empty;
    // With no rows, reading returns the word itself and localizedLabel falls back to the label's
    // text, whereas localizedLabelOfKey has no word to offer and returns an empty text.
    EXPECT_EQ(empty.englishKeyOfLabel("Bureau"), "Bureau");
    EXPECT_EQ(empty.localizedLabelOfKey("work", "fr"), "");
    EXPECT_EQ(empty.localizedLabel(QXCLabel(QXLabelTypePhone, "", "work"), "fr"), "work");
    QXCLabelTable twice;
    twice.initLabels();
    // Filling again must start from an empty table; appending would double the rows to 678.
    twice.initLabels();
    EXPECT_EQ(twice.rows.size(), 339u);
    EXPECT_EQ(twice.keyByNormalized, QXCLabelTable::shared().keyByNormalized);
}
