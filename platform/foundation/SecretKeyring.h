// The desktop's keyring, reached through the Secret Service (libsecret), where
// SecretStore keeps secrets when one runs. Items are found by the home they
// belong to, a service and an account name, so that two homes of the
// application (a test's, a moved one) never see each other's secrets.
//
// desktop() decides once whether a keyring runs: never without a session bus
// (a headless machine, CI; no bus is autolaunched), nor when the bus answers
// that no Secret Service is there or can be started, nor when TABULON_SECRETS
// is "file". Its D-Bus questions give up after two seconds.
//
// The calls wait for the keyring's answer (which may be a desktop prompt to
// unlock it): they run on worker threads, never on the main thread.
// Any thread may call them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

class SecretKeyring {
  public:
    virtual ~SecretKeyring() = default;

    // kPlatformOk with the secret, kPlatformErrNotFound, or kPlatformErrIo
    // when the keyring cannot answer (locked, gone).
    virtual int32_t lookup(const std::string& home, const std::string& service, const std::string& account,
                           std::string& secret) = 0;
    // kPlatformOk, or kPlatformErrIo (the secret was not stored).
    virtual int32_t store(const std::string& home, const std::string& service, const std::string& account,
                          const std::string& secret) = 0;
    // kPlatformOk (also when there was nothing), or kPlatformErrIo.
    virtual int32_t clear(const std::string& home, const std::string& service, const std::string& account) = 0;
    // Every unlocked item of the home, by service and account, without asking
    // to unlock anything; `complete` false when a locked item was left out.
    // kPlatformOk, or kPlatformErrIo.
    virtual int32_t list(const std::string& home, std::map<std::pair<std::string, std::string>, std::string>& items,
                         bool& complete) = 0;

    // The desktop's keyring, or null when none runs.
    static std::shared_ptr<SecretKeyring> desktop();
};
