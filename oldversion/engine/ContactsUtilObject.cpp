/*
 * Keeps the phone's contacts and groups in memory, turns device contacts into the engine's records
 * and back, and saves new contacts, groups and memberships. Loading fills peoples, groups and
 * groupMembers, then builds memberGroups_, which leads from a contact's identifier to positions in
 * groups. Sorted reading goes from a place in sortedContacts to a position in the working set,
 * which is either peoples or the selected persons. addAContact stores the contact at once but only
 * queues its group names; saveToAddressBook has to follow to make the groups and memberships.
 */
#include "oldversion/engine/ContactsUtilObject.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "core/QXCUtil.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/DeviceGroupMembers.h"
#include "oldversion/engine/OldTextUtil.h"
#include "oldversion/engine/ParamsObject.h"
#include "platform/contacts/DevContactFormatter.h"
#include "platform/contacts/DevContactLabels.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/IndexedCollation.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/native/util_native.h"

namespace {

// The two markers around a built-in label of the phone; unwrapPropertyLabel takes them off, and
// wrapPropertyLabel goes back through the platform's constants.
constexpr const char* kLabelOpen = "_$!<";
constexpr const char* kLabelClose = ">!$_";

void logLine(const std::string& line) {
    util_log_native(line);
}

// A day of the phone (year, month and day of a date component) as the
// record holds it: 00:00 GMT of that day. A day without a year is taken in
// year 1, as the platform's calendar does.
OldDate dateOfComponents(const DevDateComponents& components) {
    int32_t year = components.hasYear() ? components.year : 1;
    // A missing month or day counts as 1, so a date with only the month March becomes 1 March.
    int32_t month = components.month == kDevDateComponentUndefined ? 1 : components.month;
    int32_t day = components.day == kDevDateComponentUndefined ? 1 : components.day;
    return CommonUtilObject::gmtDate(year, month, day);
}

// Gives nullopt when the date is absent or has no day that can be worked out, so a birthday stays
// unset and an associated date is skipped.
std::optional<DevDateComponents> componentsOfDate(const OldDate& date) {
    int32_t year = 0, month = 0, day = 0;
    if (!CommonUtilObject::gmtDay(date, year, month, day)) return std::nullopt;
    return DevDateComponents(year, month, day, kDevCalendarGregorian);
}

// The unwrapped label trimmed of blanks, or the fallback when that is empty.
std::string labelOr(const std::string& label, const char* fallback) {
    // The blanks are trimmed after unwrapping, so a label with nothing but blanks between the
    // markers also gets the fallback.
    std::string word = old_trim_blanks(ContactsUtilObject::unwrapPropertyLabel(label));
    return word.empty() ? std::string(fallback) : word;
}

// The fallback depends on the label as stored, before unwrapping, and unlike labelOr nothing is
// trimmed: a custom label keeps its blanks.
std::string unwrappedOr(const std::string& label, const char* fallback) {
    if (label.empty()) return fallback;
    return ContactsUtilObject::unwrapPropertyLabel(label);
}

void putPart(std::map<std::string, std::string>& dictionary, const char* key,
             const std::string& text) {
    // An empty part leaves no key, so the dictionary holds just the parts that the phone had
    // filled in.
    if (!text.empty()) dictionary[key] = text;
}

// The setting must be exactly "Yes"; without global parameters the numbers stay as the phone holds
// them.
bool formatPhoneNumbers() {
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    return params && params->getAParam("Format_PhoneNumber") == "Yes";
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

ContactsUtilObject::ContactsUtilObject() : store(DevContactStore::shared()) {
    init();
}

// A null store falls back to the shared one, because init uses the store right away.
ContactsUtilObject::ContactsUtilObject(std::shared_ptr<DevContactStore> deviceStore)
    : store(deviceStore ? std::move(deviceStore) : DevContactStore::shared()) {
    init();
}

void ContactsUtilObject::init() {
    // The answer is not waited for: without access the engine loads nothing.
    store->requestAccess(nullptr);
    // If access is granted later, the lists stay as they were read here until a reload such as
    // reloadAddressBook.
    loadAllContact();
    buildPropertyTables();
}

bool ContactsUtilObject::canAccessContacts() {
    // Asks the shared store for the status, also where an engine object was given a store of its
    // own.
    return DevContactStore::shared()->authorizationStatus() == DevAuthorizationStatus::Authorized;
}

// ---------------------------------------------------------------------------
// Loading

int32_t ContactsUtilObject::loadAllContact() {
    peoples.clear();
    // Changes with each reload: a position in peoples noted under an earlier value may now belong
    // to another contact.
    ++peoplesLoad_;
    groups.clear();
    groupMembers.clear();
    memberGroups_.clear();
    DevFetchRequest request;
    request.keys = kContactKeys;
    request.sortOrder = DevSortOrder::None;
    int64_t count = 0;
    // The count serves just to reserve room; when it fails or is zero the read goes on all the
    // same.
    if (store->countContacts(DevContactPredicate::all(), count) == kDevContactsOk && count > 0) {
        peoples.reserve(static_cast<size_t>(count));
    }
    // A failed read keeps what was read before it, and is logged.
    const int32_t rc =
        store->enumerateContactBatches(request, 512, [this](std::vector<DevContact>& batch, bool&) {
            for (DevContact& contact : batch) {
                // The batch is handed over for changing, so the contacts are moved out of it
                // instead of copied.
                peoples.push_back(std::move(contact));
            }
        });
    if (rc != kDevContactsOk)
        util_log_native("contacts read stopped early (" + std::to_string(rc) +
                        "): " + std::to_string(peoples.size()) + " kept");
    // Groups are read even after a contact read that stopped early, since the lists of members go
    // by identifier and do not need peoples.
    loadAllGroups();
    return 0;
}

void ContactsUtilObject::loadAllGroups() {
    memberListGroups_.clear();
    readDeviceGroupsWithMembers(*store, groups, groupMembers);
    memberListGroups_.reserve(groups.size());
    // Notes which group each list in groupMembers belongs to at the time of the read. groups can
    // be replaced later without the lists, and noteSavedMemberships compares against these
    // identifiers to find out whether the positions still fit.
    for (const DevGroup& group : groups) memberListGroups_.push_back(group.identifier);
    // Must come after the read, since the index is built from groupMembers.
    indexGroupMembers();
}

// Adds memberships that the store has already accepted to the held lists without reading all
// members again. Example: lists are held for groups A and B, the save made C at position 2 and put
// contact x in it. A and B are still at 0 and 1, so groupMembers grows to three lists, x is added
// to the last, and 2 is added to the positions of x.
void ContactsUtilObject::noteSavedMemberships(
    const std::vector<std::pair<std::string, int32_t>>& saved) {
    // A group made by this save comes after the others (groups are read in
    // the order they were made), so the lists read before keep their places.
    bool samePlaces = memberListGroups_.size() == groupMembers.size() &&
                      memberListGroups_.size() <= groups.size();
    // One differing identifier is enough to stop: from there on a position would mean another
    // group's list.
    for (size_t i = 0; samePlaces && i < memberListGroups_.size(); ++i) {
        samePlaces = groups[i].identifier == memberListGroups_[i];
    }
    if (!samePlaces) {
        // A full read takes the new memberships from the store too, so the saved pairs need not be
        // added after it.
        loadAllGroups();
        return;
    }
    for (size_t i = memberListGroups_.size(); i < groups.size(); ++i) {
        memberListGroups_.push_back(groups[i].identifier);
    }
    // Both lists must reach the length of groups before the loop below uses a saved position as an
    // index; a new group starts with an empty list.
    groupMembers.resize(groups.size());
    for (const auto& [contactId, index] : saved) {
        if (index < 0 || static_cast<size_t>(index) >= groups.size()) continue;
        // A contact's group positions stay ascending, as a full read makes them.
        std::vector<int32_t>& positions = memberGroups_[contactId];
        // For positions 0 and 3 and a new index 2 the place found is that of 3, so the result is
        // 0, 2, 3.
        auto place = std::lower_bound(positions.begin(), positions.end(), index);
        if (place != positions.end() && *place == index) continue;  // already a member
        positions.insert(place, index);
        // Reached only for a membership that was new in memberGroups_, which keeps the two
        // directions in step and the contact from being listed twice.
        groupMembers[static_cast<size_t>(index)].push_back(contactId);
    }
}

void ContactsUtilObject::loadGroupsOnly() {
    std::vector<DevGroup> fetched;
    // Replaces groups alone and leaves groupMembers and memberGroups_ as they were;
    // noteSavedMemberships or loadAllGroups brings them level. When the fetch fails the old groups
    // stay.
    if (store->fetchGroups(fetched) == kDevContactsOk) groups = std::move(fetched);
}

void ContactsUtilObject::reloadAddressBook() {
    loadAllContact();
}

void ContactsUtilObject::indexGroupMembers() {
    memberGroups_.clear();
    for (size_t i = 0; i < groupMembers.size(); ++i) {
        for (const std::string& id : groupMembers[i]) {
            // The outer loop runs by group position, so each contact's positions come out
            // ascending: a member of groups 0 and 2 gets 0, 2. noteSavedMemberships needs this
            // order for its binary search.
            memberGroups_[id].push_back(static_cast<int32_t>(i));
        }
    }
}

// Gives nullptr for a contact in no group. The pointer leads into memberGroups_, so it must not be
// kept across a reload, which clears the index.
const std::vector<int32_t>* ContactsUtilObject::groupsOfContact(
    const std::string& identifier) const {
    auto found = memberGroups_.find(identifier);
    return found == memberGroups_.end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------------------
// Groups

std::optional<std::string> ContactsUtilObject::getGroupName(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= groups.size()) return std::nullopt;
    return groups[static_cast<size_t>(index)].name;
}

bool ContactsUtilObject::groupNameIsExist(const std::string& name) const {
    return getGroupIndex(name) >= 0;
}

int32_t ContactsUtilObject::getGroupIndex(const std::string& name) const {
    for (size_t i = 0; i < groups.size(); ++i) {
        // Case is ignored and the first match wins: with groups "Work" and "work", both names lead
        // to the earlier one.
        if (util_equals_ignore_case(groups[i].name, name)) return static_cast<int32_t>(i);
    }
    return -1;
}

std::string ContactsUtilObject::workRoot() const {
    return workFolderPath.empty() ? CommonUtilObject::temporaryFilePath() : workFolderPath;
}

std::string ContactsUtilObject::contactGroupNameFromRecord(const DevContact& contact) const {
    std::string names;
    const std::vector<int32_t>* positions = groupsOfContact(contact.identifier);
    if (positions == nullptr) return names;
    // A flag is used instead of testing names for empty, because a first group with an empty name
    // still needs the line break after it.
    bool first = true;
    for (int32_t i : *positions) {
        // The positions may be older than groups, which loadGroupsOnly can replace by a shorter
        // list.
        if (static_cast<size_t>(i) >= groups.size()) continue;
        // The names are joined by the same line break at which queueGroupMembers splits them, so a
        // record read here can be queued again with the same groups.
        if (!first) names += '\n';
        names += groups[static_cast<size_t>(i)].name;
        first = false;
    }
    return names;
}

std::string ContactsUtilObject::contactGroupName(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= peoples.size()) return std::string();
    return contactGroupNameFromRecord(peoples[static_cast<size_t>(index)]);
}

int32_t ContactsUtilObject::contactGroupCountFromRecord(const DevContact& contact) const {
    const std::vector<int32_t>* positions = groupsOfContact(contact.identifier);
    if (positions == nullptr) return 0;
    return static_cast<int32_t>(std::count_if(positions->begin(), positions->end(), [&](int32_t i) {
        // Applies the same bound as contactGroupNameFromRecord, so the count agrees with the
        // number of names joined there.
        return static_cast<size_t>(i) < groups.size();
    }));
}

// ---------------------------------------------------------------------------
// Labels

std::string ContactsUtilObject::unwrapPropertyLabel(const std::string& label) {
    // Split at the opening marker: exactly two pieces is a wrapped label.
    const size_t open = label.find(kLabelOpen);
    if (open == std::string::npos) return label;
    const size_t start = open + std::char_traits<char>::length(kLabelOpen);
    // A second opening marker makes three pieces, and such a label is given back whole.
    if (label.find(kLabelOpen, start) != std::string::npos) return label;
    // Text in front of the opening marker is dropped. The word Home between the two markers gives
    // "Home"; without a closing marker everything after the opening one is kept.
    std::string piece = label.substr(start);
    const size_t close = piece.find(kLabelClose);
    return close == std::string::npos ? piece : piece.substr(0, close);
}

// Turns a plain word into the platform's constant for that kind of value, ignoring case. A word
// that fits no table goes out unchanged as a custom label: "Pager" becomes a constant for a phone
// but stays "Pager" for an e-mail address.
std::string ContactsUtilObject::wrapPropertyLabel(int32_t kind, const std::string& label) {
    struct Word {
        const char* word;
        const char* constant;
    };
    static const Word kCommon[] = {
        {"Work", kDevLabelWork}, {"Home", kDevLabelHome}, {"Other", kDevLabelOther}};
    static const Word kPhone[] = {
        {"Mobile", kDevLabelPhoneNumberMobile},   {"iPhone", kDevLabelPhoneNumberiPhone},
        {"Main", kDevLabelPhoneNumberMain},       {"Homefax", kDevLabelPhoneNumberHomeFax},
        {"Workfax", kDevLabelPhoneNumberWorkFax}, {"Pager", kDevLabelPhoneNumberPager}};
    static const Word kDate[] = {{"Anniversary", kDevLabelDateAnniversary}};
    static const Word kURL[] = {{"Homepage", kDevLabelURLAddressHomePage}};
    static const Word kRelation[] = {{"Father", kDevLabelContactRelationFather},
                                     {"Mother", kDevLabelContactRelationMother},
                                     {"Parent", kDevLabelContactRelationParent},
                                     {"Brother", kDevLabelContactRelationBrother},
                                     {"Sister", kDevLabelContactRelationSister},
                                     {"Child", kDevLabelContactRelationChild},
                                     {"Friend", kDevLabelContactRelationFriend},
                                     {"Spouse", kDevLabelContactRelationSpouse},
                                     {"Partner", kDevLabelContactRelationPartner},
                                     {"Assistant", kDevLabelContactRelationAssistant},
                                     {"Manager", kDevLabelContactRelationManager}};
    auto find = [&label](const Word* words, size_t count) -> const char* {
        for (size_t i = 0; i < count; ++i) {
            if (util_equals_ignore_case(label, words[i].word)) return words[i].constant;
        }
        return nullptr;
    };
    // The common words are tried first and hold for every kind, so the tables below need to list
    // just what is special to one kind.
    if (const char* constant = find(kCommon, std::size(kCommon))) return constant;
    const char* constant = nullptr;
    switch (kind) {
        case kLabelPhone:
            constant = find(kPhone, std::size(kPhone));
            break;
        case kLabelDate:
            constant = find(kDate, std::size(kDate));
            break;
        case kLabelURL:
            constant = find(kURL, std::size(kURL));
            break;
        case kLabelRelation:
            constant = find(kRelation, std::size(kRelation));
            break;
        // E-mail, address, instant-message and social-profile labels have no words beyond the
        // common ones.
        default:
            break;
    }
    return constant != nullptr ? std::string(constant) : label;
}

// ---------------------------------------------------------------------------
// Records

ContactsObject ContactsUtilObject::getAContactFromRecord(const DevContact& contact) {
    // Fills everything that the device contact itself carries. The group name and the position in
    // peoples are not part of it; getAContact and getAContactRecord add what they know of these.
    ContactsObject record;
    record.recordId = contact.identifier;
    record.firstName = contact.givenName;
    record.lastName = contact.familyName;
    record.middleName = contact.middleName;
    record.firstNamePhonetic = contact.phoneticGivenName;
    record.lastNamePhonetic = contact.phoneticFamilyName;
    record.middleNamePhonetic = contact.phoneticMiddleName;
    record.nickName = contact.nickname;
    record.prefix = contact.namePrefix;
    record.suffix = contact.nameSuffix;
    record.jobTitle = contact.jobTitle;
    record.department = contact.departmentName;
    record.company = contact.organizationName;
    record.note = contact.note;
    if (contact.birthday) record.birthday = dateOfComponents(*contact.birthday);

    // Looked up once, so that all numbers of the contact are treated alike.
    const bool format = formatPhoneNumbers();
    for (const auto& number : contact.phoneNumbers) {
        LabelValueObject item;
        // Phone labels go through labelOr and so are trimmed, which the labels of the other lists
        // are not.
        item.label = labelOr(number.label, "Other");
        item.valueType = LabelValueObject::kText;
        item.value =
            format ? CommonUtilObject::getFormattedPhoneNumber(number.value) : number.value;
        record.phoneNumbers.push_back(std::move(item));
    }
    // A contact with kMaxEmailAddresses addresses or more gets none.
    if (contact.emailAddresses.size() < kMaxEmailAddresses) {
        record.emailAddresses = emailAddressesOf(contact);
    }
    for (const auto& address : contact.postalAddresses) {
        LabelValueObject item;
        item.label = unwrappedOr(address.label, "Other");
        item.valueType = LabelValueObject::kDictionary;
        // These keys are the ones abRecordFromAContact reads back; a key changed on one side alone
        // would lose that part when the record is written to the phone.
        putPart(item.valueDictionary, "Street", address.value.street);
        putPart(item.valueDictionary, "City", address.value.city);
        putPart(item.valueDictionary, "State", address.value.state);
        putPart(item.valueDictionary, "Zip", address.value.postalCode);
        putPart(item.valueDictionary, "Country", address.value.country);
        putPart(item.valueDictionary, "CountryCode", address.value.isoCountryCode);
        record.addresses.push_back(std::move(item));
    }
    for (const auto& date : contact.dates) {
        LabelValueObject item;
        item.label = unwrappedOr(date.label, "anniversary");
        item.valueType = LabelValueObject::kDate;
        item.valueDate = dateOfComponents(date.value);
        record.associatedDates.push_back(std::move(item));
    }
    for (const auto& im : contact.instantMessageAddresses) {
        LabelValueObject item;
        item.label = unwrappedOr(im.label, "instant message");
        item.valueType = LabelValueObject::kDictionary;
        putPart(item.valueDictionary, "service", im.value.service);
        putPart(item.valueDictionary, "username", im.value.username);
        record.IMIDs.push_back(std::move(item));
    }
    for (const auto& url : contact.urlAddresses) {
        LabelValueObject item;
        item.label = unwrappedOr(url.label, "home page");
        item.valueType = LabelValueObject::kText;
        item.value = url.value;
        record.websiteURLs.push_back(std::move(item));
    }
    for (const auto& profile : contact.socialProfiles) {
        LabelValueObject item;
        item.label = unwrappedOr(profile.label, "Service");
        item.valueType = LabelValueObject::kDictionary;
        putPart(item.valueDictionary, "username", profile.value.username);
        putPart(item.valueDictionary, "service", profile.value.service);
        putPart(item.valueDictionary, "url", profile.value.urlString);
        putPart(item.valueDictionary, "identifier", profile.value.userIdentifier);
        record.socialProfiles.push_back(std::move(item));
    }
    for (const auto& relation : contact.contactRelations) {
        LabelValueObject item;
        // There is no fallback word here: a relation without a label leaves the item's label at
        // its default.
        if (!relation.label.empty()) item.label = unwrapPropertyLabel(relation.label);
        item.valueType = LabelValueObject::kText;
        item.value = relation.value;
        record.relatedNames.push_back(std::move(item));
    }
    if (!contact.imageData.empty()) {
        record.imageData = contact.imageData;
        // Adds up the picture bytes handed out, so reading the same contact twice counts its
        // picture twice.
        accessedImagesSize += static_cast<int64_t>(contact.imageData.size());
    }
    return record;
}

// Converts all addresses without a limit; the kMaxEmailAddresses limit is applied by
// getAContactFromRecord and does not hold for a direct call.
std::vector<LabelValueObject> ContactsUtilObject::emailAddressesOf(const DevContact& contact) {
    std::vector<LabelValueObject> list;
    list.reserve(contact.emailAddresses.size());
    for (const auto& email : contact.emailAddresses) {
        LabelValueObject item;
        item.label = unwrappedOr(email.label, "email");
        item.valueType = LabelValueObject::kText;
        item.value = email.value;
        list.push_back(std::move(item));
    }
    return list;
}

// Takes a position in peoples, not a place in the sorted order, and gives nullopt when it lies
// outside the list.
std::optional<ContactsObject> ContactsUtilObject::getAContact(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= peoples.size()) return std::nullopt;
    ContactsObject record = getAContactFromRecord(peoples[static_cast<size_t>(index)]);
    record.indexInPeoples = index;
    record.groupName = contactGroupName(index);
    return record;
}

