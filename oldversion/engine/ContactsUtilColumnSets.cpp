/*
 * Scans the loaded contacts in peoples and works out which columns an export should have.
 * getProperties gathers flags and maxima in one pass and then emits columns in a fixed order,
 * either one per kind of value or several per label. getAllFieldsWithProgressReport makes a
 * similar pass but keeps one record per field and label, which it sorts at the end. Both compare
 * labels in the form columnLabel gives them. getProperties also sets the process-wide number of
 * phone numbers per column, so phoneNumbersPerColumn fits a set of columns only after the call
 * that made it.
 */
#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"

// The column sets of the own workbook layouts and the field list of the Custom
// export. Both read every loaded phone contact once and keep only counts and
// flags per column kind, so that an export has no empty column (unless all are
// asked for) and the one-column-per-label layout gets as many columns per
// label as the fullest contact needs.

namespace {

// One value for the whole process, holding what the latest setter stored. getProperties resets it
// at its start and may raise it while scanning.
std::atomic<int32_t> gPhoneNumbersPerColumn{ContactsUtilObject::kDefaultPhoneNumbersPerColumn};

// Property name IDs of the old vocabulary used here.
enum PropertyID : int32_t {
    // The values double as indexes into kPropertyNames and into the used array of getProperties,
    // so an ID and the position of its name must change together.
    kGroupname = 0,
    kFirstname = 1,
    kMiddlename = 2,
    kLastname = 3,
    kFirstnamePhonetic = 4,
    // IDs 5 to 11 have no enumerator here; getProperties reaches them by number, and its loop
    // relies on 4 to 12 being contiguous.
    kJobtitle = 12,
    kPhonenumbers = 13,
    kEmailaddresses = 14,
    kAddresses = 15,
    kInstantMessageIDs = 16,
    kWebsiteURLs = 17,
    kAssociatedDates = 18,
    kRelatedNames = 19,
    kSocialProfiles = 20,
    // First of eight consecutive IDs in the order of PhoneKind, so that kMobile + kind is the
    // column's ID.
    kMobile = 21,
    kCustomPhone = 29,
    kWorkEmailAddress = 30,
    // First of fifteen consecutive IDs, five address parts for each of the three LabelGroup
    // values.
    kWorkStreet = 36,
    kInstantMessageID = 51,
    kWebsiteURL = 52,
    kAssociatedDate = 53,
    kSocialProfile = 54,
    kRelatedName = 55,
    kBirthday = 56,
    kNote = 57,
    kImage = 58,
    kPropertyIDEnd = 59,
};

// The empty texts at 29 and 33 to 35 hold places, so that later names stay at their IDs. Columns
// with ID 29 are named after the user's label instead.
const char* const kPropertyNames[kPropertyIDEnd] = {
    "Groupname",        "Firstname",         "Middlename",        "Lastname",
    "FirstnamePhonetic", "MiddlenamePhonetic", "LastnamePhonetic", "Nickname",
    "Prefix",           "Suffix",            "Company",           "Department",
    "Jobtitle",         "Phonenumbers",      "Emailaddresses",    "Addresses",
    "InstantMessageIDs", "WebsiteURLs",      "AssociatedDates",   "RelatedNames",
    "SocialProfiles",   "Mobile",            "iPhone",            "WorkPhone",
    "HomePhone",        "WorkFax",           "HomeFax",           "OtherPhone",
    "Pager",            "",                  "WorkEmailAddress",  "HomeEmailAddress",
    "OtherEmailAddress", "",                 "",                  "",
    "WorkStreet",       "WorkCity",          "WorkState",         "WorkZIP",
    "WorkCountry",      "HomeStreet",        "HomeCity",          "HomeState",
    "HomeZIP",          "HomeCountry",       "OtherStreet",       "OtherCity",
    "OtherState",       "OtherZIP",          "OtherCountry",      "InstantMessageID",
    "WebsiteURL",       "AssociatedDate",    "SocialProfile",     "RelatedName",
    "Birthday",         "Note",              "Image"};

// Phone label kinds of the Separate layout, in column order (IDs 21 to 28).
enum PhoneKind { kPhoneMobile, kPhoneIPhone, kPhoneWork, kPhoneHome, kPhoneWorkFax,
                 // kPhoneKinds is both the number of kinds and the answer of phoneKind for a label
                 // that is none of them, so it must stay last.
                 kPhoneHomeFax, kPhoneOther, kPhonePager, kPhoneKinds };
// E-mail kinds (IDs 30 to 32) and address blocks (Work 36, Home 41, Other 46).
enum LabelGroup { kGroupWork, kGroupHome, kGroupOther, kGroups };

bool is(const std::string& label, const char* word) {
    return old_equals_ignore_case(label, word);
}

// Expects a label already passed through columnLabel, which turns an empty one into "Other".
// "Main" shares the Work columns, and letter case does not matter.
PhoneKind phoneKind(const std::string& label) {
    if (is(label, "Mobile")) return kPhoneMobile;
    if (is(label, "iPhone")) return kPhoneIPhone;
    if (is(label, "Work") || is(label, "Main")) return kPhoneWork;
    if (is(label, "Home")) return kPhoneHome;
    if (is(label, "Workfax")) return kPhoneWorkFax;
    if (is(label, "Homefax")) return kPhoneHomeFax;
    if (is(label, "Other")) return kPhoneOther;
    if (is(label, "Pager")) return kPhonePager;
    return kPhoneKinds;  // a label of the user's own
}

// Has no answer for custom labels: whatever is not Work, Main or Home counts as Other, so e-mail
// addresses need no columns of the user's own.
LabelGroup labelGroup(const std::string& label) {
    if (is(label, "Work") || is(label, "Main")) return kGroupWork;
    if (is(label, "Home")) return kGroupHome;
    return kGroupOther;
}

bool hasText(const std::string& text) {
    return !text.empty();
}

// Custom labels in order of first appearance, equal without regard to case.
class CustomLabels {
  public:
    // The position of the label, added when new; -1 when it would be one too many.
    int32_t positionOf(const std::string& label) {
        std::string key = old_fold_case(label);
        auto found = index_.find(key);
        if (found != index_.end()) return found->second;
        // Tested only for a label not seen before, so known labels still get their position once
        // the limit is reached.
        if (labels_.size() >= static_cast<size_t>(ContactsUtilObject::kMaxCustomPhoneLabels)) {
            return -1;
        }
        const int32_t position = static_cast<int32_t>(labels_.size());
        // The folded key is used just for finding; labels_ keeps the spelling met first, so "VIP"
        // followed by "vip" yields one entry shown as "VIP".
        index_.emplace(std::move(key), position);
        labels_.push_back(label);
        // labels_ and counts_ grow together, because a position must be valid in both.
        counts_.push_back(0);
        return position;
    }
    // Keeps the largest count any one contact reached. The position must come from positionOf and
    // not be its -1, as it is used unchecked.
    void raise(int32_t position, int32_t count) {
        counts_[static_cast<size_t>(position)] =
            std::max(counts_[static_cast<size_t>(position)], count);
    }
    const std::vector<std::string>& labels() const { return labels_; }
    int32_t count(size_t position) const { return counts_[position]; }

