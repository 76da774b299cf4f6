// The column-header table: contents, reading headers in any language and
// form, and writing the header of a key or id in a language.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vocabulary/QXCLanguageHelper.h"

namespace {

// This is the order of the public language list; the table's blocks are built in another order,
// which the next test spells out.
const std::vector<std::string> kLanguages = {"en", "fr", "de",      "ja",      "it",
                                             "es", "pt", "zh-Hans", "zh-Hant", "ru"};

}  // namespace

TEST(ColumnHeaderTable, Contents) {
    const QXCLanguageHelper& table = QXCLanguageHelper::shared();
    // The 631 rows are 63 keys in ten languages plus one alias. The alias adds no key and language
    // pair, hence 630. The normalized map is smaller because rows whose texts normalize alike
    // share one entry.
    EXPECT_EQ(table.rows.size(), 631u);
    EXPECT_EQ(table.keyByNormalized.size(), 586u);
    EXPECT_EQ(table.keyByKeyLanguage.size(), 630u);

    // Language blocks in building order; 64 English rows, 63 in every other block.
    const std::vector<std::string> blocks = {"en", "ja", "zh-Hans", "zh-Hant", "de",
                                             "pt", "es", "ru",      "fr",      "it"};
    // One index runs through all the blocks without being reset. A block out of order would stop
    // the inner loop early and give a wrong count, and the check after the loop makes sure that no
    // rows follow the last block.
    size_t at = 0;
    for (const std::string& language : blocks) {
        size_t count = 0;
        while (at < table.rows.size() && table.rows[at].language == language) ++at, ++count;
        EXPECT_EQ(count, language == "en" ? 64u : 63u) << language;
    }
    EXPECT_EQ(at, table.rows.size());

    // Every key has exactly one primary row per language; the only alias is "Notes".
    std::map<std::string, int> primaryRows;
    for (const QXCColumnHeader& row : table.rows) {
        if (row.isPrimary) {
            ++primaryRows[row.key + "-" + row.language];
            // Id 0 means that a key has no property, so each key of the table must have a real id.
            EXPECT_NE(QXCLanguageHelper::propertyIdOfKey(row.key), 0) << row.key;
        } else {
            EXPECT_EQ(row.display, "Notes");
            EXPECT_EQ(row.key, "note");
            EXPECT_EQ(row.language, "en");
        }
    }
    // 63 keys times ten languages give 630 distinct pairs; together with a count of one for each
    // pair, this rules out both gaps and repeated primary rows.
    EXPECT_EQ(primaryRows.size(), 630u);
    for (const auto& [keyLanguage, count] : primaryRows) EXPECT_EQ(count, 1) << keyLanguage;

    // Key order within blocks: the English block begins groupname, firstname,
    // lastname and has the alias right after "note".
    EXPECT_EQ(table.rows[0].key, "groupname");
    EXPECT_EQ(table.rows[2].key, "lastname");
    EXPECT_EQ(table.rows[14].display, "Note");
    EXPECT_EQ(table.rows[15].display, "Notes");
    // The English block fills rows 0 to 63, so row 64 opens the Japanese block, and row 630 is the
    // last of the Italian one.
    EXPECT_EQ(table.rows[64].display, "グループ");
    EXPECT_EQ(table.rows[630].display, "Altropaese");
}

TEST(ColumnHeaderTable, Normalisation) {
    // Space, "_", "-", "/", ":", "." and the ASCII parentheses are dropped, while comma, tab,
    // no-break space and full-width parentheses stay. Lower-casing reaches beyond ASCII. The
    // no-break space literal is split in two because a hex escape takes in every hex digit that
    // follows, and the "b" of "break" is one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Rue (Domicile)", "ruedomicile"},
        {"Fax, Arbeit", "fax,arbeit"},
        {"E-Mail-Adressen", "emailadressen"},
        {"番地（自宅）", "番地（自宅）"},
        {" a_b-c/d(e)f:g.h ", "abcdefgh"},
        {"ÄNDERUNGSDATUM", "änderungsdatum"},
        {"РАБ.ФАКС", "рабфакс"},
        {"ＡＢＣ", "ａｂｃ"},  // full-width letters are lower-cased, not narrowed
        {"Tab\there", "tab\there"},
        {"No\xc2\xa0"
         "break",
         "no\xc2\xa0"
         "break"},
        {"", ""},
    };
    for (const auto& [text, normalized] : cases) {
        EXPECT_EQ(QXCColumnHeader::normalize(text), normalized) << text;
    }
    // The constructor fills in the normalized text itself, and a row is primary only when the last
    // argument says so.
    QXCColumnHeader row("Rue (Domicile)", "homestreet", "fr", true);
    EXPECT_EQ(row.normalized, "ruedomicile");
    EXPECT_TRUE(row.isPrimary);
    EXPECT_FALSE(QXCColumnHeader("x", "k", "fr").isPrimary);
    // The row's language is the first code that begins with the given text.
    EXPECT_EQ(QXCColumnHeader("x", "k", "zh").language, "zh-Hans");
    // With the full code only one entry fits, so the Traditional row is not taken for the
    // Simplified one that "zh" finds first.
    EXPECT_EQ(QXCColumnHeader("x", "k", "zh-Hant").language, "zh-Hant");
    // No code begins with "en-US", and every code begins with the empty text; both come out as
    // "en".
    EXPECT_EQ(QXCColumnHeader("x", "k", "en-US").language, "en");
    EXPECT_EQ(QXCColumnHeader("x", "k", "").language, "en");
}

