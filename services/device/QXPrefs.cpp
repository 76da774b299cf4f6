/*
 * Getters probe the standard user defaults for one key and fall back when it holds nothing they
 * can use; setters store one value and end in flushAfter, which pushes the defaults out before the
 * result is returned. The typed helpers in the unnamed namespace carry all of this, so each public
 * method just pairs a key with a helper and, for getters, a fallback. Nothing is cached here: the
 * shared state is the one UserDefaults object, and each getter asks it again.
 */
#include "services/device/QXPrefs.h"

#include <limits>
#include <variant>

#include "platform/foundation/UserDefaults.h"

namespace {

UserDefaults& defaults() {
    return UserDefaults::standard();
}

// Numbers, booleans and texts read as numbers the usual way; other kinds
// (and absence) give the default.
int32_t readInt(const char* key, int32_t fallback) {
    // The object is fetched first because a plain integer result could not tell an absent key from
    // a stored 0; monostate marks absence.
    UserDefaults::Value value = defaults().objectForKey(key);
    if (std::holds_alternative<std::monostate>(value)) return fallback;
    int64_t number = defaults().integerForKey(key);
    // The store holds 64-bit numbers, so one outside the 32-bit range is clamped instead of
    // wrapped: 3000000000 reads as 2147483647.
    if (number > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (number < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(number);
}

bool readBool(const char* key, bool fallback) {
    // As in readInt, absence is tested apart from the value, so a stored false wins over a
    // fallback of true.
    UserDefaults::Value value = defaults().objectForKey(key);
    if (std::holds_alternative<std::monostate>(value)) return fallback;
    return defaults().boolForKey(key);
}

// A text key hands out its text; a value of another kind is not a text the
// callers could use, so it reads as absent.
std::optional<std::string> readText(const char* key) {
    UserDefaults::Value value = defaults().objectForKey(key);
    // The pointer form of get_if gives null for absence and for a number or boolean alike, so both
    // end as nothing and the caller's value_or applies.
    if (const std::string* text = std::get_if<std::string>(&value)) return *text;
    return std::nullopt;
}

int32_t flushAfter(int32_t result) {
    // The write has already run, since it is evaluated as the argument of this call, and the flush
    // follows even when that write failed. The write's code takes precedence: -2 from the write
    // and 0 from the flush give -2, while 0 and -5 give -5.
    int32_t flushed = defaults().synchronize();
    return result != 0 ? result : flushed;
}

int32_t writeInt(const char* key, int32_t value) {
    return flushAfter(defaults().setInteger(key, value));
}

int32_t writeBool(const char* key, bool value) {
    return flushAfter(defaults().setBool(key, value));
}

int32_t writeText(const char* key, const std::optional<std::string>& value) {
    // Nothing removes the key, but an empty text is stored as a text and later read back as empty,
    // not as the getter's default.
    if (!value) return flushAfter(defaults().removeObject(key));
    return flushAfter(defaults().setString(key, *value));
}

}  // namespace

int32_t QXPrefs::getExportDateFormatterIndex() {
    return readInt(kExportDateFormatterIndexKey, 0);
}

int32_t QXPrefs::setExportDateFormatterIndex(int32_t index) {
    return writeInt(kExportDateFormatterIndexKey, index);
}

bool QXPrefs::getAppendTimeStampToFileName() {
    return readBool(kAppendTimeStampToFileNameKey, false);
}

int32_t QXPrefs::setAppendTimeStampToFileName(bool append) {
    return writeBool(kAppendTimeStampToFileNameKey, append);
}

std::string QXPrefs::getFileNameTimeStampFormat() {
    return readText(kFileNameTimeStampFormatKey).value_or(kDefaultFileNameTimeStampFormat);
}

int32_t QXPrefs::setFileNameTimeStampFormat(const std::string& format) {
    // The plain string converts to an optional that holds a value, so this setter cannot remove
    // the key; the folder setters work the same way.
    return writeText(kFileNameTimeStampFormatKey, format);
}

std::optional<std::string> QXPrefs::getLastExportWay() {
    return readText(kLastExportWayKey);
}

int32_t QXPrefs::setLastExportWay(const std::optional<std::string>& way) {
    return writeText(kLastExportWayKey, way);
}

std::string QXPrefs::getDropboxLastExportFolder() {
    return readText(kDropboxLastExportFolderKey).value_or(kDefaultFolder);
}

int32_t QXPrefs::setDropboxLastExportFolder(const std::string& folder) {
    return writeText(kDropboxLastExportFolderKey, folder);
}

std::string QXPrefs::getBoxLastExportFolder() {
    return readText(kBoxLastExportFolderKey).value_or(kDefaultFolder);
}

int32_t QXPrefs::setBoxLastExportFolder(const std::string& folder) {
    return writeText(kBoxLastExportFolderKey, folder);
}

std::string QXPrefs::getGoogleDriveLastExportFolder() {
    return readText(kGoogleDriveLastExportFolderKey).value_or(kDefaultFolder);
}

int32_t QXPrefs::setGoogleDriveLastExportFolder(const std::string& folder) {
    return writeText(kGoogleDriveLastExportFolderKey, folder);
}

bool QXPrefs::getDropboxConnected() {
    return readBool(kDropboxConnectedKey, false);
}

int32_t QXPrefs::setDropboxConnected(bool connected) {
    return writeBool(kDropboxConnectedKey, connected);
}

bool QXPrefs::getBoxConnected() {
    return readBool(kBoxConnectedKey, false);
}

int32_t QXPrefs::setBoxConnected(bool connected) {
    return writeBool(kBoxConnectedKey, connected);
}

bool QXPrefs::getGoogleDriveConnected() {
    return readBool(kGoogleDriveConnectedKey, false);
}

int32_t QXPrefs::setGoogleDriveConnected(bool connected) {
    return writeBool(kGoogleDriveConnectedKey, connected);
}

bool QXPrefs::getHidePhoneContactsCopy() {
    return readBool(kHidePhoneContactsCopyKey, false);
}

int32_t QXPrefs::setHidePhoneContactsCopy(bool hide) {
    return writeBool(kHidePhoneContactsCopyKey, hide);
}

std::optional<std::string> QXPrefs::getPhoneContactsLastSyncToken() {
    return readText(kPhoneContactsLastSyncTokenKey);
}

int32_t QXPrefs::setPhoneContactsLastSyncToken(const std::optional<std::string>& token) {
    return writeText(kPhoneContactsLastSyncTokenKey, token);
}
