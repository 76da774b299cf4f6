/*
 * Writes contacts as comma-separated lines in this layout and reads such files back into
 * ContactsObject records. On export, getGmailProperties sizes the repeated column groups from the
 * contacts in peoples and stores the sizes in gmailPropertyUsedCount; exportGmailCSVAContact then
 * fills exactly those columns, so exportGmailCSVBegin has to run before any line is written. On
 * import, importGmailCSVBegin turns the header into properties, one per column, and
 * importGmailCSVAContact uses that list to send each cell of a row to its contact field. The
 * import also keeps the previous row in lastRowValues to recognise a repeated line, and rowNo to
 * know where it stands.
 */
#include <algorithm>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilLayouts.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/native/util.h"

// The Gmail CSV layout: a web mail service's contact export ("Given Name",
// "E-mail 1 - Value", "Phone 1 - Type" and the like), one contact per line.

namespace {

// Count indexes of gmailPropertyUsedCount: 0-26 the fixed titles, then the
// repeated groups.
constexpr size_t kFixedTitles = 27;
// These are positions in the count array, not property codes: 31 is the organization count here,
// while the organization columns carry codes 36 to 38 in GmailCode. The order matters as well,
// because getGmailProperties presets every index up to kWebsites to 1, which leaves kCustomFields
// at 0 until a contact has dates.
enum GmailCount : size_t {
    kEmails = 27,
    kIMs = 28,
    kPhones = 29,
    kGmailAddresses = 30,
    kOrganization = 31,
    kRelations = 32,
    kWebsites = 33,
    kCustomFields = 34,
};

// The order is the column order of the export. exportGmailCSVAContact switches on the same index,
// so moving or inserting a title here means renumbering its cases and the codes below 27 in
// GmailCode.
const char* const kFixed[kFixedTitles] = {"Name",
                                          "Given Name",
                                          "Additional Name",
                                          "Family Name",
                                          "Yomi Name",
                                          "Given Name Yomi",
                                          "Additional Name Yomi",
                                          "Family Name Yomi",
                                          "Name Prefix",
                                          "Name Suffix",
                                          "Initials",
                                          "Nickname",
                                          "Short Name",
                                          "Maiden Name",
                                          "Birthday",
                                          "Gender",
                                          "Location",
                                          "Billing Information",
                                          "Directory Server",
                                          "Mileage",
                                          "Occupation",
                                          "Hobby",
                                          "Sensitivity",
                                          "Priority",
                                          "Subject",
                                          "Notes",
                                          "Group Membership"};

// Property codes of imported columns.
enum GmailCode : int32_t {
    // Codes up to 26 equal the index of the title in kFixed, for example 14 for "Birthday". Those
    // from 36 on name one column of a repeated group, and the number of the entry is kept apart,
    // in propertySeq.
    kName = 0,
    kGivenName = 1,
    kAdditionalName = 2,
    kFamilyName = 3,
    kYomiName = 4,
    kGivenNameYomi = 5,
    kAdditionalNameYomi = 6,
    kFamilyNameYomi = 7,
    kNamePrefix = 8,
    kNameSuffix = 9,
    kNickname = 11,
    kGmailBirthday = 14,
    kGmailNotes = 25,
    kGroupMembership = 26,
    kOrgName = 36,
    kOrgTitle = 37,
    kOrgDepartment = 38,
    kIMType = 39,
    kGmailIMService = 40,
    kIMValue = 41,
    kPhoneType = 42,
    kPhoneValue = 43,
    kEmailType = 44,
    kEmailValue = 45,
    kAddressType = 46,
    kAddressStreet = 47,
    kAddressCity = 48,
    kAddressRegion = 49,
    kAddressPostalCode = 50,
    kAddressCountry = 51,
    kRelationType = 52,
    kRelationValue = 53,
    kWebsiteType = 54,
    kWebsiteValue = 55,
    kCustomType = 56,
    kCustomValue = 57,
};

// Pairs a title that has no variable number with its code. The title is compared as a whole,
// ignoring case.
struct FixedCode {
    const char* title;  // blanks removed
    int32_t code;
};
// Titles that the export writes but this table lacks, such as "Initials" or "Gender", count as
// unrecognised on import. The organization columns are listed with their number fixed at 1, so the
// columns of a second organization get no code.
const FixedCode kFixedCodes[] = {
    {"Name", kName},
    {"GivenName", kGivenName},
    {"AdditionalName", kAdditionalName},
    {"FamilyName", kFamilyName},
    {"YomiName", kYomiName},
    {"GivenNameYomi", kGivenNameYomi},
    {"AdditionalNameYomi", kAdditionalNameYomi},
    {"FamilyNameYomi", kFamilyNameYomi},
    {"NamePrefix", kNamePrefix},
    {"NameSuffix", kNameSuffix},
    {"Nickname", kNickname},
    {"Birthday", kGmailBirthday},
    {"Notes", kGmailNotes},
    {"GroupMembership", kGroupMembership},
    {"Organization1-Name", kOrgName},
    {"Organization1-Title", kOrgTitle},
    {"Organization1-Department", kOrgDepartment},
};

// Describes a title with a number between prefix and suffix: "Phone" and "-Value" match
// "Phone2-Value" and give entry number 2.
struct NumberedCode {
    const char* prefix;
    const char* suffix;
    int32_t code;
};
// The first match wins. Each suffix begins with the dash, so that only the digits remain between
// prefix and suffix when compareProperty cuts the title.
const NumberedCode kNumberedCodes[] = {
    {"IM", "-Type", kIMType},
    {"IM", "-Service", kGmailIMService},
    {"IM", "-Value", kIMValue},
    {"Phone", "-Type", kPhoneType},
    {"Phone", "-Value", kPhoneValue},
    {"E-mail", "-Type", kEmailType},
    {"E-mail", "-Value", kEmailValue},
    {"Address", "-Type", kAddressType},
    {"Address", "-Street", kAddressStreet},
    {"Address", "-City", kAddressCity},
    {"Address", "-Region", kAddressRegion},
    {"Address", "-PostalCode", kAddressPostalCode},
    {"Address", "-Country", kAddressCountry},
    {"Relation", "-Type", kRelationType},
    {"Relation", "-Value", kRelationValue},
    {"Website", "-Type", kWebsiteType},
    {"Website", "-Value", kWebsiteValue},
    {"CustomField", "-Type", kCustomType},
    {"CustomField", "-Value", kCustomValue},
};

// The imported-field flag of a column code, or -1.
int32_t flagOfCode(int32_t code) {
    // Several codes share a flag, so either the type or the value column of a phone is enough to
    // mark phones as imported. The result is used as an index into fieldImported.
    switch (code) {
        case kGroupMembership:
            return 0;
        case kName:
        case kGivenName:
        case kFamilyName:
        case kAdditionalName:
            return 1;
        case kNamePrefix:
            return 4;
        case kNameSuffix:
            return 5;
        case kOrgName:
            return 6;
        case kOrgDepartment:
            return 7;
        case kOrgTitle:
            return 8;
        case kPhoneType:
        case kPhoneValue:
            return 9;
        case kEmailType:
        case kEmailValue:
            return 10;
        case kIMType:
        case kIMValue:
            return 12;
        case kWebsiteType:
        case kWebsiteValue:
            return 13;
        case kRelationType:
        case kRelationValue:
            return 15;
        case kGmailBirthday:
            return 17;
        case kGmailNotes:
            return 18;
        default:
            // The range test relies on the six address codes, 46 to 51, being consecutive. A new
            // code placed between them would be taken for an address column.
            if (code >= kAddressType && code <= kAddressCountry) return 11;
            return -1;
    }
}

// The blanks belong to the separator, so a bare ":::" inside a value does not split it. The export
// joins group names with the same string that the import splits on.
const std::string kValueSeparator = " ::: ";

// Entry k (from 1) of a list: a new entry is appended when the list has
// fewer than k, else entry k is taken.
LabelValueObject& entry(std::vector<LabelValueObject>& list, int32_t k) {
    // The returned reference points into the vector and holds only until the next append to the
    // same list, so callers use it at once and fetch it again for the next column.
    if (k < 1 || list.size() < static_cast<size_t>(k)) {
        list.emplace_back();
        return list.back();
    }
    return list[static_cast<size_t>(k - 1)];
}

// Phones, e-mails and URLs keep the entries with a label and a value; a value
// holding several joined by " ::: " becomes one entry per part.
void keepLabelledValues(std::vector<LabelValueObject>& list) {
    // An empty list passes this test too, since all_of is true when there is nothing to check.
    const bool whole = std::all_of(list.begin(), list.end(), [](const LabelValueObject& item) {
        return !item.label.empty() && !item.value.empty() &&
               item.value.find(kValueSeparator) == std::string::npos;
    });
    if (whole) return;  // the usual case: every entry stays as it is
    std::vector<LabelValueObject> kept;
    for (LabelValueObject& item : list) {
        // An entry without a label is dropped even if it has a value, and one with a label but no
        // value is dropped as well.
        if (item.label.empty() || item.value.empty()) continue;
        if (item.value.find(kValueSeparator) == std::string::npos) {
            kept.push_back(std::move(item));
            continue;
        }
        std::string rest = item.value;
        for (;;) {
            size_t at = rest.find(kValueSeparator);
            // Copying the whole item gives each part the label of the original: label "Work" with
            // value "A ::: B" becomes two entries labelled "Work", with values "A" and "B". The
            // last pass finds no separator, and substr(0, npos) takes the remainder.
            LabelValueObject part = item;
            part.value = rest.substr(0, at);
            kept.push_back(std::move(part));
            if (at == std::string::npos) break;
            rest = rest.substr(at + kValueSeparator.size());
        }
    }
    list = std::move(kept);
}

// Google's own export marks the first entry of a kind with "* " before its
// type ("* Work") and writes its system groups the same way ("* myContacts",
// which holds every contact, "* starred"): the marker is no part of a label
// or a group name.
std::string withoutGoogleMarker(const std::string& text) {
    // Both characters and at least one more are required: "* Work" gives "Work", while "*Work" and
    // a lone "*" come back unchanged.
    if (text.size() > 2 && text[0] == '*' && text[1] == ' ') return old_trim_blanks(text.substr(2));
    return text;
}

// The group names of a cell, one a line: " ::: " separates them; the system
// group of all contacts is left out, the others lose their marker.
std::string groupNamesOfCell(const std::string& cell) {
    // Traced on "* myContacts ::: Friends ::: * starred": the first part is skipped, the second is
    // kept as it is and the third loses its marker, giving "Friends" and "starred" on two lines.
    std::string names;
    size_t start = 0;
    for (;;) {
        const size_t at = cell.find(kValueSeparator, start);
        const std::string part =
            old_trim_blanks(cell.substr(start, at == std::string::npos ? at : at - start));
        const std::string name = withoutGoogleMarker(part);
        // The test name != part is true when a marker was removed. A group that a user named
        // "myContacts" has no marker, so it is kept, and only the marked system group is left out.
        if (!name.empty() && !(name != part && util_equals_ignore_case(name, "myContacts")))
            names += (names.empty() ? "" : "\n") + name;
        if (at == std::string::npos) break;
        start = at + kValueSeparator.size();
    }
    return names;
}

// When an entry lacks its label or value, the list keeps only complete ones.
void keepCompleteEntries(std::vector<LabelValueObject>& list) {
    // An entry built from several columns has its data in valueDictionary and leaves value unused,
    // so the two kinds need different tests. One key in the dictionary is enough to count as
    // complete.
    auto complete = [](const LabelValueObject& item) {
        if (item.label.empty()) return false;
        return item.valueType == LabelValueObject::kDictionary ? !item.valueDictionary.empty()
                                                               : !item.value.empty();
    };
    if (std::all_of(list.begin(), list.end(), complete)) return;
    std::vector<LabelValueObject> kept;
    for (LabelValueObject& item : list) {
        if (complete(item)) kept.push_back(std::move(item));
    }
    list = std::move(kept);
}

}  // namespace