// For a contact that need not be in peoples: its groups are found by identifier, and
// indexInPeoples is left as the conversion made it.
ContactsObject ContactsUtilObject::getAContactRecord(const DevContact& contact) {
    ContactsObject record = getAContactFromRecord(contact);
    record.groupName = contactGroupNameFromRecord(contact);
    return record;
}

// Builds the name straight from the device contact, so a list of names needs no full conversion
// and leaves accessedImagesSize alone. The company stands in only when given and family name are
// both empty.
std::string ContactsUtilObject::getAContactNameFromRecord(const DevContact& contact) {
    std::string name = contact.givenName;
    if (!contact.familyName.empty()) {
        if (!name.empty()) name += ' ';
        name += contact.familyName;
    }
    return name.empty() ? contact.organizationName : name;
}

void ContactsUtilObject::selectPersons(std::vector<DevContact> persons) {
    // The positions in sortedContacts refer to the working set they were made from. After a new
    // selection genSortedContacts must run with reGenerate set, or with "default", before sorted
    // contacts are read.
    specifiedPersons = std::move(persons);
}

// ---------------------------------------------------------------------------
// Sorting

void ContactsUtilObject::genSortedContacts(const std::string& order, bool reGenerate) {
    if (util_equals_ignore_case(order, "default")) {
        // Without a list, getASortedContact takes its argument directly as a position in the
        // working set.
        sortedContacts.reset();
        return;
    }
    const std::vector<DevContact>& contacts = workingSet();
    // A list already there is reused, so a change of order costs just a new sort. After the
    // working set has changed, reGenerate is needed to get fresh names and positions.
    if (reGenerate || !sortedContacts) {
        std::vector<BriefContactObject> list;
        list.reserve(contacts.size());
        for (size_t i = 0; i < contacts.size(); ++i) {
            const DevContact& contact = contacts[i];
            BriefContactObject entry;
            // contactGroupName takes a position in peoples, so it can serve only when the working
            // set is peoples; selected persons are looked up by identifier.
            entry.groupName = specifiedPersons ? contactGroupNameFromRecord(contact)
                                               : contactGroupName(static_cast<int32_t>(i));
            entry.firstName = contact.givenName;
            entry.lastName = contact.familyName;
            // The position in the working set travels with the entry through the sort and is the
            // way back to the full contact.
            entry.index = static_cast<int32_t>(i);
            entry.genInitialLetter();
            list.push_back(std::move(entry));
        }
        sortedContacts = std::move(list);
    }
    BriefContactObject::SortKey key;
    if (util_equals_ignore_case(order, "lastName")) {
        key = BriefContactObject::SortKey::LastName;
    } else if (util_equals_ignore_case(order, "firstName")) {
        key = BriefContactObject::SortKey::FirstName;
    } else if (util_equals_ignore_case(order, "groupAndLastName")) {
        key = BriefContactObject::SortKey::GroupAndLastName;
    } else if (util_equals_ignore_case(order, "groupAndFirstName")) {
        key = BriefContactObject::SortKey::GroupAndFirstName;
    } else {
        return;  // the working set's order
    }
    BriefContactObject::sortEntries(*sortedContacts, key);
}

