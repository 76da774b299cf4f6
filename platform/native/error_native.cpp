/*
 * Turns a result code into its English text and passes that text through localized_string(), which
 * returns a copy of it unchanged. Placeholders such as %1$s come back unfilled, so the arguments
 * have to be put in after this lookup. A code without a case of its own gets the generic text, so
 * the result is never empty.
 */
#include "platform/native/error_native.h"

namespace {

// The English texts serve as keys of the application's string tables. The
// string tables join the platform layer with the application's resources; until
// a translation is installed a key stands for itself.
const char* english_text(int32_t retCode) {
    // The pointer leads to a string literal, which lives as long as the program and is not freed.
    // Since the text is itself the key, rewording it makes a new key that a translation stored
    // under the old wording no longer matches.
    switch (retCode) {
        case -101:
            return "The app failed with an internal error.";
        case -107:
            return "Too many custom labels to display in the column headers.";
        // The limit is part of this text, as it is for -112, so a changed limit also means a
        // changed key.
        case -108:
            return "An .xls workbook holds at most 65,535 contacts. Select fewer contacts or "
                   "export them to a vCard file.";
        case -109:
            return "The export folder is not the app's own temporary export folder.";
        // The placeholders are numbered, so a translation may name the size before the card and
        // still get the right arguments.
        case -110:
            return "Card %1$s of the vCard file has a line or value longer than %2$s MB; the "
                   "file was not imported.";
        case -111:
            return "The file is too large to import: unpacked, it would pass the limit of %1$s "
                   "MB for a file of its size.";
        case -112:
            return "An .xls workbook holds at most 4,095 embedded photos. Select fewer contacts "
                   "with photos or export the photos beside the workbook.";
        case -113:
            return "%1$s is encrypted. The old version's Import tab reads archives with a password.";
        case -104:
            return "The archive holds no .xlsx or .xls workbook.";
        case -114:
            return "An entry of the archive lies more than %1$s folders deep; the file was not "
                   "imported.";
        case -115:
            return "The archive holds more than %1$s entries; the file was not imported.";
        case -116:
            return "An entry of the archive has a name longer than %1$s bytes; the file was not "
                   "imported.";
        case -117:
            return "The archive holds an entry whose name would be written outside its folder: "
                   "%1$s";
        default:
            return "The app failed with a generic error.";
    }
}

std::string localized_string(const char* key) {
    return std::string(key);
}

}  // namespace

std::string util_error_message_native(int32_t retCode) {
    return localized_string(english_text(retCode));
}
