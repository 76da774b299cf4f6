/*
 * Drives the question-and-answer process that decides what a spreadsheet column maps to, one
 * answer at a time, and checks the state, the prompt and the resulting field. A process starts
 * from a column's earlier mapping or from none; nextWithSelectedItemIndex takes an answer and
 * moves the status on until isEnd, and getMapField gives the outcome. The tests cover the paths
 * through the transition table, which item is preselected at a question, and the custom labels.
 * Those labels live in the shared CustomLabelsDB, so what one process stores or deletes is seen by
 * processes created after it.
 */
#include "oldversion/engine/mapping/CustomLabelsDB.h"
#include "oldversion/engine/mapping/FieldsMapProcess.h"
#include "oldversion/engine/tests/MappingTestSupport.h"

namespace {

using Field = ColumnHeaderMapField;
using Process = FieldsMapProcess;

class FieldsMapProcessTest : public MappingTest {};

// Paths through the transition table: the items chosen, the states visited
// and the prompts asked.
TEST_F(FieldsMapProcessTest, PathsThroughTheTable) {
    // One walk through the process. The two vectors must have equal length, because states[i] is
    // read after choices[i]. The remaining members are the expected final mapping, including what
    // must survive from the column's earlier one.
    struct Case {
        const char* name;
        std::vector<int> choices;  // items chosen
        std::vector<int> states;   // after each choice
        int mapType, field, labelKind, valueKind;
        std::optional<std::string> label, format;
    };
    // All cases start from field 3 with the label Mobile, so the expectations show what an answer
    // replaces and what it leaves. Choosing {1, 14, 3} passes states 1 and 4, ends in 13, and
    // gives field 14 with the fourth phone label. Birthday keeps the old Mobile label, while the
    // single-value field 1 clears it. With map types 2 and 3 the field stays 3, and the last
    // choice lands in the label kind or the value kind instead.
    const std::vector<Case> cases = {
        {"none", {0}, {13}, 0, 3, 0, 0, std::string("Mobile"), std::nullopt},
        {"single-value field clears the label",
         {1, 1},
         {1, 13},
         1,
         1,
         0,
         0,
         std::nullopt,
         std::nullopt},
        {"phone with a listed label",
         {1, 14, 3},
         {1, 4, 13},
         1,
         14,
         0,
         0,
         std::string("Mobile"),
         std::nullopt},
        {"instant-message user name",
         {1, 18, 1},
         {1, 7, 13},
         1,
         18,
         0,
         0,
         std::string("Home"),
         std::nullopt},
        {"social service",
         {1, 21, 2},
         {1, 10, 13},
         1,
         21,
         0,
         0,
         std::string("Other"),
         std::nullopt},
        {"related name", {1, 19, 0}, {1, 9, 13}, 1, 19, 0, 0, std::string("Father"), std::nullopt},
        {"address country code",
         {1, 28, 1},
         {1, 11, 13},
         1,
         28,
         0,
         0,
         std::string("Home"),
         std::nullopt},
        {"birthday and its format",
         {1, 13, 1},
         {1, 12, 13},
         1,
         13,
         0,
         0,
         std::string("Mobile"),
         std::string("dd/MM/yyyy")},
        {"associated date, label then format",
         {1, 20, 0, 4},
         {1, 8, 12, 13},
         1,
         20,
         0,
         0,
         std::string("Anniversary"),
         std::string("yyyy年M月d日")},
        {"label of a field", {2, 7}, {2, 13}, 2, 3, 7, 0, std::nullopt, std::nullopt},
        {"value of a field", {3, 9}, {3, 13}, 3, 3, 0, 9, std::nullopt, std::nullopt},
        {"value of a date asks its format",
         {3, 6, 2},
         {3, 12, 13},
         3,
         3,
         0,
         6,
         std::string("Mobile"),
         std::string("dd.MM.yyyy")},
    };
    // Keyed by status. The end state 13 has no entry, nor have 5 and 6, which no path here visits;
    // at() throws for such a key, so a walk that strays there fails the test.
    const std::map<int, std::string> prompts = {
        {0, "Please choose the map type."},    {1, "Please choose the field."},
        {2, "Please choose the field."},       {3, "Please choose the field."},
        {4, "Please choose the label."},       {7, "Please choose the label."},
        {8, "Please choose the label."},       {9, "Please choose the label."},
        {10, "Please choose the label."},      {11, "Please choose the label."},
        {12, "Please choose the date format."}};
    for (const Case& c : cases) {
        // The column was a Mobile phone before.
        Field before = Field::initWithColumnHeader(std::string("Col"), 3, std::string("Mobile"));
        // Neither the column's position nor its header is ever asked about, so both must come
        // through each walk unchanged.
        before.colIndex = 4;
        Process process(before);
        EXPECT_EQ(process.getPromptText(), prompts.at(0));
        EXPECT_EQ(process.getLocalizedItems().size(), 4u);
        // The first question has the column's present map type checked, which is 1 for a column
        // already mapped to a field.
        EXPECT_EQ(process.getItemIndex(), 1);
        for (size_t i = 0; i < c.choices.size(); ++i) {
            // The three arguments are the index of a listed item, the index of a custom item and a
            // newly typed label. Here -1 and the empty text leave the last two unused.
            process.nextWithSelectedItemIndex(c.choices[i], -1, "");
            EXPECT_EQ(process.status, c.states[i]) << c.name << " step " << i;
            if (!process.isEnd()) {
                EXPECT_EQ(process.getPromptText(), prompts.at(process.status)) << c.name;
            }
        }
        EXPECT_TRUE(process.isEnd()) << c.name;
        const Field& result = process.getMapField();
        EXPECT_EQ(result.mapType, c.mapType) << c.name;
        EXPECT_EQ(result.mapToField, c.field) << c.name;
        EXPECT_EQ(result.mapToFieldLabel, c.labelKind) << c.name;
        EXPECT_EQ(result.mapToFieldValue, c.valueKind) << c.name;
        EXPECT_EQ(result.fieldLabel, c.label) << c.name;
        EXPECT_EQ(result.dateFieldFormat, c.format) << c.name;
        EXPECT_EQ(result.columnHeader, std::optional<std::string>("Col")) << c.name;
        EXPECT_EQ(result.colIndex, 4) << c.name;
    }
    // The table has its 33 rows; no step carries an extra string.
    Process fresh(std::nullopt);
    EXPECT_EQ(fresh.steps.size(), 33u);
    for (const FieldsMapStep& step : fresh.steps) EXPECT_FALSE(step.extraString.has_value());
    // A process started without a column still yields a header, an empty one and not an absent
    // one.
    EXPECT_EQ(fresh.getMapField().columnHeader, std::optional<std::string>(""));
}

// A question offers the column's answer checked only where the column had
// one of its kind: a field, a label or a value kind chosen anew starts with
// none checked, so that no answer is taken for the person's.
TEST_F(FieldsMapProcessTest, AQuestionTheColumnHadNoAnswerToChecksNone) {
    struct Case {
        Field before;
        int mapType;   // chosen at the first question
        int expected;  // the next question's checked item
    };
    // An unmapped column has no field, label kind or value kind to offer, so all three map types
    // lead to -1. The Born column is mapped to field 13: map type 1 asks for the field and finds
    // 13 checked, while map type 2 asks for a label kind, which this column never had.
    const Case cases[] = {
        {Field::initWithColumnHeaderNoMapped(std::string("First Name")), 1, -1},
        {Field::initWithColumnHeaderNoMapped(std::string("First Name")), 2, -1},
        {Field::initWithColumnHeaderNoMapped(std::string("First Name")), 3, -1},
        {Field::initWithColumnHeader(std::string("Born"), 13, std::nullopt), 1, 13},
        {Field::initWithColumnHeader(std::string("Born"), 13, std::nullopt), 2, -1},
    };
    for (const Case& c : cases) {
        Process process(c.before);
        // The first question does have an answer for both kinds of column, as the map type is
        // always set; the missing answers begin with the second question.
        EXPECT_EQ(process.getItemIndex(), c.before.mapType);
        process.nextWithSelectedItemIndex(c.mapType, -1, "");
        EXPECT_EQ(process.getItemIndex(), c.expected) << c.before.columnHeader.value_or("") << " as " << c.mapType;
    }
}

TEST_F(FieldsMapProcessTest, StatesOfferTheirItemsAndPreselection) {
    Field birthday = Field::initWithColumnHeader(std::string("Born"), 13, std::nullopt,
                                                 std::string("MM/dd/yyyy"));
    Process process(birthday);
    process.nextWithSelectedItemIndex(1, -1, "");
    EXPECT_EQ(process.getLocalizedItems().size(), 31u);
    EXPECT_EQ(process.getItemIndex(), 13);
    // The preselected item still has to be passed in: -1 would mean that nothing was chosen from
    // the list.
    process.nextWithSelectedItemIndex(13, -1, "");
    EXPECT_EQ(process.status, Process::kDateFormat);
    EXPECT_EQ(process.getItems(), Field::allDateFormats());
    // The value offered is the format the column came with, not the first of the list. Date
    // formats have no custom entries, which shows as an absent list and not as an empty one.
    EXPECT_EQ(process.getItemValue(), std::optional<std::string>("MM/dd/yyyy"));
    EXPECT_FALSE(process.getCustomItems().has_value());

    // A label chosen from the list is stored in English whatever the language shown.
    CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"fr"});
    Process phone(Field::initWithColumnHeader(std::string("Tel"), 14, std::string("Home")));
    phone.nextWithSelectedItemIndex(1, -1, "");
    phone.nextWithSelectedItemIndex(14, -1, "");
    // The list itself stays in English and only its localized twin follows the language. Item 0 is
    // therefore shown as "Bureau" but stored as "Work", so a saved mapping does not depend on the
    // language in use.
    EXPECT_EQ(phone.getItems(), Field::allPhoneNumberLabels());
    EXPECT_EQ(phone.getLocalizedItems()[0], "Bureau");
    EXPECT_EQ(phone.getItemValue(), std::optional<std::string>("Home"));
    phone.nextWithSelectedItemIndex(0, -1, "");
    EXPECT_EQ(phone.getMapField().fieldLabel, std::optional<std::string>("Work"));
}