std::optional<ContactsObject> ContactsUtilObject::getASortedContact(int32_t n) {
    // The place asked for is turned into a position in two steps. If the sorted entries hold the
    // positions 2, 0 and 1, then n = 0 gives the contact at position 2; without a sorted list n =
    // 0 gives position 0. The bounds are checked at both steps, because the entries may be older
    // than the working set.
    if (n < 0) return std::nullopt;
    int32_t i = n;
    if (sortedContacts) {
        if (static_cast<size_t>(n) >= sortedContacts->size()) return std::nullopt;
        i = (*sortedContacts)[static_cast<size_t>(n)].index;
    }
    if (!specifiedPersons) return getAContact(i);
    if (i < 0 || static_cast<size_t>(i) >= specifiedPersons->size()) return std::nullopt;
    ContactsObject record = getAContactRecord((*specifiedPersons)[static_cast<size_t>(i)]);
    // With a selection, indexInPeoples carries n, the place asked for; without one, getAContact
    // sets the position in peoples.
    record.indexInPeoples = n;
    return record;
}

std::optional<std::string> ContactsUtilObject::getASortedContactName(int32_t n) {
    // Finds the contact by the same steps as getASortedContact, so name and record agree for the
    // same n, but converts nothing beyond the name.
    if (n < 0) return std::nullopt;
    int32_t i = n;
    if (sortedContacts) {
        if (static_cast<size_t>(n) >= sortedContacts->size()) return std::nullopt;
        i = (*sortedContacts)[static_cast<size_t>(n)].index;
    }
    const std::vector<DevContact>& contacts = workingSet();
    if (i < 0 || static_cast<size_t>(i) >= contacts.size()) return std::nullopt;
    return getAContactNameFromRecord(contacts[static_cast<size_t>(i)]);
}

