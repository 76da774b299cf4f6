#include "formats/sheet/QXCColumnField.h"

#include <iterator>

#include "core/QXCUtil.h"

namespace {

const QXCLanguageHelper& helper() {
    return QXCLanguageHelper::shared();
}

// Slot label of an address-part column, or null.
const char* slotLabel(QXCPropertyId id) {
    if (id >= 37 && id <= 41) return "work";
    if (id >= 42 && id <= 46) return "home";
    if (id >= 47 && id <= 51) return "other";
    return nullptr;
}

QXCLabeledString single(int32_t kind, const std::string& label, const std::string& value) {
    return QXCLabeledString(QXCLabel(kind, std::string(), label), value);
}

template <typename T>
void appendAll(std::vector<T>& list, std::vector<T>& more) {
    if (list.empty()) {
        list.swap(more);
        return;
    }
    list.insert(list.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
}

}  // namespace

QXCColumnField::QXCColumnField(const std::string& headerText) {
    valid = true;
    header = sheet_trim_copy(headerText);
    if (header.empty()) return;
    size_t digits = header.size();
    while (digits > 0 && header[digits - 1] >= '0' && header[digits - 1] <= '9') --digits;
    if (digits < header.size() && header.size() - digits <= 3) {
        const int number = std::stoi(header.substr(digits));
        if (number >= 1 && number <= 100) {
            subIndex = number;
            header.erase(digits);
        }
    }
    const std::string key = helper().keyOfColumnHeader(header);
    if (!key.empty()) propertyId = QXCLanguageHelper::propertyIdOfKey(key);
    if (propertyId != 0) return;
    std::string custom;
    if (QXCLanguageHelper::splitPhoneHeader(header, custom)) {
        propertyId = 24;
    } else if (QXCLanguageHelper::splitEmailAddressHeader(header, custom)) {
        propertyId = 30;
    } else if (QXCLanguageHelper::splitAddressHeader(header, custom)) {
        propertyId = 36;
    } else {
        valid = false;
        return;
    }
    label = custom;
}

QXCColumnField::QXCColumnField(QXCPropertyId id, const std::string& language) {
    valid = true;
    propertyId = id;
    header = helper().columnHeaderOfPropertyId(id, language);
}

QXCColumnField::QXCColumnField(const QXCLabel& valueLabel, const std::string& language) {
    const std::string& text = valueLabel.label;
    switch (valueLabel.type) {
        case QXLabelTypePhone:
            if (text == "mobile")
                propertyId = 16;
            else if (text == "iphone")
                propertyId = 17;
            else if (text == "work")
                propertyId = 18;
            else if (text == "home")
                propertyId = 19;
            else if (text == "other")
                propertyId = 22;
            else if (text == "workfax")
                propertyId = 20;
            else if (text == "homefax")
                propertyId = 21;
            else if (text == "pager")
                propertyId = 23;
            else {
                propertyId = 24;
                label = text;
                header = QXCLanguageHelper::phoneHeader(text, language);
            }
            break;
        case QXLabelTypeEmail:
            if (text == "work")
                propertyId = 27;
            else if (text == "home")
                propertyId = 28;
            else if (text == "other")
                propertyId = 29;
            else {
                propertyId = 30;
                label = text;
                header = QXCLanguageHelper::emailAddressHeader(text, language);
            }
            break;
        case QXLabelTypePostalAddress:
            if (text == "work")
                propertyId = 33;
            else if (text == "home")
                propertyId = 34;
            else if (text == "other")
                propertyId = 35;
            else {
                propertyId = 36;
                label = text;
                header = QXCLanguageHelper::addressHeader(text, language);
            }
            break;
        case QXLabelTypeUrl:
            propertyId = 53;
            break;
        case QXLabelTypeRelatedName:
            propertyId = 64;
            break;
        case QXLabelTypeSocialProfile:
            propertyId = 60;
            break;
        case QXLabelTypeIMAddress:
            propertyId = 58;
            break;
        case QXLabelTypeDate:
            propertyId = 62;
            break;
        default:
            valid = false;
            return;
    }
    if (propertyId == 24 || propertyId == 30 || propertyId == 36) {
        valid = !header.empty();
    } else {
        header = helper().columnHeaderOfPropertyId(propertyId, language);
        valid = true;
    }
}

void sheet_add_column_field(const QXCColumnField& column, QXCContact& scratch) {
    const char* slot = slotLabel(column.propertyId);
    if (!slot || column.order < 0) return;
    const size_t c = static_cast<size_t>(column.order);
    auto& list = scratch.postalAddresses;
    if (list.size() <= c) {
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

void sheet_apply_cell_to_contact(const QXCColumnField& column, const QXCSheetCell& cell,
                                 bool isXlsx, int32_t row, int32_t col,
                                 const std::string& picturesRoot, QXCContact& contact) {
    const QXCPropertyId id = column.propertyId;
    if (cell.text.empty() && cell.imagePath.empty() && id != 56) return;
    const std::string& text = cell.text;
    std::vector<QXCLabeledString> strings;
    switch (id) {
        case 2:
            contact.firstName = text;
            return;
        case 3:
            contact.middleName = text;
            return;
        case 4:
            contact.lastName = text;
            return;
        case 5:
            contact.phoneticFirstName = text;
            return;
        case 6:
            contact.phoneticMiddleName = text;
            return;
        case 7:
            contact.phoneticLastName = text;
            return;
        case 8:
            contact.nickName = text;
            return;
        case 9:
            contact.namePrefix = text;
            return;
        case 10:
            contact.nameSuffix = text;
            return;
        case 11:
            contact.organizationName = text;
            return;
        case 12:
            contact.departmentName = text;
            return;
        case 13:
            contact.jobTitle = text;
            return;
        case 14:
        case 15:
            sheet_parse_phone_numbers(cell, strings);
            appendAll(contact.phoneNumbers, strings);
            return;
        case 16:
            contact.phoneNumbers.push_back(single(QXLabelTypePhone, "mobile", text));
            return;
        case 17:
            contact.phoneNumbers.push_back(single(QXLabelTypePhone, "iphone", text));
            return;
        case 18:
            contact.phoneNumbers.push_back(single(QXLabelTypePhone, "work", text));
            return;
        case 19:
            contact.phoneNumbers.push_back(single(QXLabelTypePhone, "home", text));
            return;
        case 20:
            contact.phoneNumbers.push_back(single(QXLabelTypePhone, "workfax", text));
            return;
        case 21:
            contact.phoneNumbers.push_back(single(QXLabelTypePhone, "homefax", text));
            return;
        case 22:
            contact.phoneNumbers.push_back(single(QXLabelTypePhone, "other", text));
            return;
        case 23:
            contact.phoneNumbers.push_back(single(QXLabelTypePhone, "pager", text));
            return;
        case 24:
            contact.phoneNumbers.push_back(single(QXLabelTypePhone, column.label, text));
            return;
        case 25:
        case 26:
            sheet_parse_email_addresses(cell, strings);
            appendAll(contact.emailAddresses, strings);
            return;
        case 27:
            contact.emailAddresses.push_back(single(QXLabelTypeEmail, "work", text));
            return;
        case 28:
            contact.emailAddresses.push_back(single(QXLabelTypeEmail, "home", text));
            return;
        case 29:
            contact.emailAddresses.push_back(single(QXLabelTypeEmail, "other", text));
            return;
        case 30:
            contact.emailAddresses.push_back(single(QXLabelTypeEmail, column.label, text));
            return;
        case 31:
        case 32: {
            std::vector<QXCLabeledPostalAddress> addresses;
            sheet_parse_labeled_addresses(cell, addresses);
            appendAll(contact.postalAddresses, addresses);
            return;
        }
        case 33:
        case 34:
        case 35:
        case 36: {
            const std::string label = id == 33   ? std::string("work")
                                      : id == 34 ? std::string("home")
                                      : id == 35 ? std::string("other")
                                                 : column.label;
            QXCLabeledPostalAddress address;
            sheet_parse_address(cell, label, address);
            contact.postalAddresses.push_back(address);
            return;
        }
        case 52:
        case 53:
            sheet_parse_labeled_strings(cell, QXLabelTypeUrl, strings);
            appendAll(contact.urlAddresses, strings);
            return;
        case 54:
            sheet_parse_birthday(cell, contact.birthday);
            return;
        case 55:
            contact.note = text;
            return;
        case 56: {
            std::string path;
            if (sheet_find_image_file(cell, isXlsx, row, col, picturesRoot, path)) {
                contact.hasImage = true;
                contact.imageFilePath = path;
            }
            return;
        }
        case 57:
        case 58: {
            std::vector<QXCLabeledIMAddress> list;
            sheet_parse_im_addresses(cell, list);
            appendAll(contact.imAddresses, list);
            return;
        }
        case 59:
        case 60: {
            std::vector<QXCLabeledSocialProfile> list;
            sheet_parse_social_profiles(cell, list);
            appendAll(contact.socialProfiles, list);
            return;
        }
        case 61:
        case 62: {
            std::vector<QXCLabeledDay> list;
            sheet_parse_labeled_dates(cell, list);
            appendAll(contact.associatedDates, list);
            return;
        }
        case 63:
        case 64:
            sheet_parse_labeled_strings(cell, QXLabelTypeRelatedName, strings);
            appendAll(contact.contactRelations, strings);
            return;
        default:
            break;
    }
    if (slotLabel(id)) {
        if (column.order < 0 || static_cast<size_t>(column.order) >= contact.postalAddresses.size())
            return;
        QXCLabeledPostalAddress& a = contact.postalAddresses[static_cast<size_t>(column.order)];
        switch ((id - 37) % 5) {
            case 0:
                if (!a.street.empty()) a.street += "\n";
                a.street += text;
                break;
            case 1:
                a.city = text;
                break;
            case 2:
                a.state = text;
                break;
            case 3:
                a.postalCode = text;
                break;
            default:
                a.country = text;
                break;
        }
    }
}

void sheet_cell_text_from_contact(const QXCColumnField& column, const QXCContact& contact,
                                  const QXCGroupList& groups, const QXCDateFormatter& formatter,
                                  int32_t photoNumber, int32_t phonesPerCell,
                                  const std::string& imageFolder, const std::string& language,
                                  bool imageEmbedded, QXCSheetCell& cell, std::string& photoPath) {
    cell.text.clear();
    photoPath.clear();
    const int32_t n = column.subIndex;
    switch (column.propertyId) {
        case 1:
            sheet_join_lines(groups, cell);
            break;
        case 2:
            cell.text = contact.firstName;
            break;
        case 3:
            cell.text = contact.middleName;
            break;
        case 4:
            cell.text = contact.lastName;
            break;
        case 5:
            cell.text = contact.phoneticFirstName;
            break;
        case 6:
            cell.text = contact.phoneticMiddleName;
            break;
        case 7:
            cell.text = contact.phoneticLastName;
            break;
        case 8:
            cell.text = contact.nickName;
            break;
        case 9:
            cell.text = contact.namePrefix;
            break;
        case 10:
            cell.text = contact.nameSuffix;
            break;
        case 11:
            cell.text = contact.organizationName;
            break;
        case 12:
            cell.text = contact.departmentName;
            break;
        case 13:
            cell.text = contact.jobTitle;
            break;
        case 14: {
            const int64_t p = phonesPerCell;
            sheet_format_phone_range(contact, n * p, n * p + p, language, cell);
            break;
        }
        case 16:
            sheet_phone_with_label(contact, "mobile", n, cell);
            break;
        case 17:
            sheet_phone_with_label(contact, "iphone", n, cell);
            break;
        case 18:
            sheet_phone_with_label(contact, "work", n, cell);
            break;
        case 19:
            sheet_phone_with_label(contact, "home", n, cell);
            break;
        case 20:
            sheet_phone_with_label(contact, "workfax", n, cell);
            break;
        case 21:
            sheet_phone_with_label(contact, "homefax", n, cell);
            break;
        case 22:
            sheet_phone_with_label(contact, "other", n, cell);
            break;
        case 23:
            sheet_phone_with_label(contact, "pager", n, cell);
            break;
        case 24:
            sheet_phone_with_label(contact, column.label, n, cell);
            break;
        case 25:
            sheet_format_email_addresses(contact, language, cell);
            break;
        case 27:
            sheet_email_with_label(contact, "work", n, cell);
            break;
        case 28:
            sheet_email_with_label(contact, "home", n, cell);
            break;
        case 29:
            sheet_email_with_label(contact, "other", n, cell);
            break;
        case 30:
            sheet_email_with_label(contact, column.label, n, cell);
            break;
        case 31:
            sheet_format_labeled_addresses(contact, language, cell);
            break;
        case 33:
            sheet_format_address(contact, "work", n, language, cell);
            break;
        case 34:
            sheet_format_address(contact, "home", n, language, cell);
            break;
        case 35:
            sheet_format_address(contact, "other", n, language, cell);
            break;
        case 36:
            sheet_format_address(contact, column.label, n, language, cell);
            break;
        case 52:
            sheet_format_urls(contact, language, cell);
            break;
        case 53:
            sheet_format_url_at(contact, n, language, cell);
            break;
        case 54:
            sheet_format_birthday(contact.birthday, formatter, cell);
            break;
        case 55:
            cell.text = contact.note;
            break;
        case 56:
            sheet_copy_photo_for_export(contact, photoNumber, imageEmbedded, imageFolder, cell,
                                        photoPath);
            break;
        case 57:
            sheet_format_im_addresses(contact, cell);
            break;
        case 58:
            sheet_format_im_at(contact, n, cell);
            break;
        case 59:
            sheet_format_social_profiles(contact, cell);
            break;
        case 60:
            sheet_format_social_at(contact, n, cell);
            break;
        case 61:
            sheet_format_labeled_dates(contact, formatter, language, cell);
            break;
        case 62:
            sheet_format_date_at(contact, n, formatter, language, cell);
            break;
        case 63:
            sheet_format_related_names(contact, language, cell);
            break;
        case 64:
            sheet_related_name_at(contact, n, cell);
            break;
        case 65:
            sheet_format_timestamp(contact.created, formatter, cell);
            break;
        case 66:
            sheet_format_timestamp(contact.modified, formatter, cell);
            break;
        default:
            break;
    }
}
