// Duplicate detection and merge of the engine: the keys of phone contacts and
// records, the decision of an imported record against the phone contacts, the
// update of a matched phone contact by the merge option, and the comparisons
// of labelled value lists and of whole records.
#include <algorithm>
#include <functional>

#include "core/QXCUtil.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/native/util_native.h"

namespace {

// None stands for any unknown key type. It yields no keys, so no record is taken for a duplicate.
enum class KeyKind { None, FullName, Mobile, EmailAddress };

KeyKind keyKindOf(const std::string& keyType) {
    if (old_equals_ignore_case(keyType, "fullName")) return KeyKind::FullName;
    if (old_equals_ignore_case(keyType, "mobile")) return KeyKind::Mobile;
    if (old_equals_ignore_case(keyType, "emailAddress")) return KeyKind::EmailAddress;
    return KeyKind::None;
}

// Other signs stay part of the number: "+1 (555) 010-20" becomes "+155501020", while "555.010"
// keeps its dot and does not match "555010".
bool isPhoneSeparator(char c) {
    return c == ' ' || c == '\t' || c == '-' || c == '(' || c == ')';
}

// A phone number without blanks, "-", "(" and ")".
std::string phoneDigits(const std::string& number) {
    std::string digits;
    digits.reserve(number.size());
    for (char c : number) {
        if (!isPhoneSeparator(c)) digits.push_back(c);
    }
    return digits;
}

// The label is unwrapped before the comparison because labels of phone contacts and of records
// both come through here.
bool isMobileLabel(const std::string& label) {
    std::string word = ContactsUtilObject::unwrapPropertyLabel(label);
    return old_equals_ignore_case(word, "Mobile") || old_equals_ignore_case(word, "iPhone");
}

// The key texts compare without regard to case: they are kept case-folded
// (plain ASCII, most keys, folds to its lower case without the full folding).
void addKey(std::vector<std::string>& keys, const std::string& text) {
    // Empty text is refused, since a number made of separators alone would otherwise match every
    // other such number.
    if (!text.empty()) keys.push_back(old_fold_case(text));
}

// "given middle family", or with organization when all three names are
// empty; an empty part written "(null)". Nothing when every part is empty:
// such a contact has no name key and matches nothing.
void addFullNameKey(std::vector<std::string>& keys, const std::string& given,
                    const std::string& middle, const std::string& family,
                    const std::string& organization) {
    const std::string parts[4] = {old_trim_blanks(given), old_trim_blanks(middle),
                                  old_trim_blanks(family), old_trim_blanks(organization)};
    const bool noName = parts[0].empty() && parts[1].empty() && parts[2].empty();
    if (noName && parts[3].empty()) return;
    std::string key;
    // Given "Ann" and family "Lee" make "Ann (null) Lee", so "Lee" as a middle name gives another
    // key. A contact with just the organization "Bakery" makes "(null) (null) (null) Bakery". The
    // organization is left out as soon as one name is present.
    for (size_t i = 0; i < (noName ? 4u : 3u); ++i) {
        if (i > 0) key += ' ';
        key += parts[i].empty() ? std::string("(null)") : parts[i];
    }
    addKey(keys, key);
}

// An e-mail address of blanks only is no key; others are kept as they are.
void addEmailKey(std::vector<std::string>& keys, const std::string& address) {
    if (!old_trim_blanks(address).empty()) addKey(keys, address);
}

// FullName gives at most one key, Mobile and EmailAddress one for each usable entry. The keys must
// be built exactly as in keysOfRecord, because the two sides meet only through equal key text;
// that is why both go through the same helpers.
std::vector<std::string> keysOfPhoneContact(KeyKind kind, const DevContact& contact) {
    std::vector<std::string> keys;
    switch (kind) {
        case KeyKind::FullName:
            addFullNameKey(keys, contact.givenName, contact.middleName, contact.familyName,
                           contact.organizationName);
            break;
        case KeyKind::Mobile:
            for (const auto& number : contact.phoneNumbers) {
                // A number without a label is never a mobile key, even when it is the contact's
                // only number.
                if (!number.label.empty() && isMobileLabel(number.label)) {
                    addKey(keys, phoneDigits(number.value));
                }
            }
            break;
        case KeyKind::EmailAddress:
            for (const auto& address : contact.emailAddresses) addEmailKey(keys, address.value);
            break;
        case KeyKind::None:
            break;
    }
    return keys;
}

// The order of the keys follows the order of the record's entries, and it matters:
// updateDuplicateRecord stops at the first key that is known.
std::vector<std::string> keysOfRecord(KeyKind kind, const ContactsObject& record) {
    std::vector<std::string> keys;
    switch (kind) {
        case KeyKind::FullName:
            addFullNameKey(keys, record.firstName, record.middleName, record.lastName,
                           record.company);
            break;
        case KeyKind::Mobile:
            for (const LabelValueObject& number : record.phoneNumbers) {
                if (isMobileLabel(number.label)) addKey(keys, phoneDigits(number.value));
            }
            break;
        case KeyKind::EmailAddress:
            for (const LabelValueObject& address : record.emailAddresses) {
                addEmailKey(keys, address.value);
            }
            break;
        case KeyKind::None:
            break;
    }
    return keys;
}

bool sameText(const std::string& a, const std::string& b) {
    return CommonUtilObject::compareString(a, b) == 0;
}

bool sameTextAnyCase(const std::string& a, const std::string& b) {
    return CommonUtilObject::caseInsensitiveCompareString(old_trim_whitespace(a),
                                                          old_trim_whitespace(b)) == 0;
}

// Two absent dates do not count as the same, so an entry without a date matches nothing.
bool sameDate(const OldDate& a, const OldDate& b) {
    return a.has_value() && b.has_value() && *a == *b;
}

// Whether entry a of one list matches entry b of another.
bool entryMatches(const LabelValueObject& a, const LabelValueObject& b, bool isPhoneNumber,
                  bool containMode) {
    // The label has to agree here, apart from case. The same number under "home" and "work" is
    // therefore a difference, which leads the update to write the list.
    if (a.valueType != b.valueType || !old_equals_ignore_case(a.label, b.label)) return false;
    switch (a.valueType) {
        case LabelValueObject::kText:
            return a.value == b.value ||
                   (isPhoneNumber && phoneDigits(a.value) == phoneDigits(b.value));
        case LabelValueObject::kDate:
            return sameDate(a.valueDate, b.valueDate);
        case LabelValueObject::kDictionary:
            if (a.valueDictionary == b.valueDictionary) return true;
            if (!containMode) return false;
            // In contain mode the other entry may hold more parts: an address with just the city
            // "Oslo" is contained in one with the city "Oslo" and a street. The reverse fails,
            // because the street is not found.
            for (const auto& [key, text] : a.valueDictionary) {
                auto found = b.valueDictionary.find(key);
                if (found == b.valueDictionary.end() || found->second != text) return false;
            }
            return true;
        default:
            // A value type without a comparison never matches, so a list that holds such an entry
            // counts as different.
            return false;
    }
}

// Tests one direction only, from a to b, and is true for an empty a. The callers check the sizes
// and the empty lists before they rely on it.
bool everyEntryIn(const std::vector<LabelValueObject>& a, const std::vector<LabelValueObject>& b,
                  bool isPhoneNumber, bool containMode) {
    return std::all_of(a.begin(), a.end(), [&](const LabelValueObject& entry) {
        return std::any_of(b.begin(), b.end(), [&](const LabelValueObject& other) {
            return entryMatches(entry, other, isPhoneNumber, containMode);
        });
    });
}

using EntryTest = std::function<bool(const LabelValueObject&, const LabelValueObject&)>;

// One list of a record as the update treats it.
struct ListKind {
    // Index into fieldImported; the update leaves the list alone unless the file is marked as
    // carrying it.
    size_t field;
    // A pointer to member lets one loop in updateAContact read the same list from the record, the
    // existing contact and the contact to convert.
    std::vector<LabelValueObject> ContactsObject::*list;
    bool isPhoneNumber;
    // The same value under the same label, and the same value under any label.
    EntryTest sameEntry;
    // Asked by mergedList only after sameEntry has found nothing, so it may be looser than
    // sameEntry. A match here means the existing entry is replaced, not kept.
    EntryTest sameValue;
    // Moves the list from a converted phone contact into the one to save.
    void (*take)(DevContact& to, DevContact& from);
};

bool sameTextEntry(const LabelValueObject& a, const LabelValueObject& b) {
    return sameText(a.label, b.label) && sameText(a.value, b.value);
}
bool sameTextValue(const LabelValueObject& a, const LabelValueObject& b) {
    return sameTextAnyCase(a.value, b.value);
}
// Phone numbers are the same number whatever their separators, so a number
// the phone shows formatted is not added again beside the file's plain one.
bool samePhoneEntry(const LabelValueObject& a, const LabelValueObject& b) {
    return sameText(a.label, b.label) &&
           (sameText(a.value, b.value) || phoneDigits(a.value) == phoneDigits(b.value));
}
// Without the second comparison, "555-010" under a new label would be added beside the phone's
// "555 010" instead of taking its place.
bool samePhoneValue(const LabelValueObject& a, const LabelValueObject& b) {
    return sameTextAnyCase(a.value, b.value) || phoneDigits(a.value) == phoneDigits(b.value);
}

const std::vector<ListKind>& listKinds() {
    using C = ContactsObject;
    // Built once and never changed, so updateAContact can keep pointers to its rows. A further
    // list takes part in the update when it gets a row here with its marker, its two tests and its
    // move.
    static const std::vector<ListKind> kinds = {
        {ContactsUtilObject::kImportedPhoneNumbers, &C::phoneNumbers, true, samePhoneEntry,
         samePhoneValue,
         [](DevContact& to, DevContact& from) { to.phoneNumbers = std::move(from.phoneNumbers); }},
        {ContactsUtilObject::kImportedEmailAddresses, &C::emailAddresses, false, sameTextEntry,
         sameTextValue,
         [](DevContact& to, DevContact& from) {
             to.emailAddresses = std::move(from.emailAddresses);
         }},
        {ContactsUtilObject::kImportedAddresses, &C::addresses, false,
         [](const LabelValueObject& a, const LabelValueObject& b) {
             // All parts must agree here, while contactAddress looks at the street alone. An
             // address with the same street and a new city is thus not the same entry but the same
             // value, and it replaces the old address.
             return sameText(a.label, b.label) && a.valueDictionary == b.valueDictionary;
         },
         ContactsUtilObject::contactAddress,
         [](DevContact& to, DevContact& from) {
             to.postalAddresses = std::move(from.postalAddresses);
         }},
        {ContactsUtilObject::kImportedInstantMessages, &C::IMIDs, false,
         [](const LabelValueObject& a, const LabelValueObject& b) {
             // Service and username decide, without regard to case. A difference in other parts of
             // the entry does not make it a new one.
             return sameText(a.label, b.label) && ContactsUtilObject::contactIMID(a, b);
         },
         ContactsUtilObject::contactIMID,
         [](DevContact& to, DevContact& from) {
             to.instantMessageAddresses = std::move(from.instantMessageAddresses);
         }},
        {ContactsUtilObject::kImportedSocialProfiles, &C::socialProfiles, false,
         [](const LabelValueObject& a, const LabelValueObject& b) {
             return sameText(a.label, b.label) && ContactsUtilObject::contactSocialProfile(a, b);
         },
         ContactsUtilObject::contactSocialProfile,
         [](DevContact& to, DevContact& from) {
             to.socialProfiles = std::move(from.socialProfiles);
         }},
        {ContactsUtilObject::kImportedWebsiteURLs, &C::websiteURLs, false, sameTextEntry,
         sameTextValue,
         [](DevContact& to, DevContact& from) { to.urlAddresses = std::move(from.urlAddresses); }},
        {ContactsUtilObject::kImportedRelatedNames, &C::relatedNames, false, sameTextEntry,
         sameTextValue,
         [](DevContact& to, DevContact& from) {
             to.contactRelations = std::move(from.contactRelations);
         }},
        {ContactsUtilObject::kImportedAssociatedDates, &C::associatedDates, false,
         [](const LabelValueObject& a, const LabelValueObject& b) {
             return sameText(a.label, b.label) && sameDate(a.valueDate, b.valueDate);
         },
         [](const LabelValueObject& a, const LabelValueObject& b) {
             // sameDate needs both dates, so an incoming entry without a date replaces nothing and
             // is appended.
             return sameDate(a.valueDate, b.valueDate);
         },
         [](DevContact& to, DevContact& from) { to.dates = std::move(from.dates); }},
    };
    return kinds;
}

// The existing list with the record's entries merged in: an entry already
// there (same label and value) is kept; one whose value is there under another
// label takes that entry's place, moving to the end; any other is appended.
std::vector<LabelValueObject> mergedList(const std::vector<LabelValueObject>& existing,
                                         const std::vector<LabelValueObject>& incoming,
                                         const ListKind& kind) {
    struct Slot {
        LabelValueObject entry;
        // Positions in result shift when entries are erased, so each slot remembers where it came
        // from.
        int64_t from;  // position in `existing`, -1 for an incoming entry
    };
    std::vector<Slot> result;
    result.reserve(existing.size() + incoming.size());
    for (size_t i = 0; i < existing.size(); ++i) {
        result.push_back({existing[i], static_cast<int64_t>(i)});
    }
    for (const LabelValueObject& entry : incoming) {
        auto isThere = [&](const LabelValueObject& e) { return kind.sameEntry(e, entry); };
        // The search runs over existing, not over result, so it is not affected by entries already
        // replaced or appended in this loop.
        if (std::any_of(existing.begin(), existing.end(), isThere)) continue;
        auto relabelled =
            std::find_if(existing.begin(), existing.end(),
                         [&](const LabelValueObject& e) { return kind.sameValue(e, entry); });
        if (relabelled != existing.end()) {
            const int64_t from = relabelled - existing.begin();
            // With home 1 and work 2 on the phone and mobile 1 in the file, the result is work 2,
            // mobile 1. If the file also has other 1, the old entry is found again in existing,
            // nothing is left to erase, and both new labels stay.
            result.erase(std::remove_if(result.begin(), result.end(),
                                        [&](const Slot& slot) { return slot.from == from; }),
                         result.end());
        }
        result.push_back({entry, -1});
    }
    std::vector<LabelValueObject> merged;
    merged.reserve(result.size());
    for (Slot& slot : result) merged.push_back(std::move(slot.entry));
    return merged;
}

// The photo a record brings: its bytes, else the contents of its photo file.
std::string photoOfRecord(const ContactsObject& record) {
    // Bytes win over the file when a record has both. With neither, this returns the empty
    // imageData.
    if (!record.imageData.empty() || record.imageFilePath.empty()) return record.imageData;
    std::string bytes;
    // An unreadable file gives an empty photo, and bytes read before the failure are dropped so
    // that no partial picture is stored.
    if (foundation_read_file(record.imageFilePath, bytes) != kPlatformOk) bytes.clear();
    return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Keys and the duplicate decision

void ContactsUtilObject::initKeyContacts(const std::string& type) {
    // The type is kept because updateDuplicateRecord and rereadPhoneContact must build keys of the
    // same kind as this index. The index covers peoples as it stands now, so the contacts have to
    // be loaded before this call.
    keyType = type;
    keyContacts.clear();
    failedDuplicateUpdates = 0;
    failedDuplicateReason.clear();
    const KeyKind kind = keyKindOf(type);
    // The old index is already cleared at this point, so an unknown type leaves it empty and later
    // records find no match.
    if (kind == KeyKind::None) return;
    for (size_t i = 0; i < peoples.size(); ++i) {
        for (std::string& key : keysOfPhoneContact(kind, peoples[i])) {
            // A contact with two mobile numbers lands in two buckets. The two lists of a bucket
            // grow together: the same place in both describes the same contact, with the index as
            // a quick hint and the identifier as the proof.
            KeyIndexesObject& bucket = keyContacts[std::move(key)];
            bucket.indexes.push_back(static_cast<int32_t>(i));
            bucket.identifiers.push_back(peoples[i].identifier);
        }
    }
}

bool ContactsUtilObject::updateDuplicateRecord(const ContactsObject& record) {
    return updateDuplicateRecord(record, true);
}

// Returns true when the record is dealt with, which includes a skipped record and a failed update,
// and false when no contact is left for it and it counts as new.
bool ContactsUtilObject::updateDuplicateRecord(const ContactsObject& record,
                                               bool includeEntireLabels) {
    if (duplicatesMergeOption == kMergeOptionNew) return false;
    KeyIndexesObject* bucket = nullptr;
    std::string matchedKey;
    // The first known key decides. If the contacts of its bucket are used up, the record's other
    // keys are not tried.
    for (const std::string& key : keysOfRecord(keyKindOf(keyType), record)) {
        auto found = keyContacts.find(key);
        if (found != keyContacts.end()) {
            bucket = &found->second;
            matchedKey = key;
            break;
        }
    }
    if (bucket == nullptr) return false;
    // Skipping leaves updatedCount alone, so any number of records with the key are skipped,
    // however few contacts have it.
    if (duplicatesMergeOption == kMergeOptionSkip) return true;
    // The n-th record with the key goes to the n-th phone contact with it; a
    // contact that has left the phone since the keys were built is passed over.
    while (bucket->updatedCount >= 0 &&
           static_cast<size_t>(bucket->updatedCount) < bucket->identifiers.size()) {
        const size_t place = static_cast<size_t>(bucket->updatedCount);
        // Counted before the contact is checked, so that the continue statements below move on and
        // the loop ends. With two contacts in the bucket, the first record takes place 0, the
        // second place 1, and a third finds none and returns false.
        ++bucket->updatedCount;
        const int32_t position =
            positionOfContact(bucket->identifiers[place], bucket->indexes[place]);
        if (position < 0) continue;
        // Other writes run between two steps of an import (a card, khard, a
        // sync): the contact is updated as the phone holds it now, and one
        // deleted or no longer matching since the load is passed over.
        const int32_t now = rereadPhoneContact(position, matchedKey);
        // A failed read does not show that the contact is gone. Returning true keeps the record
        // from being added beside a contact that may still be there, and the failure is counted
        // instead.
        if (now < 0) {
            ++failedDuplicateUpdates;
            return true;
        }
        if (now == 0) continue;
        // updateAContact returns 0 for success and failure alike, so a failed save is recognised
        // by the change of this counter.
        const int32_t failedBefore = failedDuplicateUpdates;
        updateAContact(record, position, includeEntireLabels);
        if (failedDuplicateUpdates != failedBefore) {
            util_log_native("updateDuplicateRecord: the update of " + bucket->identifiers[place] +
                            " was not saved; the record is neither updated nor added");
        }
        return true;
    }
    // Each remaining contact with the key has been used by an earlier record or passed over.
    return false;
}

// Returns 1 when peoples now holds the fresh contact, 0 when the contact is gone or no longer has
// the key, and -1 when it could not be read. For 0 and -1 the held copy stays as it was.
int32_t ContactsUtilObject::rereadPhoneContact(int32_t position, const std::string& key) {
    DevContact& held = peoples[static_cast<size_t>(position)];
    DevContact now;
    DevContactError error;
    const int32_t rc = store->fetchContact(held.identifier, kDevKeysAll, now, &error);
    if (rc < 0) {
        util_log_native("rereadPhoneContact: " + held.identifier + " could not be read: " + error.text);
        // The first reason is kept; later failures only raise the count.
        if (failedDuplicateReason.empty()) failedDuplicateReason = error.text;
        return -1;
    }
    if (rc == 0) return 0;
    // The fresh contact must still carry the very key that matched. If its mobile number was
    // changed from 555010 to 555020 after the load, a record with 555010 no longer belongs to it.
    const std::vector<std::string> keys = keysOfPhoneContact(keyKindOf(keyType), now);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) return 0;
    // updateAContact starts from the copy in peoples, so this is what carries changes made
    // meanwhile on the phone into the save.
    held = std::move(now);
    return 1;
}

// Returns the position in peoples, or -1 when the identifier is not there. The hint is right as
// long as the list has kept its order, and then no map is needed.
int32_t ContactsUtilObject::positionOfContact(const std::string& identifier, int32_t hint) {
    if (hint >= 0 && static_cast<size_t>(hint) < peoples.size() &&
        peoples[static_cast<size_t>(hint)].identifier == identifier) {
        return hint;
    }
    // The map is rebuilt after a new load or a change in size. Replacing a contact in place, as
    // the update does, needs no rebuild as long as its identifier stays the same.
    if (peoplePositionsLoad_ != peoplesLoad_ || peoplePositions_.size() != peoples.size()) {
        peoplePositions_.clear();
        peoplePositions_.reserve(peoples.size());
        for (size_t i = 0; i < peoples.size(); ++i) {
            peoplePositions_.emplace(peoples[i].identifier, static_cast<int32_t>(i));
        }
        peoplePositionsLoad_ = peoplesLoad_;
    }
    auto found = peoplePositions_.find(identifier);
    return found == peoplePositions_.end() ? -1 : found->second;
}

// ---------------------------------------------------------------------------
// Updating a phone contact

int32_t ContactsUtilObject::updateAContact(const ContactsObject& record, int32_t sourceIndex) {
    return updateAContact(record, sourceIndex, true);
}

// The return value is 0 on every path; failures show in failedDuplicateUpdates and
// failedDuplicateReason. The work goes from comparing the fields to one save, then to the copy in
// peoples, and last to the groups.
int32_t ContactsUtilObject::updateAContact(const ContactsObject& record, int32_t sourceIndex,
                                           bool /*includeEntireLabels*/) {
    std::optional<ContactsObject> existing = getAContact(sourceIndex);
    if (!existing) return 0;
    // The changes go into a copy, so a failed save leaves peoples as it was.
    DevContact contact = peoples[static_cast<size_t>(sourceIndex)];
    // Records leave out the addresses of a contact with very many; the update
    // compares with all of them, so that a merge or an unchanged list does
    // not drop them from the phone.
    if (contact.emailAddresses.size() >= kMaxEmailAddresses) {
        existing->emailAddresses = emailAddressesOf(contact);
    }
    // This choice affects the lists alone. Single texts take the record's value under either
    // option, and an empty one clears the phone's text.
    const bool overwrite = duplicatesMergeOption == kMergeOptionOverwrite;
    // Fields the file does not carry are left as they are; without this test their empty values in
    // the record would erase the phone's.
    auto marked = [this](size_t field) { return fieldImported[field]; };
    bool changed = false;

    // Compares in the form of records but writes into the phone contact, so a text that is equal
    // in both forms causes no save.
    auto single = [&](const std::string& mine, const std::string& theirs, std::string& target) {
        if (!sameText(mine, theirs)) {
            target = mine;
            changed = true;
        }
    };
    // Names only from a file that carries them: a file of phone numbers
    // matched by mobile number must not erase the names of its matches.
    if (marked(kImportedNames)) {
        single(record.firstName, existing->firstName, contact.givenName);
        single(record.lastName, existing->lastName, contact.familyName);
        single(record.middleName, existing->middleName, contact.middleName);
    }
    if (marked(kImportedPhoneticNames)) {
        single(record.firstNamePhonetic, existing->firstNamePhonetic, contact.phoneticGivenName);
        single(record.lastNamePhonetic, existing->lastNamePhonetic, contact.phoneticFamilyName);
        single(record.middleNamePhonetic, existing->middleNamePhonetic, contact.phoneticMiddleName);
    }
    if (marked(kImportedNickname)) single(record.nickName, existing->nickName, contact.nickname);
    if (marked(kImportedPrefix)) single(record.prefix, existing->prefix, contact.namePrefix);
    if (marked(kImportedSuffix)) single(record.suffix, existing->suffix, contact.nameSuffix);
    if (marked(kImportedJobTitle)) single(record.jobTitle, existing->jobTitle, contact.jobTitle);
    if (marked(kImportedDepartment)) {
        single(record.department, existing->department, contact.departmentName);
    }
    if (marked(kImportedCompany))
        single(record.company, existing->company, contact.organizationName);
    if (marked(kImportedNote)) single(record.note, existing->note, contact.note);

    // The values to write go through the same conversion as a new contact's.
    ContactsObject wanted;
    // The contact to convert receives changed values only; its other fields stay empty and must
    // not be copied back.
    bool birthdayChanged = false;
    if (marked(kImportedBirthday) &&
        CommonUtilObject::compareDate(record.birthday, existing->birthday) != 0) {
        wanted.birthday = record.birthday;
        birthdayChanged = true;
    }
    std::vector<const ListKind*> changedLists;
    for (const ListKind& kind : listKinds()) {
        if (!marked(kind.field)) continue;
        const std::vector<LabelValueObject>& mine = record.*kind.list;
        const std::vector<LabelValueObject>& theirs = (*existing).*kind.list;
        if (overwrite) {
            // Equal lists are left out to avoid a needless write. An empty list in the record
            // differs from a filled one, so overwriting clears the phone's list.
            if (mutilValueAEqualToB(mine, theirs, kind.isPhoneNumber)) continue;
            wanted.*kind.list = mine;
        } else {
            // An empty list counts as contained, so merging never clears anything. A list with one
            // new entry fails the test and goes through mergedList, which starts from the phone's
            // entries.
            if (mutilValueAInB(mine, theirs, kind.isPhoneNumber)) continue;
            wanted.*kind.list = mergedList(theirs, mine, kind);
        }
        changedLists.push_back(&kind);
    }
    if (birthdayChanged || !changedLists.empty()) {
        DevContact converted = abRecordFromAContact(wanted);
        if (birthdayChanged) contact.birthday = converted.birthday;
        // Only the lists noted above are moved. The others are empty in the converted contact, and
        // taking them would delete the phone's entries.
        for (const ListKind* kind : changedLists) kind->take(contact, converted);
        changed = true;
    }

    if (marked(kImportedPhoto)) {
        std::string photo = photoOfRecord(record);
        if (photo != contact.imageData) {
            if (!photo.empty()) {
                // Both counters grow by the bytes of the new photo; clearing a photo adds nothing.
                // The size has to be read before the photo is moved into the contact.
                unSavedImagesSize += static_cast<int64_t>(photo.size());
                accessedImagesSize += static_cast<int64_t>(photo.size());
            }
            contact.imageData = std::move(photo);
            changed = true;
        }
    }

    // Without a difference there is no save request, and unSavedCount does not rise for the
    // contact's fields.
    if (changed) {
        DevSaveRequest request;
        request.updateContact(contact);
        DevContactError error;
        if (store->executeSaveRequest(request, &error) != kDevContactsOk) {
            util_log_native("updateAContact fail");
            ++failedDuplicateUpdates;
            if (failedDuplicateReason.empty()) failedDuplicateReason = error.text;
            // Leaves before the groups are queued, so a record whose update failed changes no
            // group either.
            return 0;
        }
        util_log_native("updateAContact success");
        ++unSavedCount;
        // A later record matching the same contact by another key builds on
        // this update, not on the contact as it was loaded.
        peoples[static_cast<size_t>(sourceIndex)] = std::move(contact);
    }
    // Groups are handled even when no field has changed. The identifier is read from peoples
    // because the local contact has been moved away after a save.
    if (marked(kImportedGroups)) {
        unSavedCount += static_cast<int32_t>(queueGroupMembers(
            record.groupName, peoples[static_cast<size_t>(sourceIndex)].identifier));
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Comparisons

bool ContactsUtilObject::mutilValueAEqualToB(const std::vector<LabelValueObject>& a,
                                             const std::vector<LabelValueObject>& b,
                                             bool isPhoneNumber) {
    // Two empty lists are equal, while an empty and a filled one are not. The list comparison
    // alone would call an empty a equal to anything.
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    if (a.size() != b.size()) return false;
    // Contain mode is off, so dictionary entries must agree in all their parts, not just in those
    // that a has.
    return everyEntryIn(a, b, isPhoneNumber, false);
}

bool ContactsUtilObject::mutilValueAInB(const std::vector<LabelValueObject>& a,
                                        const std::vector<LabelValueObject>& b,
                                        bool isPhoneNumber) {
    if (a.empty()) return true;
    // A longer list is rejected without comparing entries: three numbers are not looked up in a
    // list of two.
    if (b.size() < a.size()) return false;
    return everyEntryIn(a, b, isPhoneNumber, true);
}

bool ContactsUtilObject::mutilValueACompareB(const std::vector<LabelValueObject>& a,
                                             const std::vector<LabelValueObject>& b,
                                             bool containMode, bool isPhoneNumber) {
    return containMode ? mutilValueAInB(a, b, isPhoneNumber)
                       : mutilValueAEqualToB(a, b, isPhoneNumber);
}

// Compares without the phone number rule, so "555-010" and "555010" are different values here.
bool ContactsUtilObject::mutilValueACompareB(const std::vector<LabelValueObject>& a,
                                             const std::vector<LabelValueObject>& b,
                                             bool containMode) {
    return mutilValueACompareB(a, b, containMode, false);
}

// Empty text is contained in anything. Otherwise blanks at the ends are ignored but case counts:
// "Chef " is in "Chef", "chef" is not.
bool ContactsUtilObject::stringValueAInB(const std::string& a, const std::string& b) {
    if (a.empty()) return true;
    return !b.empty() && old_trim_blanks(a) == old_trim_blanks(b);
}

// An absent date is contained in any date, but a present one is not contained in an absent one.
bool ContactsUtilObject::dateValueAInB(const OldDate& a, const OldDate& b) {
    if (!a) return true;
    if (!b) return false;
    return CommonUtilObject::compareDate(a, b) == 0;
}

// Serves as the looser test of the address list, so city, postal code and label play no part in
// it.
bool ContactsUtilObject::contactAddress(const LabelValueObject& a, const LabelValueObject& b) {
    return sameTextAnyCase(a.part("Street"), b.part("Street"));
}

// Both parts must agree: the same username at two services makes two entries.
bool ContactsUtilObject::contactIMID(const LabelValueObject& a, const LabelValueObject& b) {
    return sameTextAnyCase(a.part("service"), b.part("service")) &&
           sameTextAnyCase(a.part("username"), b.part("username"));
}

bool ContactsUtilObject::contactSocialProfile(const LabelValueObject& a,
                                              const LabelValueObject& b) {
    return contactIMID(a, b);
}

// True when a already holds all that b brings in the compared fields. The helpers take the
// contained side first, so b comes before a in the calls below; swapping them would reverse the
// question.
bool ContactsUtilObject::contactContainsContact(const ContactsObject& a, const ContactsObject& b) {
    const std::string ContactsObject::*names[] = {
        &ContactsObject::firstName,        &ContactsObject::lastName,
        &ContactsObject::middleName,       &ContactsObject::firstNamePhonetic,
        &ContactsObject::lastNamePhonetic, &ContactsObject::middleNamePhonetic};
    for (auto field : names) {
        // Names must agree in full, not merely be contained: a contact "Ann Lee" does not contain
        // a record that has just "Ann".
        if (!sameText(a.*field, b.*field)) return false;
    }
    const std::string ContactsObject::*contained[] = {
        &ContactsObject::nickName, &ContactsObject::prefix,     &ContactsObject::suffix,
        &ContactsObject::jobTitle, &ContactsObject::department, &ContactsObject::company,
        &ContactsObject::note};
    for (auto field : contained) {
        // A field that is empty in b passes, whatever a holds there.
        if (!stringValueAInB(b.*field, a.*field)) return false;
    }
    if (!dateValueAInB(b.birthday, a.birthday)) return false;
    // Phone numbers are kept out of the loop below because they alone are compared without their
    // separators.
    if (!mutilValueAInB(b.phoneNumbers, a.phoneNumbers, true)) return false;
    const std::vector<LabelValueObject> ContactsObject::*lists[] = {
        &ContactsObject::emailAddresses, &ContactsObject::addresses,
        &ContactsObject::IMIDs,          &ContactsObject::socialProfiles,
        &ContactsObject::websiteURLs,    &ContactsObject::relatedNames,
        &ContactsObject::associatedDates};
    for (auto list : lists) {
        if (!mutilValueAInB(b.*list, a.*list, false)) return false;
    }
    if (b.imageData.empty()) return true;
    // The bytes held in imageData decide; a photo named only by imageFilePath is not read for this
    // comparison.
    return !a.imageData.empty() && a.imageData == b.imageData;
}
