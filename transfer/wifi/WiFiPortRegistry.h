// Which server of this process holds each Wi-Fi page port. The current
// interface's Wi-Fi import screen and the old version's Import tab both
// serve on 8081, and the old version's export page on 8080: the operating
// system would refuse the second listener with a bare "address in use", so
// each HTTPServer claims its port here before it binds and releases it when
// it stops. A second server asking for a held port is refused with the
// description of the holder, which the screens show.
//
// It also knows the files the running download pages offer: the old
// version's export lies in the temporary folder where the upload page
// stores what it receives, so an upload of the same name would replace the
// file the export page hands out; the upload connections refuse such a name.
//
// And it knows the files that imports are reading: an upload that arrives
// under the name of such a file is stored under a free numbered name
// instead, so that the file is neither replaced nor removed under its reader.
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

    // `owner` offers the file at `path` (its earlier offer, if any, is
    // replaced; an empty path withdraws it).
    void offer(const void* owner, const std::string& path);
    void withdraw(const void* owner) { offer(owner, std::string()); }
    // True when a file at this path (the same file, however the path is
    // spelt) is offered.
    bool isOffered(const std::string& path) const;

    // `owner` reads the file at `path` (its earlier one, if any, is replaced;
    // an empty path lets it go).
    void markInUse(const void* owner, const std::string& path);
    void releaseInUse(const void* owner) { markInUse(owner, std::string()); }
    // True when a file at this path (however it is spelt) is being read.
    bool isInUse(const std::string& path) const;

  private:
    struct Claim {
        const void* owner = nullptr;
        std::string holder;
    };
    mutable std::mutex mutex_;
    std::map<uint16_t, Claim> claims_;
    // Offered files by owner, their paths made absolute and canonical.
    std::map<const void*, std::string> offered_;
    // Files being read by owner, likewise canonical.
    std::map<const void*, std::string> inUse_;
};
