// Which server of this process holds each Wi-Fi page port. The current
// interface's Wi-Fi import screen and the old version's Import tab both
// serve on 8081, and the old version's export page on 8080: the operating
// system would refuse the second listener with a bare "address in use", so
// each HTTPServer claims its port here before it binds and releases it when
// it stops. A second server asking for a held port is refused with the
// description of the holder, which the screens show.
//
// Port 0 (any free port, used by tests) is never registered. Thread-safe;
// the process has one registry.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class WiFiPortRegistry {
  public:
    static WiFiPortRegistry& shared();

    // Claims the port for `owner` (an identity only, never dereferenced),
    // described by `holder`. True when the port was free or is already the
    // owner's; false when another owner holds it, with its description in
    // `heldBy` when given.
    bool claim(uint16_t port, const void* owner, const std::string& holder, std::string* heldBy = nullptr);
    // Releases the port when `owner` holds it; otherwise nothing.
    void release(uint16_t port, const void* owner);
    // The description of the port's holder; empty when free.
    std::string holderOf(uint16_t port) const;

  private:
    struct Claim {
        const void* owner = nullptr;
        std::string holder;
    };
    mutable std::mutex mutex_;
    std::map<uint16_t, Claim> claims_;
};