// ---------------------------------------------------------------------------
// Writing to the phone

DevContact ContactsUtilObject::abRecordFromAContact(const ContactsObject& record) {
    // The reverse of getAContactFromRecord. The record's identifier and group names are not
    // carried over: addAContact gets an identifier from the save request and queues the groups
    // separately.
    DevContact contact;
    contact.givenName = record.firstName;
    contact.familyName = record.lastName;
    contact.middleName = record.middleName;
    contact.phoneticGivenName = record.firstNamePhonetic;
    contact.phoneticMiddleName = record.middleNamePhonetic;
    contact.phoneticFamilyName = record.lastNamePhonetic;
    contact.nickname = record.nickName;
    contact.namePrefix = record.prefix;
    contact.nameSuffix = record.suffix;
    contact.jobTitle = record.jobTitle;
    contact.departmentName = record.department;
    contact.organizationName = record.company;
    contact.birthday = componentsOfDate(record.birthday);
    contact.note = record.note;
    for (const LabelValueObject& item : record.phoneNumbers) {
        contact.phoneNumbers.push_back({wrapPropertyLabel(kLabelPhone, item.label), item.value});
    }
    for (const LabelValueObject& item : record.emailAddresses) {
        contact.emailAddresses.push_back({wrapPropertyLabel(kLabelEmail, item.label), item.value});
    }
    for (const LabelValueObject& item : record.addresses) {
        // Parts are fetched by the keys that reading uses.
        DevPostalAddress address;
        address.street = item.part("Street");
        address.city = item.part("City");
        address.state = item.part("State");
        address.postalCode = item.part("Zip");
        address.country = item.part("Country");
        address.isoCountryCode = item.part("CountryCode");
        contact.postalAddresses.push_back({wrapPropertyLabel(kLabelAddress, item.label), address});
    }
    for (const LabelValueObject& item : record.IMIDs) {
        DevInstantMessageAddress im{item.part("username"), item.part("service")};
        contact.instantMessageAddresses.push_back(
            {wrapPropertyLabel(kLabelInstantMessage, item.label), im});
    }
    for (const LabelValueObject& item : record.socialProfiles) {
        // The values are given by position, so their order here must follow that of
        // DevSocialProfile: address, user name, identifier, service.
        DevSocialProfile profile{item.part("url"), item.part("username"), item.part("identifier"),
                                 item.part("service")};
        contact.socialProfiles.push_back(
            {wrapPropertyLabel(kLabelSocialProfile, item.label), profile});
    }
    for (const LabelValueObject& item : record.websiteURLs) {
        contact.urlAddresses.push_back({wrapPropertyLabel(kLabelURL, item.label), item.value});
    }
    for (const LabelValueObject& item : record.relatedNames) {
        contact.contactRelations.push_back(
            {wrapPropertyLabel(kLabelRelation, item.label), item.value});
    }
    for (const LabelValueObject& item : record.associatedDates) {
        std::optional<DevDateComponents> day = componentsOfDate(item.valueDate);
        // An entry without a usable day is left out, since the phone's date needs its components.
        if (!day) continue;
        contact.dates.push_back({wrapPropertyLabel(kLabelDate, item.label), *day});
    }
    // Picture bytes held in the record win over a file path; the file is read only when there are
    // none.
    if (!record.imageData.empty()) {
        contact.imageData = record.imageData;
    } else if (!record.imageFilePath.empty()) {
        std::string bytes;
        // A file that cannot be read costs the contact its picture, not the whole save.
        if (foundation_read_file(record.imageFilePath, bytes) == kPlatformOk) {
            contact.imageData = std::move(bytes);
        }
    }
    return contact;
}