  private:
    std::vector<std::string> labels_;
    std::vector<int32_t> counts_;
    std::unordered_map<std::string, int32_t> index_;
};

// Appends count columns of one kind: the word alone for one column, the word
// followed by 1, 2, 3 ... for several; propertySeq is that number.
void addRepeated(std::vector<PropertyObject>& columns, int32_t id, const std::string& word,
                 int32_t count, const std::optional<std::string>& customLabel = std::nullopt) {
    // A count of 0 adds nothing. One Mobile column is called "Mobile" and has number 1; three are
    // called "Mobile1", "Mobile2" and "Mobile3".
    for (int32_t k = 1; k <= count; ++k) {
        PropertyObject column(id, count == 1 ? word : word + std::to_string(k), k);
        column.customLabel = customLabel;
        columns.push_back(std::move(column));
    }
}

// Passes 0 as the number, which sets these columns apart from repeated ones, whose numbers start
// at 1.
void addSingle(std::vector<PropertyObject>& columns, int32_t id) {
    columns.emplace_back(id, kPropertyNames[id], 0);
}

template <typename Values, typename HasValue>
int32_t countValued(const Values& values, HasValue hasValue) {
    return static_cast<int32_t>(std::count_if(values.begin(), values.end(), hasValue));
}

// Either half is enough to claim a column, unlike addInstantMessageService, which requires both.
bool imHasValue(const DevLabeledValue<DevInstantMessageAddress>& im) {
    return hasText(im.value.service) || hasText(im.value.username);
}
bool profileHasValue(const DevLabeledValue<DevSocialProfile>& profile) {
    return hasText(profile.value.service) || hasText(profile.value.username) ||
           hasText(profile.value.urlString) || hasText(profile.value.userIdentifier);
}
bool textHasValue(const DevLabeledValue<std::string>& item) {
    return hasText(item.value);
}

}  // namespace

