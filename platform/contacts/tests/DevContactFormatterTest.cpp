/*
 * Runs one table of contacts through DevContactFormatter's displayName and nameOrder and checks
 * both results for each row. Between them the rows cover Latin and Han names, an organization name
 * standing in for a person's name, and a contact with nothing set.
 */
#include <gtest/gtest.h>

#include "platform/contacts/DevContactFormatter.h"

TEST(DevContactFormatterTest, DisplayNameAndNameOrder) {
    struct Case {
        const char* prefix;
        const char* given;
        const char* middle;
        const char* family;
        const char* suffix;
        const char* organization;
        // The type decides when both names are there: Ann Lee at Acme shows "Acme" because that
        // row is an Organization, while a Person gets "Acme" only in the row without name parts.
        DevContactType type;
        const char* display;
        // One Han part is enough for family name first: 李 with the family name Åberg gives "Åberg
        // 李".
        DevNameOrder order;
    } cases[] = {
        {"", "Ann", "", "Lee", "", "", DevContactType::Person, "Ann Lee",
         DevNameOrder::GivenNameFirst},
        {"Dr.", "Ann", "B", "Lee", "Jr.", "", DevContactType::Person, "Dr. Ann B Lee Jr.",
         DevNameOrder::GivenNameFirst},
        // Family name first, with the blank the lists show too.
        {"", "太郎", "", "山田", "", "", DevContactType::Person, "山田 太郎",
         DevNameOrder::FamilyNameFirst},
        {"", "李", "", "Åberg", "", "", DevContactType::Person, "Åberg 李",
         DevNameOrder::FamilyNameFirst},
        {"", "", "", "", "", "Acme", DevContactType::Person, "Acme", DevNameOrder::GivenNameFirst},
        {"", "Ann", "", "Lee", "", "Acme", DevContactType::Organization, "Acme",
         DevNameOrder::GivenNameFirst},
        {"", "", "", "", "", "", DevContactType::Person, "", DevNameOrder::GivenNameFirst},
    };
    for (const Case& c : cases) {
        DevContact contact;
        contact.namePrefix = c.prefix;
        contact.givenName = c.given;
        contact.middleName = c.middle;
        contact.familyName = c.family;
        contact.nameSuffix = c.suffix;
        contact.organizationName = c.organization;
        contact.contactType = c.type;
        EXPECT_EQ(DevContactFormatter::displayName(contact), c.display);
        EXPECT_EQ(DevContactFormatter::nameOrder(contact), c.order) << c.display;
    }
}
