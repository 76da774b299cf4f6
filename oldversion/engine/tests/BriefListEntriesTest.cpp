/*
 * Checks the names, index letters and sort orders of contact and group list entries. The contact
 * helper fills an entry and derives its name and letters, and sortedNames sorts a copy with a
 * chosen comparison and returns the names to compare. The derived fields are plain stored values,
 * so a test that changes a source field or the name order generates them again before looking.
 */
#include <algorithm>

#include "oldversion/engine/BriefContactObject.h"
#include "oldversion/engine/BriefGroupObject.h"
#include "oldversion/engine/GroupObject.h"
#include "oldversion/engine/tests/OldEngineTestSupport.h"

namespace {

class BriefListEntriesTest : public OldEngineTest {};

BriefContactObject contact(const std::string& first, const std::string& last,
                           const std::string& group = "", const std::string& company = "") {
    BriefContactObject entry;
    entry.firstName = first;
    entry.lastName = last;
    entry.groupName = group;
    entry.companyName = company;
    entry.genFullName();
    entry.genInitialLetter();
    return entry;
}

// The comparison is passed as a pointer to a member function returning a negative, zero or
// positive number. The sort is stable, so entries that compare equal keep their input order, which
// makes the expected lists exact.
template <typename T, typename Compare>
std::vector<std::string> sortedNames(std::vector<T> entries, Compare compare,
                                     std::string (*name)(const T&)) {
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const T& a, const T& b) { return (a.*compare)(b) < 0; });
    std::vector<std::string> names;
    for (const T& entry : entries) names.push_back(name(entry));
    return names;
}

std::string fullNameOf(const BriefContactObject& entry) {
    return entry.fullName;
}

TEST_F(BriefListEntriesTest, FullNamesAndLetters) {
    BriefContactObject company = contact("", "", "", "Acme");
    EXPECT_EQ(company.fullName, "Acme");
    EXPECT_EQ(company.fullNameInitLetter, "A");
    BriefContactObject nobody = contact("", "");
    EXPECT_EQ(nobody.fullName, "");
    // With neither a person's name nor a company there is no letter to take, and the entry goes
    // under "#".
    EXPECT_EQ(nobody.fullNameInitLetter, "#");
    BriefContactObject person = contact("ada", "Lovelace");
    person.middleName = "K";
    // The helper already built "ada Lovelace" before the middle name was set, so the name has to
    // be built again.
    person.genFullName();
    EXPECT_EQ(person.fullName, "ada K Lovelace");
    EXPECT_EQ(person.firstNameInitLetter, "A");
    CommonUtilObject::setSortOrderByFamilyName(true);
    person.genFullName();
    EXPECT_EQ(person.fullName, "Lovelace K ada");
}

TEST_F(BriefListEntriesTest, SortOrders) {
    std::vector<BriefContactObject> entries = {
        contact("Bob", "Smith", "Work"), contact("alice", "Smith", "Family"),
        contact("Carl", "adams", "Work"), contact("Bob", "Jones", ""), contact("", "", "", "")};
    // Case is ignored: by byte value "adams" would come after "Jones" and "Smith". The two Smiths
    // are ordered by first name, since the input has Bob before alice and a tie would have kept
    // that.
    EXPECT_EQ(
        sortedNames(entries, &BriefContactObject::compareLastName, fullNameOf),
        (std::vector<std::string>{"", "Carl adams", "Bob Jones", "alice Smith", "Bob Smith"}));
    // The two Bobs are settled by last name, Jones before Smith, the reverse of their input order.
    EXPECT_EQ(
        sortedNames(entries, &BriefContactObject::compareFirstName, fullNameOf),
        (std::vector<std::string>{"", "alice Smith", "Bob Jones", "Bob Smith", "Carl adams"}));
    // Groups come first: the two entries without a group, then Family, then Work. Inside Work,
    // adams precedes Smith.
    EXPECT_EQ(
        sortedNames(entries, &BriefContactObject::compareGroupAndLastName, fullNameOf),
        (std::vector<std::string>{"", "Bob Jones", "alice Smith", "Carl adams", "Bob Smith"}));
    // Only the Work pair changes places against the previous list, because Bob now precedes Carl.
    EXPECT_EQ(
        sortedNames(entries, &BriefContactObject::compareGroupAndFirstName, fullNameOf),
        (std::vector<std::string>{"", "Bob Jones", "alice Smith", "Bob Smith", "Carl adams"}));
    EXPECT_EQ(
        sortedNames(entries, &BriefContactObject::compareFullName, fullNameOf),
        (std::vector<std::string>{"", "alice Smith", "Bob Jones", "Bob Smith", "Carl adams"}));
}

TEST_F(BriefListEntriesTest, GroupLists) {
    std::vector<BriefGroupObject> groups(4);
    const char* names[] = {"zeta", "", "Alpha", "#hash"};
    for (size_t i = 0; i < groups.size(); ++i) {
        groups[i].groupName = names[i];
        // The index records the input position, giving 0, -1, 2 and 3, so the unnamed group can be
        // recognised by -1 after sorting.
        groups[i].indexInGroups = names[i][0] ? static_cast<int32_t>(i) : -1;
        groups[i].genInitialLetter();
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.compareGroupName(b) < 0; });
    // The empty name sorts first, then "#", which precedes the letters, then Alpha and zeta.
    EXPECT_EQ(groups[0].indexInGroups, -1);
    EXPECT_EQ(groups[1].groupName, "#hash");
    EXPECT_EQ(groups[2].groupName, "Alpha");
    EXPECT_EQ(groups[3].groupName, "zeta");

    GroupObject a, b;
    a.groupName = "friends";
    b.groupName = "Family";
    a.genInitialLetter();
    b.genInitialLetter();
    EXPECT_EQ(a.groupNameInitLetter, "F");
    // Both names begin with the same letter apart from case, so without regard to case the second
    // one decides: "r" comes after "a", and the result is positive.
    EXPECT_GT(a.compareGroupName(b), 0);
}

}  // namespace
