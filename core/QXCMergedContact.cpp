/*
 * Builds the merge in two phases. The constructor drops null duplicates and runs the collectors,
 * which fill the candidate lists, the unions and the selections. Later getMergedContact and
 * getMergedGroups only read that state, so changed indexes and selections take effect on the next
 * call without collecting again. Duplicates are walked in the caller's order throughout, so the
 * first one holding a value decides its position and, while the indexes stay 0, wins the field.
 */
#include "core/QXCMergedContact.h"

#include <algorithm>

#include "core/QXCUtil.h"

namespace {

// Values of one labeled list compared with the labels left out.
bool same_value(const QXCLabeledString& a, const QXCLabeledString& b) {
    // The overloads of same_value give collect_union one name to call for every entry type; a new
    // labeled type needs its own overload here.
    return a.value == b.value;
}
bool same_value(const QXCLabeledPostalAddress& a, const QXCLabeledPostalAddress& b) {
    return a.isSameValue(b);
}
bool same_value(const QXCLabeledSocialProfile& a, const QXCLabeledSocialProfile& b) {
    return a.isSameValue(b);
}
bool same_value(const QXCLabeledIMAddress& a, const QXCLabeledIMAddress& b) {
    return a.isSameValue(b);
}
bool same_value(const QXCLabeledDay& a, const QXCLabeledDay& b) {
    // Two days with different labels match as soon as their dates are equal.
    return a.date.isEqual(b.date);
}

// True when `value` is the same entry as `taken`. Besides equal records, a
// value whose label text differs but whose machine key is the same non-empty
// key names the same label: the phone's "_$!<Mobile>!$_" reads "Mobile" while
// a book's "mobile" label has that key too, and both are written back as the
// one label, so keeping both would store the value twice.
template <typename T>
bool same_entry(const T& value, const T& taken) {
    if (value.isEqual(taken)) return true;
    // An empty key identifies no label, so two entries without keys can match only through the
    // full comparison above.
    if (value.label.key.empty() || value.label.key != taken.label.key) return false;
    // The comparison runs on a copy that has borrowed the label text of `taken`, so everything
    // else isEqual looks at must still agree, and neither entry is changed.
    T relabeled = value;
    relabeled.label.label = taken.label.label;
    return relabeled.isEqual(taken);
}

// The union of one list over all duplicates: empty values and values the same
// as an entry already taken (same_entry) are left out; a labeled value whose
// value matches an unlabeled entry hands that entry its label instead of being
// added.
template <typename T, typename List, typename Sel>
void collect_union(const std::vector<std::shared_ptr<QXCContact>>& contacts,
                   List QXCContact::*list, std::vector<T>& out, std::vector<Sel>& sels,
                   Sel selected) {
    out.clear();
    // Cleared together with `out`, because position i in one list describes position i in the
    // other.
    sels.clear();
    for (const auto& contact : contacts) {
        for (const T& value : (*contact).*list) {
            if (value.isEmpty()) continue;
            // Each value is checked against everything taken so far, including earlier entries of
            // the same contact, so repeats within one duplicate go too.
            bool taken = std::any_of(out.begin(), out.end(),
                                     [&](const T& entry) { return same_entry(value, entry); });
            if (taken) continue;
            // For example, the first duplicate holds 555 without a label and the second holds 555
            // as Mobile: the result is one entry, 555 Mobile, in the first one's place. If a third
            // holds 555 as Home, the entry is no longer unlabeled, so Home is added as a second
            // entry.
            if (!value.label.isEmpty()) {
                auto unlabeled = std::find_if(out.begin(), out.end(), [&](const T& entry) {
                    return entry.label.isEmpty() && same_value(entry, value);
                });
                if (unlabeled != out.end()) {
                    unlabeled->label = value.label;
                    // Nothing is added to `sels` here, since the entry that received the label
                    // already has its selection.
                    continue;
                }
            }
            out.push_back(value);
            sels.push_back(selected);
        }
    }
}

// Guards every use of a chosen index. With an empty list even the initial index 0 is out of range,
// which is how a field without candidates gets skipped.
template <typename T>
bool in_range(const std::vector<T>& list, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

template <typename T, typename Sel>
void take_selected(const std::vector<T>& from, const std::vector<Sel>& sels, std::vector<T>& to) {
    // What the target list held before is dropped even when nothing is selected.
    to.clear();
    // The two vectors have one length; the shorter bounds the walk should a
    // caller have broken that.
    size_t count = std::min(from.size(), sels.size());
    for (size_t i = 0; i < count; ++i) {
        // The plain truth test serves both selection types, bool and int32_t.
        if (sels[i]) to.push_back(from[i]);
    }
}

// The same into a sparse list, which stays without entries when none is taken.
template <typename T, typename Sel>
void take_selected(const std::vector<T>& from, const std::vector<Sel>& sels,
                   QXCSparseList<T>& to) {
    // Collected in an ordinary vector first, which makes the call below resolve to the overload
    // above; the sparse list is then assigned once as a whole.
    std::vector<T> taken;
    take_selected(from, sels, taken);
    to = std::move(taken);
}

}  // namespace

// The lists behind the unique_ptr members are created before the body runs, because collect_union
// and the group loop dereference them. The order of the body matters as well: `contacts` has to be
// filled before any collector runs, and collectNameOrder must precede collectNames, which composes
// names in the merged order.
QXCMergedContact::QXCMergedContact(
    const std::vector<std::shared_ptr<QXCContact>>& duplicates,
    const std::vector<std::shared_ptr<QXCContactGroup>>& candidateGroups)
    : phoneNumbers(std::make_unique<std::vector<QXCLabeledString>>()),
      emailAddresses(std::make_unique<std::vector<QXCLabeledString>>()),
      postalAddresses(std::make_unique<std::vector<QXCLabeledPostalAddress>>()),
      urlAddresses(std::make_unique<std::vector<QXCLabeledString>>()),
      contactRelations(std::make_unique<std::vector<QXCLabeledString>>()),
      socialProfiles(std::make_unique<std::vector<QXCLabeledSocialProfile>>()),
      imAddresses(std::make_unique<std::vector<QXCLabeledIMAddress>>()),
      dates(std::make_unique<std::vector<QXCLabeledDay>>()),
      groups(std::make_unique<std::vector<QXCContactGroup>>()) {
    for (const auto& contact : duplicates) {
        // The collectors dereference every entry without a check, so nulls have to be left out
        // here.
        if (contact) contacts.push_back(contact);
    }
    collectKind();
    collectNameOrder();
    collectNames();
    collectTexts(nickNames, &QXCContact::nickName);
    collectTexts(previousFamilyNames, &QXCContact::previousFamilyName);
    collectTexts(organizationNames, &QXCContact::organizationName);
    collectTexts(departmentNames, &QXCContact::departmentName);
    collectTexts(jobTitles, &QXCContact::jobTitle);
    collectTexts(notes, &QXCContact::note);
    collectPhoneticNames();
    collectTexts(phoneticOrganizationNames, &QXCContact::phoneticOrganizationName);
    collectBirthdays();
    collectPhotos();
    collect_union(contacts, &QXCContact::phoneNumbers, *phoneNumbers, phoneNumberSelections, true);
    collect_union(contacts, &QXCContact::emailAddresses, *emailAddresses, emailAddressSelections,
                  true);
    collect_union(contacts, &QXCContact::postalAddresses, *postalAddresses, postalAddressSelections,
                  true);
    collect_union(contacts, &QXCContact::urlAddresses, *urlAddresses, urlAddressSelections, true);
    collect_union(contacts, &QXCContact::imAddresses, *imAddresses, imAddressSelections, true);
    collect_union(contacts, &QXCContact::socialProfiles, *socialProfiles, socialProfileSelections,
                  true);
    collect_union(contacts, &QXCContact::contactRelations, *contactRelations,
                  contactRelationSelections, true);
    // The date selections are int32_t, and the type of this argument must match the vector's
    // element type exactly for the template to be deduced; `true` would not compile here.
    collect_union(contacts, &QXCContact::associatedDates, *dates, dateSelections, int32_t{1});
    for (const auto& group : candidateGroups) {
        // Skipped before either push, so groups and their selections stay aligned.
        if (!group) continue;
        groups->push_back(*group);
        groupSelections.push_back(true);
    }
}

// One contact of kind 0 is enough to make the merge a person. With no duplicates at all the result
// is 1.
void QXCMergedContact::collectKind() {
    bool anyPerson = std::any_of(contacts.begin(), contacts.end(),
                                 [](const auto& c) { return c->contactType == 0; });
    contactType = anyPerson ? 0 : 1;
}

void QXCMergedContact::collectNameOrder() {
    size_t familyFirst = 0;
    size_t givenFirst = 0;
    for (const auto& contact : contacts) {
        if (contact->nameOrder == 0)
            ++familyFirst;
        else
            ++givenFirst;
    }
    // The given name must have a strict majority: two of three duplicates give 1, while a tie of
    // two against two gives 0. Any nameOrder other than 0 was counted as given name first.
    nameOrder = givenFirst > familyFirst ? 1 : 0;
}

// Names are compared by their composed text rather than part by part. Two duplicates that split
// the same text differently between their parts yield one candidate, with the parts of the earlier
// duplicate.
void QXCMergedContact::collectNames() {
    fullNames.clear();
    std::vector<std::string> composed;
    for (const auto& contact : contacts) {
        QXCContactName name(contact->namePrefix, contact->firstName, contact->middleName,
                            contact->lastName, contact->nameSuffix);
        if (name.isEmpty()) continue;
        // All names are composed in the merged order, not in each contact's own, so that the texts
        // can be compared with one another.
        std::string text = name.compose(nameOrder);
        if (std::find(composed.begin(), composed.end(), text) != composed.end()) continue;
        composed.push_back(std::move(text));
        fullNames.push_back(std::move(name));
    }
}

// Building a std::string from the field lets one body serve both plain and sparse text fields.
// Trimming comes before the comparison, so "Bob " and "Bob" are one candidate, while "Bob" and
// "bob" remain two.
template <typename Text>
void QXCMergedContact::collectTexts(std::vector<std::string>& out, Text QXCContact::*field) {
    out.clear();
    for (const auto& contact : contacts) {
        std::string text((*contact).*field);
        util_trim(text);
        if (text.empty() || std::find(out.begin(), out.end(), text) != out.end()) continue;
        out.push_back(std::move(text));
    }
}

void QXCMergedContact::collectPhoneticNames() {
    phoneticFullNames.clear();
    for (const auto& contact : contacts) {
        QXCPhoneticName name{contact->phoneticFirstName, contact->phoneticMiddleName,
                             contact->phoneticLastName};
        util_trim(name.phoneticFirstName);
        util_trim(name.phoneticMiddleName);
        util_trim(name.phoneticLastName);
        // Tested after trimming, so a name made of blanks only is no candidate.
        if (name.phoneticFirstName.empty() && name.phoneticMiddleName.empty() &&
            name.phoneticLastName.empty())
            continue;
        // The three parts count as one unit: a difference in any of them makes a separate
        // candidate.
        bool taken = std::any_of(
            phoneticFullNames.begin(), phoneticFullNames.end(), [&](const QXCPhoneticName& n) {
                return n.phoneticFirstName == name.phoneticFirstName &&
                       n.phoneticMiddleName == name.phoneticMiddleName &&
                       n.phoneticLastName == name.phoneticLastName;
            });
        if (!taken) phoneticFullNames.push_back(std::move(name));
    }
}

void QXCMergedContact::collectBirthdays() {
    // The member pointer lets the same loop fill both birthday lists, which are kept apart and
    // never compared with each other.
    auto collect = [this](std::vector<QXCBirthday>& out, QXCBirthday QXCContact::*field) {
        out.clear();
        for (const auto& contact : contacts) {
            const QXCBirthday& day = (*contact).*field;
            if (day.isEmpty()) continue;
            bool taken = std::any_of(out.begin(), out.end(),
                                     [&](const QXCBirthday& b) { return b.isEqual(day); });
            if (!taken) out.push_back(day);
        }
    };
    collect(birthdays, &QXCContact::birthday);
    collect(nonGregorianBirthdays, &QXCContact::nonGregorianBirthday);
}

void QXCMergedContact::collectPhotos() {
    imageFilePaths.clear();
    for (const auto& contact : contacts) {
        if (!contact->hasImage) continue;
        std::string path = contact->imageFilePath;
        util_trim(path);
        // The file is looked up when the candidates are collected, and getMergedContact does not
        // check it again.
        if (path.empty() || !util_file_exists(path)) continue;
        bool taken = std::any_of(imageFilePaths.begin(), imageFilePaths.end(),
                                 [&](const std::string& candidate) {
                                     // Equal paths settle the question without asking
                                     // util_is_same_file.
                                     return candidate == path || util_is_same_file(candidate, path);
                                 });
        if (!taken) imageFilePaths.push_back(std::move(path));
    }
}

bool QXCMergedContact::getMergedContact(QXCContact& target) const {
    // Returns before the first write, and makes the call to front() below valid.
    if (contacts.empty()) return false;
    const QXCContact& first = *contacts.front();
    target.index = first.index;
    target.devContactId = first.devContactId;
    // Preliminary values: updateContactTypeAndNameOrder runs on the target at the end.
    target.contactType = contactType;
    target.nameOrder = nameOrder;

    if (in_range(imageFilePaths, imageSelIdx)) {
        target.imageFilePath = imageFilePaths[static_cast<size_t>(imageSelIdx)];
        // Set only along with a path, so without a chosen photo both image fields keep what the
        // target had.
        target.hasImage = true;
    }
    if (in_range(fullNames, fullNameSelIdx)) {
        // All five parts come from the same candidate, so the merged name never mixes parts of two
        // duplicates.
        const QXCContactName& name = fullNames[static_cast<size_t>(fullNameSelIdx)];
        target.namePrefix = name.prefix;
        target.firstName = name.first;
        target.middleName = name.middle;
        target.lastName = name.last;
        target.nameSuffix = name.suffix;
    }
    // The generic `field` parameter accepts plain and sparse text fields alike. An index of -1,
    // for instance, assigns nothing.
    auto pick = [](const std::vector<std::string>& list, int32_t index, auto& field) {
        if (in_range(list, index)) field = list[static_cast<size_t>(index)];
    };
    pick(nickNames, nickNameSelIdx, target.nickName);
    pick(previousFamilyNames, previousFamilyNameSelIdx, target.previousFamilyName);
    pick(organizationNames, organizationNameSelIdx, target.organizationName);
    pick(departmentNames, departmentNameSelIdx, target.departmentName);
    pick(jobTitles, jobTitleSelIdx, target.jobTitle);
    if (in_range(phoneticFullNames, phoneticFullNameSelIdx)) {
        const QXCPhoneticName& name =
            phoneticFullNames[static_cast<size_t>(phoneticFullNameSelIdx)];
        target.phoneticFirstName = name.phoneticFirstName;
        target.phoneticMiddleName = name.phoneticMiddleName;
        target.phoneticLastName = name.phoneticLastName;
    }
    pick(phoneticOrganizationNames, phoneticOrganizationNameSelIdx,
         target.phoneticOrganizationName);
    pick(notes, noteSelIdx, target.note);
    if (in_range(birthdays, birthdaySelIdx))
        target.birthday = birthdays[static_cast<size_t>(birthdaySelIdx)];
    if (in_range(nonGregorianBirthdays, nonGregorianBirthdaySelIdx))
        target.nonGregorianBirthday =
            nonGregorianBirthdays[static_cast<size_t>(nonGregorianBirthdaySelIdx)];

    take_selected(*phoneNumbers, phoneNumberSelections, target.phoneNumbers);
    take_selected(*emailAddresses, emailAddressSelections, target.emailAddresses);
    take_selected(*postalAddresses, postalAddressSelections, target.postalAddresses);
    take_selected(*urlAddresses, urlAddressSelections, target.urlAddresses);
    take_selected(*contactRelations, contactRelationSelections, target.contactRelations);
    take_selected(*socialProfiles, socialProfileSelections, target.socialProfiles);
    take_selected(*imAddresses, imAddressSelections, target.imAddresses);
    take_selected(*dates, dateSelections, target.associatedDates);

    // Cleaning comes first, so that the kind and name order are settled on the values that remain.
    target.clearEmptyAndDupValues();
    target.updateContactTypeAndNameOrder();
    return true;
}

void QXCMergedContact::getMergedGroups(std::vector<QXCContactGroup>& out) const {
    out.clear();
    size_t count = std::min(groups->size(), groupSelections.size());
    for (size_t i = 0; i < count; ++i) {
        if (groupSelections[i]) out.push_back((*groups)[i]);
    }
}

// Counts candidates and ignores the indexes, so the answer stays true after a choice has been
// made. The labeled lists never conflict, since a union can keep all their entries.
bool QXCMergedContact::hasConflict() const {
    // The previous family name and the phonetic names are not offered for a
    // choice: like birthdays, they take their first candidate.
    return fullNames.size() > 1 || nickNames.size() > 1 || organizationNames.size() > 1 ||
           departmentNames.size() > 1 || jobTitles.size() > 1 || notes.size() > 1 ||
           imageFilePaths.size() > 1;
}