// Headers as other programs write them: letter case, spaces and punctuation
// vary; each resolves to its key and id and is written back as the language's
// primary header.
TEST(ColumnHeaderTable, ReadHeadersInEveryLanguage) {
    // The header is the text as read and primary the text as written back; they differ where the
    // input varies in case or punctuation, or is the alias.
    struct Case {
        std::string header;
        std::string key;
        QXCPropertyId id;
        std::string language;
        std::string primary;
    };
    // "Notes" is read through the alias row but written as "Note", since only primary rows are
    // used for writing. "Telefono" belongs to two Italian keys and reads as the first of them,
    // phonenumbers.
    const Case cases[] = {
        {"Work Phone", "workphone", 18, "en", "WorkPhone"},
        {"WORK_PHONE", "workphone", 18, "en", "WorkPhone"},
        {"work-phone", "workphone", 18, "en", "WorkPhone"},
        {"Work.Phone", "workphone", 18, "en", "WorkPhone"},
        {"First Name", "firstname", 2, "en", "Firstname"},
        {"Notes", "note", 55, "en", "Note"},
        {"work country", "workcountry", 41, "en", "workcountry"},
        {"Home ZIP:", "homezip", 45, "en", "HomeZIP"},
        {"  Rue (Domicile) ", "homestreet", 42, "fr", "Rue (Domicile)"},
        {"TÉLÉPHONE BUREAU", "workphone", 18, "fr", "Téléphone Bureau"},
        {"prénom", "firstname", 2, "fr", "Prénom"},
        {"Telefon Arbeit", "workphone", 18, "de", "Telefon Arbeit"},
        {"FAX, ARBEIT", "workfax", 20, "de", "Fax, Arbeit"},
        {"E-Mail-Adressen", "emailaddresses", 25, "de", "E-Mail-Adressen"},
        {"änderungsdatum", "modified", 66, "de", "Änderungsdatum"},
        {"番地（自宅）", "homestreet", 42, "ja", "番地（自宅）"},
        {"すべての電話番号", "phonenumbers", 14, "ja", "すべての電話番号"},
        {"敬称（前）", "prefix", 9, "ja", "敬称（前）"},
        {"Cellulare", "mobile", 16, "it", "Cellulare"},
        {"città (CASA)", "homecity", 43, "it", "Città (casa)"},
        {"Telefono", "phonenumbers", 14, "it", "Telefono"},
        {"Secondo Nome", "middlename", 3, "it", "Secondo Nome"},
        {"código postal del domicilio", "homezip", 45, "es", "Código postal del domicilio"},
        {"IM-IDs", "instantmessageids", 57, "es", "IM IDs"},
        {"ENDEREÇO RESIDENCIAL", "homeaddress", 34, "pt", "Endereço residencial"},
        {"Data de Modificação", "modified", 66, "pt", "Data de Modificação"},
        {"工作 电话", "workphone", 18, "zh-Hans", "工作电话"},
        {"住宅邮政编码", "homezip", 45, "zh-Hans", "住宅邮政编码"},
        {"公司電話", "workphone", 18, "zh-Hant", "公司電話"},
        {"住家郵遞區號", "homezip", 45, "zh-Hant", "住家郵遞區號"},
        {"РАБОЧИЙ ТЕЛЕФОН", "workphone", 18, "ru", "Рабочий телефон"},
        {"раб. факс", "workfax", 20, "ru", "Раб.факс"},
        {"iphone", "iphone", 17, "ru", "iPhone"},
        {"Emailaddress", "emailaddress", 26, "en", "Emailaddress"},
    };
    const QXCLanguageHelper& table = QXCLanguageHelper::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Reading takes no language: one map serves the headers of all ten. The language matters
        // only for the two writing calls below, which must agree whether they start from the key
        // or from the id.
        EXPECT_EQ(table.keyOfColumnHeader(c.header), c.key);
        EXPECT_EQ(table.propertyIdOfColumnHeader(c.header), c.id);
        EXPECT_EQ(table.localizedColumnHeader(c.key, c.language), c.primary);
        EXPECT_EQ(table.columnHeaderOfPropertyId(c.id, c.language), c.primary);
    }
}