int32_t ContactsUtilObject::addAContact(const ContactsObject& record) {
    DevContact contact = abRecordFromAContact(record);
    if (!record.imageData.empty()) {
        // saveToAddressBook sets unSavedImagesSize back to zero, while accessedImagesSize keeps
        // growing with both reads and writes. A picture that comes from imageFilePath is in
        // neither sum here.
        unSavedImagesSize += static_cast<int64_t>(record.imageData.size());
        accessedImagesSize += static_cast<int64_t>(record.imageData.size());
    }
    DevSaveRequest request;
    // The identifier is taken before the save runs; it is what ties the queued group names to this
    // contact.
    const std::string identifier = request.addContact(std::move(contact), std::string());
    DevContactError error;
    if (store->executeSaveRequest(request, &error) != kDevContactsOk) {
        logLine("addAContact fail");
        return -1;
    }
    logLine("addAContact success");
    logLine("record.identifier=" + identifier);
    // Queued only after the contact is stored, because saveToAddressBook looks it up by this
    // identifier and drops memberships of contacts it does not find.
    queueGroupMembers(record.groupName, identifier);
    // Counts contacts added since the last saveToAddressBook. The contacts themselves are stored
    // by now; what may still be waiting is their groups.
    ++unSavedCount;
    return 0;
}

