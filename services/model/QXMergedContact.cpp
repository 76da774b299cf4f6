/*
 * Lets a user choose what survives when several contacts are merged. The constructor gathers the
 * core records of the contacts and groups into one model, which holds the candidate values and the
 * selections. Single-value fields are chosen by index, list fields by one flag per entry, and the
 * getters return copies in model order, so a position in a returned list is the one to pass to the
 * setters. The merged contact and groups are produced from the model on request, with the device
 * objects, which the core records do not carry, attached here.
 */
#include "services/model/QXMergedContact.h"

#include <utility>

#include "services/model/QXBirthday.h"
#include "services/model/QXText.h"

namespace {

// The sign is tested before the cast, since a negative index would turn into a huge size_t.
bool inside(int32_t index, size_t size) {
    return index >= 0 && static_cast<size_t>(index) < size;
}

// An index outside the list is ignored and the earlier choice stays; passing -1 therefore does not
// clear a choice.
void choose(int32_t& field, int32_t index, size_t size) {
    if (inside(index, size)) field = index;
}

// One text comes out for each one in, so positions still match the selection indexes.
std::vector<std::string> textsOut(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::string& text : texts) out.push_back(qx_text(text));
    return out;
}

// Callers name Object, and Record is deduced from the argument. A null list gives an empty result.
// Each object gets its own copy of a record, so editing it does not alter the model.
template <typename Object, typename Record>
std::vector<Object> copiesOf(const std::unique_ptr<std::vector<Record>>& records) {
    std::vector<Object> objects;
    if (!records) return objects;
    objects.reserve(records->size());
    for (const Record& record : *records) objects.emplace_back(std::make_shared<Record>(record));
    return objects;
}

// Flags live in vectors of bool for most lists and of int for the dates.
template <typename Flags>
void setFlag(Flags& flags, int32_t at, bool selected) {
    // Positions outside the flags are ignored; the vector is never grown here.
    if (inside(at, flags.size())) flags[static_cast<size_t>(at)] = selected;
}

// A position outside the flags reads as not selected. Comparing with 0 serves both bool and int
// elements.
template <typename Flags>
bool getFlag(const Flags& flags, int32_t at) {
    return inside(at, flags.size()) && flags[static_cast<size_t>(at)] != 0;
}

}  // namespace

QXMergedContact::QXMergedContact(const std::vector<ContactObjPtr>& contacts,
                                 const std::vector<GroupObjPtr>& groups)
    : contacts(contacts) {
    std::vector<std::shared_ptr<QXCContact>> records;
    for (const auto& contact : contacts) {
        // Null contacts are left out of the records but stay in the member list, so positions in
        // the two can differ.
        if (contact) records.push_back(contact->getPtrQXCContact());
    }
    std::vector<std::shared_ptr<QXCContactGroup>> groupRecords;
    for (const auto& group : groups) {
        if (!group) continue;
        groupRecords.push_back(group->getPtrQXCGroup());
        // Remembers the device group by its identifier so that getMergedGroups can find it again.
        // If two groups carry the same identifier, the later one wins.
        if (group->devGroup()) cnGroups[group->getQXCGroup()->devGroupId] = group->devGroup();
    }
    model = std::make_shared<QXCMergedContact>(records, groupRecords);
}

QXMergedContact::ContactObjPtr QXMergedContact::getMergedContact() const {
    auto merged = std::make_shared<QXContactObj>();
    model->getMergedContact(*merged->getQXCContact());
    // The merged contact takes the device contact of the first non-null source, so the order of
    // the contacts passed to the constructor matters.
    for (const auto& contact : contacts) {
        if (!contact) continue;
        merged->setDevContact(contact->devContact());
        break;
    }
    return merged;
}

