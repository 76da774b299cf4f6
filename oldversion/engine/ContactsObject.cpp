/*
 * Fills, names, indexes and serialises one contact record. The add methods turn loose texts into
 * labelled values and append them to the record's lists, refusing input with nothing in it. Two
 * readers then walk those lists: textToIndex flattens them into search words, and archive writes
 * them as JSON, which unarchive turns back into a record. The key tables at the top drive both
 * directions of the archive. saveThumbnail stands apart: it needs imageFilePath set beforehand and
 * changes only thumbnailFilePath.
 */
#include "oldversion/engine/ContactsObject.h"

#include <json/json.h>

#include <memory>

#include "core/QXCUtil.h"
#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/ImageUtil.h"
#include "platform/foundation/LocaleNames.h"
#include "platform/foundation/PlatformResult.h"

namespace {

// Tests a trimmed copy, so a text that passes is still stored with its surrounding blanks.
bool blank(const std::string& text) {
    return old_trim_blanks(text).empty();
}

// Returns a reference to label or to storage, so both must outlive the use of the result; that is
// why callers declare storage as a local of their own. Only an empty label is replaced; one made
// of spaces passes through unchanged.
const std::string& labelOr(const std::string& label, const char* fallback, std::string& storage) {
    if (!label.empty()) return label;
    storage = fallback;
    return storage;
}

LabelValueObject textValue(const std::string& label, const std::string& value) {
    LabelValueObject item;
    item.label = label;
    item.valueType = LabelValueObject::kText;
    item.value = value;
    return item;
}

// A service and a user name under a label (the default label when it has
// none), as the instant-message and social-profile lists hold them.
LabelValueObject serviceValue(const std::string& service, const std::string& userName,
                              const std::string& label) {
    LabelValueObject item;
    std::string storage;
    item.label = labelOr(label, ContactsObject::kDefaultLabel, storage);
    item.valueType = LabelValueObject::kDictionary;
    // textToIndex looks these two names up again, so both places must use the same spelling.
    item.valueDictionary = {{"service", service}, {"username", userName}};
    return item;
}

// Keys of the archive, in writing order.
struct TextKey {
    const char* key;
    // A pointer to member, applied to whichever record is at hand, so that one table serves
    // writing from this record and reading into another.
    std::string ContactsObject::*field;
};
// A field listed here is both written by archive and read by unarchive. Renaming a key makes
// unarchive silently drop the value from archives already written, because an absent key is no
// error there.
const TextKey kTextKeys[] = {
    {"firstName", &ContactsObject::firstName},
    {"lastName", &ContactsObject::lastName},
    {"middleName", &ContactsObject::middleName},
    {"firstNamePhonetic", &ContactsObject::firstNamePhonetic},
    {"lastNamePhonetic", &ContactsObject::lastNamePhonetic},
    {"middleNamePhonetic", &ContactsObject::middleNamePhonetic},
    {"nickName", &ContactsObject::nickName},
    {"prefix", &ContactsObject::prefix},
    {"suffix", &ContactsObject::suffix},
    {"jobTitle", &ContactsObject::jobTitle},
    {"department", &ContactsObject::department},
    {"company", &ContactsObject::company},
};
const TextKey kNoteKey = {"note", &ContactsObject::note};
const TextKey kTailKeys[] = {
    {"recordId", &ContactsObject::recordId},
    {"thumbnailFilePath", &ContactsObject::thumbnailFilePath},
    {"imageFilePath", &ContactsObject::imageFilePath},
};
struct ListKey {
    const char* key;
    std::vector<LabelValueObject> ContactsObject::*field;
};
// These keys hold arrays in the archive, one element per value, in the order of the list.
const ListKey kListKeys[] = {
    {"emailAddresses", &ContactsObject::emailAddresses},
    {"phoneNumbers", &ContactsObject::phoneNumbers},
    {"addresses", &ContactsObject::addresses},
    {"IMIDs", &ContactsObject::IMIDs},
    {"websiteURLs", &ContactsObject::websiteURLs},
    {"relatedNames", &ContactsObject::relatedNames},
    {"associatedDates", &ContactsObject::associatedDates},
    {"socialProfiles", &ContactsObject::socialProfiles},
};

}  // namespace