int32_t ContactsUtilObject::phoneNumbersPerColumn() {
    return gPhoneNumbersPerColumn.load(std::memory_order_relaxed);
}

// Zero or a negative count restores the default, so a later division by this value cannot be by
// zero. Relaxed order suffices for the number itself but does not make other data visible to
// another thread.
void ContactsUtilObject::setPhoneNumbersPerColumn(int32_t count) {
    gPhoneNumbersPerColumn.store(count > 0 ? count : kDefaultPhoneNumbersPerColumn,
                                 std::memory_order_relaxed);
}

// Unwraps before trimming, so that blanks inside the wrapping are removed too. A label with
// nothing left counts as "Other", which gives the value a column to go to.
std::string ContactsUtilObject::columnLabel(const std::string& label) {
    std::string word = old_trim_blanks(unwrapPropertyLabel(label));
    return word.empty() ? std::string("Other") : word;
}

// The scan only raises flags and counts, so the order of the contacts affects little more than the
// order of custom labels. The result is empty, with errorMessage set, in one case: the Separate
// layout met more custom phone labels than allowed. With no contacts and includeAll off, just the
// group, first name and last name columns remain.
std::optional<std::vector<PropertyObject>> ContactsUtilObject::getProperties(
    int32_t layout, bool /*includeSample*/, bool includeAll, bool includePhotos,
    bool embeddingPhotos, std::string& errorMessage) {
    const bool mixed = layout != kLayoutSeparate;
    int32_t perColumn = kDefaultPhoneNumbersPerColumn;
    // Undoes a larger value that an earlier call may have left. From here on the local copy and
    // the shared value change together.
    setPhoneNumbersPerColumn(perColumn);

    // used[id] for single-value properties and the Mixed layout's kinds;
    // counts for the repeated kinds of both layouts.
    std::array<bool, kPropertyIDEnd> used{};
    used[kGroupname] = used[kFirstname] = used[kLastname] = true;
    int32_t phoneColumns = 0;
    std::array<int32_t, kPhoneKinds> phoneCounts{};
    std::array<int32_t, kGroups> emailCounts{};
    std::array<bool, kGroups> addressBlocks{};
    int32_t imCount = 0, profileCount = 0, urlCount = 0, dateCount = 0, relationCount = 0;
    CustomLabels custom;

    // Gives a start value of one column per kind, which the scan can still raise. Custom phone
    // labels are not covered, since they are known only from the contacts.
    if (includeAll) {
        used.fill(true);
        phoneColumns = 1;
        phoneCounts.fill(1);
        emailCounts.fill(1);
        addressBlocks.fill(true);
        imCount = profileCount = urlCount = dateCount = relationCount = 1;
    }
    // Must follow the fill above, which has also switched the photo on; without includePhotos it
    // has to be off again.
    used[kImage] = includePhotos && includeAll;

    for (const DevContact& contact : peoples) {
        used[kMiddlename] = used[kMiddlename] || hasText(contact.middleName);
        // The bare numbers 4 to 12 are property IDs; each must match the position of its name in
        // kPropertyNames.
        used[4] = used[4] || hasText(contact.phoneticGivenName);
        used[5] = used[5] || hasText(contact.phoneticMiddleName);
        used[6] = used[6] || hasText(contact.phoneticFamilyName);
        used[7] = used[7] || hasText(contact.nickname);
        used[8] = used[8] || hasText(contact.namePrefix);
        used[9] = used[9] || hasText(contact.nameSuffix);
        used[10] = used[10] || hasText(contact.organizationName);
        used[11] = used[11] || hasText(contact.departmentName);
        used[12] = used[12] || hasText(contact.jobTitle);
        used[kBirthday] = used[kBirthday] || contact.birthday.has_value();
        used[kNote] = used[kNote] || hasText(contact.note);
        used[kImage] = used[kImage] || (includePhotos && !contact.imageData.empty());
        const size_t emails = contact.emailAddresses.size();
        // A contact with kMaxEmailAddresses or more addresses counts as having none, so alone it
        // brings no e-mail column.
        const bool emailsRead = emails > 0 && emails < kMaxEmailAddresses;

        if (mixed) {
            const int32_t n = static_cast<int32_t>(contact.phoneNumbers.size());
            if (n > 0) {
                // Ceiling division throughout, so that every number has a place.
                int32_t need = (n + perColumn - 1) / perColumn;
                if (need > kMaxPhoneColumns) {
                    // Too many columns are avoided by putting more numbers into each. If the limit
                    // were 5 columns at 3 numbers each, 27 numbers would need 9, so each column
                    // would take (27 + 4) / 5 = 6 and the need would fall to (27 + 5) / 6 = 5.
                    perColumn = (n + kMaxPhoneColumns - 1) / kMaxPhoneColumns;
                    setPhoneNumbersPerColumn(perColumn);
                    need = (n + perColumn - 1) / perColumn;
                }
                // Counts from earlier contacts are not recomputed after perColumn grew. They
                // remain sufficient, because more numbers per column can only lower the need.
                phoneColumns = std::max(phoneColumns, need);
            }
            used[kEmailaddresses] = used[kEmailaddresses] || emailsRead;
            used[kAddresses] = used[kAddresses] || !contact.postalAddresses.empty();
            used[kInstantMessageIDs] =
                used[kInstantMessageIDs] || !contact.instantMessageAddresses.empty();
            used[kSocialProfiles] = used[kSocialProfiles] || !contact.socialProfiles.empty();
            used[kWebsiteURLs] = used[kWebsiteURLs] || !contact.urlAddresses.empty();
            used[kAssociatedDates] = used[kAssociatedDates] || !contact.dates.empty();
            used[kRelatedNames] = used[kRelatedNames] || !contact.contactRelations.empty();
            // The rest of the loop counts per label, which only the Separate layout needs.
            continue;
        }

        // Tallies for this contact alone. They are merged by maximum, not by sum: contacts with
        // two and three Mobile numbers lead to three columns, not five.
        std::array<int32_t, kPhoneKinds> phones{};
        std::unordered_map<int32_t, int32_t> customPhones;
        for (const auto& number : contact.phoneNumbers) {
            const std::string label = columnLabel(number.label);
            const PhoneKind kind = phoneKind(label);
            if (kind != kPhoneKinds) {
                ++phones[kind];
                continue;
            }
            const int32_t position = custom.positionOf(label);
            // Without a column the number would be lost from the export, so the whole call gives
            // up instead of skipping it.
            if (position < 0) {
                errorMessage = MyTranslationHelper::shared().localizedFormat(
                    "Too many custom labels for phone numbers, don't exceed %d.",
                    {static_cast<int64_t>(kMaxCustomPhoneLabels)});
                return std::nullopt;
            }
            ++customPhones[position];
        }
        for (size_t k = 0; k < phones.size(); ++k) {
            phoneCounts[k] = std::max(phoneCounts[k], phones[k]);
        }
        // Done after all numbers of the contact are counted, since raise compares whole totals.
        for (const auto& [position, count] : customPhones) custom.raise(position, count);

        if (emailsRead) {
            std::array<int32_t, kGroups> perLabel{};
            for (const auto& email : contact.emailAddresses) {
                ++perLabel[labelGroup(columnLabel(email.label))];
            }
            for (size_t k = 0; k < perLabel.size(); ++k) {
                emailCounts[k] = std::max(emailCounts[k], perLabel[k]);
            }
        }
        for (const auto& address : contact.postalAddresses) {
            // An address without a label is read as "Other", so it has columns to go to.
            const std::string label = columnLabel(address.label);
            // Addresses do not use labelGroup: here "Main" falls into the Other block, whereas an
            // e-mail address labelled "Main" counts as Work.
            if (is(label, "Work")) {
                addressBlocks[kGroupWork] = true;
            } else if (is(label, "Home")) {
                addressBlocks[kGroupHome] = true;
            } else {
                addressBlocks[kGroupOther] = true;
            }
        }
        // Entries without text are not counted here, though the Mixed layout looks only at whether
        // the list is empty.
        imCount = std::max(imCount, countValued(contact.instantMessageAddresses, imHasValue));
        profileCount = std::max(profileCount, countValued(contact.socialProfiles, profileHasValue));
        urlCount = std::max(urlCount, countValued(contact.urlAddresses, textHasValue));
        // Dates are counted without a test of their content.
        dateCount = std::max(dateCount, static_cast<int32_t>(contact.dates.size()));
        relationCount =
            std::max(relationCount, countValued(contact.contactRelations, textHasValue));
    }

    std::vector<PropertyObject> columns;
    addSingle(columns, kGroupname);
    // An embedded photo goes right after the groups; otherwise the photo column comes last. The
    // flag is tested again at the end, so the column is added once.
    const bool imageFirst = embeddingPhotos && used[kImage];
    if (imageFirst) addSingle(columns, kImage);

    const std::string language = CommonUtilObject::currentLanguage();
    bool familyFirst = false;
    for (const char* code : {"zh-Hans", "zh-Hant", "ja", "ko", "vi"}) {
        familyFirst = familyFirst || util_equals_ignore_case(language, code);
    }
    // First and last name change places for the languages above, while the middle name stays
    // between them.
    addSingle(columns, familyFirst ? kLastname : kFirstname);
    if (used[kMiddlename]) addSingle(columns, kMiddlename);
    addSingle(columns, familyFirst ? kFirstname : kLastname);
    for (int32_t id = kFirstnamePhonetic; id <= kJobtitle; ++id) {
        if (used[static_cast<size_t>(id)]) addSingle(columns, id);
    }

    if (mixed) {
        addRepeated(columns, kPhonenumbers, kPropertyNames[kPhonenumbers], phoneColumns);
        // Listed one by one because the column order differs from the order of the IDs: social
        // profiles (20) come before websites (17).
        for (int32_t id : {kEmailaddresses, kAddresses, kInstantMessageIDs, kSocialProfiles,
                           kWebsiteURLs, kAssociatedDates, kRelatedNames}) {
            if (used[static_cast<size_t>(id)]) addSingle(columns, id);
        }
    } else {
        for (int32_t k = 0; k < kPhoneKinds; ++k) {
            addRepeated(columns, kMobile + k, kPropertyNames[kMobile + k],
                        phoneCounts[static_cast<size_t>(k)]);
        }
        for (size_t k = 0; k < custom.labels().size(); ++k) {
            const std::string& label = custom.labels()[k];
            // A label "VIP" that one contact uses twice gives "VIPPhone1" and "VIPPhone2", both
            // carrying "VIP" as customLabel, so the label need not be recovered from the heading.
            addRepeated(columns, kCustomPhone, label + "Phone", custom.count(k), label);
        }
        for (int32_t k = 0; k < kGroups; ++k) {
            addRepeated(columns, kWorkEmailAddress + k, kPropertyNames[kWorkEmailAddress + k],
                        emailCounts[static_cast<size_t>(k)]);
        }
        // Blocks of five parts, in the order Work, Home, Other.
        for (int32_t k = 0; k < kGroups; ++k) {
            if (!addressBlocks[static_cast<size_t>(k)]) continue;
            // The state of the Home block is 36 + 5 * 1 + 2 = 43, "HomeState".
            for (int32_t part = 0; part < 5; ++part) addSingle(columns, kWorkStreet + 5 * k + part);
        }
        addRepeated(columns, kInstantMessageID, kPropertyNames[kInstantMessageID], imCount);
        addRepeated(columns, kSocialProfile, kPropertyNames[kSocialProfile], profileCount);
        addRepeated(columns, kWebsiteURL, kPropertyNames[kWebsiteURL], urlCount);
        addRepeated(columns, kAssociatedDate, kPropertyNames[kAssociatedDate], dateCount);
        addRepeated(columns, kRelatedName, kPropertyNames[kRelatedName], relationCount);
    }

    if (used[kBirthday]) addSingle(columns, kBirthday);
    if (used[kNote]) addSingle(columns, kNote);
    if (used[kImage] && !imageFirst) addSingle(columns, kImage);
    return columns;
}

