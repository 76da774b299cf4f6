/*
 * Holds the HTML templates and the stateless helpers that fill them and handle upload names.
 * wifi_format() inserts its arguments unchanged, so text from outside has to go through
 * wifi_html_escape() or wifi_percent_escape() first, depending on where it lands. For names,
 * wifi_upload_file_name() only extracts, wifi_is_acceptable_file_name() decides what may be
 * stored, and wifi_upload_store_name() steers around names already claimed.
 */
#include "transfer/wifi/WiFiPages.h"

#include <cstdio>

#include "platform/native/util.h"

// The doubled percent sign in the width comes out of wifi_format() as "100%". Arguments are taken
// in the order the directives appear, so moving one in the markup changes what callers must pass.
const char* const kWiFiSuccessPage =
    "<html><head><meta http-equiv='content-type' content='text/html; "
    "charset=UTF-8'/><title>Import Contacts</title></head><body><table border=\"0\"  "
    "cellspacing=\"10\" cellpadding=\"1\" width=\"100%%\" style=\"MARGIN-TOP: 20px;\" ><tr><td "
    "align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: Arial,Helvetica,sans-serif; "
    "color:blue\">%@</td><tr><td align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: "
    "Arial,Helvetica,sans-serif; color:black\"><A "
    "href=\"http://%@:%d\">Home</A></td></table></body></html>";

const char* const kWiFiFailurePage =
    "<html><head><meta http-equiv='content-type' content='text/html; "
    "charset=UTF-8'/><title>Import Contacts</title></head><body><table border=\"0\"  "
    "cellspacing=\"10\" cellpadding=\"1\" width=\"100%%\" style=\"MARGIN-TOP: 20px;\" ><tr><td "
    "align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: Arial,Helvetica,sans-serif; "
    "color:red\">%@</td><tr><td align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: "
    "Arial,Helvetica,sans-serif; \">%@</td></table></body></html>";

const char* const kWiFiUploadPage =
    "<html><head><meta http-equiv='content-type' content='text/html; "
    "charset=UTF-8'/><title>Import Contacts</title></head><body><table border=\"0\"  "
    "cellspacing=\"10\" cellpadding=\"1\" width=\"100%%\" style=\"MARGIN-TOP: 20px;\" ><tr><td "
    "align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: Arial,Helvetica,sans-serif; "
    "\">%@</td><tr><td align=\"center\"><form name='form' method='post' action='upload' "
    "enctype='multipart/form-data'><input type='file' name='file' size=40> <br> <br> <input "
    "type='submit' name='Submit' value='%@'></td></table></body></html>";

// The template supplies the slash in front of the link target, so that argument is passed without
// one.
const char* const kWiFiDownloadPage =
    "<html><head><meta http-equiv='content-type' content='text/html; "
    "charset=UTF-8'/><title>Export Contacts</title></head><body><table border=\"0\"  "
    "cellspacing=\"10\" cellpadding=\"1\" width=\"100%%\" style=\"MARGIN-TOP: 20px;\" ><tr><td "
    "align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: Arial,Helvetica,sans-serif; "
    "\">%@</td><tr><td align=\"center\" style=\"FONT-SIZE: 16px; FONT-FAMILY: "
    "Arial,Helvetica,sans-serif; \"><a href=\"/%@\" >%@(%@)</a></td></table></body></html>";

std::string wifi_format(const std::string& format, const std::vector<std::string>& arguments) {
    std::string out;
    out.reserve(format.size() + 64);
    // Index of the next unnumbered argument. Numbered directives do not move it: "%2$@ %@" with
    // the arguments a and b gives "b a".
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        char d = format[i + 1];
        if (d == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (d == '@' || d == 'd') {
            if (next < arguments.size()) out += arguments[next];
            // Advances even when the arguments have run out, so surplus directives simply vanish.
            ++next;
            ++i;
            continue;
        }
        // Positional: %N$@ or %N$d.
        size_t j = i + 1;
        size_t number = 0;
        // The bound stops after at most four digits unless leading zeros add more, so the number
        // cannot overflow however long the digit run is.
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && number < 1000) {
            number = number * 10 + static_cast<size_t>(format[j] - '0');
            ++j;
        }
        if (j > i + 1 && j + 1 < format.size() && format[j] == '$' &&
            (format[j + 1] == '@' || format[j + 1] == 'd') && number >= 1) {
            if (number - 1 < arguments.size()) out += arguments[number - 1];
            // Leaves i on the final letter, which the loop then steps over. Inserted text is never
            // scanned again, so a "%@" inside an argument stays literal.
            i = j + 1;
            continue;
        }
        // Only the percent sign is copied here; the characters after it pass through the loop as
        // ordinary text.
        out += c;
    }
    return out;
}

