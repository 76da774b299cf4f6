// Property keys and ids, and the headers of custom-labeled columns.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vocabulary/QXCLanguageHelper.h"

// Looking up each pair in both directions shows that keys and ids match one to one. The ids run
// from 1 to 66 with three gaps, which leaves 66 - 3 = 63 keys.
TEST(PropertyKeys, SixtyThreeKeysWithIdsOneToSixtySix) {
    const auto& map = QXCLanguageHelper::propertyKeyIds();
    EXPECT_EQ(map.size(), 63u);
    std::set<QXCPropertyId> ids;
    for (const auto& [key, id] : map) {
        ids.insert(id);
        EXPECT_EQ(QXCLanguageHelper::keyOfPropertyId(id), key);
        EXPECT_EQ(QXCLanguageHelper::propertyIdOfKey(key), id);
    }
    // Two keys sharing an id would make this set smaller than the map.
    EXPECT_EQ(ids.size(), 63u);
    for (QXCPropertyId id = 1; id <= 66; ++id) {
        // These three ids belong to the custom phone, e-mail and address columns, whose headers
        // are composed from a label instead of having a fixed key.
        bool keyless = id == 24 || id == 30 || id == 36;
        EXPECT_EQ(ids.count(id) == 0, keyless) << id;
    }
}

TEST(PropertyKeys, LookUps) {
    EXPECT_EQ(QXCLanguageHelper::propertyIdOfKey("groupname"), 1);
    EXPECT_EQ(QXCLanguageHelper::propertyIdOfKey("workzip"), 40);
    EXPECT_EQ(QXCLanguageHelper::propertyIdOfKey("homezip"), 45);
    EXPECT_EQ(QXCLanguageHelper::propertyIdOfKey("image"), 56);
    EXPECT_EQ(QXCLanguageHelper::propertyIdOfKey("modified"), 66);
    // Keys match by exact case, unlike the suffix words. The result 0 is free to mean "not found"
    // because real ids start at 1.
    EXPECT_EQ(QXCLanguageHelper::propertyIdOfKey("WorkZIP"), 0);
    EXPECT_EQ(QXCLanguageHelper::propertyIdOfKey(""), 0);
    EXPECT_EQ(QXCLanguageHelper::keyOfPropertyId(41), "workcountry");
    EXPECT_EQ(QXCLanguageHelper::keyOfPropertyId(15), "phonenumber");
    // Covers the gaps and both sides of the valid range; each gives an empty key.
    for (QXCPropertyId id : {0, 24, 30, 36, 67, -1}) {
        EXPECT_EQ(QXCLanguageHelper::keyOfPropertyId(id), "") << id;
    }
}

namespace {

// Function pointers let one loop run the same checks on all three kinds. The split function
// returns whether a word was found and writes the label through its second argument only in that
// case.
struct SuffixKind {
    const char* name;
    std::string (*compose)(const std::string&, const std::string&);
    bool (*split)(const std::string&, std::string&);
};

// The order matters: the index also picks the word in kWords, and the entries before a kind are
// the ones the reader tries first.
const SuffixKind kKinds[] = {
    {"phone", QXCLanguageHelper::phoneHeader, QXCLanguageHelper::splitPhoneHeader},
    {"email", QXCLanguageHelper::emailAddressHeader, QXCLanguageHelper::splitEmailAddressHeader},
    {"address", QXCLanguageHelper::addressHeader, QXCLanguageHelper::splitAddressHeader},
};

// Word of each kind by language, in the order phone, e-mail, address.
const std::map<std::string, std::array<std::string, 3>> kWords = {
    {"en", {"Phone", "Email Address", "Address"}},
    {"fr", {"Téléphone", "Adresse e-mail", "Adresse"}},
    {"de", {"Telefon", "E-Mail-Adresse", "Adresse"}},
    {"ja", {"電話", "メールアドレス", "住所"}},
    {"it", {"Telefono", "Indirizzo email", "Indirizzo"}},
    {"es", {"Teléfono", "Dirección de correo", "Dirección"}},
    {"pt", {"Telefone", "Endereço de e-mail", "Endereço"}},
    {"zh-Hans", {"电话", "电子邮件地址", "地址"}},
    {"zh-Hant", {"電話", "電子郵件地址", "地址"}},
    {"ru", {"Телефон", "Адрес электронной почты", "Адрес"}},
};

}  // namespace

TEST(SuffixWords, TenWordsPerListInTryingOrder) {
    const std::vector<std::string> order = {"en", "fr",      "de",      "ja", "it",
                                            "es", "zh-Hans", "zh-Hant", "ru", "pt"};
    // Must stay in the order phone, e-mail, address, because kind also indexes the word arrays in
    // kWords.
    const std::vector<QXCSuffixWord>* lists[] = {&QXCLanguageHelper::phoneWords(),
                                                 &QXCLanguageHelper::emailAddressWords(),
                                                 &QXCLanguageHelper::addressWords()};
    for (size_t kind = 0; kind < 3; ++kind) {
        ASSERT_EQ(lists[kind]->size(), 10u);
        for (size_t i = 0; i < 10; ++i) {
            EXPECT_EQ((*lists[kind])[i].language, order[i]);
            EXPECT_EQ((*lists[kind])[i].word, kWords.at(order[i])[kind]);
        }
    }
}

