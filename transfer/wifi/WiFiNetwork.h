// The address of the Wi-Fi pages: the IPv4 address of the network interface
// named in the user defaults (kWiFiInterfaceKey, default "en0"); when no
// interface of that name exists, that of the first interface that is not a
// loopback. The old version's utilities read the same key, so both
// generations show the same address.
#pragma once

#include <string>

constexpr const char* kWiFiInterfaceKey = "__wifiInterfaceName__";
constexpr const char* kDefaultWiFiInterface = "en0";

// The address in dotted form; empty when there is none (no network).
std::string wifi_local_ipv4_address();