// ---------------------------------------------------------------------------
// Export

std::vector<std::string> ContactsUtilObject::getGmailProperties() {
    // The reference makes all changes below, including the caps, land in the member that
    // exportGmailCSVAContact reads later. Header and lines agree on the number of columns for that
    // reason.
    std::array<int32_t, 51>& counts = gmailPropertyUsedCount;
    counts.fill(0);
    // One slot per group is the minimum, so with no contacts at all the header still has 48
    // titles: 27 fixed ones and 21 for the first e-mail, IM, phone, address, organization,
    // relation and website.
    for (size_t i = 0; i <= kWebsites; ++i) counts[i] = 1;
    auto raise = [&](size_t index, size_t n) {
        // Each count ends as the largest number of entries found in one contact, not the total
        // over all contacts. The bound of 1 << 30 keeps the cast to int32_t in range.
        counts[index] = std::max(counts[index], static_cast<int32_t>(std::min<size_t>(n, 1 << 30)));
    };
    for (const DevContact& contact : peoples) {
        // A contact of that many e-mail addresses is read without any.
        size_t emails = contact.emailAddresses.size();
        raise(kEmails, emails >= kMaxEmailAddresses ? 0 : emails);
        raise(kIMs, contact.instantMessageAddresses.size());
        raise(kPhones, contact.phoneNumbers.size());
        raise(kGmailAddresses, contact.postalAddresses.size());
        raise(kRelations, contact.contactRelations.size());
        raise(kWebsites, contact.urlAddresses.size());
        raise(kCustomFields, contact.dates.size());
    }
    // The sum is taken in 64 bits because seven counts of up to 1 << 30 would overflow an int32_t.
    int64_t values = int64_t{counts[kEmails]} + counts[kIMs] + counts[kPhones] +
                     counts[kGmailAddresses] + counts[kCustomFields] + counts[kWebsites] +
                     counts[kRelations];
    // The caps apply only when the groups together exceed 150 entries. With 100 phones, 40
    // e-mails, 20 addresses and one each of IM, website and relation the sum is 163, so phones
    // drop to 60, e-mails to 30 and addresses to 10. Relations have no cap. Entries beyond a cap
    // are not written to the lines.
    if (values > 150) {
        counts[kPhones] = std::min(counts[kPhones], 60);
        counts[kEmails] = std::min(counts[kEmails], 30);
        for (size_t index : {kWebsites, kGmailAddresses, kIMs, kCustomFields})
            counts[index] = std::min(counts[index], 10);
    }

    std::vector<std::string> titles(std::begin(kFixed), std::end(kFixed));
    // Titles run entry by entry, all suffixes of number 1 before those of number 2. The slots
    // lambda of the line writer nests its loops the same way, and the order of the calls below has
    // to match the order of the groups there.
    auto numbered = [&](size_t index, const char* prefix,
                        std::initializer_list<const char*> suffixes) {
        for (int32_t k = 1; k <= counts[index]; ++k) {
            for (const char* suffix : suffixes)
                titles.push_back(std::string(prefix) + " " + std::to_string(k) + " - " + suffix);
        }
    };
    numbered(kEmails, "E-mail", {"Type", "Value"});
    numbered(kIMs, "IM", {"Type", "Service", "Value"});
    numbered(kPhones, "Phone", {"Type", "Value"});
    numbered(kGmailAddresses, "Address", {"Type", "Street", "City", "Region", "Postal Code", "Country"});
    numbered(kOrganization, "Organization", {"Type", "Name", "Title", "Department"});
    numbered(kRelations, "Relation", {"Type", "Value"});
    numbered(kWebsites, "Website", {"Type", "Value"});
    numbered(kCustomFields, "Custom Field", {"Type", "Value"});
    return titles;
}

