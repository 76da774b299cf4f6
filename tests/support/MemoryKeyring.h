// A desktop keyring in memory for tests: items by home, service and account;
// `refuse` makes every call fail as a locked keyring's does; the calls made on
// the `watched` thread (a test's main thread) are counted apart, to show that
// nothing there waits on the keyring, and while `held` is set every other
// call waits until it is made ready, as a keyring waits for the user to
// unlock it.
// ScopedMemoryKeyring puts one in place of the secret store's own keyring
// for its life, then the desktop's back.
#pragma once

#include <map>
#include <memory>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/SecretKeyring.h"
#include "platform/foundation/SecretStore.h"

class MemoryKeyring : public SecretKeyring {
  public:
    using Key = std::tuple<std::string, std::string, std::string>;
    int32_t lookup(const std::string& home, const std::string& service, const std::string& account,
                   std::string& secret) override {
        noteThread();
        ++calls;
        if (refuse) return kPlatformErrIo;
        const auto it = items.find({home, service, account});
        if (it == items.end()) return kPlatformErrNotFound;
        secret = it->second;
        return kPlatformOk;
    }
    int32_t store(const std::string& home, const std::string& service, const std::string& account,
                  const std::string& secret) override {
        noteThread();
        if (refuse) return kPlatformErrIo;
        items[{home, service, account}] = secret;
        return kPlatformOk;
    }
    int32_t clear(const std::string& home, const std::string& service, const std::string& account) override {
        noteThread();
        if (refuse) return kPlatformErrIo;
        items.erase({home, service, account});
        return kPlatformOk;
    }
    int32_t list(const std::string& home, std::map<std::pair<std::string, std::string>, std::string>& found,
                 bool& complete) override {
        noteThread();
        ++calls;
        if (refuse) return kPlatformErrIo;
        found.clear();
        for (const auto& [key, secret] : items)
            if (std::get<0>(key) == home) found[{std::get<1>(key), std::get<2>(key)}] = secret;
        complete = true;
        return kPlatformOk;
    }
    std::map<Key, std::string> items;
    bool refuse = false;
    int calls = 0;  // lookups and listings
    std::thread::id watched;
    std::atomic<int> callsOnWatched{0};  // every kind of call
    std::shared_future<void> held;

  private:
    void noteThread() {
        if (std::this_thread::get_id() == watched) {
            ++callsOnWatched;
        } else if (held.valid()) {
            held.wait();
        }
    }
};

class ScopedMemoryKeyring {
  public:
    ScopedMemoryKeyring() { SecretStore::standard().replaceKeyringForTesting(keyring); }
    ~ScopedMemoryKeyring() { SecretStore::standard().replaceKeyringForTesting(SecretKeyring::desktop()); }
    ScopedMemoryKeyring(const ScopedMemoryKeyring&) = delete;
    ScopedMemoryKeyring& operator=(const ScopedMemoryKeyring&) = delete;
    const std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
};
