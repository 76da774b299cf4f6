/*
 * Checks ColumnHeaderMapField, the record that ties a column header to a contact field, a field's
 * label or a field's value. Records are built through the static init functions, then archived and
 * read back, copied, compared, sorted and turned into display texts. The record comparison and the
 * titles also depend on settings held by CommonUtilObject, so the language or sort order set last
 * decides what the calls after it return.
 */
#include <algorithm>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/tests/OldEngineTestSupport.h"

namespace {

using Field = ColumnHeaderMapField;

class ColumnHeaderMapFieldTest : public OldEngineTest {};

TEST_F(ColumnHeaderMapFieldTest, ArchiveReadsBack) {
    Field field = Field::initWithColumnHeader(std::string("Téléphone \"Auto\" 张"), 14,
                                              std::string("Car"), std::string("dd.MM.yyyy"));
    field.colIndex = 4;
    field.fieldCount = 3;
    field.checked = true;
    Field back;
    // Starts from a value the archive cannot explain, so the 0 expected below shows that reading
    // resets the index instead of leaving 9 in place.
    back.colIndex = 9;
    ASSERT_EQ(Field::unarchive(field.archive(), back), 0);
    // sameAs passes even though colIndex, fieldCount and checked differ at this point, so those
    // three are checked one by one below.
    EXPECT_TRUE(back.sameAs(field));
    EXPECT_EQ(back.columnHeader, field.columnHeader);
    EXPECT_EQ(back.mapType, 1);
    EXPECT_EQ(back.mapToField, 14);
    EXPECT_EQ(back.fieldLabel, std::optional<std::string>("Car"));
    EXPECT_EQ(back.dateFieldFormat, std::optional<std::string>("dd.MM.yyyy"));
    EXPECT_EQ(back.colIndex, 0);
    EXPECT_EQ(back.fieldCount, 0);
    EXPECT_FALSE(back.checked);

    // Absent texts stay absent; the value and label kinds survive.
    for (const Field& record : {Field::initWithColumnHeaderNoMapped(std::nullopt),
                                Field::initWithColumnHeaderMapToFieldLabel(std::string("L"), 7),
                                Field::initWithColumnHeaderMapToFieldValue(std::string(""), 14)}) {
        Field copy;
        ASSERT_EQ(Field::unarchive(record.archive(), copy), 0);
        EXPECT_TRUE(copy.sameAs(record));
        EXPECT_EQ(copy.fieldLabel, std::nullopt);
        EXPECT_EQ(copy.columnHeader, record.columnHeader);
    }

    // Missing keys read as absent or 0; other input is refused.
    Field partial;
    // A value of the wrong type counts as missing and does not make the whole read fail: the
    // number 5 gives no label and the text "x" gives field 0, while mapType 2 is still taken.
    ASSERT_EQ(Field::unarchive("{\"mapType\":2,\"fieldLabel\":5,\"mapToField\":\"x\"}", partial),
              0);
    EXPECT_EQ(partial.mapType, 2);
    EXPECT_EQ(partial.mapToField, 0);
    EXPECT_EQ(partial.fieldLabel, std::nullopt);
    EXPECT_EQ(partial.columnHeader, std::nullopt);
    for (const char* bad : {"", "[]", "{", "null", "\"text\"", "{\"mapType\":99999999999}"}) {
        // The record starts with mapType 1 and a header, so both outcomes leave a trace: an
        // accepted text must have overwritten mapType with 0, and a refused one must have left the
        // header alone. 99999999999 is above the 32-bit limit of 2147483647.
        Field untouched = Field::initWithColumnHeader(std::string("keep"), 3);
        int rc = Field::unarchive(bad, untouched);
        if (rc == 0) {
            EXPECT_EQ(untouched.mapType, 0) << bad;  // out-of-range number reads as 0
        } else {
            EXPECT_EQ(untouched.columnHeader, std::optional<std::string>("keep")) << bad;
        }
    }
}

TEST_F(ColumnHeaderMapFieldTest, ConstructorsAndCopies) {
    Field a = Field::initWithColumnHeader(std::string("Birthday"), 13);
    EXPECT_EQ(a.mapType, 1);
    EXPECT_EQ(a.fieldCount, 1);
    EXPECT_EQ(a.fieldLabel, std::nullopt);
    EXPECT_EQ(Field::initWithColumnHeaderCount(std::string("x"), 14, 5).fieldCount, 5);
    Field b = Field::initWithColumnHeaderMapToFieldValue(std::string("Other"), 6);
    b.colIndex = 2;
    b.fieldCount = 8;
    Field target = Field::initWithColumnHeader(std::string("target"), 1);
    // Besides the header, the target also keeps its own fieldCount: it stays 1 although b holds 8,
    // while mapType 3 and colIndex 2 are carried over.
    b.copyToExceptColumnHeader(target);
    EXPECT_EQ(target.columnHeader, std::optional<std::string>("target"));
    EXPECT_EQ(target.mapType, 3);
    EXPECT_EQ(target.colIndex, 2);
    EXPECT_EQ(target.fieldCount, 1);
    b.copyTo(target);
    EXPECT_EQ(target.columnHeader, std::optional<std::string>("Other"));
}

TEST_F(ColumnHeaderMapFieldTest, SameAsRules) {
    Field a = Field::initWithColumnHeader(std::string("Mobile"), 14, std::string("Work"));
    Field b = a;
    b.colIndex = 5;
    b.fieldCount = 9;
    b.checked = true;
    // A header that differs just in case does not make two records different, but a label does:
    // "Work" against "work" is enough for sameAs to fail.
    b.columnHeader = "MOBILE";
    EXPECT_TRUE(a.sameAs(b));
    b.fieldLabel = "work";
    EXPECT_FALSE(a.sameAs(b));
    EXPECT_TRUE(Field().sameAs(Field()));
    // Both compare functions answer whether the texts differ, so false means equal. An absent text
    // equals another absent one but differs from an empty one.
    EXPECT_FALSE(Field::stringCompare(std::nullopt, std::nullopt));
    EXPECT_TRUE(Field::stringCompare(std::nullopt, std::string("")));
    EXPECT_FALSE(Field::stringCaseInsensitiveCompare(std::string("Ab"), std::string("aB")));
    EXPECT_TRUE(Field::isCustomLabel(std::string("Gym")));
    EXPECT_TRUE(Field::isCustomLabel(std::string("Father")));
    EXPECT_FALSE(Field::isCustomLabel(std::string("HOMEFAX")));
    EXPECT_FALSE(Field::isCustomLabel(std::string("")));
    EXPECT_FALSE(Field::isCustomLabel(std::nullopt));
}

TEST_F(ColumnHeaderMapFieldTest, LabelAndRecordOrder) {
    std::vector<std::string> labels = {"Work", "Other", "Home", "Gym", "Mobile", "Attic"};
    std::sort(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
        // std::sort needs a strict order, so equal labels must yield false here; hence "< 0" and
        // not "<= 0".
        return Field::compareLabel(a, b) < 0;
    });
    // The built-in labels come first in a fixed order of their own, and the custom ones follow
    // alphabetically, Attic before Gym.
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Work", "Home", "Mobile", "Other", "Attic", "Gym"}));
    EXPECT_EQ(Field::orderPrefixOfLabel(std::string("anniversary")), "09");
    // With two digits in each prefix, text order equals number order, and an absent label gets 99,
    // behind "09".
    EXPECT_EQ(Field::orderPrefixOfLabel(std::nullopt), "99");