// Splits the names at line breaks and queues one entry for each, giving the number queued. The
// text " Work ", an empty line and "Friends" queue "Work" and "Friends" and give 2; an empty text
// gives 0.
size_t ContactsUtilObject::queueGroupMembers(const std::string& groupName,
                                             const std::string& contactId) {
    size_t queued = 0;
    size_t start = 0;
    while (!groupName.empty() && start <= groupName.size()) {
        size_t end = groupName.find('\n', start);
        if (end == std::string::npos) end = groupName.size();
        std::string name = old_trim_blanks(groupName.substr(start, end - start));
        // A piece that is empty after trimming names no group.
        if (!name.empty()) {
            unsavedGroupMembers.push_back({name, contactId});
            ++queued;
        }
        // After the last piece end is the text's length, so start passes it and the loop ends.
        start = end + 1;
    }
    return queued;
}

int32_t ContactsUtilObject::removeAllContacts() {
    DevSaveRequest request;
    request.reserve(peoples.size());
    // Works from the contacts held in memory: one added to the store since the last load is not
    // deleted. peoples itself is not changed, so a reload is needed before it shows the result.
    for (const DevContact& contact : peoples) request.deleteContact(contact.identifier);
    DevContactError error;
    bool ok = store->executeSaveRequest(request, &error) == kDevContactsOk;
    logLine(ok ? "removeAllContacts success" : "removeAllContacts fail");
    return ok ? 0 : -1;
}

