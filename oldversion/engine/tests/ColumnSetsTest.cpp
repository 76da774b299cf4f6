// The column sets of the own workbook layouts and the Custom export's field
// list, computed from a seeded device store.
#include <gtest/gtest.h>

#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/tests/OwnLayoutTestSupport.h"

namespace {

std::vector<std::string> namesOf(const std::vector<PropertyObject>& columns) {
    std::vector<std::string> names;
    for (const PropertyObject& column : columns) names.push_back(column.propertyName);
    return names;
}

// Computes column sets from the contacts a test has put into the device store. Contacts add up
// during a test, so a later call sees the earlier ones too. By default the helpers ask for the
// columns the store needs, with photos allowed but not embedded.
class ColumnSetsTest : public OwnLayoutTest {
  protected:
    std::vector<PropertyObject> columns(int32_t layout, bool all = false, bool photos = true,
                                        bool embedding = false) {
        // Each call gets a new Engine, but the phone numbers per column are kept statically and
        // outlive it. A failed computation is reported with its message and yields an empty list,
        // so the test goes on to its own comparison.
        Engine engine;
        std::string message;
        auto result = engine.getProperties(layout, false, all, photos, embedding, message);
        EXPECT_TRUE(result.has_value()) << message;
        return result.value_or(std::vector<PropertyObject>{});
    }
    std::vector<std::string> names(int32_t layout, bool all = false, bool photos = true,
                                   bool embedding = false) {
        return namesOf(columns(layout, all, photos, embedding));
    }
};

TEST_F(ColumnSetsTest, EveryKindInItsPlace) {
    seedContact(janeDoe());
    EXPECT_EQ(names(Engine::kLayoutMixed),
              (std::vector<std::string>{
                  "Groupname", "Firstname", "Middlename", "Lastname", "FirstnamePhonetic",
                  "MiddlenamePhonetic", "LastnamePhonetic", "Nickname", "Prefix", "Suffix",
                  "Company", "Department", "Jobtitle", "Phonenumbers", "Emailaddresses",
                  "Addresses", "InstantMessageIDs", "SocialProfiles", "WebsiteURLs",
                  "AssociatedDates", "RelatedNames", "Birthday", "Note", "Image"}));
    // The Separate layout splits phones and e-mail addresses by label, and addresses by label and
    // part. A name gets a number when its label needs several columns: WorkPhone1 and WorkPhone2,
    // but plain HomePhone.
    std::vector<PropertyObject> separate = columns(Engine::kLayoutSeparate);
    EXPECT_EQ(namesOf(separate),
              (std::vector<std::string>{
                  "Groupname",        "Firstname",         "Middlename",
                  "Lastname",         "FirstnamePhonetic", "MiddlenamePhonetic",
                  "LastnamePhonetic", "Nickname",          "Prefix",
                  "Suffix",           "Company",           "Department",
                  "Jobtitle",         "Mobile",            "iPhone",
                  "WorkPhone1",       "WorkPhone2",        "HomePhone",
                  "HomeFax",          "OtherPhone",        "Pager",
                  "CarPhone",         "WorkEmailAddress",  "HomeEmailAddress",
                  "OtherEmailAddress", "WorkStreet",       "WorkCity",
                  "WorkState",        "WorkZIP",           "WorkCountry",
                  "HomeStreet",       "HomeCity",          "HomeState",
                  "HomeZIP",          "HomeCountry",       "InstantMessageID",
                  "SocialProfile",    "WebsiteURL1",       "WebsiteURL2",
                  "AssociatedDate",   "RelatedName",       "Birthday",
                  "Note",             "Image"}));
    // IDs, sequence numbers and the custom label of the custom phone column.
    EXPECT_EQ(separate[0], PropertyObject(0, "Groupname", 0));
    // The sequence number is 1 even where the name shows no number, as for Mobile. Kinds that do
    // not repeat, such as Groupname, the address parts and Image, have 0.
    EXPECT_EQ(separate[13], PropertyObject(21, "Mobile", 1));
    EXPECT_EQ(separate[16], PropertyObject(23, "WorkPhone2", 2));  // "Main" among work numbers
    EXPECT_EQ(separate[21].propertyNameID, 29);
    // The column name is the label with "Phone" added, so the label itself is kept apart in
    // customLabel.
    EXPECT_EQ(separate[21].customLabel, "Car");
    EXPECT_EQ(separate[25], PropertyObject(36, "WorkStreet", 0));
    EXPECT_EQ(separate[35], PropertyObject(51, "InstantMessageID", 1));
    EXPECT_EQ(separate.back(), PropertyObject(58, "Image", 0));

    // Embedded photos put the Image column second; without photos there is none.
    EXPECT_EQ(names(Engine::kLayoutMixed, false, true, true)[1], "Image");
    EXPECT_EQ(names(Engine::kLayoutSeparate, false, true, true)[1], "Image");
    // Asks for all properties, so the missing Image column must come from the photo argument and
    // not from what the contacts hold.
    std::vector<std::string> noPhotos = names(Engine::kLayoutMixed, true, false, false);
    EXPECT_EQ(std::count(noPhotos.begin(), noPhotos.end(), "Image"), 0);
}

TEST_F(ColumnSetsTest, FamilyNameFirstForTheEastAsianLanguages) {
    DevContact c;
    c.givenName = "Taro";
    // The middle name has a column here because a contact uses it. With family names first the
    // order is fully reversed, Lastname, Middlename, Firstname, and Groupname stays in front.
    c.middleName = "M";
    c.familyName = "Yamada";
    seedContact(c);
    const std::vector<std::string> familyFirst = {"Groupname", "Lastname", "Middlename",
                                                  "Firstname"};
    const std::vector<std::string> givenFirst = {"Groupname", "Firstname", "Middlename",
                                                 "Lastname"};
    // The language code has to match as a whole, with case ignored: "JA" counts as Japanese,
    // whereas "ja-JP" and "zh-HK" get the given name first.
    const std::pair<const char*, bool> cases[] = {
        {"zh-Hans", true}, {"zh-Hant", true}, {"ja", true},   {"JA", true},  {"ko", true},
        {"vi", true},      {"ja-JP", false},  {"en", false},  {"de", false}, {"zh-HK", false}};
    for (const auto& [language, family] : cases) {
        CommonUtilObject::setPreferredLanguages(std::vector<std::string>{language});
        EXPECT_EQ(names(Engine::kLayoutMixed), family ? familyFirst : givenFirst) << language;
        EXPECT_EQ(names(Engine::kLayoutSeparate), family ? familyFirst : givenFirst) << language;
    }
}

TEST_F(ColumnSetsTest, PhoneColumnsOfTheMixedLayout) {
    auto withNumbers = [](int n) {
        DevContact c;
        c.givenName = "N" + std::to_string(n);
        for (int i = 0; i < n; ++i) c.phoneNumbers.push_back({"", std::to_string(i)});
        return c;
    };
    // Exactly 50 numbers still fit one column, which then carries no number in its name.
    // Groupname, Firstname and Lastname are there although no family name is set.
    seedContact(withNumbers(50));
    EXPECT_EQ(names(Engine::kLayoutMixed),
              (std::vector<std::string>{"Groupname", "Firstname", "Lastname", "Phonenumbers"}));
    EXPECT_EQ(Engine::phoneNumbersPerColumn(), 50);

    seedContact(withNumbers(120));
    std::vector<PropertyObject> three = columns(Engine::kLayoutMixed);
    // The fullest contact decides, not the sum: 120 numbers at 50 per column need 3 columns, which
    // with the 3 fixed ones makes 6. The 170 numbers of both contacts together would have needed
    // 4.
    ASSERT_EQ(three.size(), 6u);
    EXPECT_EQ(three[3], PropertyObject(13, "Phonenumbers1", 1));
    EXPECT_EQ(three[5], PropertyObject(13, "Phonenumbers3", 3));

    // A contact with more numbers than 150 columns of 50 hold raises the
    // numbers per column so that every number has a place.
    seedContact(withNumbers(7551));
    std::vector<PropertyObject> many = columns(Engine::kLayoutMixed);
    // Has to be read before the next getProperties call, which sets the static value anew.
    const int32_t perColumn = Engine::phoneNumbersPerColumn();
    const int32_t phoneColumns = static_cast<int32_t>(many.size()) - 3;
    // 150 columns of 50 hold 7500 numbers, 51 too few. With 51 per column, 149 columns hold 7599,
    // which is enough.
    EXPECT_EQ(perColumn, 51);
    EXPECT_LE(phoneColumns, Engine::kMaxPhoneColumns);
    EXPECT_GE(perColumn * phoneColumns, 7551);
    // The next computation starts again at 50.
    std::string message;
    // Even a computation for the Separate layout, which does not pack numbers this way, puts the
    // value back.
    Engine().getProperties(Engine::kLayoutSeparate, false, false, false, false, message);
    EXPECT_EQ(Engine::phoneNumbersPerColumn(), 50);
}

TEST_F(ColumnSetsTest, SeparateColumnsCountTheFullestContactPerLabel) {
    DevContact a;
    a.givenName = "A";
    // "Main" counts as a work number, so this contact needs three work columns. The blank label
    // goes to OtherPhone, and "car" and "Car" are two numbers of one custom label.
    a.phoneNumbers = {{kDevLabelWork, "1"}, {kDevLabelWork, "2"}, {kDevLabelPhoneNumberMain, "3"},
                      {"car", "4"},         {"  ", "5"},          {"Car", "6"}};
    a.emailAddresses = {{kDevLabelWork, "w@x"}, {"", "o@x"}};
    DevPostalAddress street;
    street.street = "1 Main St";
    // Repeated Work addresses do not add columns: the two share one set of WorkStreet to
    // WorkCountry. The empty label gives the Other set, and each set has all five parts although
    // just the street is filled.
    a.postalAddresses = {{kDevLabelWork, street}, {kDevLabelWork, street}, {"", street}};
    seedContact(a);
    DevContact b;
    b.givenName = "B";
    // Three numbers here against two in the first contact, so the custom label gets three columns,
    // not five. The spelling "car" stays, since it was met first.
    b.phoneNumbers = {{"CAR", "7"}, {"CAR", "8"}, {"CAR", "9"}};
    for (int i = 0; i < 30; ++i) b.emailAddresses.push_back({kDevLabelHome, std::to_string(i)});
    seedContact(b);

    std::vector<PropertyObject> set = columns(Engine::kLayoutSeparate);
    EXPECT_EQ(namesOf(set),
              (std::vector<std::string>{
                  "Groupname", "Firstname", "Lastname", "WorkPhone1", "WorkPhone2", "WorkPhone3",
                  "OtherPhone", "carPhone1", "carPhone2", "carPhone3", "WorkEmailAddress",
                  "OtherEmailAddress", "WorkStreet", "WorkCity", "WorkState", "WorkZIP",
                  "WorkCountry", "OtherStreet", "OtherCity", "OtherState", "OtherZIP",
                  "OtherCountry"}));
    // One custom kind whatever the case, under the label as first seen.
    EXPECT_EQ(set[7].customLabel, "car");
    EXPECT_EQ(set[9].propertySeq, 3);
}

TEST_F(ColumnSetsTest, AtMost188CustomPhoneLabels) {
    DevContact c;
    c.givenName = "Many";
    for (int i = 0; i < 188; ++i) c.phoneNumbers.push_back({"L" + std::to_string(i), "1"});
    seedContact(c);
    std::vector<PropertyObject> set = columns(Engine::kLayoutSeparate);
    EXPECT_EQ(set.size(), 3u + 188u);
    // Custom columns keep the order in which their labels were met; sorted by text, L99Phone would
    // have come last. No Image column appears although photos are allowed, because this contact
    // has none.
    EXPECT_EQ(set.back().propertyName, "L187Phone");

    DevContact d;
    d.givenName = "One more";
    // "l5" is the known label "L5" in another case and adds nothing. "Another" is number 189 and
    // goes over the limit.
    d.phoneNumbers = {{"l5", "2"}, {"Another", "3"}};
    seedContact(d);
    Engine engine;
    std::string message;
    EXPECT_FALSE(engine.getProperties(Engine::kLayoutSeparate, false, false, true, false, message));
    EXPECT_EQ(message, "Too many custom labels for phone numbers, don't exceed 188.");
    // The Mixed layout has no label columns and no limit.
    EXPECT_TRUE(engine.getProperties(Engine::kLayoutMixed, false, false, true, false, message));
}

TEST_F(ColumnSetsTest, AllPropertiesAndAnEmptyStore) {
    // Nothing is seeded yet, so these three columns are the minimum the layout has even without
    // contacts.
    EXPECT_EQ(names(Engine::kLayoutMixed),
              (std::vector<std::string>{"Groupname", "Firstname", "Lastname"}));
    // Asking for all properties lists the standard labels whether used or not, such as WorkFax and
    // the Other address. Each gets one unnumbered column, and there are no custom labels to add.
    EXPECT_EQ(names(Engine::kLayoutSeparate, true, true),
              (std::vector<std::string>{
                  "Groupname",         "Firstname",         "Middlename",
                  "Lastname",          "FirstnamePhonetic", "MiddlenamePhonetic",
                  "LastnamePhonetic",  "Nickname",          "Prefix",
                  "Suffix",            "Company",           "Department",
                  "Jobtitle",          "Mobile",            "iPhone",
                  "WorkPhone",         "HomePhone",         "WorkFax",
                  "HomeFax",           "OtherPhone",        "Pager",
                  "WorkEmailAddress",  "HomeEmailAddress",  "OtherEmailAddress",
                  "WorkStreet",        "WorkCity",          "WorkState",
                  "WorkZIP",           "WorkCountry",       "HomeStreet",
                  "HomeCity",          "HomeState",         "HomeZIP",
                  "HomeCountry",       "OtherStreet",       "OtherCity",
                  "OtherState",        "OtherZIP",          "OtherCountry",
                  "InstantMessageID",  "SocialProfile",     "WebsiteURL",
                  "AssociatedDate",    "RelatedName",       "Birthday",
                  "Note",              "Image"}));
    // The full Mixed set has 24 columns; leaving out Image makes 23.
    EXPECT_EQ(names(Engine::kLayoutMixed, true, false).size(), 23u);
}

TEST_F(ColumnSetsTest, FieldsOfTheCustomExport) {
    // The progress function may be null, and an empty store still offers two fields.
    EXPECT_EQ(Engine().getAllFieldsWithProgressReport(nullptr).size(), 2u);

    DevContact c = janeDoe();
    // janeDoe already has a number labelled "Car"; this one in lower case brings the count of that
    // label to 2.
    c.phoneNumbers.push_back({"car", "3"});
    std::string jane = seedContact(c);
    person("John", "Roe");
    group("G1", {jane});
    group("G2", {jane});
    std::vector<std::pair<int32_t, int32_t>> reports;
    std::vector<ColumnHeaderMapField> fields = Engine().getAllFieldsWithProgressReport(
        [&](int32_t total, int32_t done) { reports.emplace_back(total, done); });
    // The function is called once per contact, after the total is known, with the total first and
    // the count so far starting at 1.
    EXPECT_EQ(reports, (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {2, 2}}));
    // A record is found by field and label together, since one field appears once for each label
    // in use. The result is its count, or -1 if the field is not offered with that label.
    auto find = [&](int field, const std::optional<std::string>& label) {
        for (const ColumnHeaderMapField& f : fields) {
            if (f.mapToField == field && f.fieldLabel == label) return f.fieldCount;
        }
        return -1;
    };
    EXPECT_EQ(find(0, std::nullopt), 2);    // two groups
    EXPECT_EQ(find(14, "Mobile"), 1);
    EXPECT_EQ(find(14, "Car"), 2);          // "Car" and "car" are one label
    EXPECT_EQ(find(23, "Work"), 1);         // street of Work addresses
    EXPECT_EQ(find(27, "Work"), -1);        // the country name is not offered
    EXPECT_EQ(find(28, "Work"), 1);
    EXPECT_EQ(find(17, "Work"), 1);
    EXPECT_EQ(find(22, "Other"), 1);
    EXPECT_EQ(find(30, std::nullopt), 1);
    for (size_t i = 1; i < fields.size(); ++i) {
        // Neighbours may be equal in order, so this checks the sorting without requiring distinct
        // records.
        EXPECT_LE(fields[i - 1].compareByFieldAndLabel(fields[i]), 0);
    }
}