std::vector<QXMergedContact::GroupObjPtr> QXMergedContact::getMergedGroups() const {
    std::vector<QXCContactGroup> selected;
    model->getMergedGroups(selected);
    std::vector<GroupObjPtr> out;
    out.reserve(selected.size());
    for (const QXCContactGroup& record : selected) {
        auto group = std::make_shared<QXContactGroup>(std::make_shared<QXCContactGroup>(record));
        // With no device groups known, the new group is left as constructed. Otherwise it gets the
        // match for its identifier, or null when there is none.
        if (!cnGroups.empty()) {
            auto found = cnGroups.find(record.devGroupId);
            group->setDevGroup(found != cnGroups.end() ? found->second : nullptr);
        }
        out.push_back(std::move(group));
    }
    return out;
}

std::vector<std::string> QXMergedContact::imageFilePaths() const {
    return textsOut(model->imageFilePaths);
}

std::vector<std::string> QXMergedContact::fullNames() const {
    std::vector<std::string> names;
    names.reserve(model->fullNames.size());
    for (const QXCContactName& name : model->fullNames) {
        // Names are kept in parts and composed on each call in the model's name order. An empty
        // result still takes its place, so the index for setFullNameSelIdx stays right.
        names.push_back(qx_text(name.compose(model->nameOrder)));
    }
    return names;
}

void QXMergedContact::setFullNameSelIdx(int32_t index) {
    choose(model->fullNameSelIdx, index, model->fullNames.size());
}

std::vector<std::string> QXMergedContact::nickNames() const {
    return textsOut(model->nickNames);
}

void QXMergedContact::setNickNameSelIdx(int32_t index) {
    choose(model->nickNameSelIdx, index, model->nickNames.size());
}

std::vector<std::string> QXMergedContact::organizationNames() const {
    return textsOut(model->organizationNames);
}

void QXMergedContact::setOrganizationNameSelIdx(int32_t index) {
    choose(model->organizationNameSelIdx, index, model->organizationNames.size());
}

std::vector<std::string> QXMergedContact::departmentNames() const {
    return textsOut(model->departmentNames);
}

void QXMergedContact::setDepartmentNameSelIdx(int32_t index) {
    choose(model->departmentNameSelIdx, index, model->departmentNames.size());
}

std::vector<std::string> QXMergedContact::jobTitles() const {
    return textsOut(model->jobTitles);
}

void QXMergedContact::setJobTitleSelIdx(int32_t index) {
    choose(model->jobTitleSelIdx, index, model->jobTitles.size());
}

std::vector<std::string> QXMergedContact::notes() const {
    return textsOut(model->notes);
}

void QXMergedContact::setNoteSelIdx(int32_t index) {
    choose(model->noteSelIdx, index, model->notes.size());
}

std::vector<std::string> QXMergedContact::birthdays() const {
    std::vector<std::string> texts;
    texts.reserve(model->birthdays.size());
    for (const QXCBirthday& day : model->birthdays) {
        // The parts go through a temporary QXBirthday to get the display text; the order of the
        // model's list is kept for setBirthdaySelIdx.
        texts.push_back(QXBirthday(day.year, day.month, day.day).localizedDate());
    }
    return texts;
}

void QXMergedContact::setBirthdaySelIdx(int32_t index) {
    choose(model->birthdaySelIdx, index, model->birthdays.size());
}

std::vector<QXLabeledString> QXMergedContact::phoneNumbers() const {
    return copiesOf<QXLabeledString>(model->phoneNumbers);
}
// The position is checked against the flags, not against the list that phoneNumbers returns; the
// other list setters work the same way.
void QXMergedContact::setPhoneNumberSelected(bool selected, int32_t at) {
    setFlag(model->phoneNumberSelections, at, selected);
}
bool QXMergedContact::getPhoneNumberSelectedAt(int32_t at) const {
    return getFlag(model->phoneNumberSelections, at);
}

std::vector<QXLabeledString> QXMergedContact::emailAddresses() const {
    return copiesOf<QXLabeledString>(model->emailAddresses);
}
void QXMergedContact::setEmailAddressSelected(bool selected, int32_t at) {
    setFlag(model->emailAddressSelections, at, selected);
}
bool QXMergedContact::getEmailAddressSelectedAt(int32_t at) const {
    return getFlag(model->emailAddressSelections, at);
}

