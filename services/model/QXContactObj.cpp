/*
 * Gives access to one shared core contact record: texts pass through qx_text on the way in and
 * out, and lists and birthdays cross as copies. Changing an element of a returned list therefore
 * leaves the contact as it was until the list is handed back to its setter. Setters write into the
 * record in place, so other objects on the same record see the new values. Name building and
 * keyword search are left to the core record.
 */
#include "services/model/QXContactObj.h"

#include <utility>

#include "services/model/QXText.h"

namespace {

// New objects over fresh copies of the core elements, in order.
template <typename Object, typename Record>
std::vector<Object> copyOut(const std::vector<Record>& records) {
    // Object is named by the caller and Record is deduced from the list. The wrapper constructors
    // share the record they get, so each element is copied into a record of its own first; without
    // that copy, an edit on a returned object would need a pointer into the contact's vector,
    // which could dangle once the list changes.
    std::vector<Object> objects;
    objects.reserve(records.size());
    for (const Record& record : records) objects.emplace_back(std::make_shared<Record>(record));
    return objects;
}

// The core list becomes copies of the objects' records, in order.
template <typename Object, typename Record>
void copyIn(std::vector<Record>& records, const std::vector<Object>& objects,
            Record* (Object::*get)() const) {
    // The copies are built aside and swapped in at the end, so if copying throws, the contact
    // keeps its old list. An empty input leaves an empty list. Record is deduced from both the
    // list and the getter, so a getter of the wrong record type does not compile.
    std::vector<Record> copies;
    copies.reserve(objects.size());
    for (const Object& object : objects) copies.push_back(*(object.*get)());
    records.swap(copies);
}

// The same for a sparse core list.
template <typename Object, typename Record>
void copyIn(QXCSparseList<Record>& records, const std::vector<Object>& objects,
            Record* (Object::*get)() const) {
    std::vector<Record> copies;
    // The local vector selects the overload above, and the finished copies are then moved into the
    // sparse list in one assignment.
    copyIn(copies, objects, get);
    records = std::move(copies);
}

void copyDay(QXCBirthday& to, const QXBirthday& from) {
    // The numbers are copied rather than the record shared, so later changes to the caller's
    // QXBirthday do not reach the contact.
    const QXCBirthday& record = *from.getQXCBirthday();
    to.year = record.year;
    to.month = record.month;
    to.day = record.day;
}

}  // namespace

QXContactObj::QXContactObj() : wrapper(std::make_shared<QXCContact>()) {}

// With a record given, this object becomes one more owner of it and edits go both ways; a null
// pointer gets an empty record, so the other methods can use wrapper without a test.
QXContactObj::QXContactObj(std::shared_ptr<QXCContact> contact)
    : wrapper(contact ? std::move(contact) : std::make_shared<QXCContact>()) {}

void QXContactObj::copyFrom(const std::shared_ptr<QXCContact>& other) {
    // The contents are copied into the record already held instead of replacing the pointer, so
    // objects that share this record change too. A null pointer leaves everything as it is.
    if (other) wrapper->copyFrom(*other);
}

std::string QXContactObj::identifier() const {
    // The text getters return by value, so the result stays valid after the record changes or goes
    // away.
    return qx_text(wrapper->identifier);
}

std::string QXContactObj::devContactId() const {
    return qx_text(wrapper->devContactId);
}

void QXContactObj::setDevContactId(const std::string& value) {
    // This stores the identifier text alone; a device contact held by the object is neither looked
    // up nor changed here.
    wrapper->devContactId = qx_text(value);
}

std::string QXContactObj::devVersion() const {
    return qx_text(wrapper->devVersion);
}

void QXContactObj::setDevVersion(const std::string& value) {
    wrapper->devVersion = qx_text(value);
}

std::string QXContactObj::namePrefix() const {
    return qx_text(wrapper->namePrefix);
}

void QXContactObj::setNamePrefix(const std::string& value) {
    wrapper->namePrefix = qx_text(value);
}

std::string QXContactObj::firstName() const {
    return qx_text(wrapper->firstName);
}

void QXContactObj::setFirstName(const std::string& value) {
    wrapper->firstName = qx_text(value);
}

std::string QXContactObj::middleName() const {
    return qx_text(wrapper->middleName);
}

