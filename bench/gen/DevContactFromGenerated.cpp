/*
 * Builds a new DevContact from a generated contact that it only reads. Plain fields are assigned
 * one by one, labelled lists go through mapList with a small converter for their value type, and
 * birthdays and labelled dates share toDate. Photo bytes come from disk, so the image file must
 * still exist when the conversion runs.
 */
#include "bench/gen/DevContactFromGenerated.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// A year below 1 means the year is not known: 0-5-4 becomes an undefined year with month 5 and day
// 4, while 1990-5-4 passes unchanged.
DevDateComponents toDate(const QXCBirthday& b) {
    return DevDateComponents(b.year < 1 ? kDevDateComponentUndefined : b.year, b.month, b.day);
}

// Appends one entry per source item, keeping order and duplicates, and takes the label's key
// rather than any other form of it.
template <typename From, typename To, typename Convert>
void mapList(const std::vector<From>& from, std::vector<DevLabeledValue<To>>& to, Convert convert) {
    to.reserve(from.size());
    for (const From& item : from) to.push_back({item.label.key, convert(item)});
}

}  // namespace

DevContact bench_dev_contact(const QXCContact& c) {
    DevContact d;
    d.contactType = c.contactType == QXCContactTypeOrganization ? DevContactType::Organization
                                                                : DevContactType::Person;
    d.namePrefix = c.namePrefix;
    d.givenName = c.firstName;
    d.middleName = c.middleName;
    d.familyName = c.lastName;
    d.previousFamilyName = c.previousFamilyName;
    d.nameSuffix = c.nameSuffix;
    d.nickname = c.nickName;
    d.organizationName = c.organizationName;
    d.departmentName = c.departmentName;
    d.jobTitle = c.jobTitle;
    d.phoneticGivenName = c.phoneticFirstName;
    d.phoneticMiddleName = c.phoneticMiddleName;
    d.phoneticFamilyName = c.phoneticLastName;
    d.phoneticOrganizationName = c.phoneticOrganizationName;
    d.note = c.note;
    if (!c.birthday.isEmpty()) d.birthday = toDate(c.birthday);
    // An empty date is skipped, so the field stays unset instead of holding a date without a year.
    if (!c.nonGregorianBirthday.isEmpty()) {
        d.nonGregorianBirthday = toDate(c.nonGregorianBirthday);
        // toDate sets no calendar, so it has to be named here, once the value exists.
        d.nonGregorianBirthday->calendarIdentifier = "chinese";
    }
    if (c.hasImage) {
        // A file that cannot be opened reads as zero bytes, so the contact then gets empty image
        // data and no error.
        std::ifstream in(c.imageFilePath, std::ios::binary);
        d.imageData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto text = [](const QXCLabeledString& s) { return s.value; };
    mapList(c.phoneNumbers, d.phoneNumbers, text);
    mapList(c.emailAddresses, d.emailAddresses, text);
    mapList(c.urlAddresses.vec(), d.urlAddresses, text);
    mapList(c.contactRelations.vec(), d.contactRelations, text);
    mapList(c.postalAddresses, d.postalAddresses, [](const QXCLabeledPostalAddress& a) {
        // These values are matched by position, so their order must follow DevPostalAddress's own.
        return DevPostalAddress{a.street, a.subLocality, a.city,    a.subAdministrativeArea,
                                a.state,  a.postalCode,  a.country, a.ISOCountryCode};
    });
    mapList(c.socialProfiles.vec(), d.socialProfiles, [](const QXCLabeledSocialProfile& p) {
        return DevSocialProfile{p.urlString, p.username, p.userIdentifier, p.service};
    });
    mapList(c.imAddresses.vec(), d.instantMessageAddresses, [](const QXCLabeledIMAddress& a) {
        return DevInstantMessageAddress{a.username, a.service};
    });
    mapList(c.associatedDates.vec(), d.dates, [](const QXCLabeledDay& day) { return toDate(day.date); });
    return d;
}