// ---------------------------------------------------------------------------
// Building

void ContactsObject::addGroupName(const std::string& name) {
    if (blank(name)) return;
    // "Family" followed by "Friends" gives "Family\nFriends". A name added twice is joined twice.
    groupName = groupName.empty() ? name : groupName + "\n" + name;
}

void ContactsObject::addPhoneNumber(const std::string& value, const std::string& label) {
    if (blank(value)) return;
    std::string storage;
    // The same number added twice gives two entries; nothing here looks for duplicates.
    phoneNumbers.push_back(textValue(labelOr(label, kDefaultLabel, storage), value));
}

void ContactsObject::addEmailAddress(const std::string& value, const std::string& label) {
    if (blank(value)) return;
    std::string storage;
    emailAddresses.push_back(textValue(labelOr(label, kDefaultLabel, storage), value));
}

void ContactsObject::addWebsiteURL(const std::string& value, const std::string& label) {
    if (blank(value)) return;
    std::string storage;
    websiteURLs.push_back(textValue(labelOr(label, kDefaultLabel, storage), value));
}

void ContactsObject::addInstantMessageService(const std::string& service,
                                              const std::string& userName,
                                              const std::string& label) {
    // Both halves are required: a service without a user name, or the reverse, adds nothing.
    if (blank(service) || blank(userName)) return;
    IMIDs.push_back(serviceValue(service, userName, label));
}

void ContactsObject::addSocialProfileService(const std::string& service,
                                             const std::string& userName,
                                             const std::string& label) {
    if (blank(service) || blank(userName)) return;
    socialProfiles.push_back(serviceValue(service, userName, label));
}

void ContactsObject::addRelatedName(const std::string& name, const std::string& label) {
    // Unlike the other labelled values, a related name gets no default label, so a blank label
    // rejects it.
    if (blank(name) || blank(label)) return;
    relatedNames.push_back(textValue(label, name));
}

void ContactsObject::addAssociatedDate(const OldDate& date, const std::string& label) {
    if (!date) return;
    LabelValueObject item;
    std::string storage;
    item.label = labelOr(label, kDefaultDateLabel, storage);
    item.valueType = LabelValueObject::kDate;
    item.valueDate = date;
    associatedDates.push_back(std::move(item));
}

void ContactsObject::addAddressStreet(const std::string& street, const std::string& city,
                                      const std::string& state, const std::string& zipCode,
                                      const std::string& country, const std::string& countryCode,
                                      const std::string& label) {
    // The country and its code are not looked at here, so they cannot make an address by
    // themselves.
    if (old_trim_whitespace(street).empty() && blank(city) && blank(state) && blank(zipCode)) {
        return;
    }
    LabelValueObject item;
    std::string storage;
    item.label = labelOr(label, kDefaultLabel, storage);
    item.valueType = LabelValueObject::kDictionary;
    const std::pair<const char*, const std::string*> parts[] = {{"Street", &street},
                                                                {"City", &city},
                                                                {"State", &state},
                                                                {"Zip", &zipCode},
                                                                {"Country", &country}};
    for (const auto& [key, text] : parts) {
        // Empty parts get no key, which lets the count("Country") test below tell whether a
        // country was given.
        if (!text->empty()) item.valueDictionary[key] = *text;
    }
    const std::string region = CommonUtilObject::deviceRegionCode();
    std::string code = countryCode;
    if (util_equals_ignore_case(code, "ja")) code = "jp";
    if (util_equals_ignore_case(code, "uk")) code = "gb";
    code = old_trim_blanks(code);
    // Without a code the address is taken to lie in the device's region: region "US" gives "us". A
    // code that was given keeps its letter case.
    if (code.empty()) code = util_to_lower(region);
    item.valueDictionary["CountryCode"] = code;
    // With the device region "US", the code "de" without a country looks up the name of "DE",
    // while "us" adds nothing because letter case is ignored. The region fallback above also ends
    // here without a name, since it equals the region.
    if (item.valueDictionary.count("Country") == 0 && !util_equals_ignore_case(code, region)) {
        std::string upper = code;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes of a UTF-8 text can be where char is signed.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string name =
            LocaleNames::countryDisplayName(upper, CommonUtilObject::currentLanguage());
        // If no name is found, the address keeps just its code.
        if (!name.empty()) item.valueDictionary["Country"] = name;
    }
    addresses.push_back(std::move(item));
}