TEST_F(FieldsMapProcessTest, CustomLabelsAreOfferedAddedAndDeleted) {
    CustomLabelsDB::shared().addCustomLabel("Boat", CustomLabelsDB::kPhone);
    CustomLabelsDB::shared().addCustomLabel("Office", CustomLabelsDB::kAddress);
    // Custom labels are offered newest first. Moving the clock makes "Gym", added below, clearly
    // later than "Boat", so the expected order does not hang on two equal times.
    clock_.advance(std::chrono::seconds(10));

    // A new label typed in the phone label state is stored and becomes the label.
    Process first(std::nullopt);
    first.nextWithSelectedItemIndex(1, -1, "");
    first.nextWithSelectedItemIndex(14, -1, "");
    EXPECT_EQ(first.getCustomItems(), std::optional<std::vector<std::string>>({"Boat"}));
    // No listed and no custom item is chosen, so the typed text is the answer. The same step
    // stores it and ends the process, after which no custom items are offered.
    first.nextWithSelectedItemIndex(-1, -1, "Gym");
    EXPECT_EQ(first.getMapField().fieldLabel, std::optional<std::string>("Gym"));
    EXPECT_FALSE(first.getCustomItems().has_value());

    // The next phone column offers it first; an address column offers its own type only.
    Process second(std::nullopt);
    second.nextWithSelectedItemIndex(1, -1, "");
    second.nextWithSelectedItemIndex(14, -1, "");
    EXPECT_EQ(second.getCustomItems(), std::optional<std::vector<std::string>>({"Gym", "Boat"}));
    Process address(std::nullopt);
    address.nextWithSelectedItemIndex(1, -1, "");
    address.nextWithSelectedItemIndex(23, -1, "");
    EXPECT_EQ(address.getCustomItems(), std::optional<std::vector<std::string>>({"Office"}));

    // Deleting beyond the list does nothing; deleting an entry removes it from the store.
    second.removeCustomItemIndex(2);
    second.removeCustomItemIndex(-1);
    EXPECT_EQ(second.getCustomItems()->size(), 2u);
    // Index 1 is "Boat". The removal has to reach both this process's own list and the database,
    // hence the two checks that follow.
    second.removeCustomItemIndex(1);
    EXPECT_EQ(second.getCustomItems(), std::optional<std::vector<std::string>>({"Gym"}));
    EXPECT_EQ(CustomLabelsDB::shared().getAllLabelsWithType(CustomLabelsDB::kPhone),
              (std::vector<std::string>{"Gym"}));

    // A custom item chosen by its index; nothing chosen keeps the label.
    second.nextWithSelectedItemIndex(-1, 0, "");
    EXPECT_EQ(second.getMapField().fieldLabel, std::optional<std::string>("Gym"));
    Process keep(Field::initWithColumnHeader(std::string("x"), 15, std::string("Home")));
    keep.nextWithSelectedItemIndex(1, -1, "");
    keep.nextWithSelectedItemIndex(15, -1, "");
    // All three arguments are empty, yet the process moves on to its end, and the column keeps the
    // "Home" it came with.
    keep.nextWithSelectedItemIndex(-1, -1, "");
    EXPECT_TRUE(keep.isEnd());
    EXPECT_EQ(keep.getMapField().fieldLabel, std::optional<std::string>("Home"));
    // An associated-date label goes to its own type.
    Process date(std::nullopt);
    date.nextWithSelectedItemIndex(1, -1, "");
    date.nextWithSelectedItemIndex(20, -1, "");
    // The label is in the database right after this step, though no date format has been chosen
    // yet. It is filed under associated dates, apart from the phone and address labels.
    date.nextWithSelectedItemIndex(-1, -1, "Wedding");
    EXPECT_EQ(CustomLabelsDB::shared().getAllLabelsWithType(CustomLabelsDB::kAssociatedDate),
              (std::vector<std::string>{"Wedding"}));
}

}  // namespace