// Building the titles also sets the column counts, so this call prepares the line writer as well
// as the header. The last three arguments do not affect the result.
int32_t ContactsUtilObject::exportGmailCSVBegin(const std::string& path,
                                                const std::string& sortType, int32_t /*maxCount*/,
                                                bool /*inAGroup*/, int32_t /*groupIndex*/) {
    return exportCSVBegin(path, sortType, getGmailProperties());
}

// Builds one line with as many cells as the header has titles, in the same order. Fields the
// contact lacks become empty cells, because leaving one out would shift the rest of the line under
// the wrong titles.
int32_t ContactsUtilObject::exportGmailCSVAContact(const ContactsObject& record) {
    const std::array<int32_t, 51>& counts = gmailPropertyUsedCount;
    std::string line;
    bool first = true;
    auto cell = [&](const std::string& text) {
        // A separate flag is needed because the first cell, "Name", is written empty. Testing
        // whether the line is still empty would omit the comma after it and move every later cell
        // one column to the left.
        if (!first) line += ',';
        first = false;
        line += text;
    };
    auto wrap = [](const std::string& text) { return wrapStringForCSV(text); };
    // Slot k (from 0) of a list: its cells, or as many empty ones.
    auto slots = [&](const std::vector<LabelValueObject>& list, size_t index, auto cellsOf,
                     size_t width) {
        // The loop runs to the column count and not to the size of the list. With three IM slots
        // and a contact that has one, it writes 3 filled cells and then 2 times 3 empty ones;
        // entries past the count are dropped. The width argument must equal the number of cells
        // that cellsOf writes.
        for (int32_t k = 0; k < counts[index]; ++k) {
            if (static_cast<size_t>(k) < list.size()) {
                cellsOf(list[static_cast<size_t>(k)]);
            } else {
                for (size_t i = 0; i < width; ++i) cell(std::string());
            }
        }
    };
    for (size_t index = 0; index < kFixedTitles; ++index) {
        // The case numbers are indexes into kFixed. The full "Name" and "Yomi Name" columns fall
        // to the default and stay empty, since the separate name parts carry the same information.
        switch (index) {
            case 1:
                cell(wrap(record.firstName));
                break;
            case 2:
                cell(wrap(record.middleName));
                break;
            case 3:
                cell(wrap(record.lastName));
                break;
            case 5:
                cell(wrap(record.firstNamePhonetic));
                break;
            case 6:
                cell(wrap(record.middleNamePhonetic));
                break;
            case 7:
                cell(wrap(record.lastNamePhonetic));
                break;
            case 8:
                cell(wrap(record.prefix));
                break;
            case 9:
                cell(wrap(record.suffix));
                break;
            case 11:
                cell(wrap(record.nickName));
                break;
            case 14:
                cell(oldlayouts::formatGmtDay(record.birthday, '-'));
                break;
            case 25:
                cell(wrap(record.note));
                break;
            case 26: {
                // groupName holds one group per line. Replacing the line breaks turns "Friends"
                // and "Work" into "Friends ::: Work", the form that groupNamesOfCell takes apart
                // on import.
                std::string groups = wrap(record.groupName);
                util_replace_all(groups, "\n", kValueSeparator);
                cell(groups);
                break;
            }
            default:
                cell(std::string());
                break;
        }
    }
    auto labelAndValue = [&](const LabelValueObject& item) {
        cell(wrap(item.label));
        cell(wrap(item.value));
    };
    slots(record.emailAddresses, kEmails, labelAndValue, 2);
    slots(
        record.IMIDs, kIMs,
        [&](const LabelValueObject& item) {
            cell(wrap(item.label));
            cell(wrap(item.part("service")));
            cell(wrap(item.part("username")));
        },
        3);
    slots(record.phoneNumbers, kPhones, labelAndValue, 2);
    slots(
        record.addresses, kGmailAddresses,
        [&](const LabelValueObject& item) {
            cell(wrap(item.label));
            // The key order follows the titles Street, City, Region, Postal Code and Country;
            // region and postal code are stored under "State" and "Zip".
            for (const char* key : {"Street", "City", "State", "Zip", "Country"})
                cell(wrap(item.part(key)));
        },
        6);
    // The organization count is never raised above its preset of 1, as a record holds a single
    // company, job title and department. The type cell is left empty.
    for (int32_t k = 0; k < counts[kOrganization]; ++k) {
        cell(std::string());
        cell(wrap(record.company));
        cell(wrap(record.jobTitle));
        cell(wrap(record.department));
    }
    slots(record.relatedNames, kRelations, labelAndValue, 2);
    slots(record.websiteURLs, kWebsites, labelAndValue, 2);
    // Dates have no column group of their own here, so they go out as custom fields, with the
    // label as the type and the formatted day as the value.
    slots(
        record.associatedDates, kCustomFields,
        [&](const LabelValueObject& item) {
            cell(wrap(item.label));
            cell(oldlayouts::formatGmtDay(item.valueDate, '-'));
        },
        2);
    // The counter moves on before the write, so a line that fails to be written is counted too.
    ++exportRowNo;
    return exportCSVLine(line) == 0 ? 0 : kImportOutputFailed;
}