// What the export writes for a custom label must be taken apart into the same
// label, by the reader that tries the header table, then the phone, e-mail
// and address words in that order.
TEST(SuffixWords, CustomLabeledHeadersComposeAndSplitInEveryLanguage) {
    const QXCLanguageHelper& table = QXCLanguageHelper::shared();
    // "Work Phone" holds a suffix word itself, so "Work Phone Phone" must lose only the last one.
    // "Télé" with the English word gives "Télé Phone", which the space keeps apart from the French
    // "Téléphone".
    const std::vector<std::string> labels = {"Club",   "Gym 2", "Ферма",
                                             "俱乐部", "Télé",  "Work Phone"};
    for (const auto& [language, words] : kWords) {
        for (size_t kind = 0; kind < 3; ++kind) {
            for (const std::string& label : labels) {
                std::string header = kKinds[kind].compose(label, language);
                SCOPED_TRACE(header);
                EXPECT_EQ(header, label + " " + words[kind]);
                // A header found in the table would be read as a fixed column, and its custom
                // label would be lost.
                EXPECT_EQ(table.keyOfColumnHeader(header), "");
                // Kinds tried earlier by the reader do not take the header.
                for (size_t earlier = 0; earlier < kind; ++earlier) {
                    std::string unused = "unchanged";
                    EXPECT_FALSE(kKinds[earlier].split(header, unused)) << kKinds[earlier].name;
                    EXPECT_EQ(unused, "unchanged");
                }
                // Starts with other text to show that a successful split replaces it, even when
                // the label is empty.
                std::string back = "previous";
                EXPECT_TRUE(kKinds[kind].split(header, back));
                EXPECT_EQ(back, label);
            }
            std::string back = "previous";
            // An empty label still composes to a leading space and the word, such as " Phone", and
            // the split trims that down to nothing.
            EXPECT_TRUE(kKinds[kind].split(kKinds[kind].compose("", language), back));
            EXPECT_EQ(back, "");
        }
    }
}

TEST(SuffixWords, ComposeAnyLanguageTag) {
    EXPECT_EQ(QXCLanguageHelper::phoneHeader("Club", "fr-CA"), "Club Téléphone");
    EXPECT_EQ(QXCLanguageHelper::emailAddressHeader("Club", "de"), "Club E-Mail-Adresse");
    EXPECT_EQ(QXCLanguageHelper::addressHeader("Club", "zh-Hant-TW"), "Club 地址");
    EXPECT_EQ(QXCLanguageHelper::phoneHeader("Club", "ko"), "Club Phone");
    // Composing keeps the label's own spaces and adds one more, hence two before "Phone"; trimming
    // happens only on splitting.
    EXPECT_EQ(QXCLanguageHelper::phoneHeader("  Club ", "en"), "  Club  Phone");
    EXPECT_EQ(QXCLanguageHelper::addressHeader("", "ja"), " 住所");
}

// The word must end the header, but case is ignored and no space is needed before it. The longest
// match has to win: English is tried before French, so stopping at the first hit would turn
// "Maison Téléphone" into "Maison Télé". Accents do count, so "Telephone" matches only "Phone" and
// leaves "Tele". The address splitter accepts "Work Email Address" too, which is why the reader
// must try e-mail first.
TEST(SuffixWords, SplitHeadersWrittenElsewhere) {
    struct Case {
        bool (*split)(const std::string&, std::string&);
        std::string header;
        bool found;
        std::string label;
    };
    const Case cases[] = {
        {QXCLanguageHelper::splitEmailAddressHeader, "  Club   EMAIL ADDRESS", true, "Club"},
        {QXCLanguageHelper::splitPhoneHeader, "携帯電話", true, "携帯"},
        {QXCLanguageHelper::splitPhoneHeader, "Phone", true, ""},
        // The French word is longer than the English one it ends with.
        {QXCLanguageHelper::splitPhoneHeader, "Maison Téléphone", true, "Maison"},
        {QXCLanguageHelper::splitPhoneHeader, "MAISON TÉLÉPHONE", true, "MAISON"},
        {QXCLanguageHelper::splitPhoneHeader, "Club Telephone", true, "Club Tele"},
        {QXCLanguageHelper::splitPhoneHeader, "Arbeit Telefon", true, "Arbeit"},
        {QXCLanguageHelper::splitPhoneHeader, "Дача ТЕЛЕФОН", true, "Дача"},
        {QXCLanguageHelper::splitPhoneHeader, "Phonenumber", false, "previous"},
        {QXCLanguageHelper::splitPhoneHeader, "", false, "previous"},
        {QXCLanguageHelper::splitAddressHeader, "Work Email Address", true, "Work Email"},
        {QXCLanguageHelper::splitAddressHeader, "Ferienhaus ADRESSE", true, "Ferienhaus"},
        // A letter whose case pair differs in size must not cut a character.
        {QXCLanguageHelper::splitAddressHeader, "Club Addre\xc5\xbf\xc5\xbf", true, "Club"},
        {QXCLanguageHelper::splitAddressHeader, "\xff\xfe", false, "previous"},
    };
    // In the long s row, each of those letters takes two bytes where a plain s takes one. The
    // matched tail is therefore 9 bytes for the 7-byte word "Address", and cutting 7 from the
    // 14-byte header would leave "Club Ad". The cut has to be measured in the header, not in the
    // word.
    for (const Case& c : cases) {
        // Set afresh for each case, so that rows expecting "previous" prove a failed split leaves
        // the label untouched.
        std::string label = "previous";
        EXPECT_EQ(c.split(c.header, label), c.found) << c.header;
        EXPECT_EQ(label, c.label) << c.header;
    }
}