// Every kind of value becomes a field record whose count is the most that one contact holds under
// that label. Fields found in no contact are left out, apart from the first and last name. Nothing
// is limited here, so there is no failure result as in getProperties.
std::vector<ColumnHeaderMapField> ContactsUtilObject::getAllFieldsWithProgressReport(
    const std::function<void(int32_t total, int32_t done)>& progress) {
    // Field numbers of the column-mapping vocabulary.
    enum Field : int32_t {
        // A numbering separate from PropertyID: the two agree up to 12 and then part, the note
        // being 29 here and 57 there.
        kFieldGroups = 0,
        kFieldFirstName = 1,
        kFieldMiddleName = 2,
        kFieldLastName = 3,
        kFieldBirthday = 13,
        kFieldPhone = 14,
        kFieldEmail = 15,
        kFieldURL = 16,
        kFieldIMService = 17,
        kFieldIMUser = 18,
        kFieldRelatedName = 19,
        kFieldDate = 20,
        kFieldProfileService = 21,
        kFieldProfileUser = 22,
        kFieldStreet = 23,
        kFieldCountryName = 27,
        kFieldCountryCode = 28,
        kFieldNote = 29,
        kFieldImage = 30,
    };
    // Key "%d" or "%d-<label>" (the label folded) to its record, in order of insertion.
    std::unordered_map<std::string, size_t> index;
    // index holds positions and not pointers, because push_back may move the records. The final
    // sort makes these positions invalid, so raise must not be called after it.
    std::vector<ColumnHeaderMapField> fields;
    auto raise = [&](int32_t field, const std::optional<std::string>& label, int32_t count) {
        std::string key = std::to_string(field);
        // A phone label gives "14-" and the folded label, so "Work" and "WORK" meet in one record,
        // which keeps the spelling met first.
        if (label) key += "-" + old_fold_case(*label);
        auto found = index.find(key);
        if (found == index.end()) {
            index.emplace(key, fields.size());
            fields.push_back(
                ColumnHeaderMapField::initWithColumnHeader(std::string(), field, label, count));
            return;
        }
        ColumnHeaderMapField& record = fields[found->second];
        record.fieldCount = std::max(record.fieldCount, count);
    };
    // Per label, the number of entries with that label in one contact.
    auto perLabel = [&](const auto& values, std::initializer_list<int32_t> fieldNumbers) {
        std::vector<std::pair<std::string, int32_t>> counts;
        std::unordered_map<std::string, size_t> positions;
        for (const auto& item : values) {
            std::string label = columnLabel(item.label);
            // counts.size() is the position the label gets if it is new; the append on the next
            // line must follow at once to make that position valid.
            auto [it, added] = positions.emplace(old_fold_case(label), counts.size());
            if (added) counts.emplace_back(label, 0);
            ++counts[it->second].second;
        }
        // Two Home addresses and one Work address raise Home to 2 and Work to 1 in each of the
        // given fields. Totals are passed on only when the whole list is counted, because raise
        // keeps a maximum and does not add.
        for (const auto& [label, count] : counts) {
            for (int32_t field : fieldNumbers) raise(field, label, count);
        }
    };

    // Added before the scan, so that both names are offered even when there are no contacts.
    raise(kFieldFirstName, std::nullopt, 1);
    raise(kFieldLastName, std::nullopt, 1);
    const int32_t total = getCount();
    for (int32_t i = 0; i < total; ++i) {
        // Reported before the contact is read, so done reaches total while the last contact and
        // the sort are still to come. With no contacts it is not called.
        if (progress) progress(total, i + 1);
        const DevContact& contact = peoples[static_cast<size_t>(i)];
        // A contact in no group still counts as one, so the groups field is present as soon as
        // there is a contact.
        raise(kFieldGroups, std::nullopt, std::max(1, contactGroupCountFromRecord(contact)));
        const std::pair<int32_t, const std::string*> texts[] = {
            {kFieldMiddleName, &contact.middleName},
            {4, &contact.phoneticGivenName},
            {5, &contact.phoneticMiddleName},
            {6, &contact.phoneticFamilyName},
            {7, &contact.nickname},
            {8, &contact.namePrefix},
            {9, &contact.nameSuffix},
            {10, &contact.organizationName},
            {11, &contact.departmentName},
            {12, &contact.jobTitle},
            {kFieldNote, &contact.note}};
        for (const auto& [field, text] : texts) {
            if (!text->empty()) raise(field, std::nullopt, 1);
        }
        if (contact.birthday) raise(kFieldBirthday, std::nullopt, 1);
        if (!contact.imageData.empty()) raise(kFieldImage, std::nullopt, 1);
        perLabel(contact.phoneNumbers, {kFieldPhone});
        // The same limit as in getProperties. An empty list needs no test, as perLabel then raises
        // nothing.
        if (contact.emailAddresses.size() < kMaxEmailAddresses) {
            perLabel(contact.emailAddresses, {kFieldEmail});
        }
        perLabel(contact.urlAddresses, {kFieldURL});
        perLabel(contact.contactRelations, {kFieldRelatedName});
        perLabel(contact.dates, {kFieldDate});
        // Raises 23 to 26 and 28 together, so the parts of an address have equal counts under the
        // same label. Field 27 is skipped.
        perLabel(contact.postalAddresses,
                 {kFieldStreet, kFieldStreet + 1, kFieldStreet + 2, kFieldStreet + 3,
                  kFieldCountryCode});
        // Service and user name get the same count, so the fields can be offered in pairs.
        perLabel(contact.instantMessageAddresses, {kFieldIMService, kFieldIMUser});
        perLabel(contact.socialProfiles, {kFieldProfileService, kFieldProfileUser});
    }
    // Stops the build if the numbers move, since the offsets 0 to 3 used above must end just
    // before the country name.
    static_assert(kFieldCountryName == kFieldStreet + 4, "the country name is not offered");
    // Records appear above in the order the contacts brought them up. The stable sort keeps that
    // order for records that compare equal, so the same contacts give the same list.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const ColumnHeaderMapField& a, const ColumnHeaderMapField& b) {
                         return a.compareByFieldAndLabel(b) < 0;
                     });
    return fields;
}
