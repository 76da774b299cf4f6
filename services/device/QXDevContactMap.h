// The two conversions between a contact object (QXContactObj) and a contact
// of the device contact store (DevContact): a contact object made from a
// device contact, with its photo stored as a file in the source's photo
// folder, and a contact object written into a device contact for a save.
//
// What crosses, and what does not:
// - read only: the identifier (as devContactId), previous family name,
//   phonetic organisation name, the non-Gregorian birthday (numbers only),
//   the contact kind and the name order;
// - both ways: the name parts, nickname, organisation, department, job
//   title, three phonetic names, note, birthday, photo and the eight
//   labeled lists (a social profile is read without its URL and user
//   identifier, and written with all four parts);
// - never: devVersion, identifier and index of the contact object.
#pragma once

#include <memory>
#include <string>

#include "platform/contacts/DevContact.h"
#include "services/model/QXContactObj.h"

class QXDevContactMap {
  public:
    QXDevContactMap() = delete;

    // A new contact object from the device contact. With photo bytes the photo
    // is written atomically to the folder under the name photoFileName() gives
    // for the device identifier; when that write fails the contact has no
    // photo (nothing is reported). Ends with clearEmptyAndDupValues and
    // updateContactTypeAndNameOrder. The object's devContact stays null.
    static std::shared_ptr<QXContactObj> initWithCNContact(const DevContact& contact,
                                                           const std::string& imageFolder);
    // The same, taking the device contact's texts over instead of copying
    // them (for a contact that is not kept); the contact is left unspecified.
    static std::shared_ptr<QXContactObj> initWithCNContact(DevContact&& contact,
                                                           const std::string& imageFolder);

    // Writes the contact object into the device contact: the written fields
    // are overwritten and each written list replaced whole; fields that are
    // only read keep what the device contact held. The photo is read from
    // imageFilePath when hasImage is set (an unreadable file gives no photo).
    static void convert2CNContact(const QXContactObj& contact, DevContact& devContact);

    // The file name of a device contact's photo inside a photo folder: the
    // identifier itself when it is a plain file name, else an escaped form
    // ("%2F" for "/", "%5C" for "\", "%25" for "%", "%00" for a NUL byte;
    // "." and ".." become "%2E" and "%2E%2E"), so that no identifier names
    // a path outside the folder. Empty for an empty identifier.
    static std::string photoFileName(const std::string& devContactId);
    // The folder (a "/" added when it lacks one) followed by photoFileName();
    // empty when the folder or the identifier is empty.
    static std::string photoFilePath(const std::string& imageFolder,
                                     const std::string& devContactId);

    // Writes the bytes to a temporary file beside `path` and renames it over
    // `path`, so that a reader sees the old file or the whole new one. True on
    // success; on failure the temporary file is removed and `path` is as it was.
    static bool writeFileAtomically(const std::string& path, const std::string& bytes);
};
