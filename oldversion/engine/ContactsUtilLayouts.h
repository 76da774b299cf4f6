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

// The phone of the record that a column shows, or nullptr: the phones are
// walked in order and counted per label ("Mobile" and "iPhone" count as one
// label); labels are compared without regard to case.
const LabelValueObject* outlookPhone(const ContactsObject& record, const char* label,
                                     int32_t ordinal);
// The first address labelled "Home" or "Work", or (for "Other") the first
// labelled neither; nullptr when none.
const LabelValueObject* addressLabelled(const ContactsObject& record, const std::string& label);

}  // namespace oldlayouts