    Field workCity = Field::initWithColumnHeader(std::string("c"), 24, std::string("Work"));
    Field homeStreet = Field::initWithColumnHeader(std::string("s"), 23, std::string("Home"));
    Field workNote = Field::initWithColumnHeader(std::string("n"), 29, std::string("Work"));
    // Fields 23 and 24 are ordered by label first, so the Work city precedes the Home street
    // although 24 is the higher number. Against field 29 the label no longer counts, and 23 goes
    // first.
    EXPECT_LT(workCity.compareByFieldAndLabel(homeStreet), 0);  // the label decides
    EXPECT_LT(homeStreet.compareByFieldAndLabel(workNote), 0);  // the field decides
    Field homeMobile = Field::initWithColumnHeader(std::string("m"), 14, std::string("Home"));
    Field workMobile = Field::initWithColumnHeader(std::string("m"), 14, std::string("Work"));
    EXPECT_GT(homeMobile.compareByFieldAndLabel(workMobile), 0);

    Field first = Field::initWithColumnHeader(std::string("f"), 1);
    Field middle = Field::initWithColumnHeader(std::string("m"), 2);
    Field last = Field::initWithColumnHeader(std::string("l"), 3);
    EXPECT_LT(first.compareByFieldAndLabel(middle), 0);
    // Reverses the name fields: 1, 2, 3 becomes 3, 2, 1, with the middle name staying between the
    // other two.
    CommonUtilObject::setSortOrderByFamilyName(true);
    EXPECT_LT(last.compareByFieldAndLabel(middle), 0);
    EXPECT_GT(first.compareByFieldAndLabel(middle), 0);
}

