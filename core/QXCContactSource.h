// One address book (a source): an imported file or a copy of a container of
// the phone's contacts; one row of the local store's table of sources.
#pragma once

#include <cstdint>
#include <string>

// Kinds of a source (`sourceType`).
enum QXCSourceType : int32_t {
    QXCSourceTypeLocal = 0,   // local contacts
    QXCSourceTypeDevice = 1,  // a copy of the phone's contacts kept in step with it
};

// Where the contacts of a source came from (`sourceFrom`).
enum QXCSourceFrom : int32_t {
    QXCSourceFromOther = 0,
    QXCSourceFromDevice = 1,
    QXCSourceFromFile = 2,
};

// Operating system of the device a source came from (`devOSType`).
enum QXCDevOSType : int32_t {
    QXCDevOSTypeIOS = 0,
    QXCDevOSTypeAndroid = 1,
};

class QXCContactSource {
  public:
    std::string identifier;  // store row id as decimal text; empty until stored
    int32_t sourceType = QXCSourceTypeLocal;
    int32_t sourceFrom = QXCSourceFromOther;
    std::string title;
    std::string note;
    bool hasIcon = false;
    std::string imageFolder;  // folder of the photo files of its contacts
    int32_t devOSType = QXCDevOSTypeIOS;
    std::string devSourceId;  // container id in the phone's contact store
    std::string devAccountName;
    std::string devAccountType;
    int32_t contactsCount = 0;  // filled in when the store reads its sources
    int64_t modified = 0;       // seconds since 1970 (UTC); the clock at construction
    int64_t created = 0;        // the same reading as `modified`
    bool touched = false;       // mark of the phone synchronisation; never stored

    // Defaults; both time stamps take one reading of the clock.
    QXCContactSource();
    // Copies every field.
    QXCContactSource(const QXCContactSource&) = default;
    QXCContactSource& operator=(const QXCContactSource&) = default;
};