// ---------------------------------------------------------------------------
// Names and photos

std::string ContactsObject::getFullName() const {
    // Pointers avoid copying the texts. The middle name stays in the middle in both orders; only
    // the outer two change places.
    const std::string* parts[3];
    if (CommonUtilObject::sortOrderByFamilyName()) {
        parts[0] = &lastName, parts[1] = &middleName, parts[2] = &firstName;
    } else {
        parts[0] = &firstName, parts[1] = &middleName, parts[2] = &lastName;
    }
    std::string name;
    for (const std::string* part : parts) {
        if (part->empty()) continue;
        // The space goes in only between two parts that exist: "Ann", no middle name and "Lee"
        // give "Ann Lee", or "Lee Ann" with the family name first.
        if (!name.empty()) name += ' ';
        name += *part;
    }
    return name;
}

void ContactsObject::saveThumbnail() {
    // Cleared first, so that a return without a thumbnail does not leave the path of an earlier
    // photo behind.
    thumbnailFilePath.clear();
    if (imageFilePath.empty()) return;
    RgbaImage image;
    const int32_t decoded = ImageUtil::decodeFile(imageFilePath, image);
    // A picture past the pixel bound has no thumbnail: the file standing for
    // itself would be decoded whole wherever the thumbnail is shown.
    if (decoded == kPlatformErrTooLarge) return;
    // An image that cannot be read counts as small: the file stands for itself.
    if (decoded != kPlatformOk || (image.width <= kThumbnailSide && image.height <= kThumbnailSide)) {
        thumbnailFilePath = imageFilePath;
        return;
    }
    // Reached when at least one side is over the limit: 128 by 128 was settled above, while 129 by
    // 100 is scaled and cropped to a square.
    RgbaImage scaled = CommonUtilObject::imageWithImageScaledToSizeWithCropping(
        image, kThumbnailSide, kThumbnailSide);
    std::string jpeg;
    if (scaled.empty() || ImageUtil::encodeJpeg(scaled, 100, jpeg) != kPlatformOk) return;
    // The suffix follows the whole file name, extension included: "photo.jpg" becomes
    // "photo.jpg_thumbnail".
    std::string path = imageFilePath + kThumbnailSuffix;
    // The path is recorded only after the write succeeded, so a failed write leaves the record
    // without a thumbnail.
    if (foundation_write_file_atomically(path, jpeg) == kPlatformOk) thumbnailFilePath = path;
}

// ---------------------------------------------------------------------------
// Search index

std::string ContactsObject::getUID() const {
    return recordId;
}

std::vector<std::string> ContactsObject::textToIndex() const {
    std::vector<std::string> words;
    // Drops empty texts in one place, so the code below can pass absent fields without testing
    // them.
    auto add = [&words](const std::string& text) {
        if (!text.empty()) words.push_back(text);
    };
    // Built-in labels are left out of the index; only those that isCustomLabel accepts become
    // search words.
    auto addCustomLabel = [&add](const std::string& label) {
        if (ColumnHeaderMapField::isCustomLabel(label)) add(label);
    };
    for (const std::string* text : {&firstName, &middleName, &lastName, &nickName, &prefix, &suffix,
                                    &company, &department, &jobTitle, &note}) {
        add(*text);
    }
    add(CommonUtilObject::isoDayOfGmtDate(birthday));
    for (const auto* list : {&phoneNumbers, &emailAddresses, &websiteURLs}) {
        for (const LabelValueObject& item : *list) {
            addCustomLabel(item.label);
            add(item.value);
        }
    }
    // The labels of related names are not indexed, custom or not.
    for (const LabelValueObject& item : relatedNames) add(item.value);
    for (const LabelValueObject& item : associatedDates) {
        addCustomLabel(item.label);
        add(CommonUtilObject::isoDayOfGmtDate(item.valueDate));
    }
    for (const auto* list : {&IMIDs, &socialProfiles}) {
        for (const LabelValueObject& item : *list) {
            addCustomLabel(item.label);
            add(item.part("username"));
            add(item.part("service"));
        }
    }
    for (const LabelValueObject& item : addresses) {
        addCustomLabel(item.label);
        // The country code is left out; the country is found by its name.
        for (const char* key : {"Street", "City", "State", "Zip", "Country"}) add(item.part(key));
    }
    return words;
}

