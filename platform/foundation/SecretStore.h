// The keychain of this platform: small secrets (passwords, sign-in tokens)
// kept in one JSON file that only the owner may read, Library/Keychain/secrets.json
// of the application's home (folder 0700, file 0600, written atomically).
// Secrets are addressed by a service and an account name. No secret is ever
// written to the log; failures are logged with the service name only.
// Every operation takes the store's lock; any thread may use it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class AppHome;

class SecretStore {
  public:
    static constexpr const char* kFolderName = "Keychain";
    static constexpr const char* kFileName = "secrets.json";

    // The store of this process, over AppHome::current() (read again when the home moves).
    static SecretStore& standard();

    explicit SecretStore(const AppHome& home);
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    // The path of the file.
    std::string filePath() const;

    // The secret, or kPlatformErrNotFound (secret left empty). kPlatformErrCorrupt
    // when the file cannot be read back.
    int32_t get(const std::string& service, const std::string& account, std::string& secret);
    // Stores the secret (an empty secret removes it). kPlatformOk, kPlatformErrIo,
    // kPlatformErrInvalidArgument (not UTF-8).
    int32_t set(const std::string& service, const std::string& account, const std::string& secret);
    // Removes the secret; an item that is not there leaves the disk as it is.
    int32_t remove(const std::string& service, const std::string& account);

  private:
    std::string root_;
    std::mutex mutex_;
};
