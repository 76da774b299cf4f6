#include "oldversion/engine/BriefContactObject.h"

#include "oldversion/engine/CommonUtilObject.h"
#include "platform/foundation/IndexedCollation.h"

namespace {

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
        if (part->empty()) continue;
        if (!name.empty()) name += ' ';
        name += *part;
    }
    fullName = name.empty() ? companyName : name;
}

void BriefContactObject::genInitialLetter() {
    groupNameInitLetter = CommonUtilObject::initialLetter(groupName);
    firstNameInitLetter = CommonUtilObject::initialLetter(firstName);
    middleNameInitLetter = CommonUtilObject::initialLetter(middleName);
    lastNameInitLetter = CommonUtilObject::initialLetter(lastName);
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
