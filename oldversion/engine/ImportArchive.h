// Unpacks a zip archive chosen for an old-version import into a work folder,
// with or without a password (the zip format's traditional encryption).
//
// Entry names are read with "\" as a separator too ("a\b" is "a/b"), and
// checked in that form. Hostile archives are refused as a whole: an entry
// whose name is absolute or holds a ".." component, an entry stored as a
// symbolic link (by the mode in its attributes, whatever system made it), or an archive
// that would write more than its XlsxExtractBudget allows (the limit the
// current import applies to its archives), lists more entries than its
// maxEntries(), names an entry more than XlsxExtractBudget::kMaxDepth
// components deep or has a name too long to read fails with kUnsafe,
// kTooLarge, kTooManyEntries, kTooDeep or kNameTooLong, whatever the
// password. No file is created through a symbolic
// link. Folders and files are made relative to their parent folder's
// descriptor, so an entry costs in proportion to its depth.
//
// A failure leaves whatever was extracted so far in the work folder; the
// reader removes that folder before every extraction.
// One object per extraction; any thread (it holds no shared state).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class ImportArchive {
  public:
    enum Result : int32_t {
        kOk = 0,
        kCannotOpen = -1,     // not a zip archive, or its directory cannot be read
        kReadFailed = -2,     // an unencrypted entry is damaged (bad data or CRC)
        kBadPassword = -3,    // an encrypted entry does not decrypt with the password
        kUnsafe = -4,         // an absolute, ".." or symbolic-link entry
        kTooLarge = -5,       // past the extraction budget (a "zip bomb")
        kWriteFailed = -6,    // a file or folder cannot be written (a full disk)
        kStopped = -7,        // `stopped` said so (the job was cancelled)
        kTooDeep = -8,        // an entry more than XlsxExtractBudget::kMaxDepth components deep
        kTooManyEntries = -9, // more entries than XlsxExtractBudget::maxEntries()
        kNameTooLong = -10,   // an entry name of kMaxNameBytes or more
    };
    // The longest entry name read, in bytes, less one.
    static constexpr size_t kMaxNameBytes = 1024;

    explicit ImportArchive(std::string archivePath);

    // Whether the archive opens as a zip archive at all.
    bool canOpen() const;
    // Whether any entry is encrypted.
    bool isEncrypted() const;
    // The entry an extraction refused with kUnsafe: its name ("\" read as
    // "/") and whether it was refused as a symbolic link.
    struct UnsafeEntry {
        std::string name;
        bool link = false;
    };

    // Extracts every entry below `folder` (ending in "/", created when
    // missing), decrypting encrypted entries with `password` (empty: none).
    // `stopped`, when given, is asked before each entry and each chunk
    // written: true ends the extraction with kStopped. `unsafe`, when given,
    // receives the entry refused with kUnsafe.
    Result extractTo(const std::string& folder, const std::string& password,
                     const std::function<bool()>& stopped = {}, UnsafeEntry* unsafe = nullptr) const;

    // Refusal reasons are final: no password makes such an archive readable.
    static bool isFinal(Result result) {
        return result == kUnsafe || result == kTooLarge || result == kWriteFailed ||
               result == kCannotOpen || result == kTooDeep || result == kTooManyEntries ||
               result == kNameTooLong;
    }

  private:
    std::string path_;
};
