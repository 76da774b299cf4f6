/*
 * Writes contacts as comma-separated rows under 56 fixed titles and reads such files back. A
 * column's position in the title table is its code, and the phone, address and text tables tie
 * those codes to contact fields for both directions. Export and import both run as a begin call,
 * repeated row calls and an end call. Import's begin step matches the file's titles to codes and
 * keeps them in properties, which the row call uses to place cells. Row position, the previous
 * row's text and the imported-field flags stay in the object between calls. A separate test scores
 * a file's title row to pick the layout.
 */
#include <cstring>

#include "formats/csv/CsvReader.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilLayouts.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/OldTextUtil.h"
#include "platform/native/util.h"

// The Outlook CSV layout: a desktop mail client's contact export, 56 fixed
// English titles from "Title" to "Web Page", one contact per line; and the
// test that tells it from the Gmail CSV layout.

namespace {

// Sizes both the title table and the exported row. If it grows without a new title, the last entry
// of kTitles becomes a null pointer, which the code below would turn into a string.
constexpr size_t kColumns = 56;

// The order is part of the format: an entry's index is the column number used in the tables,
// constants and range tests below. Inserting a title in the middle shifts all later numbers, so
// those places must change with it.
const char* const kTitles[kColumns] = {"Title",
                                       "First Name",
                                       "Middle Name",
                                       "Last Name",
                                       "Suffix",
                                       "Given Name Yomi",
                                       "Family Name Yomi",
                                       "Home Street",
                                       "Home City",
                                       "Home State",
                                       "Home Postal Code",
                                       "Home Country",
                                       "Company",
                                       "Department",
                                       "Job Title",
                                       "Office Location",
                                       "Business Street",
                                       "Business City",
                                       "Business State",
                                       "Business Postal Code",
                                       "Business Country",
                                       "Other Street",
                                       "Other City",
                                       "Other State",
                                       "Other Postal Code",
                                       "Other Country",
                                       "Assistant's Phone",
                                       "Business Fax",
                                       "Business Phone",
                                       "Business Phone 2",
                                       "Callback",
                                       "Car Phone",
                                       "Company Main Phone",
                                       "Home Fax",
                                       "Home Phone",
                                       "Home Phone 2",
                                       "ISDN",
                                       "Mobile Phone",
                                       "Other Fax",
                                       "Other Phone",
                                       "Pager",
                                       "Primary Phone",
                                       "Radio Phone",
                                       "TTY/TDD Phone",
                                       "Telex",
                                       "Anniversary",
                                       "Birthday",
                                       "E-mail Address",
                                       "E-mail Type",
                                       "E-mail 2 Address",
                                       "E-mail 2 Type",
                                       "E-mail 3 Address",
                                       "E-mail 3 Type",
                                       "Notes",
                                       "Spouse",
                                       "Web Page"};

// Phone columns: the label a column takes and which phone of that label it
// shows. The second "Other" phone goes under "Other Fax", as the layout has
// always written it.
const oldlayouts::OutlookPhoneColumn kPhoneColumns[] = {
    {27, "Workfax", 1}, {28, "Work", 1},  {29, "Work", 2}, {31, "Car", 1},    {32, "Work", 3},
    {33, "Homefax", 1}, {34, "Home", 1},  {35, "Home", 2}, {37, "Mobile", 1}, {38, "Other", 2},
    {39, "Other", 1},   {40, "Pager", 1}, {41, "Main", 1}};

// Address blocks: the first column of each (street, city, state, postal
// code, country) and its label.
const oldlayouts::OutlookAddressBlock kAddressBlocks[] = {{7, "Home"}, {16, "Work"}, {21, "Other"}};
// Indexed by a column's offset inside its address block. Country, at offset 4, has no entry
// because export reads it as "Country" while import stores it under "CountryCode".
const char* const kAddressKeys[] = {"Street", "City", "State", "Zip"};

constexpr size_t kAnniversary = 45, kCsvBirthday = 46, kCsvNotes = 53, kWebPage = 55;
// The numbers go up by two because a type column follows each address column; export fills 48, 50
// and 52 from these.
const size_t kEmailColumns[] = {47, 49, 51};

// Pointers to members let export read and import write the same field through one table. Export
// uses the number directly as a cell index, so it must stay below kColumns.
const oldlayouts::TextColumn kTextColumns[] = {
    {0, &ContactsObject::prefix},
    {1, &ContactsObject::firstName},
    {2, &ContactsObject::middleName},
    {3, &ContactsObject::lastName},
    {4, &ContactsObject::suffix},
    {5, &ContactsObject::firstNamePhonetic},
    {6, &ContactsObject::lastNamePhonetic},
    {12, &ContactsObject::company},
    {13, &ContactsObject::department},
    {14, &ContactsObject::jobTitle},
    {static_cast<int32_t>(kCsvNotes), &ContactsObject::note}};

// Import's counterpart of kEmailColumns; the two lists must hold the same numbers.
bool isEmailColumn(size_t column) {
    return column == 47 || column == 49 || column == 51;
}

// A date cell: the layout's own "yyyy/MM/dd", else the device locale's short
// date and the other forms people type, as the workbook reader takes them
// (the mail client itself writes its user's short date, "12/31/1999").
OldDate dayOfCell(const std::string& value) {
    // The slash form is tried first, so "1999/12/31" is settled before any locale reading; only
    // text that fails there goes on to dateFromString.
    OldDate day = oldlayouts::parseGmtDay(value, '/');
    return day ? day : CommonUtilObject::dateFromString(value);
}

// The imported-field flag of a column, or -1.
int32_t flagOfColumn(size_t column) {
    // The results index fieldImported, and several columns may share one: first, middle and last
    // name all give 1. Columns with no flag, such as 5 (Given Name Yomi) or 15 (Office Location),
    // fall through to -1.
    if (column == 0) return 4;
    if (column >= 1 && column <= 3) return 1;
    if (column == 4) return 5;
    if (column == 12) return 6;
    if (column == 13) return 7;
    if (column == 14) return 8;
    if (oldlayouts::addressBlockOf(kAddressBlocks, 5, static_cast<int32_t>(column))) return 11;
    if ((column >= 27 && column <= 29) || (column >= 31 && column <= 41)) return 9;
    if (column == kAnniversary) return 14;
    if (column == kCsvBirthday) return 17;
    if (isEmailColumn(column)) return 10;
    if (column == kCsvNotes) return 18;
    if (column == kWebPage) return 13;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout test

int32_t ContactsUtilObject::importCSVFileFormat(const std::string& path) {
    // Returns 3 for the Outlook layout, 2 for Gmail and -1 for neither or for a file that can't be
    // read. It overwrites rowNum, rowNo, colNum and csvFileEncoding, so it must not be called in
    // the middle of an import on the same object.
    if (!util_file_exists(path)) return -1;
    rowNum = rowNo = 0;
    int encoding = CSV_ENCODING_UTF8, second = 0, rows = 0;
    if (csv_open(path.c_str(), &encoding, &second, &rows) != 0) return -1;
    csvFileEncoding = encoding;
    rowNum = rows;
    std::vector<std::string> fields;
    // The outcome is kept rather than returned at once, so that the file is closed on both paths.
    // A file with no rows is never asked for one.
    const bool readable = rows > 0 && importCSVRow(fields);
    csv_close();
    if (!readable) return -1;
    colNum = static_cast<int32_t>(fields.size());
    static const char* const kOutlook[] = {
        "Title",    "FirstName",      "LastName",     "Suffix",        "HomeStreet",
        "HomeCity", "BusinessStreet", "BusinessCity", "BusinessPhone", "CarPhone",
        "Pager",    "E-mailAddress",  "Notes"};
    static const char* const kGoogle[] = {"GivenName",       "FamilyName", "NamePrefix",
                                          "NameSuffix",      "Initials",   "Nickname",
                                          "GroupMembership", "Notes"};
    int32_t outlook = 0, google = 0;
    for (const std::string& field : fields) {
        // Blanks and underscores go, so "First Name" and "First_Name" both match "FirstName" in
        // the word lists, which are therefore written without either.
        const std::string title = oldlayouts::without(old_trim_whitespace(field), " _");
        for (const char* word : kOutlook) outlook += util_equals_ignore_case(title, word) ? 1 : 0;
        for (const char* word : kGoogle) google += util_equals_ignore_case(title, word) ? 1 : 0;
    }
    // A header made of all 56 titles scores 13 here and 1 for Google, since "Notes" is in both
    // lists. Three of the Outlook words may be missing, while Google needs a count as high as its
    // whole list. A title that occurs twice counts twice.
    if (outlook >= 10) return 3;
    if (google >= 8) return 2;
    return -1;
}

// ---------------------------------------------------------------------------
// Export

std::vector<std::string> ContactsUtilObject::getOutlookProperties() {
    // Marks the whole set of columns as used, because the layout writes all its titles even when
    // no contact has a value for some.
    outlookPropertyUsedCount.fill(1);
    return std::vector<std::string>(std::begin(kTitles), std::end(kTitles));
}

// The count and group arguments are ignored here; only the path and sort order reach the shared
// CSV begin step.
int32_t ContactsUtilObject::exportOutlookCSVBegin(const std::string& path,
                                                  const std::string& sortType, int32_t /*maxCount*/,
                                                  bool /*inAGroup*/, int32_t /*groupIndex*/) {
    return exportCSVBegin(path, sortType, getOutlookProperties());
}

// Cells are filled by column number in any order and joined at the end. A column without a source,
// such as Callback or Spouse, stays empty but keeps its place. The join adds bare commas, so free
// text must pass through wrapStringForCSV first.
int32_t ContactsUtilObject::exportOutlookCSVAContact(const ContactsObject& record) {
    std::array<std::string, kColumns> cells;
    for (const oldlayouts::TextColumn& text : kTextColumns)
        cells[static_cast<size_t>(text.column)] = wrapStringForCSV(record.*text.field);
    for (const oldlayouts::OutlookAddressBlock& block : kAddressBlocks) {
        const LabelValueObject* address = oldlayouts::addressLabelled(record, block.label);
        // Without an address of this label, the block's five cells stay empty.
        if (!address) continue;
        // For the Work block, which starts at 16, City is part 1 and lands in cell 17; Country
        // lands in cell 20.
        for (size_t part = 0; part < 4; ++part)
            cells[block.first + part] = wrapStringForCSV(address->part(kAddressKeys[part]));
        cells[block.first + 4] = wrapStringForCSV(address->part("Country"));
    }
    for (const oldlayouts::OutlookPhoneColumn& column : kPhoneColumns) {
        // The ordinal picks among phones of one label: three Work numbers go to cells 28, 29 and
        // 32, and a fourth has no column, so it is left out.
        const LabelValueObject* phone =
            oldlayouts::outlookPhone(record, column.label, column.ordinal);
        if (phone) cells[column.column] = wrapStringForCSV(phone->value);
    }
    // Only the first associated date is written, whatever its label.
    if (!record.associatedDates.empty())
        cells[kAnniversary] = oldlayouts::formatGmtDay(record.associatedDates[0].valueDate, '/');
    cells[kCsvBirthday] = oldlayouts::formatGmtDay(record.birthday, '/');
    // The second address goes to cell 49 with its type in 50. Addresses after the third are not
    // exported.
    for (size_t i = 0; i < 3 && i < record.emailAddresses.size(); ++i) {
        cells[kEmailColumns[i]] = wrapStringForCSV(record.emailAddresses[i].value);
        cells[kEmailColumns[i] + 1] = "SMTP";
    }
    if (!record.websiteURLs.empty())
        cells[kWebPage] = wrapStringForCSV(record.websiteURLs[0].value);
    std::string line;
    // The comma goes before every cell but the first, giving 55 commas even when the last cells
    // are empty.
    for (size_t i = 0; i < kColumns; ++i) {
        if (i) line += ',';
        line += cells[i];
    }
    // Counted before the write, so a row whose write fails is included.
    ++exportRowNo;
    return exportCSVLine(line) == 0 ? 0 : kImportOutputFailed;
}

// The shared routine picks the next contact in sort order and gets this layout's row writer as a
// member pointer.
int32_t ContactsUtilObject::exportOutlookCSVARow(std::string& displayName) {
    return exportNextSortedRow(displayName, &ContactsUtilObject::exportOutlookCSVAContact);
}

// For a caller that supplies the contact itself. The name is set before the write, so it is
// available even when the row fails.
int32_t ContactsUtilObject::exportOutlookCSVARow(std::string& displayName,
                                                 const ContactsObject& record) {
    displayName = oldlayouts::displayName(record);
    return exportOutlookCSVAContact(record);
}

int32_t ContactsUtilObject::exportOutlookCSVEnd() {
    // A close that fails (a full disk flushing the last lines) is the export's failure.
    return exportCSVEnd();
}

// ---------------------------------------------------------------------------
// Import

int32_t ContactsUtilObject::importOutlookCSVBegin(const std::string& path,
                                                  ImportErrorObject& error) {
    std::vector<std::string> titles;
    int32_t result = importCSVOpen(path, error, titles);
    if (result != 0) return result;
    if (titles.empty()) {
        return oldlayouts::fail(error, kImportFileEmpty, "The file '%@' is empty.",
                                {oldlayouts::fileName(path)});
    }
    // Entry i describes column i of the file. Unknown titles are kept with code -1, because
    // dropping them would shift the later cells onto the wrong codes.
    properties.clear();
    int32_t recognised = 0, unrecognised = 0;
    for (const std::string& title : titles) {
        int32_t code = -1;
        for (size_t column = 0; column < kColumns && code < 0; ++column) {
            // Spaces are taken out of the table's title only, so "Home Street" matches
            // "HomeStreet"; the titles from importCSVOpen have to come without spaces.
            if (util_equals_ignore_case(title, oldlayouts::without(kTitles[column], " ")))
                code = static_cast<int32_t>(column);
        }
        (code >= 0 ? recognised : unrecognised) += 1;
        properties.emplace_back(code, title, 0);
    }
    // A short file passes if all its titles are known, even with just one or two. Once an unknown
    // title appears, at least ten known ones are needed: nine known and one unknown is refused,
    // ten known and thirty unknown is accepted.
    if (recognised == 0 || (unrecognised > 0 && recognised < 10)) {
        properties.clear();
        return oldlayouts::fail(error, kImportBadHeaders, "Invalid column headers.");
    }
    fieldImported.fill(false);
    for (const PropertyObject& property : properties) {
        if (property.propertyNameID < 0) continue;
        int32_t flag = flagOfColumn(static_cast<size_t>(property.propertyNameID));
        if (flag >= 0) fieldImported[static_cast<size_t>(flag)] = true;
    }
    // One empty string per file column, as the "previous row" the first contact is compared with.
    lastRowValues.assign(properties.size(), std::string());
    // The title row is already read and counts towards rowNum, so a file of 4 rows yields at most
    // 3 contacts.
    rowNo = 1;
    return 0;
}

// Returns 1 with a contact to keep. A 0 has two meanings, told apart by the record: empty means
// the rows are finished, set means this row was skipped and the caller should go on.
int32_t ContactsUtilObject::importOutlookCSVAContact(std::optional<ContactsObject>& record,
                                                     ImportErrorObject& /*error*/) {
    record.reset();
    if (rowNo >= rowNum) return 0;
    record.emplace();
    ContactsObject& contact = *record;
    // Must keep the order of kAddressBlocks, since a block's position in that table selects the
    // entry here.
    LabelValueObject parts[3];  // Home, Work, Other
    for (size_t i = 0; i < 3; ++i) {
        parts[i].label = kAddressBlocks[i].label;
        parts[i].valueType = LabelValueObject::kDictionary;
    }
    std::vector<std::string> fields;
    if (!importCSVRow(fields)) {
        ++rowNo;  // an unreadable line is consumed, so the loop reaches the end
        return 0;
    }

    bool changed = false, anyValue = false;
    for (size_t column = 0; column < properties.size(); ++column) {
        const std::string empty;
        // A row shorter than the title row reads as having empty cells at its end.
        const std::string& textRead = column < fields.size() ? fields[column] : empty;
        // The raw text is compared, before trimming and for unknown columns too. A row equal to
        // the one before it is dropped as a repeat: rows A, A, B, A give A, B, A.
        if (textRead != lastRowValues[column]) {
            lastRowValues[column] = textRead;
            changed = true;
        }
        std::string value = old_trim_blanks(textRead);
        if (value.empty()) continue;
        anyValue = true;
        const int32_t code = properties[column].propertyNameID;
        if (code < 0) continue;
        const size_t at = static_cast<size_t>(code);
        // Only the label is used on import; the ordinal matters to export alone.
        if (const oldlayouts::OutlookPhoneColumn* phone =
                oldlayouts::phoneColumnOf(kPhoneColumns, at)) {
            oldlayouts::appendOutlookPhone(contact, phone->label, value);
        } else if (const oldlayouts::OutlookAddressBlock* block =
                       oldlayouts::addressBlockOf(kAddressBlocks, 5, at)) {
            // The pointer difference is the block's index: a Business City cell, code 17, selects
            // entry 1 and offset 1, which is "City".
            LabelValueObject& part = parts[block - kAddressBlocks];
            const size_t offset = at - block->first;
            if (offset < 4) {
                part.valueDictionary[kAddressKeys[offset]] = value;
            } else {
                part.valueDictionary["CountryCode"] = countryCodeOfCell(value);
            }
        } else if (isEmailColumn(at)) {
            // The file's e-mail type is not kept: columns 48, 50 and 52 match no branch and have
            // no text field, so all addresses get the label "Work".
            oldlayouts::appendLabelled(contact.emailAddresses, "Work", value);
        } else if (at == kCsvBirthday) {
            contact.birthday = dayOfCell(value);
        } else if (at == kAnniversary) {
            oldlayouts::appendAnniversary(contact, dayOfCell(value));
        } else if (at == kWebPage) {
            oldlayouts::appendWorkURLs(contact, value);
        } else {
            // Other columns the layout writes empty.
            if (std::string* field = oldlayouts::textFieldOf(kTextColumns, contact, at))
                *field = value;
        }
    }
    // Advanced before the checks below, so that a refused row is still consumed.
    ++rowNo;
    if (!anyValue) return 0;
    if (!oldlayouts::hasNameOrCompany(contact) || !changed) return 0;
    // Added only after the whole row is read, because the file may hold a block's columns in any
    // order and spread apart.
    oldlayouts::appendAddressParts(contact, {&parts[0], &parts[1], &parts[2]});
    return 1;
}

int32_t ContactsUtilObject::importOutlookCSVEnd() {
    return importCSVEnd();
}