// Passes the line writer of this layout to exportNextSortedRow as a member function pointer, so
// that the row walk need not know the layout.
int32_t ContactsUtilObject::exportGmailCSVARow(std::string& displayName) {
    return exportNextSortedRow(displayName, &ContactsUtilObject::exportGmailCSVAContact);
}

// For a caller that already holds the record: it takes no step through the sorted rows, and
// displayName is set even if writing the line fails.
int32_t ContactsUtilObject::exportGmailCSVARow(std::string& displayName,
                                               const ContactsObject& record) {
    displayName = oldlayouts::displayName(record);
    return exportGmailCSVAContact(record);
}

int32_t ContactsUtilObject::exportGmailCSVEnd() {
    // A close that fails (a full disk flushing the last lines) is the export's failure.
    return exportCSVEnd();
}

// ---------------------------------------------------------------------------
// Import

int32_t ContactsUtilObject::compareProperty(const std::string& title,
                                            const std::string& headerPrefix,
                                            const std::string& headerSuffix, int32_t& seqNo) {
    // Demanding a title longer than prefix and suffix together leaves at least one character for
    // the number and keeps the two from overlapping. seqNo is written only on a match.
    if (title.size() <= headerPrefix.size() + headerSuffix.size()) return -1;
    if (!util_equals_ignore_case(title.substr(0, headerPrefix.size()), headerPrefix) ||
        !util_equals_ignore_case(title.substr(title.size() - headerSuffix.size()), headerSuffix)) {
        return -1;
    }
    // For "E-mail12-Value" with prefix "E-mail" and suffix "-Value" this takes 14 - 6 - 6 = 2
    // characters, "12".
    const std::string digits =
        title.substr(headerPrefix.size(), title.size() - headerPrefix.size() - headerSuffix.size());
    // At most six digits, so the value stays below 1000000 and std::stoi cannot go out of range.
    if (digits.size() > 6 || !CommonUtilObject::digitString(digits)) return -1;
    seqNo = std::stoi(digits);
    return 0;
}

