/*
 * Writes contacts to a vCard file and reads cards back into ContactsObject records, one card per
 * call, through the vcf_ codec. An export runs exportVCF, then exportVCFARow for each contact,
 * then exportVCFEnd; an import runs importVCFBegin, then importVCFAContact until it returns 0,
 * then importVCFEnd. Photos pass between codec and engine as files in a folder under the work
 * root, which both begin methods empty first. The row counters are members shared by the two
 * directions, so an export and an import on one object must not overlap.
 */
#include <sys/stat.h>

#include <cstdio>

#include "formats/vcard/VcfCodec.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilLayouts.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/native/util.h"

// The vCard layout: the selected contacts as one vCard 3.0 file, and cards
// read back into records. The codec of the file formats does the byte-level
// work; it keeps one file per thread, so one vCard file at a time.

namespace {

// One name serves every exported photo, because exportVCFAContact removes the file before the next
// card needs it.
constexpr const char* kTempPhotoName = "___tmp___.jpg";

// An absent text is passed to the codec as no text.
const char* text(const std::string& value) {
    // An empty string gives "" and not null. The pointer is good only while the string lives; for
    // a temporary argument that is until the end of the whole codec call, so the result must not
    // be kept in a variable.
    return value.c_str();
}

// Empties the folder (made with its parents when missing).
void renewFolder(const std::string& folder) {
    // The old folder goes first, so that photos of an earlier run cannot mix with the new ones.
    util_remove_dir(folder);
    std::string path;
    for (size_t i = 0; i < folder.size(); ++i) {
        path += folder[i];
        // Makes each parent in turn: "/a/b/" gives "/a/" and then "/a/b/", while the size test
        // skips the root "/". A mkdir on a folder that exists just fails, and that result is
        // ignored.
        if (folder[i] == '/' && path.size() > 1) mkdir(path.c_str(), 0755);
    }
    // Makes the last folder when the path has no trailing slash; otherwise the loop has already
    // made it.
    mkdir(folder.c_str(), 0755);
}

// Stops at one character, so "/a/b//" becomes "/a/b" but "/" stays as it is.
std::string withoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool writeTemporaryFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first in the test so that the file is closed even after a short write. Its
    // result counts too, since buffered bytes may reach the file only then.
    return std::fclose(file) == 0 && written;
}

// Copies the codec's text into a string of its own, with "" for null, so callers can test for
// empty and need not keep the codec's pointer.
std::string getter(int (*get)(const char**)) {
    const char* out = nullptr;
    get(&out);
    return out ? out : "";
}

}  // namespace

int32_t ContactsUtilObject::exportVCF(const std::string& path, const std::string& sortType,
                                      int32_t /*maxCount*/, bool /*inAGroup*/,
                                      int32_t /*groupIndex*/) {
    genSortedContacts(sortType);
    rowNum = static_cast<int32_t>(workingSet().size());
    rowNo = 0;
    exportRowNo = 0;
    // When the file cannot be opened the codec's code is returned, exportRowNo stays 0 and the
    // photo folder is left as it was.
    int32_t result = vcf_write_open(path.c_str(), kVcfProductId, 1);
    if (result != 0) return result;
    // Starts at 1 and goes up after each card, so it reads 4 once three cards are written.
    exportRowNo = 1;
    // The photo name is appended directly to this path, so the path has to end in a slash for the
    // file to land inside the folder.
    excelImageRootPath = workRoot() + kVcfPhotoFolder;
    renewFolder(excelImageRootPath);
    return 0;
}

