// Base texts of the core's error messages in the user's language.
#pragma once

#include <cstdint>
#include <string>

// The base text of a result code as UTF-8: -101 "The app failed with an
// internal error.", -107 "Too many custom labels to display in the column
// headers.", -108 (too many contacts for one .xls sheet) and -109 (an export
// folder other than the application's own), -110 (a vCard line or value
// past the reader's bound: the card's number and the bound in MB as
// arguments) and -111 (an archive or workbook that unpacks past its limit,
// the limit in MB as the first argument) their own texts, any other code
// "The app failed with a generic error.". The English text is the key of the
// translation; without a translation it is returned itself. Looked up at
// each call.
std::string util_error_message_native(int32_t retCode);
