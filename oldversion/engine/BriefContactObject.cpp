/*
 * Builds a contact entry's display name and initial letters, and orders entries by texts composed
 * from them. The names come first, then genFullName, then genInitialLetter, because the full
 * name's initial is read from the finished name. For each part of an order, the key holds the
 * initial and then the name, joined by spaces. The comparators collate two such keys directly,
 * while sortEntries turns each entry's keyText into a collation key and sorts on those.
 */
#include "oldversion/engine/BriefContactObject.h"

#include <algorithm>
#include <numeric>

#include "oldversion/engine/CommonUtilObject.h"
#include "platform/foundation/IndexedCollation.h"

namespace {

// An empty part still gets its separator, so the parts after it keep their place: "", "Ann" gives
// " Ann". The flag is needed for this, since testing key.empty() would drop the space after an
// empty first part.
std::string joined(std::initializer_list<const std::string*> parts) {
    std::string key;
    bool first = true;
    for (const std::string* part : parts) {
        if (!first) key += ' ';
        key += *part;
        first = false;
    }
    return key;
}

}  // namespace

int BriefContactObject::localizedCaseInsensitiveCompare(const std::string& a,
                                                        const std::string& b) {
    int order = IndexedCollation::current().compare(a, b);
    // Reduces the collation's result to its sign, so callers get exactly -1, 0 or 1.
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void BriefContactObject::genFullName() {
    std::vector<const std::string*> parts;
    if (CommonUtilObject::sortOrderByFamilyName()) {
        parts = {&lastName, &middleName, &firstName};
    } else {
        parts = {&firstName, &middleName, &lastName};
    }
    std::string name;
    for (const std::string* part : parts) {
        // Skipping empty parts avoids doubled or leading spaces: "Ann", "", "Lee" gives "Ann Lee",
        // or "Lee Ann" when family names go first.
        if (part->empty()) continue;
        if (!name.empty()) name += ' ';
        name += *part;
    }
    // The result is still empty when the company name is empty too.
    fullName = name.empty() ? companyName : name;
}

void BriefContactObject::genInitialLetter() {
    groupNameInitLetter = CommonUtilObject::initialLetter(groupName);
    firstNameInitLetter = CommonUtilObject::initialLetter(firstName);
    middleNameInitLetter = CommonUtilObject::initialLetter(middleName);
    lastNameInitLetter = CommonUtilObject::initialLetter(lastName);
    // Reads fullName as it stands now, so a later genFullName call leaves this letter stale until
    // genInitialLetter runs again.
    fullNameInitLetter = CommonUtilObject::initialLetter(fullName);
}

int BriefContactObject::compareLastName(const BriefContactObject& other) const {
    return localizedCaseInsensitiveCompare(
        joined({&lastNameInitLetter, &lastName, &firstNameInitLetter, &firstName}),
        joined({&other.lastNameInitLetter, &other.lastName, &other.firstNameInitLetter,
                &other.firstName}));
}

int BriefContactObject::compareFirstName(const BriefContactObject& other) const {
    return localizedCaseInsensitiveCompare(
        joined({&firstNameInitLetter, &firstName, &lastNameInitLetter, &lastName}),
        joined({&other.firstNameInitLetter, &other.firstName, &other.lastNameInitLetter,
                &other.lastName}));
}

int BriefContactObject::compareGroupAndLastName(const BriefContactObject& other) const {
    return localizedCaseInsensitiveCompare(
        joined({&groupNameInitLetter, &groupName, &lastNameInitLetter, &lastName,
                &firstNameInitLetter, &firstName}),
        joined({&other.groupNameInitLetter, &other.groupName, &other.lastNameInitLetter,
                &other.lastName, &other.firstNameInitLetter, &other.firstName}));
}

int BriefContactObject::compareGroupAndFirstName(const BriefContactObject& other) const {
    return localizedCaseInsensitiveCompare(
        joined({&groupNameInitLetter, &groupName, &firstNameInitLetter, &firstName,
                &lastNameInitLetter, &lastName}),
        joined({&other.groupNameInitLetter, &other.groupName, &other.firstNameInitLetter,
                &other.firstName, &other.lastNameInitLetter, &other.lastName}));
}

int BriefContactObject::compareFullName(const BriefContactObject& other) const {
    return localizedCaseInsensitiveCompare(joined({&fullNameInitLetter, &fullName}),
                                           joined({&other.fullNameInitLetter, &other.fullName}));
}

int BriefContactObject::compareGroupAndFullName(const BriefContactObject& other) const {
    return localizedCaseInsensitiveCompare(keyText(SortKey::GroupAndFullName),
                                           other.keyText(SortKey::GroupAndFullName));
}

// Each case must list the same parts in the same order as its comparator, or sortEntries and the
// comparators would disagree.
std::string BriefContactObject::keyText(SortKey key) const {
    switch (key) {
        case SortKey::LastName:
            return joined({&lastNameInitLetter, &lastName, &firstNameInitLetter, &firstName});
        case SortKey::FirstName:
            return joined({&firstNameInitLetter, &firstName, &lastNameInitLetter, &lastName});
        case SortKey::GroupAndLastName:
            return joined({&groupNameInitLetter, &groupName, &lastNameInitLetter, &lastName,
                           &firstNameInitLetter, &firstName});
        case SortKey::GroupAndFirstName:
            return joined({&groupNameInitLetter, &groupName, &firstNameInitLetter, &firstName,
                           &lastNameInitLetter, &lastName});
        case SortKey::FullName:
            return joined({&fullNameInitLetter, &fullName});
        case SortKey::GroupAndFullName:
            return joined({&groupNameInitLetter, &groupName, &fullNameInitLetter, &fullName});
    }
    // Reached only by a value outside the enumerators.
    return std::string();
}

void BriefContactObject::sortEntries(std::vector<BriefContactObject>& entries, SortKey key) {
    const IndexedCollation& collation = IndexedCollation::current();
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const BriefContactObject& entry : entries) {
        keys.push_back(collation.sortKey(entry.keyText(key)));
    }
    // Sorts positions instead of entries, so keys stays aligned with entries during the sort. Keys
    // "c", "a", "b" turn the order 0, 1, 2 into 1, 2, 0.
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Plain string comparison of the collation keys replaces a collation call for each pair.
    std::stable_sort(order.begin(), order.end(),
                     [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<BriefContactObject> sorted;
    sorted.reserve(entries.size());
    // Each position occurs once in order, so no entry is moved from twice; entries holds
    // moved-from objects until the assignment below.
    for (size_t i : order) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}
