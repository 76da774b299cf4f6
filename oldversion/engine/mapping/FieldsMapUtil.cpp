/*
 * Converts between contacts and table rows by a list of column mappings. For export,
 * getColumnHeaders expands the checked mappings into expandedColumns, and getMapFieldAtColNo and
 * getARowFromAContact read that list, so it must run first. For import,
 * getMapFieldFromColumnHeader proposes a mapping for a file column, and getAContactFromARow reads
 * the cells from left to right, holding labels, half-read services and addresses in a RowState
 * until they are complete. The order of the columns therefore decides what belongs together.
 */
#include "oldversion/engine/mapping/FieldsMapUtil.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "core/QXCUtil.h"
#include "formats/xls/XlsCodec.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/OldTextUtil.h"
#include "oldversion/engine/mapping/CustomMapFieldsDB.h"
#include "platform/foundation/FoundationUtil.h"

namespace {

using OptionalText = ColumnHeaderMapField::OptionalText;

// Field numbers of the mapping vocabulary used below.
enum Field : int {
    kGroup = 0,
    kMapBirthday = 13,
    kPhone = 14,
    kEmail = 15,
    kURL = 16,
    kMapIMService = 17,
    kIMUser = 18,
    kMapRelatedName = 19,
    kDate = 20,
    kSocialService = 21,
    kSocialUser = 22,
    kStreet = 23,
    kCountryCode = 28,
    kMapNote = 29,
    kPhoto = 30,
};

// The single-value text property of fields 1..12 and 29; null for other fields.
std::string ContactsObject::*textMember(int field) {
    // The order must follow fields 1..12, as the index is the field number less one: field 3 gives
    // lastName. Export reads through the pointer and import writes through it.
    static std::string ContactsObject::*const kMembers[] = {&ContactsObject::firstName,
                                                            &ContactsObject::middleName,
                                                            &ContactsObject::lastName,
                                                            &ContactsObject::firstNamePhonetic,
                                                            &ContactsObject::middleNamePhonetic,
                                                            &ContactsObject::lastNamePhonetic,
                                                            &ContactsObject::nickName,
                                                            &ContactsObject::prefix,
                                                            &ContactsObject::suffix,
                                                            &ContactsObject::company,
                                                            &ContactsObject::department,
                                                            &ContactsObject::jobTitle};
    if (field >= 1 && field <= 12) return kMembers[field - 1];
    if (field == kMapNote) return &ContactsObject::note;
    return nullptr;
}

// Dictionary keys of the address parts, by field 23..28 (or value kind 9..14).
const char* const kMapAddressKeys[] = {"Street", "City", "State", "Zip", "Country", "CountryCode"};

std::string formatDay(const OldDate& date, const OptionalText& format) {
    int32_t year = 0, month = 0, day = 0;
    // A date that yields no day becomes an empty cell.
    if (!CommonUtilObject::gmtDay(date, year, month, day)) return std::string();
    // The day as held (00:00 GMT), whatever the device's time zone.
    return util_format_ymd(format.value_or(ColumnHeaderMapField::defaultDateFormat()), year, month,
                           day);
}

// The (j+1)-th entry of a list whose label equals `label` ignoring case.
const LabelValueObject* nthWithLabel(const std::vector<LabelValueObject>& list,
                                     const std::string& label, int32_t j) {
    for (const LabelValueObject& item : list) {
        if (!util_equals_ignore_case(item.label, label)) continue;
        // j goes down on matching entries alone: with the labels home, work, home, label "home"
        // and j = 1 give the third entry. The pointer refers into the list and lasts no longer
        // than it does.
        if (j-- == 0) return &item;
    }
    return nullptr;
}

// Accepts null, so a failed nthWithLabel lookup can be passed straight in and gives an empty cell.
std::string partOf(const LabelValueObject* item, const char* key) {
    return item ? item->part(key) : std::string();
}

// The real path of an existing regular file, or "".
std::string realFile(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath resolves links and "..", which makes the prefix comparison in inside() meaningful;
    // it fails for a path that does not exist.
    if (path.empty() || realpath(path.c_str(), resolved) == nullptr) return std::string();
    struct stat info;
    if (stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
    return resolved;
}

// True when the real path lies inside the folder (resolved the same way).
bool inside(const std::string& realPath, const std::string& folder) {
    if (folder.empty()) return false;
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr) return false;
    std::string root = resolved;
    // The closing slash keeps a sibling out: without it "/a/pics" would also match
    // "/a/pics2/x.jpg".
    if (root.empty() || root.back() != '/') root += '/';
    return realPath.compare(0, root.size(), root) == 0;
}

// Compares whole path parts: "a/../b" counts although it stays within the folder, "a..b/c" does
// not.
bool climbsOut(const std::string& relative) {
    std::vector<std::string> parts;
    util_split(relative, '/', parts);
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

// Pending state of one row.
struct RowState {
    // A label column fills an entry, and the next value column of that kind uses it up.
    std::string labels[8];  // label of each label kind; "" when none
    // An empty optional means that the half has not been read; an empty cell that was read counts
    // as a half and still pairs.
    std::optional<std::string> imService, imUser;
    std::optional<std::string> socialService, socialUser;
    std::optional<std::string> address[6];  // street .. country code
    std::string addressLabel;
    int64_t lastStreetColumn = -1;  // -1: no street column read

    // Adds the pending address when a street column has been read, and
    // clears it; without a street column read nothing changes.
    void flushAddress(ContactsObject& contact) {
        // The test is on the column, not on its text: an empty street cell followed by a city
        // still makes an address.
        if (lastStreetColumn < 0) return;
        contact.addAddressStreet(address[0].value_or(""), address[1].value_or(""),
                                 address[2].value_or(""), address[3].value_or(""),
                                 address[4].value_or(""), address[5].value_or(""), addressLabel);
        // Without this reset the next address would inherit the city or country of this one.
        for (auto& part : address) part.reset();
        addressLabel.clear();
        lastStreetColumn = -1;
    }
    // True when a street column at `column` directly follows the last one.
    bool continuesStreet(int64_t column) const {
        // Street columns 4 and 5 belong to one address; columns 4 and 7 do not touch.
        return lastStreetColumn >= 0 && column == lastStreetColumn + 1;
    }
    void appendStreetLine(const std::string& text, int64_t column) {
        // An empty line adds no newline, but its column still counts as read, so the run goes on:
        // "1 Main St", "" and "Floor 2" give two lines.
        if (!text.empty()) address[0] = address[0] ? *address[0] + "\n" + text : text;
        lastStreetColumn = column;
    }
};

// Pairs a service and a user name; the pair is added when both halves are in.
template <typename Add>
void pairService(std::optional<std::string>& service, std::optional<std::string>& user,
                 const std::string& text, bool isService, Add add) {
    // The halves may come in either order: service "S" then user "ann", or "ann" then "S", both
    // add the pair (S, ann). A second service before any user replaces the first, and likewise a
    // second user.
    if (isService) {
        if (user) {
            add(text, *user);
            service.reset();
            user.reset();
        } else {
            service = text;
            user.reset();
        }
    } else {
        if (service) {
            add(*service, text);
        } else {
            user = text;
        }
        // Cleared after use, so that the next user name does not pair with this service again.
        service.reset();
    }
}

}  // namespace

FieldsMapUtil::FieldsMapUtil(std::vector<ColumnHeaderMapField> mapFields, std::string rootPath)
    : columnMapFields(std::move(mapFields)), fileRootPath(std::move(rootPath)) {}

// ---------------------------------------------------------------------------
// File columns

ColumnHeaderMapField FieldsMapUtil::getMapFieldFromColumnHeader(const std::string& header,
                                                                int32_t colNo) {
    const std::string trimmed = old_trim_whitespace(header);
    ColumnHeaderMapField field = ColumnHeaderMapField::initWithColumnHeaderNoMapped(trimmed);
    // colNo counts from 0, colIndex from 1.
    field.colIndex = colNo + 1;
    if (trimmed.empty()) {
        // A column without a header is shown by its column name in brackets and is not looked up
        // among the stored mappings.
        field.columnHeader = "[" + CommonUtilObject::colNameInExcel(colNo) + "]";
        return field;
    }
    // The lookup key leaves out spaces and digits, so "Phone", "Phone 2" and "Phone3" share the
    // stored mapping of "Phone". This also fits the numbers that getColumnHeaders appends to
    // repeated columns.
    std::string key;
    for (char c : trimmed) {
        if (c != ' ' && (c < '0' || c > '9')) key += c;
    }
    if (std::optional<ColumnHeaderMapField> stored =
            CustomMapFieldsDB::shared().getMapFieldWithColumnHeader(key)) {
        stored->copyToExceptColumnHeader(field);
        // Set again after the copy, so that it names the column of this file and not that of the
        // stored mapping.
        field.colIndex = colNo + 1;
    }
    return field;
}

// ---------------------------------------------------------------------------
// Export

std::vector<std::string> FieldsMapUtil::getColumnHeaders() {
    // Group heads: the service or street mapping of each field and label.
    std::map<std::pair<int, OptionalText>, size_t> heads;
    // Unchecked mappings are collected too, so a user name or city column still finds its group's
    // place when the head itself is not exported. Of two heads with the same field and label, the
    // later one counts.
    for (size_t i = 0; i < columnMapFields.size(); ++i) {
        const ColumnHeaderMapField& field = columnMapFields[i];
        if (field.mapToField == kMapIMService || field.mapToField == kSocialService ||
            field.mapToField == kStreet) {
            heads[{field.mapToField, field.fieldLabel}] = i;
        }
    }
    // Without a head the column stays at its own position.
    auto headOf = [&heads](int headField, const OptionalText& label, size_t fallback) {
        auto found = heads.find({headField, label});
        return found == heads.end() ? fallback : found->second;
    };

    // Emptied first, so that a second call does not double the columns.
    expandedColumns.clear();
    for (size_t i = 0; i < columnMapFields.size(); ++i) {
        const ColumnHeaderMapField& field = columnMapFields[i];
        if (!field.checked) continue;
        // base is the place of the group among the mappings, part the order inside the group.
        size_t base = i;
        int64_t part = 1;
        if (field.mapToField == kIMUser) {
            base = headOf(kMapIMService, field.fieldLabel, i);
            part = 2;
        } else if (field.mapToField == kSocialUser) {
            base = headOf(kSocialService, field.fieldLabel, i);
            part = 2;
        } else if (field.mapToField > kStreet && field.mapToField <= kCountryCode) {
            base = headOf(kStreet, field.fieldLabel, i);
            part = field.mapToField - kStreet + 1;
        }
        for (int32_t j = 0; j < field.fieldCount; ++j) {
            ExpandedColumn column;
            column.base = static_cast<int64_t>(base);
            // Parts run from 1 to 6, so steps of ten or more keep the occurrences apart. With a
            // count of 2, street gets 1 and 21, city 2 and 22: the first address comes out whole
            // before the second. This grouping relies on equal counts within a group.
            column.part = part + static_cast<int64_t>(j) * 10 * field.fieldCount;
            column.occurrence = j;
            column.mapping = i;
            expandedColumns.push_back(column);
        }
    }
    // Stable, so columns with equal base and part keep the order of their mappings.
    std::stable_sort(expandedColumns.begin(), expandedColumns.end(),
                     [](const ExpandedColumn& a, const ExpandedColumn& b) {
                         return a.base != b.base ? a.base < b.base : a.part < b.part;
                     });

    std::vector<std::string> headers;
    headers.reserve(expandedColumns.size());
    for (const ExpandedColumn& column : expandedColumns) {
        std::string header = columnMapFields[column.mapping].columnHeader.value_or("");
        // The first occurrence keeps the plain header, later ones count from 2: "Phone", "Phone2",
        // "Phone3".
        if (column.occurrence > 0) header += std::to_string(column.occurrence + 1);
        headers.push_back(std::move(header));
    }
    return headers;
}

// n counts expanded columns, not mappings; a mapping with a count of 3 is returned for three
// values of n. The pointer refers into columnMapFields.
const ColumnHeaderMapField* FieldsMapUtil::getMapFieldAtColNo(int32_t n) const {
    if (n < 0 || static_cast<size_t>(n) >= expandedColumns.size()) return nullptr;
    return &columnMapFields[expandedColumns[static_cast<size_t>(n)].mapping];
}

std::vector<std::string> FieldsMapUtil::getARowFromAContact(const ContactsObject& contact) const {
    std::vector<std::string> groups;
    // Group names are held in one text, one to a line; occurrence j takes line j.
    if (!contact.groupName.empty()) util_split(contact.groupName, '\n', groups);
    std::vector<std::string> row;
    row.reserve(expandedColumns.size());
    for (const ExpandedColumn& column : expandedColumns) {
        const ColumnHeaderMapField& field = columnMapFields[column.mapping];
        const std::string label = field.fieldLabel.value_or("");
        const int32_t j = column.occurrence;
        const int f = field.mapToField;
        std::string cell;
        if (f == kGroup) {
            if (static_cast<size_t>(j) < groups.size()) cell = groups[static_cast<size_t>(j)];
        } else if (auto member = textMember(f)) {
            // Such a field has a single value, so a repeated column repeats it.
            cell = contact.*member;
        } else if (f == kMapBirthday) {
            cell = formatDay(contact.birthday, field.dateFieldFormat);
        } else if (f == kPhone || f == kEmail || f == kURL || f == kMapRelatedName) {
            const std::vector<LabelValueObject>& list =
                f == kPhone
                    ? contact.phoneNumbers
                    : (f == kEmail ? contact.emailAddresses
                                   : (f == kURL ? contact.websiteURLs : contact.relatedNames));
            // With fewer entries than columns the cell stays empty and the row keeps its length.
            if (const LabelValueObject* item = nthWithLabel(list, label, j)) cell = item->value;
        } else if (f == kMapIMService || f == kIMUser) {
            // Service and user name are looked up with the same label and j, so both columns of a
            // pair come from one entry.
            cell = partOf(nthWithLabel(contact.IMIDs, label, j),
                          f == kMapIMService ? "service" : "username");
        } else if (f == kDate) {
            if (const LabelValueObject* item = nthWithLabel(contact.associatedDates, label, j)) {
                cell = formatDay(item->valueDate, field.dateFieldFormat);
            }
        } else if (f == kSocialService || f == kSocialUser) {
            cell = partOf(nthWithLabel(contact.socialProfiles, label, j),
                          f == kSocialService ? "service" : "username");
        } else if (f >= kStreet && f <= kCountryCode) {
            cell = partOf(nthWithLabel(contact.addresses, label, j), kMapAddressKeys[f - kStreet]);
        }
        // One cell is added for each expanded column, even when no branch applies. The photo
        // column stays empty here and is filled by the exporter.
        row.push_back(std::move(cell));
    }
    return row;
}

// ---------------------------------------------------------------------------
// Import

OldDate FieldsMapUtil::dateOfCell(const Cell& cell, const std::string& text,
                                  const ColumnHeaderMapField& field,
                                  bool retryWithoutFormat) const {
    // Expects a cell with a value: std::get<double> throws for a cell that holds neither text nor
    // a number, and getAContactFromARow skips those before calling.
    if (!std::holds_alternative<std::string>(cell)) {
        // A number is a spreadsheet serial day.
        double serial = std::holds_alternative<int64_t>(cell)
                            ? static_cast<double>(std::get<int64_t>(cell))
                            : std::get<double>(cell);
        // Checked before the cast below, because converting a NaN, an infinity or a value beyond
        // the int64_t range is undefined.
        if (!std::isfinite(serial) || std::fabs(serial) > 1e15) return std::nullopt;
        int year = 0, month = 0, day = 0;
        // The fraction is the time of day and is dropped: 45000.75 becomes day 45000.
        int64_t days = static_cast<int64_t>(std::trunc(serial));
        // The workbook's own date system is used when it is known; the same serial number means a
        // different day in the 1904 system.
        if (date1904) {
            xls_serial_to_date_system(days, *date1904, &year, &month, &day);
        } else {
            xls_serial_to_date(days, &year, &month, &day);
        }
        // The day as CommonUtilObject::dateFromString reads its "yyyy-MM-dd"
        // text (noon UTC), without the round trip through text.
        OldDate date = CommonUtilObject::gmtDate(year, month, day);
        if (date) *date += 12 * 3600;
        return date;
    }
    if (field.dateFieldFormat) {
        int32_t year = 0, month = 0, day = 0;
        if (util_parse_ymd(*field.dateFieldFormat, text, year, month, day)) {
            OldDate date = CommonUtilObject::gmtDate(year, month, day);
            if (date) return date;
        }
        // A column with a set format can be strict: text that does not fit it then gives no date.
        // With the retry, or without a format, the general reader below has its turn.
        if (!retryWithoutFormat) return std::nullopt;
    }
    return CommonUtilObject::dateFromString(text);
}

std::string FieldsMapUtil::photoPathOfCell(const std::string& text) const {
    std::string candidate;
    // A bare name is looked up in the index of the root folder, a path from "/" is taken as it
    // stands, and other paths are joined to the root folder. An empty result means no photo.
    if (text.find('/') == std::string::npos) {
        if (fileRootPath.empty()) return std::string();
        candidate = FileNameIndex::of(rootIndex_, fileRootPath).find(text);
    } else if (text[0] == '/') {
        candidate = text;
    } else {
        if (fileRootPath.empty() || climbsOut(text)) return std::string();
        candidate = fileRootPath + (fileRootPath.back() == '/' ? "" : "/") + text;
    }
    // The folder test is made on the resolved path, so a link that leads out of the folders is
    // refused, while the caller gets the path as it was built.
    const std::string real = realFile(candidate);
    if (real.empty()) return std::string();
    if (inside(real, fileRootPath)) return candidate;
    for (const std::string& folder : pictureFolders) {
        if (inside(real, folder)) return candidate;
    }
    return std::string();
}

std::optional<ContactsObject> FieldsMapUtil::getAContactFromARow(
    const std::vector<Cell>& row) const {
    if (columnMapFields.empty()) return std::nullopt;
    ContactsObject contact;
    RowState state;
    // Cells without a mapping, and mappings without a cell, are ignored.
    const size_t count = std::min(row.size(), columnMapFields.size());
    for (size_t i = 0; i < count; ++i) {
        const Cell& cell = row[i];
        const ColumnHeaderMapField& field = columnMapFields[i];
        const int64_t column = static_cast<int64_t>(i);
        std::string text;
        if (const std::string* value = std::get_if<std::string>(&cell)) {
            text = *value;
        } else if (const int64_t* number = std::get_if<int64_t>(&cell)) {
            text = std::to_string(*number);
        } else if (const double* decimal = std::get_if<double>(&cell)) {
            // "%.0lf" writes a long phone number held as a decimal without an exponent, but rounds
            // fractions: 2.75 gives "3". The largest double has 309 digits, which fits the buffer.
            char buffer[512];
            std::snprintf(buffer, sizeof buffer, "%.0lf", *decimal);
            text = buffer;
        } else {
            // A cell without a value touches neither the contact nor the pending state.
            continue;
        }
        const std::string label = field.fieldLabel.value_or("");

        // Type 1 takes the label from the mapping. Type 2 reads a label from the cell and keeps
        // it; type 3 reads a value and gives it the label kept for its kind.
        if (field.mapType == 1) {
            const int f = field.mapToField;
            if (f == kGroup) {
                contact.addGroupName(text);
            } else if (auto member = textMember(f)) {
                // An empty cell does not wipe what an earlier column gave; a later text replaces
                // it.
                if (!text.empty()) contact.*member = text;
            } else if (f == kMapBirthday) {
                contact.birthday = dateOfCell(cell, text, field, true);
            } else if (f == kPhone) {
                // A leading apostrophe is the spreadsheet mark for text and not part of the
                // number: "'0123" gives "0123".
                contact.addPhoneNumber(!text.empty() && text[0] == '\'' ? text.substr(1) : text,
                                       label);
            } else if (f == kEmail) {
                contact.addEmailAddress(text, label);
            } else if (f == kURL) {
                contact.addWebsiteURL(text, label);
            } else if (f == kMapRelatedName) {
                contact.addRelatedName(text, label);
            } else if (f == kMapIMService || f == kIMUser) {
                // The pair gets the label of the column that completes it.
                pairService(state.imService, state.imUser, text, f == kMapIMService,
                            [&](const std::string& service, const std::string& user) {
                                contact.addInstantMessageService(service, user, label);
                            });
            } else if (f == kDate) {
                contact.addAssociatedDate(dateOfCell(cell, text, field, true), label);
            } else if (f == kSocialService || f == kSocialUser) {
                pairService(state.socialService, state.socialUser, text, f == kSocialService,
                            [&](const std::string& service, const std::string& user) {
                                contact.addSocialProfileService(service, user, label);
                            });
            } else if (f == kStreet) {
                if (state.continuesStreet(column)) {
                    state.appendStreetLine(text, column);
                } else {
                    // Finishes the former address before its parts are overwritten. Before the
                    // first street column this does nothing, so a city read to the left of the
                    // street stays and joins it.
                    state.flushAddress(contact);
                    if (!text.empty()) {
                        state.address[0] = text;
                        state.addressLabel = label;
                    }
                    state.lastStreetColumn = column;
                }
            } else if (f > kStreet && f <= kCountryCode) {
                // Parts are stored by distance from the street: city (24) at 1, country code (28)
                // at 5. The label of the last part read is the one the address gets.
                state.address[f - kStreet] = text;
                state.addressLabel = label;
            } else if (f == kPhoto && !text.empty()) {
                std::string path = photoPathOfCell(text);
                if (!path.empty()) {
                    // The path is kept whether or not the image data is loaded.
                    contact.imageFilePath = path;
                    if (loadFullImage) foundation_read_file(path, contact.imageData);
                    if (saveThumbnail) contact.saveThumbnail();
                }
            }
        } else if (field.mapType == 2) {
            const int kind = field.mapToFieldLabel;
            // An empty label cell keeps the label already pending.
            if (kind < 0 || kind > 7 || text.empty()) continue;
            if (kind == 7) {
                // An address label opens a new address, so the pending one is added first, under
                // its own label; flushing clears addressLabel, which is why the new one is set
                // afterwards.
                state.flushAddress(contact);
                state.addressLabel = text;
            }
            state.labels[kind] = text;
        } else if (field.mapType == 3) {
            const int v = field.mapToFieldValue;
            std::string* kindLabel = nullptr;
            switch (v) {
                case 0:
                    contact.addPhoneNumber(text, state.labels[0]);
                    // A label serves one value: a second phone column without a label column
                    // before it gets an empty label.
                    state.labels[0].clear();
                    break;
                case 1:
                    contact.addEmailAddress(text, state.labels[1]);
                    state.labels[1].clear();
                    break;
                case 2:
                    contact.addWebsiteURL(text, state.labels[2]);
                    state.labels[2].clear();
                    break;
                // Value and label kinds part ways here: service and user name are two value kinds,
                // 3 and 4, with one label kind, 3. So related name is value 5 with label 4, and
                // the date is value 6 with label 5.
                case 5:
                    contact.addRelatedName(text, state.labels[4]);
                    state.labels[4].clear();
                    break;
                case 3:
                case 4:
                    kindLabel = &state.labels[3];
                    pairService(state.imService, state.imUser, text, v == 3,
                                [&](const std::string& service, const std::string& user) {
                                    contact.addInstantMessageService(service, user, *kindLabel);
                                    // Cleared inside the callback, so the first half of a pair
                                    // does not use up the label before the second arrives.
                                    kindLabel->clear();
                                });
                    break;
                case 6:
                    // Without the retry, text that does not fit a set format gives no date.
                    contact.addAssociatedDate(dateOfCell(cell, text, field, false),
                                              state.labels[5]);
                    state.labels[5].clear();
                    break;
                case 7:
                case 8:
                    kindLabel = &state.labels[6];
                    pairService(state.socialService, state.socialUser, text, v == 7,
                                [&](const std::string& service, const std::string& user) {
                                    contact.addSocialProfileService(service, user, *kindLabel);
                                    kindLabel->clear();
                                });
                    break;
                case 9:
                    // No flush here, unlike the street field of type 1: an address label column or
                    // the end of the row finishes the address.
                    if (state.continuesStreet(column)) {
                        state.appendStreetLine(text, column);
                    } else {
                        // An empty first line is left unset, so that a following line does not
                        // begin with a newline.
                        state.address[0] = text.empty() ? std::nullopt : std::optional(text);
                        state.lastStreetColumn = column;
                    }
                    break;
                default:
                    // Value kinds 10..14 are city to country code, parts 1..5.
                    if (v >= 10 && v <= 14) state.address[v - 9] = text;
                    break;
            }
        }
    }
    // The last address has no later column to finish it, so it is added here.
    state.flushAddress(contact);
    // A row needs a first, middle or last name or a company; phone numbers or a nickname alone
    // give no contact.
    if (contact.firstName.empty() && contact.middleName.empty() && contact.lastName.empty() &&
        contact.company.empty()) {
        return std::nullopt;
    }
    return contact;
}