void QXContactObj::setMiddleName(const std::string& value) {
    wrapper->middleName = qx_text(value);
}

std::string QXContactObj::lastName() const {
    return qx_text(wrapper->lastName);
}

void QXContactObj::setLastName(const std::string& value) {
    wrapper->lastName = qx_text(value);
}

std::string QXContactObj::previousFamilyName() const {
    return qx_text(wrapper->previousFamilyName);
}

void QXContactObj::setPreviousFamilyName(const std::string& value) {
    wrapper->previousFamilyName = qx_text(value);
}

std::string QXContactObj::nameSuffix() const {
    return qx_text(wrapper->nameSuffix);
}

void QXContactObj::setNameSuffix(const std::string& value) {
    wrapper->nameSuffix = qx_text(value);
}

std::string QXContactObj::nickName() const {
    return qx_text(wrapper->nickName);
}

void QXContactObj::setNickname(const std::string& value) {
    wrapper->nickName = qx_text(value);
}

std::string QXContactObj::organizationName() const {
    return qx_text(wrapper->organizationName);
}

void QXContactObj::setOrganizationName(const std::string& value) {
    wrapper->organizationName = qx_text(value);
}

std::string QXContactObj::departmentName() const {
    return qx_text(wrapper->departmentName);
}

void QXContactObj::setDepartmentName(const std::string& value) {
    wrapper->departmentName = qx_text(value);
}

std::string QXContactObj::jobTitle() const {
    return qx_text(wrapper->jobTitle);
}

void QXContactObj::setJobTitle(const std::string& value) {
    wrapper->jobTitle = qx_text(value);
}

std::string QXContactObj::phoneticFirstName() const {
    return qx_text(wrapper->phoneticFirstName);
}

void QXContactObj::setPhoneticFirstName(const std::string& value) {
    wrapper->phoneticFirstName = qx_text(value);
}

std::string QXContactObj::phoneticMiddleName() const {
    return qx_text(wrapper->phoneticMiddleName);
}

void QXContactObj::setPhoneticMiddleName(const std::string& value) {
    wrapper->phoneticMiddleName = qx_text(value);
}

std::string QXContactObj::phoneticLastName() const {
    return qx_text(wrapper->phoneticLastName);
}

void QXContactObj::setPhoneticLastName(const std::string& value) {
    wrapper->phoneticLastName = qx_text(value);
}

std::string QXContactObj::phoneticOrganizationName() const {
    return qx_text(wrapper->phoneticOrganizationName);
}

void QXContactObj::setPhoneticOrganizationName(const std::string& value) {
    wrapper->phoneticOrganizationName = qx_text(value);
}

std::string QXContactObj::note() const {
    return qx_text(wrapper->note);
}

void QXContactObj::setNote(const std::string& value) {
    wrapper->note = qx_text(value);
}

std::string QXContactObj::imageFilePath() const {
    // This is the stored path text; the file is not opened or checked here, and the setter below
    // does not move or delete one.
    return qx_text(wrapper->imageFilePath);
}

void QXContactObj::setImageFilePath(const std::string& value) {
    wrapper->imageFilePath = qx_text(value);
}

std::vector<QXLabeledString> QXContactObj::phoneNumbers() const {
    // Each call copies the whole list, so a loop should take it once. To change one number, take
    // the list, edit the element and pass the list to setPhoneNumbers.
    return copyOut<QXLabeledString>(wrapper->phoneNumbers);
}

void QXContactObj::setPhoneNumbers(const std::vector<QXLabeledString>& values) {
    // The whole list is replaced, not merged: with three numbers stored and one passed, one
    // remains.
    copyIn(wrapper->phoneNumbers, values, &QXLabeledString::getQXCLabeledString);
}

std::vector<QXLabeledString> QXContactObj::emailAddresses() const {
    return copyOut<QXLabeledString>(wrapper->emailAddresses);
}

void QXContactObj::setEmailAddresses(const std::vector<QXLabeledString>& values) {
    copyIn(wrapper->emailAddresses, values, &QXLabeledString::getQXCLabeledString);
}

std::vector<QXLabeledPostalAddress> QXContactObj::postalAddresses() const {
    return copyOut<QXLabeledPostalAddress>(wrapper->postalAddresses);
}