int32_t ContactsUtilObject::importGmailCSVBegin(const std::string& path, ImportErrorObject& error) {
    std::vector<std::string> titles;
    int32_t result = importCSVOpen(path, error, titles);
    if (result != 0) return result;
    if (titles.empty())
        return oldlayouts::fail(error, kImportBadHeaders, "Invalid column headers.");
    // Every column gets an entry, unknown ones with code -1, so that an index into properties is
    // also the index of the cell in a row.
    properties.clear();
    int32_t recognised = 0, unrecognised = 0;
    for (const std::string& title : titles) {
        int32_t code = -1, seq = 0;
        for (const FixedCode& fixed : kFixedCodes) {
            if (util_equals_ignore_case(title, fixed.title)) code = fixed.code;
        }
        for (const NumberedCode& numbered : kNumberedCodes) {
            // Checked at the top of each pass, this keeps a match with a fixed title from being
            // replaced and stops after the first numbered match.
            if (code >= 0) break;
            if (compareProperty(title, numbered.prefix, numbered.suffix, seq) == 0)
                code = numbered.code;
        }
        (code >= 0 ? recognised : unrecognised) += 1;
        properties.emplace_back(code, title, code >= 0 ? seq : 0);
    }
    // A header made up entirely of known titles is accepted however short it is. With any unknown
    // title at least ten known ones are needed: 9 known and 1 unknown are refused, 10 known and 40
    // unknown are accepted.
    if (recognised == 0 || (unrecognised > 0 && recognised < 10)) {
        properties.clear();
        return oldlayouts::fail(error, kImportBadHeaders, "Invalid column headers.");
    }
    // The flags reflect which columns the header has, whether or not any row holds a value in
    // them.
    fieldImported.fill(false);
    for (const PropertyObject& property : properties) {
        int32_t flag = flagOfCode(property.propertyNameID);
        if (flag >= 0) fieldImported[static_cast<size_t>(flag)] = true;
    }
    // Starting from empty values makes the first row count as changed as soon as a column other
    // than the groups holds text.
    lastRowValues.assign(properties.size(), std::string());
    // Row 0 is the header, so the contacts start at 1.
    rowNo = 1;
    return 0;
}

