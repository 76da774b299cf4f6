// Contact values into cell texts.
#include <cstdio>
#include <ctime>

#include "core/QXCUtil.h"
#include "formats/sheet/SheetCellText.h"
#include "platform/native/util_native.h"
#include "vocabulary/QXCLabelTable.h"

namespace {

// The word comes from the shared label table in the export language; the helpers below treat an
// empty word as a record without a label.
std::string localized(const QXCLabel& label, const std::string& language) {
    return QXCLabelTable::shared().localizedLabel(label, language);
}

// The break goes before a line, and only when text is already there, so the cell neither starts
// nor ends with an empty line.
void appendLine(std::string& text, const std::string& line) {
    if (!text.empty()) text += "\n";
    text += line;
}

// Appends a value without a label: the value alone, or after ": " (an empty
// label) when the line alone would read back otherwise, a colon in the value
// being taken for the end of a label ("localhost:8080" as "localhost" and
// "8080"). `kind` is the list kind the line is read back as.
void appendValueAlone(std::string& text, const std::string& value, int32_t kind) {
    if (!sheet_value_reads_alone(value, kind)) text += ": ";
    text += value;
}

// Appends "label: value" (the value alone for an empty label, a label
// holding a colon in quotes) as a line, without building the line apart.
void appendLabeledLine(std::string& text, const QXCLabel& label, const std::string& value,
                       const std::string& language, int32_t kind) {
    // The separator must come first: the label and value are then appended in place, so nothing
    // later can tell where this line began.
    if (!text.empty()) text += '\n';
    const std::string word = localized(label, language);
    // The test is on the localized word, not on the stored label. Without a word, "5551234" goes
    // out as it stands, while an e-mail or phone value holding a colon gets the empty label in
    // front.
    if (word.empty()) {
        appendValueAlone(text, value, kind);
        return;
    }
    sheet_append_line_label(text, word);
    text += ": ";
    text += value;
}

// Appends "first: second" as a line.
void appendPairLine(std::string& text, const std::string& first, const std::string& second) {
    if (!text.empty()) text += '\n';
    text += first;
    text += ": ";
    text += second;
}

// A year below 1 stands for a date without a year, as the month-day patterns give -1 when parsed.
// So year -1, month 2, day 29 is written with the md pattern, and the year never reaches the text.
std::string formatDate(const QXCBirthday& date, const QXCDateFormatter& formatter) {
    if (date.year < 1) return util_format_md(formatter.md, date.month, date.day);
    return util_format_ymd(formatter.ymd, date.year, date.month, date.day);
}

// Here n counts matching records only. With the labels home, work, home, asking for "home" and n =
// 1 gives the third record. The comparison uses the stored label, so callers pass the label key
// and not its localized word. The pointer leads into the list and holds only while the list is
// unchanged.
template <typename Record>
const Record* nthWithLabel(const std::vector<Record>& list, const std::string& label, int32_t n) {
    if (n < 0) return nullptr;
    int32_t seen = 0;
    for (const Record& r : list) {
        if (r.label.label != label) continue;
        if (seen++ == n) return &r;
    }
    return nullptr;
}

// Unlike nthWithLabel, n is the plain position in the list, whatever the labels are. Null for a
// position outside the list lets the callers leave their cell empty.
template <typename Record>
const Record* nth(const std::vector<Record>& list, int32_t n) {
    if (n < 0 || static_cast<size_t>(n) >= list.size()) return nullptr;
    return &list[static_cast<size_t>(n)];
}

// Writes each part that has a value as "word value" on its own line, in the fixed order below. An
// address with only a city and a zip gives two lines. Every line ends with a break, so the next
// block can follow directly.
void addressParts(const QXCLabeledPostalAddress& a, const std::string& language,
                  std::string& text) {
    const QXCLabelTable& table = QXCLabelTable::shared();
    const std::pair<const char*, std::string_view> parts[] = {
        {"street", a.street},  {"city", a.city},       {"state", a.state},
        {"zip", a.postalCode}, {"country", a.country}, {"countrycode", a.ISOCountryCode}};
    for (const auto& part : parts) {
        if (part.second.empty()) continue;
        text += table.localizedLabelOfKey(part.first, language);
        text += ' ';
        text += part.second;
        text += '\n';
    }
}

}  // namespace

