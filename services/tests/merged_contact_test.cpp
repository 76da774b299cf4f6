/*
 * Checks how several contacts and groups are folded into one, driven by the choices made about
 * names, birthdays, images, phone numbers and groups. The tests build contacts in memory,
 * construct a merge over them, move a selection index or clear a flag, and then ask for the merged
 * result again. That result is worked out from the selections in force at the time of the call, so
 * a setter has to come before the request that should show its effect.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/model/QXMergedContact.h"
#include "services/tests/ServicesTestSupport.h"

namespace {

std::shared_ptr<QXContactObj> mergedPerson(const std::string& first, const std::string& last) {
    auto contact = std::make_shared<QXContactObj>();
    contact->setFirstName(first);
    contact->setLastName(last);
    return contact;
}

QXLabeledString phone(const std::string& number) {
    return QXLabeledString(QXLabel::initWithTypeLabel(QXLabelTypePhone, "mobile"), number);
}

TEST(QXMergedContact, NamesDifferingInCaseConflict) {
    QXMergedContact differ({mergedPerson("ann", "lee"), mergedPerson("Ann", "Lee")}, {});
    EXPECT_EQ(differ.fullNames().size(), 2u);
    EXPECT_TRUE(differ.hasConflict());
    QXMergedContact same({mergedPerson("Ann", "Lee"), mergedPerson("Ann", "Lee")}, {});
    EXPECT_EQ(same.fullNames(), std::vector<std::string>{"Ann Lee"});
    EXPECT_FALSE(same.hasConflict());
}

// Unlike names, differing birthdays are both listed without counting as a conflict. Index 0
// applies until another is set, so the merged year goes from 1990 to 1991.
TEST(QXMergedContact, BirthdaysDoNotConflict) {
    auto a = mergedPerson("Ann", "Lee");
    auto b = mergedPerson("Ann", "Lee");
    a->setBirthday(QXBirthday(1990, 1, 2));
    b->setBirthday(QXBirthday(1991, 3, 4));
    QXMergedContact merge({a, b}, {});
    EXPECT_FALSE(merge.hasConflict());
    EXPECT_EQ(merge.birthdays(), (std::vector<std::string>{"1990-01-02", "1991-03-04"}));
    EXPECT_EQ(merge.getMergedContact()->birthday().year(), 1990);
    merge.setBirthdaySelIdx(1);
    EXPECT_EQ(merge.getMergedContact()->birthday().year(), 1991);
}

TEST(QXMergedContact, IndexesOutsideTheListsAreIgnored) {
    QXMergedContact merge({mergedPerson("a", "b"), mergedPerson("c", "d")}, {});
    // Two different names give a count of 2, so 0 and 1 are the valid indexes. Setting 2 and then
    // -1 must leave the earlier choice of 1 in place.
    int32_t count = static_cast<int32_t>(merge.fullNames().size());
    merge.setFullNameSelIdx(1);
    merge.setFullNameSelIdx(count);
    merge.setFullNameSelIdx(-1);
    EXPECT_EQ(merge.fullNameSelIdx(), 1);
    EXPECT_EQ(merge.getMergedContact()->firstName(), "c");
    // For images the list size itself is an accepted index, one past the last path, and it gives a
    // merged contact without an image. A name index equal to its list size is refused.
    merge.setImageSelIdx(static_cast<int32_t>(merge.imageFilePaths().size()));
    EXPECT_EQ(merge.imageSelIdx(), static_cast<int32_t>(merge.imageFilePaths().size()));
    EXPECT_FALSE(merge.getMergedContact()->hasImage());
    merge.setPhoneNumberSelected(false, 99);
    // Asking for a flag outside the list answers false, past the end as well as below zero.
    EXPECT_FALSE(merge.getPhoneNumberSelectedAt(99));
    EXPECT_FALSE(merge.getDateSelectedAt(-1));
}

TEST(QXMergedContact, ListSelectionsAndCopies) {
    auto a = mergedPerson("Ann", "Lee");
    auto b = mergedPerson("Ann", "Lee");
    a->setPhoneNumbers({phone("111")});
    b->setPhoneNumbers({phone("222")});
    QXMergedContact merge({a, b}, {});
    auto phones = merge.phoneNumbers();
    ASSERT_EQ(phones.size(), 2u);
    phones[0].setValue("changed");
    EXPECT_EQ(merge.phoneNumbers()[0].value(), "111") << "entries are handed out as copies";
    // No setter has touched this entry yet, so entries start out selected.
    EXPECT_TRUE(merge.getPhoneNumberSelectedAt(1));
    // Clearing the flags one by one takes the merged list from two numbers to one and then to
    // none; an empty list is a valid result.
    merge.setPhoneNumberSelected(false, 0);
    EXPECT_EQ(merge.getMergedContact()->phoneNumbers().size(), 1u);
    merge.setPhoneNumberSelected(false, 1);
    EXPECT_TRUE(merge.getMergedContact()->phoneNumbers().empty());
    EXPECT_EQ(a->phoneNumbers()[0].value(), "111") << "the duplicates are not changed";
}

TEST(QXMergedContact, GroupsAndDeviceObjects) {
    auto a = mergedPerson("Ann", "Lee");
    auto b = mergedPerson("Ann", "Lee");
    auto devA = std::make_shared<DevContact>();
    a->setDevContactId("dev-a");
    a->setDevContact(devA);
    b->setDevContactId("dev-b");
    b->setDevContact(std::make_shared<DevContact>());
    auto friends = QXContactGroup::initWithName("Friends");
    friends->setDevGroupId("g-friends");
    friends->setDevGroup(std::make_shared<DevGroup>(DevGroup{"g-friends", "Friends", "c"}));
    auto work = QXContactGroup::initWithName("Work");
    work->setDevGroupId("g-work");
    work->setDevGroup(std::make_shared<DevGroup>(DevGroup{"g-work", "Work", "c"}));
    QXMergedContact merge({a, b}, {friends, work});

    EXPECT_EQ(merge.groups().size(), 2u);
    // The groups listed for choosing carry no device object. getMergedGroups gives the chosen ones
    // back with the very pointer the original group held.
    EXPECT_EQ(merge.groups()[0]->devGroup(), nullptr);
    merge.setGroupSelected(false, 0);
    auto groups = merge.getMergedGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->name(), "Work");
    EXPECT_EQ(groups[0]->devGroup(), work->devGroup());

    // Both contacts have the same name, so index 0 is the only name entry. The merged contact
    // takes its device object and id from the first contact.
    merge.setFullNameSelIdx(0);
    auto merged = merge.getMergedContact();
    EXPECT_EQ(merged->devContact(), devA);
    EXPECT_EQ(merged->devContactId(), "dev-a");
    EXPECT_EQ(merge.getOrigContacts().size(), 2u);
}

TEST(QXMergedContact, NullEntriesAndNoContacts) {
    // Null contacts and null groups are passed over, yet a merged contact is still returned, with
    // an empty name.
    QXMergedContact onlyNull({nullptr}, {nullptr});
    auto merged = onlyNull.getMergedContact();
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->fullName(), "");
    EXPECT_TRUE(onlyNull.getMergedGroups().empty());
}

}  // namespace
