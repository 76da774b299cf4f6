// Internal to the old engine: steps that the interchange layouts (vCard,
// Gmail and Outlook CSV, Outlook workbook) share. Not part of the engine's
// interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oldversion/engine/ContactsObject.h"
#include "oldversion/engine/ImportErrorObject.h"
#include "oldversion/engine/SafeFormatter.h"

namespace oldlayouts {

// The name the export screens show while a contact is written: given and
// family name joined by one blank, each only when not empty; the company
// when both are empty.
std::string displayName(const ContactsObject& record);

// The text without any of the characters (titles are compared so).
std::string without(const std::string& text, const char* characters);

// The last "/"-separated part of a path, as messages name a file.
std::string fileName(const std::string& path);

// Fills the error with the code and the translated message filled with the
// arguments; gives the code.
int32_t fail(ImportErrorObject& error, int32_t code, const std::string& messageKey,
             const std::vector<FormatArg>& args = {});

// The device's region code in lower case ("us").
std::string localeCountryCode();

// Completes an address read from a file: a missing "CountryCode" becomes
// the device's region code in lower case, a missing "Country" the name of
// the code's region in the device's language, unless the code is the
// device's own region.
void completeAddress(LabelValueObject& address);

// The day of a date held at 00:00 GMT as year, month and day joined by the
// separator ("yyyy-MM-dd" with '-'); empty for an absent date.
std::string formatGmtDay(const OldDate& date, char separator);
// The day a text of the form "yyyy/MM/dd" (with the separator; month and day
// of one or two digits) names, as 00:00 GMT; nullopt when it names none.
OldDate parseGmtDay(const std::string& text, char separator);

// Phone columns of the Outlook layouts: the label a column takes and which
// phone of that label it shows on export (1 the first); on import every
// phone of the column gets the label.
struct OutlookPhoneColumn {
    int32_t column;
    const char* label;
    int32_t ordinal;
};
// Address blocks of the Outlook layouts: the first column of a block of
// consecutive columns and the label of its address.
struct OutlookAddressBlock {
    int32_t first;
    const char* label;
};

// A column that holds one text field of the record.
struct TextColumn {
    int32_t column;
    std::string ContactsObject::*field;
};
// The field of a table's column, or nullptr.
template <size_t N, typename Record>
auto textFieldOf(const TextColumn (&table)[N], Record& record, int32_t column)
    -> decltype(&(record.*table[0].field)) {
    for (const TextColumn& entry : table) {
        if (entry.column == column) return &(record.*entry.field);
    }
    return nullptr;
}

// The phone column of a table for a column, or nullptr.
template <size_t N>
const OutlookPhoneColumn* phoneColumnOf(const OutlookPhoneColumn (&table)[N], int32_t column) {
    for (const OutlookPhoneColumn& entry : table) {
        if (entry.column == column) return &entry;
    }
    return nullptr;
}
// The block of `width` columns of a table that holds a column, or nullptr.
template <size_t N>
const OutlookAddressBlock* addressBlockOf(const OutlookAddressBlock (&table)[N], int32_t width,
                                          int32_t column) {
    for (const OutlookAddressBlock& block : table) {
        if (column >= block.first && column < block.first + width) return &block;
    }
    return nullptr;
}

// Appends a phone with the label; a leading "'" (a spreadsheet's text mark)
// is dropped first, and an empty value adds nothing.
void appendOutlookPhone(ContactsObject& record, const char* label, std::string value);
// Appends the date as an associated date labelled "Anniversary" (nothing for
// an absent date).
void appendAnniversary(ContactsObject& record, const OldDate& date);
// Appends a text value with the label to the list.
void appendLabelled(std::vector<LabelValueObject>& list, const char* label, std::string value);
// The record has a first, middle or last name or a company: a row without
// them is no contact in the Outlook layouts.
bool hasNameOrCompany(const ContactsObject& record);
// Completes each address part that holds a value (completeAddress) and
// appends it to the record, in the order given.
void appendAddressParts(ContactsObject& record, const std::vector<LabelValueObject*>& parts);
// Appends one URL labelled "Work" per non-blank line of the text.
void appendWorkURLs(ContactsObject& record, const std::string& text);

// The phone of the record that a column shows, or nullptr: the phones are
// walked in order and counted per label ("Mobile" and "iPhone" count as one
// label); labels are compared without regard to case.
const LabelValueObject* outlookPhone(const ContactsObject& record, const char* label,
                                     int32_t ordinal);
// The first address labelled "Home" or "Work", or (for "Other") the first
// labelled neither; nullptr when none.
const LabelValueObject* addressLabelled(const ContactsObject& record, const std::string& label);

}  // namespace oldlayouts