TEST_F(ColumnSetsTest, OutlookTitlesInElevenLanguages) {
    Engine engine;
    // The sizes are asserted first because the checks below index into the lists. Equal lengths
    // also let one index stand for the same Outlook column in each language.
    ASSERT_EQ(engine.outlookProperties.size(), 50u);
    ASSERT_EQ(engine.outlookPropertiesForLanguage.size(), 11u);
    for (const auto& [language, titles] : engine.outlookPropertiesForLanguage) {
        EXPECT_EQ(titles.size(), 50u) << language;
    }
    EXPECT_EQ(engine.outlookPropertiesForLanguage["en"], engine.outlookProperties);
    // Titles are kept exactly as Outlook writes them, odd spellings included.
    EXPECT_EQ(engine.outlookPropertiesForLanguage["ru"][30], "Рабоий факс");
    EXPECT_EQ(engine.outlookPropertiesForLanguage["de"][26], "Weitere Ort");
    EXPECT_EQ(engine.outlookPropertiesForLanguage["pt"][44], "Cumpleaños");
    EXPECT_EQ(engine.outlookPropertiesForLanguage["zh-Hans"][29], "其他地址 国家地区");
    EXPECT_EQ(engine.outlookPropertiesForLanguage["it"][48], "Notes");
}

}  // namespace