void QXContactObj::setPostalAddresses(const std::vector<QXLabeledPostalAddress>& values) {
    copyIn(wrapper->postalAddresses, values, &QXLabeledPostalAddress::getQXCLabeledPostalAddress);
}

std::vector<QXLabeledString> QXContactObj::urlAddresses() const {
    // This list and the four after it are kept as sparse lists, so reading goes through vec(),
    // while phone numbers, email addresses and postal addresses are plain vectors.
    return copyOut<QXLabeledString>(wrapper->urlAddresses.vec());
}

void QXContactObj::setUrlAddresses(const std::vector<QXLabeledString>& values) {
    // The type of the stored list picks the sparse copyIn, so the call looks the same as for a
    // plain vector.
    copyIn(wrapper->urlAddresses, values, &QXLabeledString::getQXCLabeledString);
}

std::vector<QXLabeledString> QXContactObj::contactRelations() const {
    return copyOut<QXLabeledString>(wrapper->contactRelations.vec());
}

void QXContactObj::setContactRelations(const std::vector<QXLabeledString>& values) {
    copyIn(wrapper->contactRelations, values, &QXLabeledString::getQXCLabeledString);
}

std::vector<QXLabeledSocialProfile> QXContactObj::socialProfiles() const {
    return copyOut<QXLabeledSocialProfile>(wrapper->socialProfiles.vec());
}

void QXContactObj::setSocialProfiles(const std::vector<QXLabeledSocialProfile>& values) {
    // Elements are written in the order given and duplicates are kept; copyIn does no filtering.
    copyIn(wrapper->socialProfiles, values, &QXLabeledSocialProfile::getQXCLabeledSocialProfile);
}

std::vector<QXLabeledIMAddress> QXContactObj::imAddresses() const {
    return copyOut<QXLabeledIMAddress>(wrapper->imAddresses.vec());
}

void QXContactObj::setImAddresses(const std::vector<QXLabeledIMAddress>& values) {
    copyIn(wrapper->imAddresses, values, &QXLabeledIMAddress::getQXCLabeledIMAddress);
}

std::vector<QXLabeledDay> QXContactObj::associatedDates() const {
    return copyOut<QXLabeledDay>(wrapper->associatedDates.vec());
}

void QXContactObj::setAssociatedDates(const std::vector<QXLabeledDay>& values) {
    copyIn(wrapper->associatedDates, values, &QXLabeledDay::getQXCLabeledDay);
}

QXBirthday QXContactObj::birthday() const {
    // The copy gets its own record, so setYear on the result does not alter the contact;
    // setBirthday has to be called with it.
    return QXBirthday(std::make_shared<QXCBirthday>(wrapper->birthday));
}

void QXContactObj::setBirthday(const QXBirthday& value) {
    copyDay(wrapper->birthday, value);
}

QXBirthday QXContactObj::nonGregorianBirthday() const {
    return QXBirthday(std::make_shared<QXCBirthday>(wrapper->nonGregorianBirthday));
}

void QXContactObj::setNonGregorianBirthday(const QXBirthday& value) {
    // The three numbers are stored as they come, with no range test and no conversion between
    // calendars.
    copyDay(wrapper->nonGregorianBirthday, value);
}

std::string QXContactObj::fullName() const {
    // The name is asked of the core record on each call and not kept here, so it follows any
    // earlier change of the name parts.
    return qx_text(wrapper->fullName());
}

std::string QXContactObj::fullNameKey() const {
    return qx_text(wrapper->fullNameKey());
}

std::string QXContactObj::displayName() const {
    return qx_text(wrapper->displayName());
}

void QXContactObj::getHighlightedField(const std::string& keyword, int32_t& fieldName,
                                       std::string& labelKey, std::string& highlightedValue) const {
    int code = 0;
    std::string key;
    std::string value;
    // The core fills local variables first, so the caller's texts are not touched before it is
    // known whether a field matched.
    wrapper->getHighlightedField(qx_text(keyword), code, key, value);
    fieldName = code;
    // Code 0 means no match: fieldName is set to 0, but labelKey and highlightedValue keep what
    // the caller had in them, so test fieldName before using either. A caller that reuses the same
    // strings for several contacts would otherwise show the previous contact's match.
    if (code == 0) return;
    labelKey = qx_text(key);
    highlightedValue = qx_text(value);
}
