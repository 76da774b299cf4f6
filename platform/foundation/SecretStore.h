// The keychain of this platform: small secrets (passwords, sign-in tokens),
// addressed by a service and an account name. Where the desktop runs a
// keyring (the Secret Service: SecretKeyring) they are kept there; where none
// runs (a headless machine, CI) in one JSON file that only the owner may
// read, Library/Keychain/secrets.json of the application's home (folder 0700,
// file 0600, written atomically).
//
// With a keyring, what the file holds moves into it on the store's first use
// (each item leaves the file once the keyring has it; the file goes when
// empty), and an item not found in the keyring is still read from the file.
// A keyring that refuses to store an item (locked) leaves it in the file,
// so that nothing is lost.
//
// With a keyring, what it holds for the home is read in one pass on the
// store's first use (without asking to unlock it) and kept in memory, as is
// each item read or stored after, so that a later call (a screen's check of
// a sign-in) does not wait for the keyring. The first use is made off the
// main thread: the settings' password is read there when they load.
//
// No secret is ever written to the log; failures are logged with the service
// name only. Every operation takes the store's lock; any thread may use it,
// but not the main thread: a keyring's answer may wait for the user.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/SecretKeyring.h"

class AppHome;

class SecretStore {
  public:
    static constexpr const char* kFolderName = "Keychain";
    static constexpr const char* kFileName = "secrets.json";

    // The store of this process, over AppHome::current() (read again when the home moves).
    static SecretStore& standard();

    // Over the home's file alone, or with the keyring (null: none).
    explicit SecretStore(const AppHome& home, std::shared_ptr<SecretKeyring> keyring = nullptr);
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    // The path of the file.
    std::string filePath() const;

    // The secret, or kPlatformErrNotFound (secret left empty). kPlatformErrCorrupt
    // when the file cannot be read back; kPlatformErrIo when the keyring cannot
    // answer (locked, gone) and the file does not hold the item: the secret may
    // well exist, so a caller never takes this for "no secret".
    [[nodiscard]] int32_t get(const std::string& service, const std::string& account, std::string& secret);
    // Stores the secret (an empty secret removes it). kPlatformOk, kPlatformErrIo,
    // kPlatformErrInvalidArgument (not UTF-8); the file's read failure
    // (kPlatformErrCorrupt, kPlatformErrIo) when the item goes to a file that
    // cannot be read back: the file is kept as it is.
    [[nodiscard]] int32_t set(const std::string& service, const std::string& account, const std::string& secret);
    // Removes the secret; an item that is not there leaves the disk as it is.
    // kPlatformOk, or kPlatformErrIo when a keyring that may hold the item
    // refused to remove it (locked): the secret stays and reads as before.
    // The file's failures as set().
    [[nodiscard]] int32_t remove(const std::string& service, const std::string& account);

    // Whether secrets go to a keyring.
    bool usesKeyring() const { return keyring_ != nullptr; }

    // Tests: puts this keyring (null: none) in place of the store's own and
    // forgets what was read from it, as the store of a new run would.
    void replaceKeyringForTesting(std::shared_ptr<SecretKeyring> keyring);

  private:
    // Under the lock: moves the file's items into the keyring, once per home.
    void moveFileToKeyringLocked();
    int32_t setInFileLocked(const std::string& service, const std::string& account, const std::string& secret);

    std::string root_;
    std::mutex mutex_;
    std::shared_ptr<SecretKeyring> keyring_;
    std::string movedFor_;  // the home whose file was moved into the keyring
    // The keyring's items of movedFor_ known so far (a secret, or none);
    // knowsAll_: every item of the home was listed, so one not known is not there.
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> known_;
    bool knowsAll_ = false;
};