std::vector<QXLabeledPostalAddress> QXMergedContact::postalAddresses() const {
    return copiesOf<QXLabeledPostalAddress>(model->postalAddresses);
}
void QXMergedContact::setPostalAddressSelected(bool selected, int32_t at) {
    setFlag(model->postalAddressSelections, at, selected);
}
bool QXMergedContact::getPostalAddressSelectedAt(int32_t at) const {
    return getFlag(model->postalAddressSelections, at);
}

std::vector<QXLabeledString> QXMergedContact::urlAddresses() const {
    return copiesOf<QXLabeledString>(model->urlAddresses);
}
void QXMergedContact::setUrlAddressSelected(bool selected, int32_t at) {
    setFlag(model->urlAddressSelections, at, selected);
}
bool QXMergedContact::getUrlAddressSelectedAt(int32_t at) const {
    return getFlag(model->urlAddressSelections, at);
}

std::vector<QXLabeledString> QXMergedContact::contactRelations() const {
    return copiesOf<QXLabeledString>(model->contactRelations);
}
void QXMergedContact::setContactRelationSelected(bool selected, int32_t at) {
    setFlag(model->contactRelationSelections, at, selected);
}
bool QXMergedContact::getContactRelationSelectedAt(int32_t at) const {
    return getFlag(model->contactRelationSelections, at);
}

// The objects are built anew on each call, so a selection is changed through setIMAddressSelected
// and not through a returned object.
std::vector<QXLabeledIMAddress> QXMergedContact::imAddresses() const {
    return copiesOf<QXLabeledIMAddress>(model->imAddresses);
}
void QXMergedContact::setIMAddressSelected(bool selected, int32_t at) {
    setFlag(model->imAddressSelections, at, selected);
}
bool QXMergedContact::getIMAddressSelectedAt(int32_t at) const {
    return getFlag(model->imAddressSelections, at);
}

std::vector<QXLabeledSocialProfile> QXMergedContact::socialProfiles() const {
    return copiesOf<QXLabeledSocialProfile>(model->socialProfiles);
}
void QXMergedContact::setSocialProfileSelected(bool selected, int32_t at) {
    setFlag(model->socialProfileSelections, at, selected);
}
bool QXMergedContact::getSocialProfileSelectedAt(int32_t at) const {
    return getFlag(model->socialProfileSelections, at);
}

std::vector<QXLabeledDay> QXMergedContact::dates() const {
    return copiesOf<QXLabeledDay>(model->dates);
}
void QXMergedContact::setDateSelected(bool selected, int32_t at) {
    if (inside(at, model->dateSelections.size())) {
        // The date flags are ints, so the choice is written as 1 or 0 explicitly; getFlag reads
        // any non-zero value as selected.
        model->dateSelections[static_cast<size_t>(at)] = selected ? 1 : 0;
    }
}
bool QXMergedContact::getDateSelectedAt(int32_t at) const {
    return getFlag(model->dateSelections, at);
}

std::vector<QXMergedContact::GroupObjPtr> QXMergedContact::groups() const {
    std::vector<GroupObjPtr> out;
    // The group list may be absent, which reads as no groups.
    if (!model->groups) return out;
    for (const QXCContactGroup& record : *model->groups) {
        // These groups wrap record copies only; device groups are attached in getMergedGroups, not
        // here.
        out.push_back(std::make_shared<QXContactGroup>(std::make_shared<QXCContactGroup>(record)));
    }
    return out;
}
void QXMergedContact::setGroupSelected(bool selected, int32_t at) {
    setFlag(model->groupSelections, at, selected);
}
bool QXMergedContact::getGroupSelectedAt(int32_t at) const {
    return getFlag(model->groupSelections, at);
}
