// The error record of the core: the negative result code an operation
// returned, the number of the place that raised it, a detail text and
// arguments for the numbered placeholders of the composed message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Result codes of the core and the conversion tasks.
enum QXCResultCode : int32_t {
    QXC_OK = 0,
    QXC_ERR_STOPPED = -1,            // a conversion task was stopped on request
    QXC_ERR_JSON = -100,             // the detail JSON does not read (no error record)
    QXC_ERR_LOCAL_DB = -101,         // a step of the local store failed
    QXC_ERR_UNZIP = -103,            // an imported .zip archive fails to unpack
    QXC_ERR_NO_WORKBOOK = -104,      // the unpacked archive holds no .xlsx or .xls
    QXC_ERR_OPEN_WORKBOOK = -105,    // the workbook or its header row fails to read
    QXC_ERR_OPEN_VCARD = -106,       // the vCard file fails to open
    QXC_ERR_TOO_MANY_LABELS = -107,  // a labeled-header export needs too many columns
    QXC_ERR_TOO_MANY_ROWS = -108,    // more contacts than one .xls sheet has rows for
    QXC_ERR_EXPORT_FOLDER = -109,    // an export folder other than the application's own
    QXC_ERR_VCARD_TOO_LONG = -110,   // a vCard line or value passes the reader's bound
    QXC_ERR_TOO_LARGE = -111,        // an imported archive or workbook unpacks past its limit
    QXC_ERR_TOO_MANY_PICTURES = -112,  // more photos to embed than one .xls workbook holds
    QXC_ERR_ENCRYPTED = -113,        // an imported archive is protected by a password
    QXC_ERR_ARCHIVE_TOO_DEEP = -114,          // an archive entry lies too many folders deep
    QXC_ERR_ARCHIVE_TOO_MANY_ENTRIES = -115,  // an archive lists more entries than are made
    QXC_ERR_ARCHIVE_NAME_TOO_LONG = -116,     // an archive entry's name is too long
    QXC_ERR_ARCHIVE_UNSAFE_NAME = -117,       // an archive entry's name would leave its folder
};

class QXCError {
  public:
    std::string message;            // given by the raiser; not part of the composed message
    std::string detail;             // e.g. the database engine's error text; may be empty
    int32_t errorCode = 0;          // failure-site number; 0 for none
    int32_t retCode = 0;            // the negative result code of the failed operation
    int32_t extra = 0;              // shown in square brackets when not 0
    std::vector<std::string> args;  // replace %1$s, %2$s, ... in the composed message

    QXCError(int32_t retCode, int32_t errorCode);
    QXCError(int32_t retCode, int32_t errorCode, const std::string& message,
             const std::string& detail);
    QXCError(const QXCError&) = default;
    QXCError& operator=(const QXCError&) = default;

    // Base text of retCode in the user's language, " (code: N)" for the site,
    // " [extra]", a line feed and the detail, then the numbered placeholders
    // replaced by the arguments. The detail and the arguments are plain text:
    // they are never read as a format.
    std::string getLocalizedMessage() const;
    int32_t getErrorCode() const { return errorCode; }
    int32_t getRetCode() const { return retCode; }
};