// Writes one card between vcf_write_begin and vcf_write_end, so the other vcf_write_ calls must
// stay between those two. It needs the file and the photo folder that exportVCF has set up.
int32_t ContactsUtilObject::exportVCFAContact(const ContactsObject& record) {
    vcf_write_begin();
    // The user's sort order picks the form: Ann Lee is written as "Lee Ann" when family names come
    // first, else as "Ann Lee". The import takes its names from N, not from this text.
    std::string fullName = CommonUtilObject::sortOrderByFamilyName()
                               ? record.lastName + " " + record.firstName
                               : record.firstName + " " + record.lastName;
    vcf_write_fn(fullName.c_str());
    vcf_write_n(text(record.lastName), text(record.firstName), text(record.middleName),
                text(record.prefix), text(record.suffix), text(record.nickName));
    if (record.birthday) {
        vcf_write_bday(CommonUtilObject::isoDayOfGmtDate(record.birthday).c_str());
    }
    if (!record.imageData.empty()) {
        // The codec reads the photo from a file; a photo that cannot be
        // written there is left out of the card. The file lives only for
        // this call, so it is not forced to disk (a sync per photo made an
        // export of 20,000 photos take minutes).
        std::string photo = excelImageRootPath + kTempPhotoName;
        if (writeTemporaryFile(photo, record.imageData)) vcf_write_photo(photo.c_str());
        // Runs after a failed write as well, so that a partial file does not stay behind. It has
        // to follow vcf_write_photo, which reads the file.
        util_remove_file(photo);
    }
    // Addresses are written without a test for content, unlike the lists below, which pass over
    // entries that have neither label nor value.
    for (const LabelValueObject& address : record.addresses) {
        vcf_write_adr(text(address.label), text(address.part("Street")), text(address.part("City")),
                      text(address.part("State")), text(address.part("Zip")),
                      text(address.part("Country")), text(address.part("CountryCode")));
    }
    for (const LabelValueObject& phone : record.phoneNumbers) {
        // Either half is enough: a phone labelled "home" with no number is still written, and only
        // an entry with both empty is left out.
        if (!phone.label.empty() || !phone.value.empty())
            vcf_write_tel(text(phone.label), text(phone.value));
    }
    for (const LabelValueObject& email : record.emailAddresses) {
        if (!email.label.empty() || !email.value.empty())
            vcf_write_email(text(email.label), text(email.value));
    }
    for (const LabelValueObject& url : record.websiteURLs) {
        if (!url.label.empty() || !url.value.empty())
            vcf_write_url(text(url.label), text(url.value));
    }
    // Title, department and company go out in one call, so any one of them triggers it and the
    // missing ones are passed as "".
    if (!record.jobTitle.empty() || !record.department.empty() || !record.company.empty()) {
        vcf_write_title_org(text(record.jobTitle), text(record.department), text(record.company));
    }
    if (!record.groupName.empty()) {
        vcf_write_categories(record.groupName.c_str());
    }
    if (!record.note.empty()) vcf_write_note(record.note.c_str());
    for (const LabelValueObject& im : record.IMIDs) {
        if (!im.label.empty() || !im.valueDictionary.empty())
            vcf_write_impp(text(im.label), text(im.part("service")), text(im.part("username")));
    }
    if (!record.firstNamePhonetic.empty() || !record.middleNamePhonetic.empty() ||
        !record.lastNamePhonetic.empty()) {
        vcf_write_phonetic(text(record.firstNamePhonetic), text(record.middleNamePhonetic),
                           text(record.lastNamePhonetic));
    }
    for (const LabelValueObject& date : record.associatedDates) {
        // A labelled entry without a date is still written.
        if (!date.label.empty() || date.valueDate) {
            vcf_write_abdate(text(date.label),
                             CommonUtilObject::isoDayOfGmtDate(date.valueDate).c_str());
        }
    }
    for (const LabelValueObject& related : record.relatedNames) {
        if (!related.label.empty() || !related.value.empty())
            vcf_write_relatedname(text(related.label), text(related.value));
    }
    for (const LabelValueObject& profile : record.socialProfiles) {
        // The label only helps decide whether to write; the card gets just service and username.
        // On import each profile is given the label "Service".
        if (!profile.label.empty() || !profile.valueDictionary.empty())
            vcf_write_socialprofile(text(profile.part("service")), text(profile.part("username")));
    }
    vcf_write_end();
    ++exportRowNo;
    return 0;
}

int32_t ContactsUtilObject::exportVCFARow(std::string& displayName) {
    // The stepping through the sorted contacts is left to exportNextSortedRow, which gets the card
    // writer as a member pointer.
    return exportNextSortedRow(displayName, &ContactsUtilObject::exportVCFAContact);
}

// For a record the caller supplies: rowNo is neither read nor moved here, but exportRowNo still
// goes up with the card.
int32_t ContactsUtilObject::exportVCFARow(std::string& displayName, const ContactsObject& record) {
    displayName = oldlayouts::displayName(record);
    return exportVCFAContact(record);
}

int32_t ContactsUtilObject::exportVCFEnd() {
    int32_t result = vcf_close();
    // The counters are cleared even when closing failed; the caller learns of that from the
    // returned code.
    rowNum = rowNo = colNum = exportRowNo = 0;
    return result;
}

int32_t ContactsUtilObject::importVCFBegin(const std::string& path, ImportErrorObject& error) {
    // A missing file is turned away before any counter or folder is touched.
    if (!util_file_exists(path)) {
        return oldlayouts::fail(error, kImportFileInvalid, "The file '%@' does not exist.",
                                {oldlayouts::fileName(path)});
    }
    rowNum = rowNo = 0;
    imageRootPath = workRoot() + kVcfPhotoFolder;
    // The folder must be ready before the open call, which hands it to the codec without the
    // trailing slash.
    renewFolder(imageRootPath);
    int32_t result = vcf_read_open(path.c_str(), withoutTrailingSlash(imageRootPath).c_str());
    rowNum = vcf_read_count();
    fieldImported.fill(false);
    // Flags 0 to 19 are set whatever the cards hold, and any above 19 stay false. This also
    // happens when the open call failed, so the returned code is what tells success.
    for (int flag = 0; flag <= 19; ++flag) fieldImported[static_cast<size_t>(flag)] = true;
    return result;
}