TEST_F(ColumnHeaderMapFieldTest, TitlesAndLists) {
    EXPECT_EQ(Field::localizedTitleOfField(1), "Firstname");
    EXPECT_EQ(Field::localizedTitleOfField(13), "Birthday");
    EXPECT_EQ(Field::localizedTitleOfField(14), "Phone number");
    EXPECT_EQ(Field::localizedTitleOfField(23), "Street");
    EXPECT_EQ(Field::localizedTitleOfField(30), "Image");
    // Valid numbers run from 0 to 30, matching the 31 titles counted below. Numbers outside the
    // range, negative ones included, give an empty text.
    EXPECT_EQ(Field::localizedTitleOfField(31), "");
    EXPECT_EQ(Field::localizedTitleOfField(-1), "");
    EXPECT_EQ(Field::localizedMapType(4), "");
    EXPECT_EQ(Field::localizedMapType(2), "Map to the label of a field");
    EXPECT_EQ(Field::allLocalizedTitleOfFields().size(), 31u);
    EXPECT_EQ(Field::allLocalizedTitleOfFieldLabels().size(), 8u);
    EXPECT_EQ(Field::allLocalizedTitleOfFieldValues().size(), 15u);
    EXPECT_EQ(Field::localizedTitleOfFieldLabel(7), "Addresses");
    EXPECT_EQ(Field::localizedTitleOfFieldLabel(8), "");
    EXPECT_EQ(Field::localizedTitleOfFieldValue(14), "CountryCode");
    EXPECT_EQ(Field::localizedTitleOfFieldValue(15), "");
    EXPECT_EQ(Field::allRelatedNameLabels().size(), 11u);
    EXPECT_EQ(Field::allDateFormats().size(), 5u);
    EXPECT_EQ(Field::defaultDateFormat(), "yyyy-MM-dd");

    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"fr"});
    EXPECT_EQ(Field::localizedTitleOfField(3), "Nom De Famille");
    EXPECT_EQ(Field::localizedTitleOfField(23), "Rue");
    EXPECT_EQ(Field::localizedFieldLabel("Work"), "Bureau");
    // A label without a translation comes back as it was given.
    EXPECT_EQ(Field::localizedFieldLabel("Gym"), "Gym");
    EXPECT_EQ(Field::allLocalizedEmailAddressLabels(),
              (std::vector<std::string>{"Bureau", "Domicile", "Autre"}));

    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"pt-PT"});
    // The list is taken before the language changes, so it can be compared with the one for plain
    // "pt". The check of entry 3 then rules out that both merely fell back to English.
    std::vector<std::string> portugal = Field::allLocalizedTitleOfFields();
    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"pt"});
    EXPECT_EQ(portugal, Field::allLocalizedTitleOfFields());
    EXPECT_EQ(portugal[3], "Sobrenome");
}

}  // namespace
