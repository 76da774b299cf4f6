/*
 * Checks a contact wrapper that keeps its data in a core record, which several wrappers may share.
 * Writes made through one wrapper show up at once in the record and in the others, while list
 * elements and birthdays cross the boundary as copies and must be set again to take effect. The
 * remaining tests cover copying from another record, keyword highlighting, list clean-up, repair
 * of invalid UTF-8 and the derived names. Each test builds its own objects, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "services/model/QXContactObj.h"
#include "services/tests/ServicesTestSupport.h"

namespace {

QXLabeledString phone(const std::string& label, const std::string& number) {
    return QXLabeledString(QXLabel::initWithTypeLabel(QXLabelTypePhone, label), number);
}

TEST(QXContactObj, NewObjectDefaults) {
    QXContactObj contact;
    EXPECT_EQ(contact.firstName(), "");
    EXPECT_EQ(contact.identifier(), "");
    EXPECT_EQ(contact.contactType(), 0);
    EXPECT_EQ(contact.nameOrder(), 1);
    EXPECT_FALSE(contact.hasImage());
    EXPECT_TRUE(contact.phoneNumbers().empty());
    EXPECT_TRUE(contact.associatedDates().empty());
    EXPECT_TRUE(contact.birthday().isEmpty());
    EXPECT_EQ(contact.devContact(), nullptr);
}

TEST(QXContactObj, SharedObjectsSeeEachOtherAtOnce) {
    auto record = std::make_shared<QXCContact>();
    QXContactObj a(record);
    QXContactObj b(record);
    a.setFirstName("Ann");
    a.setNickname("Annie");
    a.setPhoneNumbers({phone("work", "555")});
    EXPECT_EQ(b.firstName(), "Ann");
    EXPECT_EQ(b.nickName(), "Annie");
    // ASSERT rather than EXPECT: an empty list must end the test here, before element 0 of the
    // record's list is read below.
    ASSERT_EQ(b.phoneNumbers().size(), 1u);
    EXPECT_EQ(record->phoneNumbers[0].value, "555");
    EXPECT_EQ(a.getPtrQXCContact(), record);
}

TEST(QXContactObj, ListElementsAndBirthdaysAreCopies) {
    QXContactObj contact;
    contact.setPhoneNumbers({phone("work", "111"), phone("home", "222")});
    auto phones = contact.phoneNumbers();
    phones[0].setValue("999");
    EXPECT_EQ(contact.phoneNumbers()[0].value(), "111") << "a handed-out element is a copy";
    contact.setPhoneNumbers(phones);
    EXPECT_EQ(contact.phoneNumbers()[0].value(), "999");
    phones[1].setValue("changed after setting");
    EXPECT_EQ(contact.phoneNumbers()[1].value(), "222") << "the setter copied the elements";
    EXPECT_NE(contact.phoneNumbers()[0].getQXCLabeledString(),
              contact.phoneNumbers()[0].getQXCLabeledString())
        << "two calls give distinct objects";

    QXBirthday day(1980, 1, 2);
    contact.setBirthday(day);
    day.setYear(1981);
    EXPECT_EQ(contact.birthday().year(), 1980);
    QXBirthday out = contact.birthday();
    out.setDay(9);
    EXPECT_EQ(contact.birthday().day(), 2);

    // Setting a list replaces the old one, so an empty list removes both numbers.
    contact.setPhoneNumbers({});
    EXPECT_TRUE(contact.phoneNumbers().empty());
}

TEST(QXContactObj, CopyFromKeepsIdentityAndDoesNotFollowTheSource) {
    auto source = std::make_shared<QXCContact>();
    source->firstName = "Bob";
    source->identifier = "source-id";
    source->devContactId = "dev-source";
    source->phoneNumbers.push_back(QXCLabeledString(QXCLabel(0, "", "work"), "123"));

    QXContactObj target;
    // The identifier is written directly into the core record; the dev fields go through the
    // wrapper's setters. All four must survive copyFrom, even though the source carries its own
    // identifier and devContactId.
    target.getQXCContact()->identifier = "42";
    target.setDevContactId("dev-42");
    target.setDevVersion("v1");
    auto dev = std::make_shared<DevContact>();
    target.setDevContact(dev);
    target.copyFrom(source);

    EXPECT_EQ(target.firstName(), "Bob");
    EXPECT_EQ(target.identifier(), "42");
    EXPECT_EQ(target.devContactId(), "dev-42");
    EXPECT_EQ(target.devVersion(), "v1");
    EXPECT_EQ(target.devContact(), dev);
    // Changing both a list element and a plain text after the copy shows that the target shares
    // neither with the source.
    source->phoneNumbers[0].value = "456";
    source->firstName = "Robert";
    EXPECT_EQ(target.phoneNumbers()[0].value(), "123");
    EXPECT_EQ(target.firstName(), "Bob");
    // A null source leaves the target as it was.
    target.copyFrom(nullptr);
    EXPECT_EQ(target.firstName(), "Bob");
}

TEST(QXContactObj, HighlightedField) {
    QXContactObj contact;
    contact.setFirstName("Ann");
    contact.setPhoneNumbers({phone("mobile", "555-0100")});
    // Starts at -1 so that the results 5-style leftovers cannot hide: a match must write the
    // field, and a miss must write 0 while leaving key and value alone.
    int32_t field = -1;
    std::string key = "caller's key";
    std::string value = "caller's value";
    contact.getHighlightedField("0100", field, key, value);
    EXPECT_EQ(field, QXContactFieldPhone);
    EXPECT_EQ(key, contact.phoneNumbers()[0].label().key());
    EXPECT_EQ(value, "555-<em>0100</em>");

    key = "caller's key";
    value = "caller's value";
    contact.getHighlightedField("nowhere", field, key, value);
    EXPECT_EQ(field, 0);
    EXPECT_EQ(key, "caller's key");
    EXPECT_EQ(value, "caller's value");
}

TEST(QXContactObj, ClearEmptyAndDupValues) {
    QXContactObj contact;
    // "555 1" and "5551" differ only by a space and count as one number, and the empty one is
    // dropped, so three entries become one. Which spelling survives is not checked.
    contact.setPhoneNumbers({phone("work", "555 1"), phone("work", "5551"), phone("home", "")});
    contact.clearEmptyAndDupValues();
    EXPECT_EQ(contact.phoneNumbers().size(), 1u);
}

TEST(QXContactObj, InvalidUtf8AndEmptyTexts) {
    QXContactObj contact;
    contact.setFirstName(std::string("Jo\xc3", 3));  // cut in the middle of a character
    EXPECT_EQ(contact.firstName(), "Jo\xEF\xBF\xBD");
    // Bypasses the setter, so the replacement character seen below must come from the getter.
    contact.getQXCContact()->lastName = std::string("\xff", 1);  // damaged core text
    EXPECT_EQ(contact.lastName(), "\xEF\xBF\xBD");
    contact.setFirstName("");
    EXPECT_EQ(contact.firstName(), "");
    int32_t field = 5;
    std::string key, value;
    // The keyword byte becomes U+FFFD, the same character the damaged last name reads as, hence
    // the match.
    contact.getHighlightedField(std::string("\xff", 1), field, key, value);
    EXPECT_EQ(field, QXContactFieldDisplayName) << "the replaced keyword is found in the name";
}

TEST(QXContactObj, DerivedNames) {
    QXContactObj contact;
    contact.setNamePrefix("Dr.");
    contact.setFirstName("Ann");
    contact.setLastName("Lee");
    // The prefix is left out of the full name but appears in the display name.
    EXPECT_EQ(contact.fullName(), "Ann Lee");
    EXPECT_NE(contact.displayName().find("Dr."), std::string::npos);
    EXPECT_FALSE(contact.fullNameKey().empty());
}

}  // namespace