// ---------------------------------------------------------------------------
// Archive

std::string ContactsObject::archive() const {
    // Absent values are simply not written, and unarchive reads a missing key as absent, so an
    // empty record survives the round trip as "{}". jsoncpp keeps object members sorted by key, so
    // the order of the steps below does not show in the text.
    Json::Value root(Json::objectValue);
    for (const TextKey& key : kTextKeys) {
        if (!(this->*key.field).empty()) root[key.key] = this->*key.field;
    }
    if (birthday) root["birthday"] = static_cast<Json::Int64>(*birthday);
    if (!note.empty()) root[kNoteKey.key] = note;
    for (const ListKey& key : kListKeys) {
        const std::vector<LabelValueObject>& list = this->*key.field;
        if (list.empty()) continue;
        Json::Value items(Json::arrayValue);
        for (const LabelValueObject& item : list) {
            Json::Value encoded;
            item.encode(encoded);
            items.append(encoded);
        }
        root[key.key] = items;
    }
    for (const TextKey& key : kTailKeys) {
        if (!(this->*key.field).empty()) root[key.key] = this->*key.field;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, root);
}

int ContactsObject::unarchive(const std::string& bytes, ContactsObject& out) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = 16;
    // A repeated key makes the parse fail instead of letting the last value win.
    builder["rejectDupKeys"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = !bytes.empty() && reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors);
    } catch (const std::exception&) {
        parsed = false;  // jsoncpp throws for nesting past the stack limit above
    }
    // The object test must come before the lookups below, because jsoncpp does not allow lookup by
    // name in an array or a plain value.
    if (!parsed || !root.isObject()) return -1;
    // Everything is read into this local record, so that a failure halfway through leaves out as
    // it was.
    ContactsObject record;
    auto readText = [&root](const TextKey& key, ContactsObject& into) {
        const Json::Value& value = root[key.key];
        // Looking up a missing key yields null, so a missing key and an explicit null both leave
        // the field empty. A value of another kind, such as a number, rejects the whole archive.
        if (value.isNull()) return true;
        if (!value.isString()) return false;
        into.*key.field = value.asString();
        return true;
    };
    for (const TextKey& key : kTextKeys) {
        if (!readText(key, record)) return -1;
    }
    if (!readText(kNoteKey, record)) return -1;
    for (const TextKey& key : kTailKeys) {
        if (!readText(key, record)) return -1;
    }
    const Json::Value& birthday = root["birthday"];
    if (!birthday.isNull()) {
        // A birthday given as text or as a number with a fraction is rejected.
        if (!birthday.isInt64()) return -1;
        record.birthday = birthday.asInt64();
    }
    for (const ListKey& key : kListKeys) {
        const Json::Value& items = root[key.key];
        if (items.isNull()) continue;
        if (!items.isArray()) return -1;
        std::vector<LabelValueObject>& list = record.*key.field;
        for (const Json::Value& encoded : items) {
            LabelValueObject item;
            // One item that cannot be decoded rejects the record; it is not skipped.
            if (!LabelValueObject::decode(encoded, item)) return -1;
            list.push_back(std::move(item));
        }
    }
    out = std::move(record);
    return 0;
}

// Returns a function that builds a fresh record from archived bytes and hands over shared
// ownership. It captures nothing, so it may outlive the caller, and it answers null when unarchive
// fails.
QXSearchUserDataClass ContactsObject::userDataClass() {
    return [](const std::string& bytes) -> std::shared_ptr<QXSearchIndexable> {
        auto record = std::make_shared<ContactsObject>();
        if (unarchive(bytes, *record) != 0) return nullptr;
        return record;
    };
}