int32_t ContactsUtilObject::importGmailCSVAContact(std::optional<ContactsObject>& record,
                                                   ImportErrorObject& /*error*/) {
    // The result is 1 for a contact to import and 0 otherwise. A 0 with record empty means that
    // the rows are used up; a 0 with record set means that this line was consumed without giving a
    // contact.
    record.reset();
    if (rowNo >= rowNum) return 0;
    record.emplace();
    ContactsObject& contact = *record;
    std::vector<std::string> fields;
    if (!importCSVRow(fields)) {
        ++rowNo;  // an unreadable line is consumed, so the loop reaches the end
        return 0;
    }

    bool changed = false, anyValue = false;
    std::string fullName, phoneticFullName;
    for (size_t column = 0; column < properties.size(); ++column) {
        const std::string empty;
        // A row with fewer cells than the header reads its missing columns as empty, and cells
        // beyond the header are ignored.
        const std::string& textRead = column < fields.size() ? fields[column] : empty;
        const PropertyObject& property = properties[column];
        const int32_t code = property.propertyNameID;
        // The comparison comes before the skip of empty cells, so a value that disappears counts
        // as a change: after "A,B" the line "A," differs in the second column. It uses the raw
        // text, before blanks are trimmed.
        if (code != kGroupMembership && textRead != lastRowValues[column]) {
            lastRowValues[column] = textRead;
            changed = true;
        }
        if (textRead.empty()) continue;
        const std::string value = old_trim_blanks(textRead);
        anyValue = true;
        const int32_t k = property.propertySeq;
        switch (code) {
            case kGroupMembership:
                contact.groupName = groupNamesOfCell(value);
                break;
            case kName:
                fullName = value;
                break;
            case kYomiName:
                phoneticFullName = value;
                break;
            case kGivenName:
                contact.firstName = value;
                break;
            case kAdditionalName:
                contact.middleName = value;
                break;
            case kFamilyName:
                contact.lastName = value;
                break;
            case kGivenNameYomi:
                contact.firstNamePhonetic = value;
                break;
            case kAdditionalNameYomi:
                contact.middleNamePhonetic = value;
                break;
            case kFamilyNameYomi:
                contact.lastNamePhonetic = value;
                break;
            case kNamePrefix:
                contact.prefix = value;
                break;
            case kNameSuffix:
                contact.suffix = value;
                break;
            case kNickname:
                contact.nickName = value;
                break;
            case kOrgName:
                contact.company = value;
                break;
            case kOrgTitle:
                contact.jobTitle = value;
                break;
            case kOrgDepartment:
                contact.department = value;
                break;
            case kGmailNotes:
                contact.note = value;
                break;
            case kGmailBirthday:
                contact.birthday = CommonUtilObject::dateFromString(value);
                break;
            case kPhoneType:
                entry(contact.phoneNumbers, k).label = withoutGoogleMarker(value);
                break;
            case kEmailType:
                entry(contact.emailAddresses, k).label = withoutGoogleMarker(value);
                break;
            case kWebsiteType:
                entry(contact.websiteURLs, k).label = withoutGoogleMarker(value);
                break;
            case kRelationType:
                entry(contact.relatedNames, k).label = withoutGoogleMarker(value);
                break;
            case kIMType:
                entry(contact.IMIDs, k).label = withoutGoogleMarker(value);
                break;
            case kPhoneValue:
            case kEmailValue:
            case kWebsiteValue:
            case kRelationValue: {
                std::vector<LabelValueObject>& list = code == kPhoneValue   ? contact.phoneNumbers
                                                      : code == kEmailValue ? contact.emailAddresses
                                                      : code == kWebsiteValue
                                                          ? contact.websiteURLs
                                                          : contact.relatedNames;
                LabelValueObject& item = entry(list, k);
                item.value = value;
                item.valueType = LabelValueObject::kText;
                break;
            }
            case kGmailIMService:
            case kIMValue: {
                LabelValueObject& item = entry(contact.IMIDs, k);
                item.valueType = LabelValueObject::kDictionary;
                // "service" and "username" are the keys that the export reads back for its IM
                // columns.
                item.valueDictionary[code == kGmailIMService ? "service" : "username"] = value;
                break;
            }
            case kAddressType:
            case kAddressStreet:
            case kAddressCity:
            case kAddressRegion:
            case kAddressPostalCode:
            case kAddressCountry: {
                LabelValueObject& item = entry(contact.addresses, k);
                item.valueType = LabelValueObject::kDictionary;
                if (code == kAddressType) {
                    item.label = withoutGoogleMarker(value);
                } else if (code == kAddressCountry) {
                    std::string countryCode = countryCodeOfCell(value);
                    item.valueDictionary["CountryCode"] = countryCode;
                    if (!old_equals_ignore_case(countryCode,
                                                CommonUtilObject::deviceRegionCode())) {
                        item.valueDictionary.erase("Country");
                        oldlayouts::completeAddress(item);
                    }
                } else {
                    // The region is stored as "State" and the postal code as "Zip", matching the
                    // keys that the export asks for.
                    const char* key = code == kAddressStreet   ? "Street"
                                      : code == kAddressCity   ? "City"
                                      : code == kAddressRegion ? "State"
                                                               : "Zip";
                    item.valueDictionary[key] = value;
                }
                break;
            }
            default:
                break;  // custom fields and unknown columns are not read
        }
    }
    // The row is counted before the checks below, so a line rejected by any of them is still
    // consumed and the next call goes on to the following one.
    ++rowNo;
    if (!anyValue) return 0;
    // The full name is a fallback, taken whole and not split: a line with "Name" filled and no
    // name parts puts all of it in firstName. If any part is present, the full name is ignored.
    // The phonetic name follows the same rule.
    if (contact.firstName.empty() && contact.middleName.empty() && contact.lastName.empty())
        contact.firstName = fullName;
    if (contact.firstNamePhonetic.empty() && contact.middleNamePhonetic.empty() &&
        contact.lastNamePhonetic.empty())
        contact.firstNamePhonetic = phoneticFullName;
    // A line that repeats the one before it (every column but the groups) is
    // not imported again; two people of the same name on different lines are.
    const bool named =
        !contact.firstName.empty() || !contact.middleName.empty() || !contact.lastName.empty();
    if (!changed) return 0;
    // A company alone is enough to keep a contact. A line with neither a name nor a company gives
    // none, even if it has phone numbers or addresses.
    if (!named && contact.company.empty()) return 0;

    for (LabelValueObject& item : contact.phoneNumbers) item.valueType = LabelValueObject::kText;
    for (LabelValueObject& item : contact.emailAddresses) item.valueType = LabelValueObject::kText;
    // The two filters differ in more than the entry kind: the first also splits joined values, the
    // second does not. Related names go through the second, so several names joined by the
    // separator stay one entry.
    keepLabelledValues(contact.phoneNumbers);
    keepLabelledValues(contact.emailAddresses);
    keepLabelledValues(contact.websiteURLs);
    keepCompleteEntries(contact.IMIDs);
    keepCompleteEntries(contact.relatedNames);
    keepCompleteEntries(contact.addresses);
    return 1;
}

int32_t ContactsUtilObject::importGmailCSVEnd() {
    return importCSVEnd();
}
