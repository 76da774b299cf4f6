/*
 * Checks which entries of the engine's fieldImported array a column map turns on. Each step passes
 * mappings to importAddImportedFields and compares the full set of raised flag indexes with the
 * expected one. Flags accumulate from call to call until importClearImportedFields resets them, so
 * independent cases must clear first.
 */
#include <set>

#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/tests/DeviceEngineTestSupport.h"

namespace {

using Field = ColumnHeaderMapField;

class ImportedFieldsTest : public DeviceEngineTest {
  protected:
    // Returns the indexes of the raised flags, so a comparison fails on an unexpected flag as well
    // as on a missing one.
    std::set<int> setFlags(const ContactsUtilObject& engine) {
        std::set<int> flags;
        for (size_t i = 0; i < engine.fieldImported.size(); ++i) {
            if (engine.fieldImported[i]) flags.insert(static_cast<int>(i));
        }
        return flags;
    }
};

TEST_F(ImportedFieldsTest, AColumnMapSetsTheFlagsOfItsFields) {
    ContactsUtilObject engine;
    // Raising every flag first proves that the clear resets them all; a new engine might have none
    // set.
    engine.fieldImported.fill(true);
    engine.importClearImportedFields();
    EXPECT_TRUE(setFlags(engine).empty());

    // Mobile phone values and first names: names and phones only.
    engine.importAddImportedFields(
        {Field::initWithColumnHeader(std::string("First"), 1),
         Field::initWithColumnHeader(std::string("Mobile"), 14, std::string("Mobile")),
         Field::initWithColumnHeaderNoMapped(std::string("x")),
         Field::initWithColumnHeaderMapToFieldLabel(std::string("L"), 0)});
    // Field 1 raises flag 1 and field 14 raises flag 9; the unmapped column contributes nothing.
    EXPECT_EQ(setFlags(engine), (std::set<int>{1, 9}));

    // An empty map changes nothing; set flags stay set.
    engine.importAddImportedFields({});
    EXPECT_EQ(setFlags(engine), (std::set<int>{1, 9}));
    engine.importAddImportedFields({Field::initWithColumnHeader(std::string("Note"), 29)});
    EXPECT_EQ(setFlags(engine), (std::set<int>{1, 9, 18}));
}

TEST_F(ImportedFieldsTest, EveryFieldAndValueKindHasItsFlag) {
    ContactsUtilObject engine;
    // Field number -> flag (-1: none), for whole-field mappings.
    const int kFieldFlags[] = {0,  1,  1,  1,  2,  2,  2,  3,  4,  5,  6,  7,  8,  17, 9, 10,
                               13, -1, 12, 15, 14, -1, 16, 11, 11, 11, 11, 11, 11, 18, 19};
    // Runs one step past both ends of the table, so -1 and 31 must raise no flag.
    for (int field = -1; field <= 31; ++field) {
        engine.importClearImportedFields();
        engine.importAddImportedFields({Field::initWithColumnHeader(std::string("h"), field)});
        // The range test also keeps the lookup inside the table. Several fields can share a flag:
        // 23 to 28 all give 11.
        int expected = field >= 0 && field <= 30 ? kFieldFlags[field] : -1;
        EXPECT_EQ(setFlags(engine), expected < 0 ? std::set<int>{} : std::set<int>{expected})
            << "field " << field;
    }
    // Value kind -> flag, for value-part mappings.
    const int kValueFlags[] = {9, 10, 13, -1, 12, 15, 14, -1, 16, 11, 11, 11, 11, 11, 11};
    for (int kind = -1; kind <= 15; ++kind) {
        engine.importClearImportedFields();
        engine.importAddImportedFields(
            {Field::initWithColumnHeaderMapToFieldValue(std::string("h"), kind)});
        // Value kind k has the flag of whole field k + 14: kind 2 gives 13, as field 16 does.
        int expected = kind >= 0 && kind <= 14 ? kValueFlags[kind] : -1;
        EXPECT_EQ(setFlags(engine), expected < 0 ? std::set<int>{} : std::set<int>{expected})
            << "value kind " << kind;
    }
    // A map of the instant-message service column alone sets nothing.
    engine.importClearImportedFields();
    engine.importAddImportedFields(
        {Field::initWithColumnHeader(std::string("IM"), 17),
         Field::initWithColumnHeaderMapToFieldValue(std::string("S"), 7)});
    // Field 17 and value kind 7 are both -1 in the tables above, and mapping them together raises
    // nothing either.
    EXPECT_TRUE(setFlags(engine).empty());
}

}  // namespace
