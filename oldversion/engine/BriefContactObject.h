// A light list entry for one contact: its names with their initial letters, for
// sorting and for the index sections of the old version's lists. The sort
// orders compare composed keys that start with the initial letter, so entries
// fall into the sections the lists show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BriefContactObject {
  public:
    std::string groupName;  // group names joined by "\n"
    std::string groupNameInitLetter;
    std::string firstName;
    std::string firstNameInitLetter;
    std::string middleName;
    std::string middleNameInitLetter;
    std::string lastName;
    std::string lastNameInitLetter;
    std::vector<std::string> mobiles;
    std::vector<std::string> emailAddresses;
    int32_t indexInPeoples = 0;
    std::string contactRecordId;
    int32_t index = 0;
    int32_t groupCount = 0;
    std::string companyName;
    std::string fullName;
    std::string fullNameInitLetter;

    // fullName from the names in the platform's sort order, else the company.
    void genFullName();
    // The five initial letters (set the texts first).
    void genInitialLetter();

    // Orderings: negative, 0 or positive.
    int compareLastName(const BriefContactObject& other) const;
    int compareFirstName(const BriefContactObject& other) const;
    int compareGroupAndLastName(const BriefContactObject& other) const;
    int compareGroupAndFirstName(const BriefContactObject& other) const;
    int compareFullName(const BriefContactObject& other) const;
    // Group initial, group name, full-name initial, full name.
    int compareGroupAndFullName(const BriefContactObject& other) const;

    // The key texts the comparators compare, and a sort of many entries by
    // one of them that makes each entry's collation key once (the same order
    // as sorting with the comparator; equal keys keep their order).
    enum class SortKey {
        LastName,
        FirstName,
        GroupAndLastName,
        GroupAndFirstName,
        FullName,
        GroupAndFullName
    };
    std::string keyText(SortKey key) const;
    static void sortEntries(std::vector<BriefContactObject>& entries, SortKey key);

    // The platform's localized, case-insensitive comparison of two key texts.
    static int localizedCaseInsensitiveCompare(const std::string& a, const std::string& b);
};