std::string wifi_upload_file_name(const std::string& dispositionLine) {
    static const std::string kKey = "; filename=";
    // For a line ending in ; filename="C:\tmp\a.xls" the quoted part is C:\tmp\a.xls and the
    // result a.xls. A name without quotes gives an empty result.
    size_t at = dispositionLine.rfind(kKey);
    if (at == std::string::npos) return std::string();
    std::string rest = dispositionLine.substr(at + kKey.size());
    size_t open = rest.find('"');
    if (open == std::string::npos) return std::string();
    size_t close = rest.find('"', open + 1);
    if (close == std::string::npos) return std::string();
    std::string name = rest.substr(open + 1, close - open - 1);
    size_t slash = name.rfind('\\');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return name;
}

bool wifi_is_acceptable_file_name(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    // The unsigned type matters: with a signed char, bytes from 0x80 up, as in UTF-8 names, would
    // be negative and refused as control characters.
    for (unsigned char c : name) {
        if (c == '/' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool wifi_is_working_entry_name(const std::string& name) {
    static const char* const kFixed[] = {
        "imports.lock", "unzip",      "export",      "contacts.xls", "contacts.csv", "contacts.vcf",
        "backup.xls",   "images",     "importfiles", "$$$unzip",     "_xlsx_work",   "imagestmp"};
    for (const char* fixed : kFixed) {
        if (name == fixed) return true;
    }
    if (name.rfind("unzip.left-", 0) == 0) return true;
    // mkstemp and mkdtemp names: a prefix and six characters.
    for (const char* prefix : {".wifi-upload-", "export-", "backup-", "import-"}) {
        const std::string p = prefix;
        // Any six characters count, so "import-ab.xls" matches, since "ab.xls" has six, while
        // "import-abc.xls" does not.
        if (name.size() == p.size() + 6 && name.compare(0, p.size(), p) == 0) return true;
    }
    return false;
}

std::string wifi_upload_store_name(const std::string& name,
                                   const std::function<bool(const std::string&)>& taken,
                                   bool ownNameInUse) {
    // An ordinary name is returned without asking taken(), so a file already stored under it does
    // not lead to a numbered name.
    if (!ownNameInUse && !wifi_is_working_entry_name(name)) return name;
    const size_t dot = name.find_last_of('.');
    // A dot in first place does not start an extension: ".profile" becomes ".profile (2)", while
    // "a.tar.gz" becomes "a.tar (2).gz".
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    for (int number = 2; number <= 101; ++number) {
        const std::string candidate = stem + " (" + std::to_string(number) + ")" + extension;
        // The number lengthens the name, so the 255-byte limit is checked again for each
        // candidate. For "contacts.xls" the first one tried is "contacts (2).xls".
        if (wifi_is_acceptable_file_name(candidate) && !wifi_is_working_entry_name(candidate) &&
            !taken(candidate))
            return candidate;
    }
    return std::string();
}

std::string wifi_last_path_component(const std::string& path) {
    // A path ending in a slash gives an empty component.
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string wifi_log_escape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so that a literal "\x0A" in the text can be told from an
        // escaped line feed. Bytes from 0x80 up pass unchanged.
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string wifi_html_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // Needed because the upload template puts its button title in a single-quoted
            // attribute.
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string wifi_percent_escape(const std::string& text) { return util_percent_encode(text); }

std::string wifi_percent_decode(const std::string& text) { return util_percent_decode(text, false); }

std::string wifi_size_text(uint64_t bytes) {
    char text[64];
    // Exactly 1,048,576 bytes still reads "1024.0 Kb"; 1,572,864 bytes reads "1.5 Mb".
    if (bytes > 1048576u) {
        float mib = static_cast<float>(bytes) / 1048576.0f;
        std::snprintf(text, sizeof text, "%.1f Mb", static_cast<double>(mib));
    } else {
        float kib = static_cast<float>(bytes) / 1024.0f;
        std::snprintf(text, sizeof text, "%.1f Kb", static_cast<double>(kib));
    }
    return text;
}
