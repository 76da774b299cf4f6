/*
 * Keeps secrets in a keyring when there is one and in a JSON file of the home otherwise. Before
 * get() or set() uses the keyring, moveFileToKeyringLocked() lists its items into known_ and hands
 * it what the file still holds, once per home. get() then tries known_, the keyring and the file
 * in that order, and set() falls back to the file when the keyring refuses a secret. Both hold
 * mutex_ while they work, and the methods named Locked rely on that.
 */
#include "platform/foundation/SecretStore.h"

#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <sstream>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/native/util_native.h"
#include "platform/native/util.h"

namespace {

// A missing file reads as an empty object with kPlatformOk, so a first run needs no special case.
// On failure root is an empty object too, since it is replaced only after a whole object was
// parsed. A file of zero bytes does not parse and counts as corrupt.
int32_t loadSecrets(const std::string& path, Json::Value& root) {
    root = Json::Value(Json::objectValue);
    std::string bytes;
    int32_t rc = foundation_read_file(path, bytes);
    if (rc == kPlatformErrNotFound) return kPlatformOk;
    if (rc != kPlatformOk) return rc;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value parsed;
    bool ok = false;
    try {
        ok = reader->parse(bytes.data(), bytes.data() + bytes.size(), &parsed, &errors);
    } catch (const std::exception&) {
        ok = false;  // jsoncpp throws for nesting beyond its depth limit
    }
    if (!ok || !parsed.isObject()) return kPlatformErrCorrupt;
    root = parsed;
    return kPlatformOk;
}

// The newline parts the two names in the file's flat object: service "mail" and account "ann"
// become "mail\nann", which moveFileToKeyringLocked() splits again.
std::string itemKey(const std::string& service, const std::string& account) {
    return service + "\n" + account;
}

}  // namespace

SecretStore& SecretStore::standard() {
    static SecretStore* instance = nullptr;
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    AppHome home = AppHome::current();
    if (instance == nullptr) {
        instance = new SecretStore(home, SecretKeyring::desktop());
    } else if (instance->root_ != home.root()) {
        // get() and set() read root_ under mutex_, so it changes under that lock. known_ need not
        // be cleared here: movedFor_ no longer equals root_, which makes the next use of the
        // keyring list and move again.
        std::lock_guard<std::mutex> inner(instance->mutex_);
        instance->root_ = home.root();
    }
    return *instance;
}

SecretStore::SecretStore(const AppHome& home, std::shared_ptr<SecretKeyring> keyring)
    : root_(home.root()), keyring_(std::move(keyring)) {}

std::string SecretStore::filePath() const {
    return AppHome(root_).libraryPath() + "/" + kFolderName + "/" + kFileName;
}

