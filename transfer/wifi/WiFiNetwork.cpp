/*
 * Resolves the address of the Wi-Fi pages; an empty stored interface name becomes
 * kDefaultWiFiInterface before the lookup.
 */
#include "transfer/wifi/WiFiNetwork.h"

#include "platform/foundation/NetworkInterfaces.h"
#include "platform/foundation/UserDefaults.h"

std::string wifi_local_ipv4_address() {
    std::string name = UserDefaults::standard().stringForKey(kWiFiInterfaceKey);
    if (name.empty()) name = kDefaultWiFiInterface;
    return NetworkInterfaces::preferredIPv4Address(name);
}