// Returns 1 for a complete card and 0 when there is nothing more to import. Callers must go by
// that value and not by whether record is set: if the file ends early, record may hold an empty or
// half-filled contact.
int32_t ContactsUtilObject::importVCFAContact(std::optional<ContactsObject>& record,
                                              ImportErrorObject& /*error*/) {
    record.reset();
    // Once all counted cards are read, or after importVCFEnd has zeroed the counters, this returns
    // without calling the codec.
    if (rowNo >= rowNum) return 0;
    record.emplace();
    ContactsObject& contact = *record;
    for (;;) {
        int code = vcf_read_next_property();
        if (code == VCF_PROP_EOF) {
            rowNo = rowNum;  // no card follows: the loop ends here
            return 0;
        }
        // Anything that stands between two cards is skipped until the next BEGIN.
        if (code == VCF_PROP_BEGIN) break;
    }
    // Counted at BEGIN, so a card that breaks off before its END uses up a row too.
    ++rowNo;

    // An empty value does not wipe out an earlier one, while a later non-empty one wins: nicknames
    // "Al" and then "" keep "Al", but "Al" and then "Bo" give "Bo".
    auto setIfAny = [](std::string& field, const std::string& value) {
        if (!value.empty()) field = value;
    };
    // Lists are collected in the card's order and set at its END.
    std::vector<LabelValueObject> addresses, phones, emails, urls, ims, profiles, dates, related;
    for (;;) {
        int code = vcf_read_next_property();
        if (code == VCF_PROP_EOF) return 0;  // a card without END is not imported
        if (code == VCF_PROP_END) break;
        switch (code) {
            case VCF_PROP_N:
                // The three names are trimmed before the test, so a name of blanks alone leaves
                // the field unset; prefix and suffix are taken as they come.
                setIfAny(contact.lastName, old_trim_blanks(getter(vcf_get_family_name)));
                setIfAny(contact.firstName, old_trim_blanks(getter(vcf_get_given_name)));
                setIfAny(contact.middleName, old_trim_blanks(getter(vcf_get_middle_name)));
                setIfAny(contact.prefix, getter(vcf_get_prefix));
                setIfAny(contact.suffix, getter(vcf_get_suffix));
                break;
            case VCF_PROP_NICKNAME:
                setIfAny(contact.nickName, getter(vcf_get_nickname));
                break;
            case VCF_PROP_BDAY:
                contact.birthday = CommonUtilObject::dateFromString(getter(vcf_get_bday));
                break;
            case VCF_PROP_PHOTO: {
                std::string path = getter(vcf_get_photo_path);
                if (!path.empty() && util_file_exists(path)) {
                    // The path is kept in any case, the bytes only if loadFullImage is set. Both
                    // are in place before saveThumbnail runs on the contact.
                    contact.imageFilePath = path;
                    if (loadFullImage) foundation_read_file(path, contact.imageData);
                    if (saveThumbnail) contact.saveThumbnail();
                }
                break;
            }
            case VCF_PROP_ADR: {
                LabelValueObject address;
                address.label = getter(vcf_get_adr_label);
                address.valueType = LabelValueObject::kDictionary;
                // Pairs each dictionary key with its getter. The keys must match those
                // exportVCFAContact reads. Country and its code are handled apart, because one can
                // be derived from the other.
                const std::pair<const char*, int (*)(const char**)> parts[] = {
                    {"Street", vcf_get_adr_street},
                    {"City", vcf_get_adr_city},
                    {"State", vcf_get_adr_state},
                    {"Zip", vcf_get_adr_zip}};
                for (const auto& [key, get] : parts) {
                    std::string value = getter(get);
                    if (!value.empty()) address.valueDictionary[key] = value;
                }
                // This code is the country's and hides the property code of the loop until the end
                // of the case.
                std::string code = getter(vcf_get_adr_country_code);
                std::string country = getter(vcf_get_adr_country);
                // Without a country code the country's name gives it ("Denmark"
                // is dk); the device's region only when the name is unknown.
                if (code.empty() || util_equals_ignore_case(code, "none"))
                    code = countryCodeOfCell(country);
                // The code is stored in every case, but Country only when the card names one, so
                // that completeAddress can tell it is missing.
                address.valueDictionary["CountryCode"] = code;
                if (!country.empty()) address.valueDictionary["Country"] = country;
                // Without a country in the card, the code's region name (none
                // for the device's own region), as the other layouts do.
                oldlayouts::completeAddress(address);
                addresses.push_back(std::move(address));
                break;
            }
            case VCF_PROP_TEL:
            case VCF_PROP_EMAIL:
            case VCF_PROP_URL:
            case VCF_PROP_RELATEDNAMES: {
                const char* label = nullptr;
                const char* value = nullptr;
                // The four kinds differ only in getter and target list; phones is the default, so
                // the TEL branch leaves list alone.
                std::vector<LabelValueObject>* list = &phones;
                if (code == VCF_PROP_TEL) {
                    vcf_get_tel(&label, &value);
                } else if (code == VCF_PROP_EMAIL) {
                    vcf_get_email(&label, &value);
                    list = &emails;
                } else if (code == VCF_PROP_URL) {
                    vcf_get_url(&label, &value);
                    list = &urls;
                } else {
                    vcf_get_relatedname(&label, &value);
                    list = &related;
                }
                LabelValueObject item;
                item.label = label ? label : "";
                item.value = value ? value : "";
                list->push_back(std::move(item));
                break;
            }
            case VCF_PROP_TITLE:
                setIfAny(contact.jobTitle, getter(vcf_get_title));
                break;
            case VCF_PROP_ORG: {
                const char* company = nullptr;
                const char* department = nullptr;
                vcf_get_org(&company, &department);
                setIfAny(contact.department, department ? department : "");
                // Only the company is trimmed; the department is stored as read.
                setIfAny(contact.company, old_trim_blanks(company ? company : ""));
                break;
            }
            case VCF_PROP_CATEGORIES: {
                // One category per line, as the group names are kept.
                setIfAny(contact.groupName, getter(vcf_get_categories));
                break;
            }
            case VCF_PROP_NOTE:
                setIfAny(contact.note, getter(vcf_get_note));
                break;
            case VCF_PROP_IMPP: {
                const char* label = nullptr;
                const char* service = nullptr;
                const char* user = nullptr;
                vcf_get_impp(&label, &service, &user);
                LabelValueObject item;
                item.label = label ? label : "";
                item.valueType = LabelValueObject::kDictionary;
                // Both keys are always set, with "" for a missing part, and are the ones the
                // export looks up.
                item.valueDictionary["service"] = service ? service : "";
                item.valueDictionary["username"] = user ? user : "";
                ims.push_back(std::move(item));
                break;
            }
            case VCF_PROP_PHONETIC_FIRST:
                setIfAny(contact.firstNamePhonetic, getter(vcf_get_phonetic_first));
                break;
            case VCF_PROP_PHONETIC_MIDDLE:
                setIfAny(contact.middleNamePhonetic, getter(vcf_get_phonetic_middle));
                break;
            case VCF_PROP_PHONETIC_LAST:
                setIfAny(contact.lastNamePhonetic, getter(vcf_get_phonetic_last));
                break;
            case VCF_PROP_SOCIALPROFILE: {
                const char* service = nullptr;
                const char* user = nullptr;
                vcf_get_socialprofile(&service, &user);
                LabelValueObject item;
                item.label = "Service";
                item.valueType = LabelValueObject::kDictionary;
                item.valueDictionary["service"] = service ? service : "";
                item.valueDictionary["username"] = user ? user : "";
                profiles.push_back(std::move(item));
                break;
            }
            case VCF_PROP_ABDATE: {
                const char* label = nullptr;
                const char* value = nullptr;
                vcf_get_abdate(&label, &value);
                LabelValueObject item;
                item.label = label ? label : "";
                item.valueType = LabelValueObject::kDate;
                // A missing value goes to dateFromString as "", because a std::string must not be
                // built from null.
                item.valueDate = CommonUtilObject::dateFromString(value ? value : "");
                dates.push_back(std::move(item));
                break;
            }
            default:
                break;  // FN and the rest: the name comes from N
        }
    }
    // Reached only through END. A list with no entries in the card ends up empty in the record.
    contact.addresses = std::move(addresses);
    contact.phoneNumbers = std::move(phones);
    contact.emailAddresses = std::move(emails);
    contact.websiteURLs = std::move(urls);
    contact.IMIDs = std::move(ims);
    contact.socialProfiles = std::move(profiles);
    contact.associatedDates = std::move(dates);
    contact.relatedNames = std::move(related);
    return 1;
}

int32_t ContactsUtilObject::importVCFEnd(bool removePhotos) {
    vcf_close();
    // Comes after the close, when the codec is done with the folder. The empty test covers a call
    // with no import begun. Once the folder is removed, an imageFilePath that points into it no
    // longer opens, so a caller that still needs the photos must pass false.
    if (removePhotos && !imageRootPath.empty()) util_remove_dir(imageRootPath);
    rowNum = rowNo = colNum = 0;
    return 0;
}
