// The pages of the Wi-Fi upload and download servers and the text helpers
// they are built with: the page templates (format strings in which "%@"
// stands for a text, "%d" for a number and "%%" for a percent sign), the file
// name rules of an upload, escaping and the size text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Templates. Success: message, address, port. Failure: error text, back text.
// Upload: prompt, button title. Download: message, link target, link text, size text.
extern const char* const kWiFiSuccessPage;
extern const char* const kWiFiFailurePage;
extern const char* const kWiFiUploadPage;
extern const char* const kWiFiDownloadPage;

// Fills a template: each "%@" or "%d" (also the positional "%1$@", "%2$d")
// takes the next (or the numbered) argument, "%%" becomes "%". A directive
// without an argument becomes empty; any other "%" sequence stays as it is.
std::string wifi_format(const std::string& format, const std::vector<std::string>& arguments);

// The name of the uploaded file from the part's "Content-Disposition" line:
// the text after the last "; filename=", between its first two double quotes,
// after the last backslash (a browser that sends a whole Windows path). Empty
// when the line holds no such quoted name.
std::string wifi_upload_file_name(const std::string& dispositionLine);

// True when the name may be stored as a file of the temporary folder: not
// empty, not "." or "..", no "/", no control character (below 0x20, or 0x7F),
// at most 255 bytes.
bool wifi_is_acceptable_file_name(const std::string& name);

// True when the name is one the program itself uses in the temporary folder,
// so that an upload stored under it would replace, or later be removed as,
// a working entry: the import lock ("imports.lock"), the import and export
// working folders ("unzip", "unzip.left-*" set aside for removal, "export"),
// an upload's working file (".wifi-upload-" and six characters), the old
// version's job folders ("export-", "backup-", "import-" and six
// characters), the old version's fixed working names, which it removes when
// it starts ("contacts.xls", "contacts.csv", "contacts.vcf", "backup.xls",
// "images", "importfiles", "$$$unzip"), and its spreadsheet and photo
// working folders ("_xlsx_work", "imagestmp").
bool wifi_is_working_entry_name(const std::string& name);

// The name an upload is stored under: its own, unless that is a working
// entry's or `ownNameInUse` (an import is reading the file of that name);
// then the first "stem (n).ext" from n = 2 (the extension from the last "."
// after the first character, none without one) that is an acceptable file
// name, no working entry's and not taken. Empty when the first hundred
// numbers give none.
std::string wifi_upload_store_name(const std::string& name,
                                   const std::function<bool(const std::string&)>& taken,
                                   bool ownNameInUse = false);

// The last "/"-separated component of a path.
std::string wifi_last_path_component(const std::string& path);

// The text for a log line: control characters (below 0x20, and 0x7F) and
// "\" as "\xNN", so that a request cannot start or forge a line of the log.
std::string wifi_log_escape(const std::string& text);

// "&", "<", ">", '"' and "'" as character references.
std::string wifi_html_escape(const std::string& text);
// Every byte except the unreserved characters (letters, digits, "-._~") as %XX.
std::string wifi_percent_escape(const std::string& text);
// %XX sequences decoded; a "%" not followed by two hex digits stays as it is.
std::string wifi_percent_decode(const std::string& text);

// The size of a download: above 1,048,576 bytes "%.1f Mb" of the size in MiB,
// otherwise "%.1f Kb" of the size in KiB, computed in single precision.
std::string wifi_size_text(uint64_t bytes);