// Null groups and empty names are passed over, so each line of the cell is a group name that the
// import can look up or create.
void sheet_join_lines(const QXCGroupList& groups, QXCSheetCell& cell) {
    cell.text.clear();
    for (const auto& group : groups)
        if (group && !group->name.empty()) appendLine(cell.text, group->name);
}

void sheet_format_birthday(const QXCBirthday& date, const QXCDateFormatter& formatter,
                           QXCSheetCell& cell) {
    cell.text = formatDate(date, formatter);
}

void sheet_format_timestamp(int64_t seconds, const QXCDateFormatter& formatter,
                            QXCSheetCell& cell) {
    cell.text.clear();
    // 0, 1 and negative values count as no time set and leave the cell empty, instead of exporting
    // a day around 1 January 1970.
    if (seconds <= 1) return;
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    // The day is taken in the device's time zone: 86400 is 2 January 1970 in UTC but still 1
    // January in New York.
    if (!localtime_r(&t, &local)) return;
    // struct tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    cell.text =
        util_format_ymd(formatter.ymd, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

void sheet_format_phone_range(const QXCContact& contact, int64_t first, int64_t end,
                              const std::string& language, QXCSheetCell& cell) {
    cell.text.clear();
    const int64_t size = static_cast<int64_t>(contact.phoneNumbers.size());
    // Both bounds are clipped to the list: with five phones, 1 to 3 writes the second and third,
    // and 3 to 10 the last two. An end at or below first leaves the cell empty.
    if (first < 0) first = 0;
    for (int64_t i = first; i < end && i < size; ++i) {
        const QXCLabeledString& p = contact.phoneNumbers[static_cast<size_t>(i)];
        appendLabeledLine(cell.text, p.label, p.value, language, QXLabelTypePhone);
    }
}

void sheet_format_email_addresses(const QXCContact& contact, const std::string& language,
                                  QXCSheetCell& cell) {
    cell.text.clear();
    for (const QXCLabeledString& e : contact.emailAddresses)
        appendLabeledLine(cell.text, e.label, e.value, language, QXLabelTypeEmail);
}

void sheet_format_urls(const QXCContact& contact, const std::string& language, QXCSheetCell& cell) {
    cell.text.clear();
    for (const QXCLabeledString& u : contact.urlAddresses)
        appendLabeledLine(cell.text, u.label, u.value, language, QXLabelTypeUrl);
}

void sheet_format_related_names(const QXCContact& contact, const std::string& language,
                                QXCSheetCell& cell) {
    cell.text.clear();
    // The colon is written even when the label is empty, so a name without a label goes out as ":
    // Ann". appendLabeledLine would write the bare name.
    for (const QXCLabeledString& r : contact.contactRelations) {
        if (!cell.text.empty()) cell.text += '\n';
        sheet_append_line_label(cell.text, localized(r.label, language));
        cell.text += ": ";
        cell.text += r.value;
    }
}

// The service takes the place of the label and is written untranslated, which is why no language
// is passed.
void sheet_format_social_profiles(const QXCContact& contact, QXCSheetCell& cell) {
    cell.text.clear();
    for (const QXCLabeledSocialProfile& s : contact.socialProfiles)
        appendPairLine(cell.text, s.service, s.username);
}

void sheet_format_im_addresses(const QXCContact& contact, QXCSheetCell& cell) {
    cell.text.clear();
    for (const QXCLabeledIMAddress& s : contact.imAddresses)
        appendPairLine(cell.text, s.service, s.username);
}

void sheet_format_labeled_dates(const QXCContact& contact, const QXCDateFormatter& formatter,
                                const std::string& language, QXCSheetCell& cell) {
    cell.text.clear();
    for (const QXCLabeledDay& d : contact.associatedDates)
        appendPairLine(cell.text, localized(d.label, language), formatDate(d.date, formatter));
}

// Each block is a heading line "Label:" followed by its part lines. The heading's colon and break
// are what open a new block when the cell is read back. An address without parts still writes its
// heading.
void sheet_format_labeled_addresses(const QXCContact& contact, const std::string& language,
                                    QXCSheetCell& cell) {
    cell.text.clear();
    for (const QXCLabeledPostalAddress& a : contact.postalAddresses) {
        cell.text += localized(a.label, language);
        cell.text += ":\n";
        addressParts(a, language, cell.text);
    }
}

// Only the bare number is written. The label is not in the text, so whoever reads the cell must
// know it from elsewhere, such as the column.
void sheet_phone_with_label(const QXCContact& contact, const std::string& label, int32_t n,
                            QXCSheetCell& cell) {
    cell.text.clear();
    if (const QXCLabeledString* p = nthWithLabel(contact.phoneNumbers, label, n))
        cell.text = p->value;
}

void sheet_email_with_label(const QXCContact& contact, const std::string& label, int32_t n,
                            QXCSheetCell& cell) {
    cell.text.clear();
    if (const QXCLabeledString* e = nthWithLabel(contact.emailAddresses, label, n))
        cell.text = e->value;
}

// No heading line is written, matching sheet_parse_address, which is given the label by its
// caller.
void sheet_format_address(const QXCContact& contact, const std::string& label, int32_t n,
                          const std::string& language, QXCSheetCell& cell) {
    cell.text.clear();
    if (const QXCLabeledPostalAddress* a = nthWithLabel(contact.postalAddresses, label, n))
        addressParts(*a, language, cell.text);
}

void sheet_format_url_at(const QXCContact& contact, int32_t n, const std::string& language,
                         QXCSheetCell& cell) {
    cell.text.clear();
    if (const QXCLabeledString* u = nth(contact.urlAddresses.vec(), n))
        appendLabeledLine(cell.text, u->label, u->value, language, QXLabelTypeUrl);
}

void sheet_format_date_at(const QXCContact& contact, int32_t n, const QXCDateFormatter& formatter,
                          const std::string& language, QXCSheetCell& cell) {
    cell.text.clear();
    const QXCLabeledDay* d = nth(contact.associatedDates.vec(), n);
    if (!d) return;
    // A label of spaces only counts as none once trimmed, and the date then stands alone without a
    // colon.
    std::string word = sheet_trim_copy(localized(d->label, language));
    std::string date = formatDate(d->date, formatter);
    cell.text = word.empty() ? date : word + ": " + date;
}

void sheet_format_im_at(const QXCContact& contact, int32_t n, QXCSheetCell& cell) {
    cell.text.clear();
    if (const QXCLabeledIMAddress* s = nth(contact.imAddresses.vec(), n))
        cell.text = s->service + ": " + s->username;
}

void sheet_format_social_at(const QXCContact& contact, int32_t n, QXCSheetCell& cell) {
    cell.text.clear();
    if (const QXCLabeledSocialProfile* s = nth(contact.socialProfiles.vec(), n))
        cell.text = s->service + ": " + s->username;
}

// The relation's label is left out. A name such as "Smith: Ann" goes out as ": Smith: Ann", so
// that "Smith" is not read back as a label.
void sheet_related_name_at(const QXCContact& contact, int32_t n, QXCSheetCell& cell) {
    cell.text.clear();
    if (const QXCLabeledString* r = nth(contact.contactRelations.vec(), n))
        appendValueAlone(cell.text, r->value, QXLabelTypeRelatedName);
}

void sheet_copy_photo_for_export(const QXCContact& contact, int32_t n, bool embedded,
                                 const std::string& imageFolder, QXCSheetCell& cell,
                                 std::string& path) {
    cell.text.clear();
    path.clear();
    // The flag and the path alone are not enough: a photo whose file has gone from disk is treated
    // as no photo.
    if (!contact.hasImage || contact.imageFilePath.empty() ||
        !util_file_exists(contact.imageFilePath))
        return;
    // Files are numbered from 1, so n = 0 gives "1.jpg". Calls sharing a folder need different n,
    // or their photos get the same target path.
    char name[32];
    std::snprintf(name, sizeof name, "%d.jpg", n + 1);
    std::string target = imageFolder;
    if (target.empty() || target.back() != '/') target += "/";
    target += name;
    // An embedded picture needs its full path. Otherwise the cell shows just the file name, which
    // does not depend on where the images folder lies.
    if (embedded)
        cell.imagePath = target;
    else
        cell.text = name;
    // The file is named .jpg and embedded as JPEG: a photo in another format
    // is converted.
    util_copy_photo_as_jpeg(contact.imageFilePath, target);
    path = target;
}
