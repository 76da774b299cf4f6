#include "transfer/wifi/WiFiPortRegistry.h"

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
    claims_[port] = Claim{owner, holder};
    return true;
}

void WiFiPortRegistry::release(uint16_t port, const void* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = claims_.find(port);
    if (it != claims_.end() && it->second.owner == owner) claims_.erase(it);
}

std::string WiFiPortRegistry::holderOf(uint16_t port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = claims_.find(port);
    return it == claims_.end() ? std::string() : it->second.holder;
}
