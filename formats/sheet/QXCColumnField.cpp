/*
 * Maps sheet columns to contact fields in both directions. On import a header text becomes a
 * property id, a custom label and a trailing number; sheet_add_column_field then sets up the
 * postal address an address-part column fills, and sheet_apply_cell_to_contact hands the cell to
 * the step that owns the property. On export a column is built from a property id or from a
 * value's label, and sheet_cell_text_from_contact writes one cell for it. Address slots must be
 * set up before part cells are applied, because a part without its slot is dropped. Both
 * directions share the same fixed label strings, and custom headers are tested by reading them
 * back.
 */
#include "formats/sheet/QXCColumnField.h"

#include <iterator>

#include "core/QXCUtil.h"

namespace {

const QXCLanguageHelper& helper() {
    return QXCLanguageHelper::shared();
}

// The label text goes in as the third argument of QXCLabel; the second one stays an empty string.
QXCLabeledString single(int32_t kind, const std::string& label, const std::string& value) {
    return QXCLabeledString(QXCLabel(kind, std::string(), label), value);
}

// Moves the elements out of `more`, so callers must treat that vector as used up afterwards. New
// elements go to the end, which keeps the indexes of those already in the list; applyAddressPart
// depends on this, since it finds its address by index.
template <typename T>
void appendAll(std::vector<T>& list, std::vector<T>& more) {
    // With nothing to keep, the whole buffer changes hands and no element is moved one by one.
    if (list.empty()) {
        list.swap(more);
        return;
    }
    list.insert(list.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
}

template <typename T>
void appendAll(QXCSparseList<T>& list, std::vector<T>& more) {
    // The early return means edit() is called only when there is something to add, so a cell that
    // parsed to nothing leaves the sparse list untouched.
    if (more.empty()) return;
    appendAll(list.edit(), more);
}

// The list kind of the labeled lines a column of this property is read as;
// -1 for a column read otherwise.
int32_t labeledLinesKindOf(QXCPropertyId id) {
    switch (id) {
        case QXCProperty::PhoneNumbers:
        case QXCProperty::PhoneNumber:
            return QXLabelTypePhone;
        case QXCProperty::EmailAddresses:
        case QXCProperty::EmailAddress:
            return QXLabelTypeEmail;
        case QXCProperty::WebsiteUrls:
        case QXCProperty::WebsiteUrl:
            return QXLabelTypeUrl;
        case QXCProperty::RelatedNames:
        case QXCProperty::RelatedName:
            return QXLabelTypeRelatedName;
        default:
            return -1;
    }
}

// A custom-label column's header may read back as a list column, whose cells
// are read as labeled lines: without a label the phone header is "Телефон"
// (all phones) in Russian and the e-mail header "Email Address" (the e-mail
// column) in English. There a value whose colon would be taken for a label's
// end goes after an empty label, as in a list cell; elsewhere the value stays
// alone.
void markValueReadAsLabeledLine(const QXCColumnField& column, QXCSheetCell& cell) {
    // A value without any colon reads alone in every list (the header is
    // looked up only for one with a colon).
    if (sheet_value_reads_alone(cell.text, QXLabelTypePhone)) return;
    // The header is parsed just as an import would parse it, so the test follows what the reader
    // will really decide and not what this column is. A header that reads back as a custom column
    // gives -1, and the value stays as it is.
    const int32_t kind = labeledLinesKindOf(QXCColumnField(column.header).propertyId);
    if (kind < 0 || sheet_value_reads_alone(cell.text, kind)) return;
    // The empty label takes up the first colon: "a:b" becomes ": a:b", so the reader ends the
    // label before "a" and keeps "a:b" as the value.
    cell.text.insert(0, ": ");
}

// The header of a custom-label column (phone, e-mail or address) in a language.
std::string customHeader(QXCPropertyId id, const std::string& label, const std::string& language) {
    if (id == QXCProperty::CustomPhone) return QXCLanguageHelper::phoneHeader(label, language);
    if (id == QXCProperty::CustomEmailAddress)
        return QXCLanguageHelper::emailAddressHeader(label, language);
    return QXCLanguageHelper::addressHeader(label, language);
}

}  // namespace

// Gives the fixed label of an address-part column and null for other ids, so callers also use it
// as the test for such a column. The range checks need the part ids of each slot to stay
// consecutive, from street to country.
const char* sheet_address_slot(QXCPropertyId id) {
    if (id >= QXCProperty::WorkStreet && id <= QXCProperty::WorkCountry) return "work";
    if (id >= QXCProperty::HomeStreet && id <= QXCProperty::HomeCountry) return "home";
    if (id >= QXCProperty::OtherStreet && id <= QXCProperty::OtherCountry) return "other";
    return nullptr;
}

// Reads a header in a fixed order: trim, cut off a trailing number, look the rest up among the
// known headers, and only then try it as a custom phone, e-mail or address header. The known
// headers come first so that a standard column is not taken for a custom one.
QXCColumnField::QXCColumnField(const std::string& headerText) {
    valid = true;
    header = sheet_trim_copy(headerText);
    // A blank header still counts as valid but names no property, so propertyId keeps its initial
    // value.
    if (header.empty()) return;
    // Finds where the trailing ASCII digits begin; the test against 0 stops the scan on a header
    // made of digits alone.
    size_t digits = header.size();
    while (digits > 0 && header[digits - 1] >= '0' && header[digits - 1] <= '9') --digits;
    // At most three digits are taken, so std::stoi cannot overflow. "Phone 2" gives subIndex 2 and
    // leaves "Phone " as the header, while "Phone 2024" has four digits and "Phone 250" is above
    // 100, so both keep their digits as part of the name.
    if (digits < header.size() && header.size() - digits <= 3) {
        const int number = std::stoi(header.substr(digits));
        if (number >= 1 && number <= 100) {
            subIndex = number;
            header.erase(digits);
        }
    }
    const std::string key = helper().keyOfColumnHeader(header);
    if (!key.empty()) propertyId = QXCLanguageHelper::propertyIdOfKey(key);
    // A key that is not found, or one that maps to no property, falls through to the custom
    // headers below.
    if (propertyId != QXCProperty::None) return;
    std::string custom;
    // The first split that accepts the header decides the kind, so the order phone, e-mail,
    // address matters for a header that more than one of them would take.
    if (QXCLanguageHelper::splitPhoneHeader(header, custom)) {
        propertyId = QXCProperty::CustomPhone;
    } else if (QXCLanguageHelper::splitEmailAddressHeader(header, custom)) {
        propertyId = QXCProperty::CustomEmailAddress;
    } else if (QXCLanguageHelper::splitAddressHeader(header, custom)) {
        propertyId = QXCProperty::CustomAddress;
    } else {
        // The trimmed header and a number already cut off remain set; callers have to look at
        // `valid` to know that the column was not recognised.
        valid = false;
        return;
    }
    label = custom;
    // A label holding a colon may stand in quotes (see the export below).
    sheet_unquote_label(label);
}

// Builds a column for a known property, with its header in the given language. No label is set, so
// a custom property built this way has none to search by.
QXCColumnField::QXCColumnField(QXCPropertyId id, const std::string& language) {
    valid = true;
    propertyId = id;
    header = helper().columnHeaderOfPropertyId(id, language);
}

// Picks the export column for one labeled value. The fixed labels are compared exactly, so "work"
// gets the standard column while "Work" becomes a custom one with that text as its label. For
// custom columns the label is kept beside the header, because the export later finds the value by
// the label and not by the header text.
QXCColumnField::QXCColumnField(const QXCLabel& valueLabel, const std::string& language) {
    const std::string& text = valueLabel.label;
    switch (valueLabel.type) {
        case QXLabelTypePhone:
            if (text == "mobile")
                propertyId = QXCProperty::Mobile;
            else if (text == "iphone")
                propertyId = QXCProperty::IPhone;
            else if (text == "work")
                propertyId = QXCProperty::WorkPhone;
            else if (text == "home")
                propertyId = QXCProperty::HomePhone;
            else if (text == "other")
                propertyId = QXCProperty::OtherPhone;
            else if (text == "workfax")
                propertyId = QXCProperty::WorkFax;
            else if (text == "homefax")
                propertyId = QXCProperty::HomeFax;
            else if (text == "pager")
                propertyId = QXCProperty::Pager;
            else {
                propertyId = QXCProperty::CustomPhone;
                label = text;
                header = QXCLanguageHelper::phoneHeader(text, language);
            }
            break;
        case QXLabelTypeEmail:
            if (text == "work")
                propertyId = QXCProperty::WorkEmailAddress;
            else if (text == "home")
                propertyId = QXCProperty::HomeEmailAddress;
            else if (text == "other")
                propertyId = QXCProperty::OtherEmailAddress;
            else {
                propertyId = QXCProperty::CustomEmailAddress;
                label = text;
                header = QXCLanguageHelper::emailAddressHeader(text, language);
            }
            break;
        case QXLabelTypePostalAddress:
            if (text == "work")
                propertyId = QXCProperty::WorkAddress;
            else if (text == "home")
                propertyId = QXCProperty::HomeAddress;
            else if (text == "other")
                propertyId = QXCProperty::OtherAddress;
            else {
                propertyId = QXCProperty::CustomAddress;
                label = text;
                header = QXCLanguageHelper::addressHeader(text, language);
            }
            break;
        // From here on the label text plays no part: the type alone picks a column, and the export
        // finds the value in it by its position in the contact's list.
        case QXLabelTypeUrl:
            propertyId = QXCProperty::WebsiteUrl;
            break;
        case QXLabelTypeRelatedName:
            propertyId = QXCProperty::RelatedName;
            break;
        case QXLabelTypeSocialProfile:
            propertyId = QXCProperty::SocialProfile;
            break;
        case QXLabelTypeIMAddress:
            propertyId = QXCProperty::InstantMessageId;
            break;
        case QXLabelTypeDate:
            propertyId = QXCProperty::AssociatedDate;
            break;
        default:
            valid = false;
            return;
    }
    if (propertyId == QXCProperty::CustomPhone || propertyId == QXCProperty::CustomEmailAddress ||
        propertyId == QXCProperty::CustomAddress) {
        // Headers are compared without their colons: "Work: Phone" reads back
        // as the work phone's column. A label holding a colon whose header
        // would not read back as its own goes in quotes ("Work:" Phone).
        if (!header.empty()) {
            // Uses the constructor for header texts, so this does not recurse. Both the property
            // and the label have to come back: "Work: Phone" returns as WorkPhone, which differs
            // from CustomPhone, so the quoted form is built.
            const QXCColumnField back(header);
            if (back.propertyId != propertyId || back.label != label) {
                std::string quoted;
                sheet_append_line_label(quoted, label);
                // The header is rebuilt only when quoting really changed the text. The `label`
                // member stays without quotes, since it has to match the label stored in the
                // contact.
                if (quoted != label) header = customHeader(propertyId, quoted, language);
            }
        }
        // A custom column with no header text could not be recognised on import, so it is marked
        // invalid.
        valid = !header.empty();
    } else {
        header = helper().columnHeaderOfPropertyId(propertyId, language);
        valid = true;
    }
}

// Makes sure the address at index column.order exists and carries the slot's label. It does
// nothing for columns that are not address parts or that have a negative order. Street, city and
// the other parts of one address share an order, so the first of them creates the entry and the
// rest find it ready.
void sheet_add_column_field(const QXCColumnField& column, QXCContact& scratch) {
    const char* slot = sheet_address_slot(column.propertyId);
    if (!slot || column.order < 0) return;
    const size_t c = static_cast<size_t>(column.order);
    auto& list = scratch.postalAddresses;
    if (list.size() <= c) {
        // Entries below the wanted index are created too, typed as postal addresses but with no
        // slot label yet. With order 2 on an empty list three entries are added and only the last
        // is labeled; a later column with order 0 labels the first through the branch below.
        while (list.size() <= c) {
            QXCLabeledPostalAddress a;
            a.label.type = QXLabelTypePostalAddress;
            list.push_back(a);
        }
        list[c].label.label = slot;
    } else if (list[c].label.label != slot) {
        list[c].label.label = slot;
    }
}

namespace {

// The steps of sheet_apply_cell_to_contact, one a kind of column. Each stores
// a cell that is not empty (a picture's may be) and leaves the rest of the
// contact as it was.

// Stores the text of a column holding a text field of the contact (a name
// part, the company, department, job title or note); false, the contact as
// it was, for any other column.
bool applyTextField(QXCPropertyId id, const std::string& text, QXCContact& contact) {
    // Each case overwrites, so when two columns hold the same property the one applied later wins.
    // List columns differ here, as they append.
    switch (id) {
        case QXCProperty::FirstName:
            contact.firstName = text;
            return true;
        case QXCProperty::MiddleName:
            contact.middleName = text;
            return true;
        case QXCProperty::LastName:
            contact.lastName = text;
            return true;
        case QXCProperty::FirstNamePhonetic:
            contact.phoneticFirstName = text;
            return true;
        case QXCProperty::MiddleNamePhonetic:
            contact.phoneticMiddleName = text;
            return true;
        case QXCProperty::LastNamePhonetic:
            contact.phoneticLastName = text;
            return true;
        case QXCProperty::Nickname:
            contact.nickName = text;
            return true;
        case QXCProperty::Prefix:
            contact.namePrefix = text;
            return true;
        case QXCProperty::Suffix:
            contact.nameSuffix = text;
            return true;
        case QXCProperty::Company:
            contact.organizationName = text;
            return true;
        case QXCProperty::Department:
            contact.departmentName = text;
            return true;
        case QXCProperty::JobTitle:
            contact.jobTitle = text;
            return true;
        case QXCProperty::Note:
            contact.note = text;
            return true;
        default:
            return false;
    }
}

// Appends the values of a list cell (one labeled value a line) to the
// contact's list of that kind; false, the contact as it was, for a column
// that is no list column.
bool applyListCell(QXCPropertyId id, const QXCSheetCell& cell, QXCContact& contact) {
    // Shared by the four kinds stored as plain labeled strings. The others need their own element
    // type and declare it in a braced scope, because a case label may not jump over an initialised
    // variable.
    std::vector<QXCLabeledString> strings;
    switch (id) {
        // The plural and the singular id go through the same parser, so a column meant for one
        // value may also hold several lines.
        case QXCProperty::PhoneNumbers:
        case QXCProperty::PhoneNumber:
            sheet_parse_phone_numbers(cell, strings);
            appendAll(contact.phoneNumbers, strings);
            return true;
        case QXCProperty::EmailAddresses:
        case QXCProperty::EmailAddress:
            sheet_parse_email_addresses(cell, strings);
            appendAll(contact.emailAddresses, strings);
            return true;
        case QXCProperty::Addresses:
        case QXCProperty::Address: {
            std::vector<QXCLabeledPostalAddress> addresses;
            sheet_parse_labeled_addresses(cell, addresses);
            // Parsed addresses land behind the entries set up for address-part columns, so the
            // order numbers of those columns still point at the right address.
            appendAll(contact.postalAddresses, addresses);
            return true;
        }
        case QXCProperty::WebsiteUrls:
        case QXCProperty::WebsiteUrl:
            sheet_parse_labeled_strings(cell, QXLabelTypeUrl, strings);
            appendAll(contact.urlAddresses, strings);
            return true;
        case QXCProperty::InstantMessageIds:
        case QXCProperty::InstantMessageId: {
            std::vector<QXCLabeledIMAddress> list;
            sheet_parse_im_addresses(cell, list);
            appendAll(contact.imAddresses, list);
            return true;
        }
        case QXCProperty::SocialProfiles:
        case QXCProperty::SocialProfile: {
            std::vector<QXCLabeledSocialProfile> list;
            sheet_parse_social_profiles(cell, list);
            appendAll(contact.socialProfiles, list);
            return true;
        }
        case QXCProperty::AssociatedDates:
        case QXCProperty::AssociatedDate: {
            std::vector<QXCLabeledDay> list;
            sheet_parse_labeled_dates(cell, list);
            appendAll(contact.associatedDates, list);
            return true;
        }
        case QXCProperty::RelatedNames:
        case QXCProperty::RelatedName:
            sheet_parse_labeled_strings(cell, QXLabelTypeRelatedName, strings);
            appendAll(contact.contactRelations, strings);
            return true;
        default:
            return false;
    }
}

// The list kind of a column holding one value under one label (a phone,
// e-mail address or postal address), with that label ("mobile", "work", ...)
// or null where the label is the column's own (custom); -1 for any other column.
int32_t oneLabeledValueKindOf(QXCPropertyId id, const char*& label) {
    // Cleared first, so the custom columns and the default case return null without setting it
    // themselves.
    label = nullptr;
    switch (id) {
        case QXCProperty::Mobile:
            label = "mobile";
            return QXLabelTypePhone;
        case QXCProperty::IPhone:
            label = "iphone";
            return QXLabelTypePhone;
        case QXCProperty::WorkPhone:
            label = "work";
            return QXLabelTypePhone;
        case QXCProperty::HomePhone:
            label = "home";
            return QXLabelTypePhone;
        case QXCProperty::WorkFax:
            label = "workfax";
            return QXLabelTypePhone;
        case QXCProperty::HomeFax:
            label = "homefax";
            return QXLabelTypePhone;
        case QXCProperty::OtherPhone:
            label = "other";
            return QXLabelTypePhone;
        case QXCProperty::Pager:
            label = "pager";
            return QXLabelTypePhone;
        case QXCProperty::CustomPhone:
            return QXLabelTypePhone;
        case QXCProperty::WorkEmailAddress:
            label = "work";
            return QXLabelTypeEmail;
        case QXCProperty::HomeEmailAddress:
            label = "home";
            return QXLabelTypeEmail;
        case QXCProperty::OtherEmailAddress:
            label = "other";
            return QXLabelTypeEmail;
        case QXCProperty::CustomEmailAddress:
            return QXLabelTypeEmail;
        case QXCProperty::WorkAddress:
            label = "work";
            return QXLabelTypePostalAddress;
        case QXCProperty::HomeAddress:
            label = "home";
            return QXLabelTypePostalAddress;
        case QXCProperty::OtherAddress:
            label = "other";
            return QXLabelTypePostalAddress;
        case QXCProperty::CustomAddress:
            return QXLabelTypePostalAddress;
        default:
            return -1;
    }
}

// Appends the cell's value under the column's label to the contact's phones,
// e-mail addresses or postal addresses; false, the contact as it was, for a
// column of any other kind.
bool applyOneLabeledValue(const QXCColumnField& column, const QXCSheetCell& cell,
                          QXCContact& contact) {
    const char* fixed = nullptr;
    const int32_t kind = oneLabeledValueKindOf(column.propertyId, fixed);
    if (kind < 0) return false;
    // The null test is required, as a std::string must not be built from a null pointer. Mobile
    // gives "mobile", while a CustomPhone column gives the label split from its header.
    const std::string label = fixed ? std::string(fixed) : column.label;
    if (kind == QXLabelTypePhone) {
        // The cell text is stored whole as one value; it is not split into lines or searched for a
        // label as in a list cell.
        contact.phoneNumbers.push_back(single(kind, label, cell.text));
    } else if (kind == QXLabelTypeEmail) {
        contact.emailAddresses.push_back(single(kind, label, cell.text));
    } else {
        QXCLabeledPostalAddress address;
        sheet_parse_address(cell, label, address);
        contact.postalAddresses.push_back(address);
    }
    return true;
}

// Gives the contact the picture file the cell names or holds, found below
// picturesRoot (through `pictures`, its listing, when given); without one
// the contact stays as it was.
void applyPicture(const QXCSheetCell& cell, bool isXlsx, int32_t row, int32_t col,
                  const std::string& picturesRoot, const UtilFileListing* pictures,
                  QXCContact& contact) {
    std::string path;
    // When a listing is given, it alone is searched and picturesRoot is not used.
    const bool found = pictures ? sheet_find_image_file(cell, isXlsx, row, col, *pictures, path)
                                : sheet_find_image_file(cell, isXlsx, row, col, picturesRoot, path);
    if (found) {
        // Flag and path are set together and only after a match, so a failed search leaves an
        // earlier picture in place.
        contact.hasImage = true;
        contact.imageFilePath = path;
    }
}

// Stores the text of an address-part column (street .. country) into the
// postal address its order names, prepared by sheet_add_column_field; a
// street adds a line. Nothing when the contact holds no such address.
void applyAddressPart(const QXCColumnField& column, const std::string& text, QXCContact& contact) {
    if (column.order < 0 || static_cast<size_t>(column.order) >= contact.postalAddresses.size())
        return;
    QXCLabeledPostalAddress& a = contact.postalAddresses[static_cast<size_t>(column.order)];
    // Reduces the id to its part, whichever slot it belongs to. WorkCity and HomeCity lie a whole
    // kAddressPartCount apart, so both leave City as the remainder. This needs the work, home and
    // other groups to follow one another without gaps, each with its parts in the same order.
    switch ((column.propertyId - QXCProperty::WorkStreet) % QXCProperty::kAddressPartCount) {
        case QXCProperty::Street:
            // Two street columns of the same order add up: "1 Main St" and then "Floor 2" give two
            // lines. The other parts are overwritten.
            if (!a.street.empty()) a.street += "\n";
            a.street += text;
            break;
        case QXCProperty::City:
            a.city = text;
            break;
        case QXCProperty::State:
            a.state = text;
            break;
        case QXCProperty::Zip:
            a.postalCode = text;
            break;
        default:
            a.country = text;
            break;
    }
}

}  // namespace

void sheet_apply_cell_to_contact(const QXCColumnField& column, const QXCSheetCell& cell,
                                 bool isXlsx, int32_t row, int32_t col,
                                 const std::string& picturesRoot, QXCContact& contact,
                                 const UtilFileListing* pictures) {
    const QXCPropertyId id = column.propertyId;
    // A blank cell must not wipe out a value stored by an earlier column, so it stops here. A
    // picture column goes on, since its search also receives the row and column of the cell.
    if (cell.text.empty() && cell.imagePath.empty() && id != QXCProperty::Image) return;
    // Each step returns true when the column is its own, even if the cell parsed to nothing, and
    // the short-circuit then skips the rest. The ids the three steps accept do not overlap, so
    // their order does not change the result.
    if (applyTextField(id, cell.text, contact) || applyListCell(id, cell, contact) ||
        applyOneLabeledValue(column, cell, contact))
        return;
    if (id == QXCProperty::Birthday) {
        sheet_parse_birthday(cell, contact.birthday);
    } else if (id == QXCProperty::Image) {
        applyPicture(cell, isXlsx, row, col, picturesRoot, pictures, contact);
    } else if (sheet_address_slot(id)) {
        applyAddressPart(column, cell.text, contact);
    }
}

// Fills the text of one cell from the contact. The column's subIndex counts from zero here and
// tells which value, or which block of phones, the column shows. Text fields are copied as they
// are, and the other kinds go through the format functions with the language or date formatter
// they need.
void sheet_cell_text_from_contact(const QXCColumnField& column, const QXCContact& contact,
                                  const QXCGroupList& groups, const QXCDateFormatter& formatter,
                                  int32_t photoNumber, int32_t phonesPerCell,
                                  const std::string& imageFolder, const std::string& language,
                                  bool imageEmbedded, QXCSheetCell& cell, std::string& photoPath) {
    // Both outputs are reset first, so a column without a value gives an empty text, and a photo
    // path can come only from the Image case. Other members of the cell are not reset here.
    cell.text.clear();
    photoPath.clear();
    const int32_t n = column.subIndex;
    switch (column.propertyId) {
        case QXCProperty::GroupName:
            sheet_join_lines(groups, cell);
            break;
        case QXCProperty::FirstName:
            cell.text = contact.firstName;
            break;
        case QXCProperty::MiddleName:
            cell.text = contact.middleName;
            break;
        case QXCProperty::LastName:
            cell.text = contact.lastName;
            break;
        case QXCProperty::FirstNamePhonetic:
            cell.text = contact.phoneticFirstName;
            break;
        case QXCProperty::MiddleNamePhonetic:
            cell.text = contact.phoneticMiddleName;
            break;
        case QXCProperty::LastNamePhonetic:
            cell.text = contact.phoneticLastName;
            break;
        case QXCProperty::Nickname:
            cell.text = contact.nickName;
            break;
        case QXCProperty::Prefix:
            cell.text = contact.namePrefix;
            break;
        case QXCProperty::Suffix:
            cell.text = contact.nameSuffix;
            break;
        case QXCProperty::Company:
            cell.text = contact.organizationName;
            break;
        case QXCProperty::Department:
            cell.text = contact.departmentName;
            break;
        case QXCProperty::JobTitle:
            cell.text = contact.jobTitle;
            break;
        case QXCProperty::PhoneNumbers: {
            // The 64-bit type makes the products below 64-bit as well, so a large index times a
            // large block size does not overflow. With three phones per cell, column 1 passes the
            // bounds 3 and 6.
            const int64_t p = phonesPerCell;
            sheet_format_phone_range(contact, n * p, n * p + p, language, cell);
            break;
        }
        // The label strings in these cases must stay the same as those in the constructor taking a
        // label and in oneLabeledValueKindOf. If one is changed alone, values go to a column that
        // no longer finds them, or come back under another label.
        case QXCProperty::Mobile:
            sheet_phone_with_label(contact, "mobile", n, cell);
            break;
        case QXCProperty::IPhone:
            sheet_phone_with_label(contact, "iphone", n, cell);
            break;
        case QXCProperty::WorkPhone:
            sheet_phone_with_label(contact, "work", n, cell);
            break;
        case QXCProperty::HomePhone:
            sheet_phone_with_label(contact, "home", n, cell);
            break;
        case QXCProperty::WorkFax:
            sheet_phone_with_label(contact, "workfax", n, cell);
            break;
        case QXCProperty::HomeFax:
            sheet_phone_with_label(contact, "homefax", n, cell);
            break;
        case QXCProperty::OtherPhone:
            sheet_phone_with_label(contact, "other", n, cell);
            break;
        case QXCProperty::Pager:
            sheet_phone_with_label(contact, "pager", n, cell);
            break;
        case QXCProperty::CustomPhone:
            sheet_phone_with_label(contact, column.label, n, cell);
            // Has to run after the value is written, as it examines the text and may put an empty
            // label before it.
            markValueReadAsLabeledLine(column, cell);
            break;
        case QXCProperty::EmailAddresses:
            sheet_format_email_addresses(contact, language, cell);
            break;
        case QXCProperty::WorkEmailAddress:
            sheet_email_with_label(contact, "work", n, cell);
            break;
        case QXCProperty::HomeEmailAddress:
            sheet_email_with_label(contact, "home", n, cell);
            break;
        case QXCProperty::OtherEmailAddress:
            sheet_email_with_label(contact, "other", n, cell);
            break;
        case QXCProperty::CustomEmailAddress:
            sheet_email_with_label(contact, column.label, n, cell);
            markValueReadAsLabeledLine(column, cell);
            break;
        case QXCProperty::Addresses:
            sheet_format_labeled_addresses(contact, language, cell);
            break;
        case QXCProperty::WorkAddress:
            sheet_format_address(contact, "work", n, language, cell);
            break;
        case QXCProperty::HomeAddress:
            sheet_format_address(contact, "home", n, language, cell);
            break;
        case QXCProperty::OtherAddress:
            sheet_format_address(contact, "other", n, language, cell);
            break;
        case QXCProperty::CustomAddress:
            sheet_format_address(contact, column.label, n, language, cell);
            break;
        // The plural id writes the contact's whole list into one cell, while the singular one
        // passes n to pick a single entry. The list kinds below follow the same pairing.
        case QXCProperty::WebsiteUrls:
            sheet_format_urls(contact, language, cell);
            break;
        case QXCProperty::WebsiteUrl:
            sheet_format_url_at(contact, n, language, cell);
            break;
        case QXCProperty::Birthday:
            sheet_format_birthday(contact.birthday, formatter, cell);
            break;
        case QXCProperty::Note:
            cell.text = contact.note;
            break;
        case QXCProperty::Image:
            // The only case that sets photoPath; the photo number, folder and embedding flag are
            // used nowhere else in this switch.
            sheet_copy_photo_for_export(contact, photoNumber, imageEmbedded, imageFolder, cell,
                                        photoPath);
            break;
        case QXCProperty::InstantMessageIds:
            sheet_format_im_addresses(contact, cell);
            break;
        case QXCProperty::InstantMessageId:
            sheet_format_im_at(contact, n, cell);
            break;
        case QXCProperty::SocialProfiles:
            sheet_format_social_profiles(contact, cell);
            break;
        case QXCProperty::SocialProfile:
            sheet_format_social_at(contact, n, cell);
            break;
        case QXCProperty::AssociatedDates:
            sheet_format_labeled_dates(contact, formatter, language, cell);
            break;
        case QXCProperty::AssociatedDate:
            sheet_format_date_at(contact, n, formatter, language, cell);
            break;
        case QXCProperty::RelatedNames:
            sheet_format_related_names(contact, language, cell);
            break;
        case QXCProperty::RelatedName:
            sheet_related_name_at(contact, n, cell);
            break;
        case QXCProperty::Created:
            sheet_format_timestamp(contact.created, formatter, cell);
            break;
        case QXCProperty::Modified:
            sheet_format_timestamp(contact.modified, formatter, cell);
            break;
        // Ids handled only on import, such as the address parts and the singular PhoneNumber,
        // EmailAddress and Address, end here with the text left empty.
        default:
            break;
    }
}