int32_t ContactsUtilObject::removeAllGroups() {
    DevSaveRequest request;
    // Goes by the held groups, which also stay as they are until the next load.
    for (const DevGroup& group : groups) request.deleteGroup(group.identifier);
    DevContactError error;
    bool ok = store->executeSaveRequest(request, &error) == kDevContactsOk;
    logLine(ok ? "removeAllGroups ok" : "removeAllGroups fail");
    return ok ? 0 : -1;
}

int32_t ContactsUtilObject::addAGroup(const std::string& name) {
    // A name already there in any case counts as done and gives 0, so callers need not check
    // first.
    if (groupNameIsExist(name)) return 0;
    DevGroup group;
    group.name = name;
    DevSaveRequest request;
    request.addGroup(group, std::string());
    DevContactError error;
    if (store->executeSaveRequest(request, &error) != kDevContactsOk) {
        logLine("addAGroup " + name + " fail " + error.text);
        return -1;
    }
    // The new group needs a position in groups before members can be added to it. The member lists
    // are not read here and may be shorter than groups for a while.
    loadGroupsOnly();
    return 0;
}

// Gives -1 for a position outside groups or a contact the store does not return. The held member
// lists are not updated here; they show the new member after the next read of groups.
int32_t ContactsUtilObject::addContact(const std::string& contactId, int32_t groupIndex) {
    if (groupIndex < 0 || static_cast<size_t>(groupIndex) >= groups.size()) return -1;
    if (!getContactFromRecordID(*store, contactId)) return -1;
    saveMembership(contactId, groupIndex);
    return 0;
}

// The position must be valid, as it is used without a check: addContact tests it first, and
// saveToAddressBook passes positions found by getGroupIndex.
bool ContactsUtilObject::saveMembership(const std::string& contactId, int32_t groupIndex) {
    DevSaveRequest request;
    request.addMember(contactId, groups[static_cast<size_t>(groupIndex)].identifier);
    DevContactError error;
    bool ok = store->executeSaveRequest(request, &error) == kDevContactsOk;
    logLine(ok ? "addContact:toGroup ok" : "addContact:toGroup fail");
    return ok;
}

