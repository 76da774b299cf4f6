/*
 * Keeps three tables under one mutex: port claims, offered files and files being read. Claims are
 * keyed by port, the other two by owner, so an owner has at most one path in each while several
 * owners may name the same file. Paths are made canonical both when stored and when queried, so
 * comparing strings is enough.
 */
#include "transfer/wifi/WiFiPortRegistry.h"

#include <filesystem>
#include <system_error>

namespace {

// The path with its links and dot components resolved as far as it exists.
std::string canonicalPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    // If resolving fails, the path is compared as it was spelt.
    return error ? path : resolved.string();
}

}  // namespace

WiFiPortRegistry& WiFiPortRegistry::shared() {
    static WiFiPortRegistry registry;
    return registry;
}

bool WiFiPortRegistry::claim(uint16_t port, const void* owner, const std::string& holder, std::string* heldBy) {
    if (port == 0) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = claims_.find(port);
    if (it != claims_.end() && it->second.owner != owner) {
        if (heldBy != nullptr) *heldBy = it->second.holder;
        return false;
    }
    // Also reached when the owner claims its port again, which replaces the description.
    claims_[port] = Claim{owner, holder};
    return true;
}

void WiFiPortRegistry::release(uint16_t port, const void* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = claims_.find(port);
    // The owner check keeps a server that was refused the port from freeing the holder's claim
    // when it stops.
    if (it != claims_.end() && it->second.owner == owner) claims_.erase(it);
}

std::string WiFiPortRegistry::holderOf(uint16_t port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = claims_.find(port);
    return it == claims_.end() ? std::string() : it->second.holder;
}

void WiFiPortRegistry::offer(const void* owner, const std::string& path) {
    // Resolved before locking, so that file system access does not hold up other threads.
    std::string canonical = path.empty() ? std::string() : canonicalPath(path);
    std::lock_guard<std::mutex> lock(mutex_);
    if (canonical.empty())
        offered_.erase(owner);
    else
        offered_[owner] = std::move(canonical);
}

bool WiFiPortRegistry::isOffered(const std::string& path) const {
    const std::string canonical = canonicalPath(path);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : offered_) {
        if (entry.second == canonical) return true;
    }
    return false;
}

void WiFiPortRegistry::markInUse(const void* owner, const std::string& path) {
    std::string canonical = path.empty() ? std::string() : canonicalPath(path);
    std::lock_guard<std::mutex> lock(mutex_);
    if (canonical.empty())
        inUse_.erase(owner);
    else
        inUse_[owner] = std::move(canonical);
}

bool WiFiPortRegistry::isInUse(const std::string& path) const {
    const std::string canonical = canonicalPath(path);
    std::lock_guard<std::mutex> lock(mutex_);
    // Searches all owners: a file read by two of them stays in use until both have let go.
    for (const auto& entry : inUse_) {
        if (entry.second == canonical) return true;
    }
    return false;
}