void SecretStore::moveFileToKeyringLocked() {
    if (!keyring_ || movedFor_ == root_) return;
    // Marked before the work, so that a failed listing or a refused item does not repeat the whole
    // move on each call; it runs again when the home or the keyring changes.
    movedFor_ = root_;
    known_.clear();
    knowsAll_ = false;
    std::map<std::pair<std::string, std::string>, std::string> listed;
    bool complete = false;
    if (keyring_->list(root_, listed, complete) == kPlatformOk) {
        for (auto& [key, secret] : listed) known_[key] = std::move(secret);
        knowsAll_ = complete;
    }
    Json::Value root;
    if (loadSecrets(filePath(), root) != kPlatformOk || root.empty()) return;
    const Json::Value::Members keys = root.getMemberNames();
    bool moved = false;
    for (const std::string& key : keys) {
        const size_t split = key.find('\n');
        const Json::Value& item = root[key];
        // An entry without a newline, or whose value is no text, has no service and account to
        // store it under and stays in the file.
        if (split == std::string::npos || !item.isString()) continue;
        const std::string service = key.substr(0, split);
        const std::string account = key.substr(split + 1);
        if (keyring_->store(root_, service, account, item.asString()) != kPlatformOk) continue;
        // The file's secret takes the place of a listed one: set() writes to the file what the
        // keyring refused, so the file's may be the newer.
        known_[{service, account}] = item.asString();
        // Comes last, as item refers into root and ends with its member. The file itself changes
        // only after the loop, so a stop in between leaves a secret in both places, not in
        // neither.
        root.removeMember(key);
        moved = true;
    }
    if (!moved) return;
    if (root.empty()) {
        if (::unlink(filePath().c_str()) != 0) util_log_native("keychain: cannot remove the file moved to the keyring");
        return;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    if (foundation_write_file_atomically(filePath(), Json::writeString(writer, root), 0600) != kPlatformOk)
        util_log_native("keychain: cannot rewrite the file moved to the keyring");
}

int32_t SecretStore::get(const std::string& service, const std::string& account,
                         std::string& secret) {
    std::lock_guard<std::mutex> lock(mutex_);
    secret.clear();
    // The keyring's failure to answer, said when the file cannot answer either.
    int32_t unanswered = kPlatformOk;
    if (keyring_) {
        moveFileToKeyringLocked();
        const auto it = known_.find({service, account});
        // An entry without a value means the keyring is known not to hold the item: it is not
        // asked again, and the file gets its turn.
        if (it != known_.end() && it->second) {
            secret = *it->second;
            return kPlatformOk;
        }
        if (it == known_.end() && !knowsAll_) {
            const int32_t found = keyring_->lookup(root_, service, account, secret);
            if (found == kPlatformOk) {
                known_[{service, account}] = secret;
                return kPlatformOk;
            }
            if (found == kPlatformErrNotFound)
                known_[{service, account}] = std::nullopt;
            else
                unanswered = found;
            // Only a plain "not found" is remembered above. Any other failure leaves known_ as it
            // was, so the next call asks the keyring again.
            secret.clear();
        }
    }
    // The file: the store without a keyring, and what a keyring would not take.
    Json::Value root;
    int32_t rc = loadSecrets(filePath(), root);
    if (rc != kPlatformOk) return rc;
    // An absent key comes back as a null value, which the isString() test turns down.
    const Json::Value& item = root[itemKey(service, account)];
    if (!item.isString()) return unanswered != kPlatformOk ? unanswered : kPlatformErrNotFound;
    secret = item.asString();
    return kPlatformOk;
}

int32_t SecretStore::set(const std::string& service, const std::string& account,
                         const std::string& secret) {
    if (!util_is_utf8(service) || !util_is_utf8(account) ||
        !util_is_utf8(secret)) {
        return kPlatformErrInvalidArgument;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (keyring_) {
        moveFileToKeyringLocked();
        const int32_t kept = secret.empty() ? keyring_->clear(root_, service, account)
                                            : keyring_->store(root_, service, account, secret);
        // In the keyring: no copy stays in the file (and none is made).
        if (kept == kPlatformOk) {
            known_[{service, account}] = secret.empty() ? std::nullopt : std::optional<std::string>(secret);
            Json::Value root;
            // Looked up first, so that an item the file does not hold causes no folder and no
            // rewrite.
            if (loadSecrets(filePath(), root) != kPlatformOk || !root.isMember(itemKey(service, account)))
                return kPlatformOk;
            return setInFileLocked(service, account, std::string());
        }
        // A removal the keyring refused: no file can stand for the item's
        // absence, so unless the keyring is known not to hold it, it stays
        // there and the removal fails (a copy in the file still goes).
        if (secret.empty()) {
            const auto it = known_.find({service, account});
            // An entry with a secret is held and an entry without one is not; with no entry at
            // all, the item is known to be absent only if the listing was complete.
            const bool notHeld = it != known_.end() ? !it->second.has_value() : knowsAll_;
            const int32_t fromFile = setInFileLocked(service, account, std::string());
            if (notHeld) return fromFile;
            util_log_native("keychain: the item of " + service + " could not be removed from the keyring");
            return kPlatformErrIo;
        }
        // The file answers for it from now on.
        known_.erase({service, account});
        util_log_native("keychain: the item of " + service + " stays in the owner-only file");
    }
    return setInFileLocked(service, account, secret);
}

int32_t SecretStore::setInFileLocked(const std::string& service, const std::string& account,
                                     const std::string& secret) {
    std::string folder = AppHome(root_).libraryPath() + "/" + kFolderName;
    if (AppHome::makeFolders(folder, 0700) != kPlatformOk) {
        util_log_native("keychain: cannot create the folder for " + service);
        return kPlatformErrIo;
    }
    // Narrows a folder that already existed with a wider mode.
    chmod(folder.c_str(), 0700);
    Json::Value root;
    // A file that cannot be read back is kept: rewriting it would keep only
    // this item and lose every other.
    const int32_t read = loadSecrets(filePath(), root);
    if (read != kPlatformOk) {
        util_log_native("keychain: the file cannot be read; the item of " + service + " is not stored");
        return read;
    }
    if (secret.empty()) {
        root.removeMember(itemKey(service, account));
    } else {
        root[itemKey(service, account)] = secret;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    int32_t rc =
        foundation_write_file_atomically(filePath(), Json::writeString(writer, root), 0600);
    if (rc != kPlatformOk) {
        util_log_native("keychain: cannot store the item of " + service);
        return rc;
    }
    chmod(filePath().c_str(), 0600);
    return kPlatformOk;
}

void SecretStore::replaceKeyringForTesting(std::shared_ptr<SecretKeyring> keyring) {
    std::lock_guard<std::mutex> lock(mutex_);
    keyring_ = std::move(keyring);
    // An empty movedFor_ makes the next get() or set() list the new keyring and move the file's
    // items into it.
    movedFor_.clear();
    known_.clear();
    knowsAll_ = false;
}

int32_t SecretStore::remove(const std::string& service, const std::string& account) {
    {
        // Removing what is not there touches nothing on disk: no folder is made and
        // no file written (a sign-out of a drive never signed in is common).
        std::lock_guard<std::mutex> lock(mutex_);
        Json::Value root;
        if (!keyring_ && loadSecrets(filePath(), root) == kPlatformOk &&
            !root.isMember(itemKey(service, account))) {
            return kPlatformOk;
        }
    }
    // The block above has released mutex_, which set() takes again; one thread cannot lock a
    // std::mutex twice. With a keyring, or with a file that cannot be read, set() decides the
    // result.
    return set(service, account, std::string());
}