// Works off the queue in a fixed order: make the groups that are missing, turn names into
// positions, then save the memberships. The contacts were stored earlier by addAContact.
bool ContactsUtilObject::saveToAddressBook() {
    // A group or a membership the phone refused makes the result false: the
    // others are saved all the same.
    bool whole = true;
    if (!unsavedGroupMembers.empty()) {
        // Each name is tried once: a second try of the same name (in any case)
        // would find the group made by the first.
        std::unordered_set<std::string> tried;
        for (const UnsavedGroupMember& member : unsavedGroupMembers) {
            // Names are compared in folded case, so "Work" and "WORK" lead to a single call, in
            // the spelling that was queued first.
            if (tried.insert(util_fold_case_native(member.groupName)).second) {
                if (addAGroup(member.groupName) != 0) whole = false;
            }
        }
        // Positions are looked up only after all groups are made, because addAGroup replaces
        // groups and could move them. They are kept by folded name, so many contacts of one group
        // cost one search; a name not found is kept as -1.
        std::unordered_map<std::string, int32_t> positions;
        std::vector<std::pair<std::string, int32_t>> wanted;
        for (const UnsavedGroupMember& member : unsavedGroupMembers) {
            std::string folded = util_fold_case_native(member.groupName);
            auto found = positions.find(folded);
            if (found == positions.end()) {
                found = positions.emplace(folded, getGroupIndex(member.groupName)).first;
            }
            const int32_t index = found->second;
            if (index < 0) {
                // The group could not be made, so this membership is lost and the caller is told
                // through the result.
                whole = false;
                continue;
            }
            // A contact the store does not return is passed over without making the result false.
            if (!getContactFromRecordID(*store, member.contactId)) continue;
            wanted.emplace_back(member.contactId, index);
        }
        // The queue is emptied before the memberships are saved, so a refused one is not tried
        // again by the next call.
        unsavedGroupMembers.clear();
        // The batch's memberships in one save (one transaction: a commit per
        // membership made a long import's saves cost more the larger the
        // store grew); when that save is refused, each is tried on its own so
        // that one refused membership does not cost the others.
        std::vector<std::pair<std::string, int32_t>> saved;
        DevSaveRequest request;
        // groups is not reloaded between the look-up of the positions and this use, so they still
        // fit.
        for (const auto& [contactId, index] : wanted)
            request.addMember(contactId, groups[static_cast<size_t>(index)].identifier);
        DevContactError error;
        // With nothing wanted no request is sent, yet noteSavedMemberships still runs with an
        // empty list and gives groups made above their empty member lists.
        if (wanted.empty() || store->executeSaveRequest(request, &error) == kDevContactsOk) {
            if (!wanted.empty()) logLine("addContact:toGroup ok");
            saved = std::move(wanted);
        } else {
            for (const auto& [contactId, index] : wanted) {
                // Only accepted memberships go into saved, so the held lists do not show one that
                // the phone refused.
                if (saveMembership(contactId, index))
                    saved.emplace_back(contactId, index);
                else
                    whole = false;
            }
        }
        // Only this batch's memberships are added to what is held: reading
        // every group's members again after each batch made a long import
        // cost more per row the more contacts it had saved.
        noteSavedMemberships(saved);
    }
    // The counters start again even when the result is false, since they measure the batch and not
    // its success.
    unSavedCount = 0;
    unSavedImagesSize = 0;
    return whole;
}

// ---------------------------------------------------------------------------
// Look-ups by identifier

std::optional<std::string> ContactsUtilObject::getContactCompositeNameFromRecordID(
    const std::string& id) {
    DevContact contact;
    // Asks just for the keys the formatter needs, which is lighter than kContactKeys. A result of
    // 1 means found; a missing contact and a failed read both give nullopt.
    if (store->fetchContact(id, DevContactFormatter::kRequiredKeys, contact) != 1) {
        return std::nullopt;
    }
    return DevContactFormatter::displayName(contact);
}

// The short form always asks the shared store; code working with an object's own store must pass
// that store.
std::optional<DevContact> ContactsUtilObject::getContactFromRecordID(const std::string& id) {
    return getContactFromRecordID(*DevContactStore::shared(), id);
}

std::optional<DevContact> ContactsUtilObject::getContactFromRecordID(DevContactStore& store,
                                                                     const std::string& id) {
    DevContact contact;
    DevContactError error;
    int32_t rc = store.fetchContact(id, kContactKeys, contact, &error);
    // A negative result is a failed read and is logged; 0 means no such contact and is not. The
    // caller gets nullopt for both and cannot tell them apart.
    if (rc < 0) {
        logLine("getContactFromRecordID fail, " + error.text);
        return std::nullopt;
    }
    if (rc == 0) return std::nullopt;
    return contact;
}
