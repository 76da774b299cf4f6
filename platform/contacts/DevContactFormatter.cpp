#include "platform/contacts/DevContactFormatter.h"

#include "platform/native/util.h"

namespace {

void appendPart(std::string& text, const std::string& part, const char* separator) {
    if (part.empty()) return;
    if (!text.empty()) text += separator;
    text += part;
}

}  // namespace

DevNameOrder DevContactFormatter::nameOrder(const DevContact& contact) {
    return util_is_family_name_first(contact.givenName, contact.middleName, contact.familyName)
               ? DevNameOrder::FamilyNameFirst
               : DevNameOrder::GivenNameFirst;
}

std::string DevContactFormatter::displayName(const DevContact& contact) {
    bool hasName =
        !contact.givenName.empty() || !contact.middleName.empty() || !contact.familyName.empty();
    if (contact.contactType == DevContactType::Organization && !contact.organizationName.empty())
        return contact.organizationName;
    if (!hasName) return contact.organizationName;
    std::string name;
    // One blank between the parts in either order, as the lists write the
    // name: a family name in Latin letters before a given name in Han
    // characters stays apart ("Åberg 李").
    if (nameOrder(contact) == DevNameOrder::FamilyNameFirst) {
        appendPart(name, contact.familyName, " ");
        appendPart(name, contact.middleName, " ");
        appendPart(name, contact.givenName, " ");
    } else {
        appendPart(name, contact.givenName, " ");
        appendPart(name, contact.middleName, " ");
        appendPart(name, contact.familyName, " ");
    }
    std::string text;
    appendPart(text, contact.namePrefix, " ");
    appendPart(text, name, " ");
    appendPart(text, contact.nameSuffix, " ");
    return text;
}