TEST(ColumnHeaderTable, HeadersTheTableDoesNotHold) {
    const QXCLanguageHelper& table = QXCLanguageHelper::shared();
    // Some of these come close to real headers. "()" and " - " normalize to nothing. "Fax Arbeit"
    // lacks the comma that "fax,arbeit" keeps, "番地(自宅)" loses its ASCII parentheses while the
    // table's full-width ones stay, and the tab in "Work\tPhone" is not dropped. The last text is
    // not valid UTF-8 and must simply find nothing.
    for (const std::string header :
         {"", "()", " - ", "Phone", "番地(自宅)", "Fax Arbeit", "Club Phone", "ＷｏｒｋＰｈｏｎｅ",
          "Work\tPhone", "\xff\xfe\xfd"}) {
        EXPECT_EQ(table.keyOfColumnHeader(header), "") << header;
        EXPECT_EQ(table.propertyIdOfColumnHeader(header), 0) << header;
    }
}

TEST(ColumnHeaderTable, WriteHeaders) {
    const QXCLanguageHelper& table = QXCLanguageHelper::shared();
    EXPECT_EQ(table.localizedColumnHeader("note", "en"), "Note");
    // A longer tag is reduced to its supported code, so "zh-Hant-HK" writes as "zh-Hant";
    // unsupported and empty languages below fall back to English.
    EXPECT_EQ(table.localizedColumnHeader("workphone", "zh-Hant-HK"), "公司電話");
    EXPECT_EQ(table.localizedColumnHeader("workphone", "ko-KR"), "WorkPhone");
    EXPECT_EQ(table.localizedColumnHeader("workphone", ""), "WorkPhone");
    // Texts that two keys share in one language are written for both keys.
    EXPECT_EQ(table.localizedColumnHeader("otherzip", "zh-Hant"), "住家郵遞區號");
    EXPECT_EQ(table.localizedColumnHeader("middlenamephonetic", "it"), "Secondo Nome");
    EXPECT_EQ(table.localizedColumnHeader("phonenumber", "it"), "Telefono");
    EXPECT_EQ(table.localizedColumnHeader("nosuchkey", "fr"), "");
    EXPECT_EQ(table.localizedColumnHeader("", "fr"), "");
    // Writing looks the key up exactly as spelled. "WorkPhone" is a header and not a key, so
    // nothing is found, although reading would accept it.
    EXPECT_EQ(table.localizedColumnHeader("WorkPhone", "en"), "");
    EXPECT_EQ(table.columnHeaderOfPropertyId(45, "de"), "Postleitzahl Privat");
    // None of these ids has a column header, so each gives the empty text rather than an English
    // fallback.
    for (QXCPropertyId id : {0, 24, 30, 36, 67}) {
        EXPECT_EQ(table.columnHeaderOfPropertyId(id, "fr"), "") << id;
    }
}

// Every header the table writes reads back as its key, in every language;
// only the three texts that two keys share read as the first of the two.
TEST(ColumnHeaderTable, EveryKeyRoundTripsThroughEveryLanguage) {
    // The index is the key and the language joined with "-", the value is the key that the shared
    // text reads back as. In Italian, phonenumber is written "Telefono", which reads as
    // phonenumbers.
    const std::map<std::string, std::string> sharedTexts = {
        {"otherzip-zh-Hant", "homezip"},
        {"middlenamephonetic-it", "middlename"},
        {"phonenumber-it", "phonenumbers"},
    };
    const QXCLanguageHelper& table = QXCLanguageHelper::shared();
    for (const auto& [key, id] : QXCLanguageHelper::propertyKeyIds()) {
        for (const std::string& language : kLanguages) {
            std::string header = table.columnHeaderOfPropertyId(id, language);
            // An empty header would make the reading checks below meaningless, so the test stops
            // here.
            ASSERT_FALSE(header.empty()) << key << " " << language;
            EXPECT_EQ(header, table.localizedColumnHeader(key, language));
            auto it = sharedTexts.find(key + "-" + language);
            // Pairs outside the map must read back as the very key they were written from.
            std::string expected = it == sharedTexts.end() ? key : it->second;
            EXPECT_EQ(table.keyOfColumnHeader(header), expected) << header;
            EXPECT_EQ(table.propertyIdOfColumnHeader(header),
                      QXCLanguageHelper::propertyIdOfKey(expected));
        }
    }
}

TEST(ColumnHeaderTable, UnfilledAndPrivateTables) {
    QXCLanguageHelper empty;
    EXPECT_TRUE(empty.rows.empty());
    // A table that was never filled answers like one that does not know the text: an empty key, id
    // 0, and no English fallback for writing.
    EXPECT_EQ(empty.keyOfColumnHeader("WorkPhone"), "");
    EXPECT_EQ(empty.propertyIdOfColumnHeader("WorkPhone"), 0);
    EXPECT_EQ(empty.localizedColumnHeader("workphone", "fr"), "");
    EXPECT_EQ(empty.columnHeaderOfPropertyId(18, "fr"), "");

    // Filling twice gives the same contents as the shared table.
    QXCLanguageHelper own;
    own.initColumnHeaders();
    // The second filling must replace the first; appended rows would make 1262 instead of 631.
    own.initColumnHeaders();
    EXPECT_EQ(own.rows.size(), 631u);
    EXPECT_EQ(own.keyByNormalized, QXCLanguageHelper::shared().keyByNormalized);
    EXPECT_EQ(own.keyByKeyLanguage, QXCLanguageHelper::shared().keyByKeyLanguage);
}
