/*
 * Lists the machine's IPv4 addresses with getifaddrs() and picks one by interface name.
 * ipv4Addresses() makes a fresh scan at each call and keeps nothing; the two lookups filter its
 * result, and the preferred one scans a second time for names alone. A failed scan yields no
 * addresses, so callers see it as an empty result.
 */
#include "platform/foundation/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

std::vector<NetworkInterfaces::Address> NetworkInterfaces::ipv4Addresses() {
    std::vector<Address> out;
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs() gives one entry per address and may leave ifa_addr null, so the null test
        // comes before the family is read. An interface with two IPv4 addresses appears twice.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0) continue;
        char text[INET_ADDRSTRLEN] = {0};
        const auto* address = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
        Address item;
        item.interfaceName = entry->ifa_name ? entry->ifa_name : "";
        item.ipv4 = text;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
            const auto* mask = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_netmask);
            char maskText[INET_ADDRSTRLEN] = {0};
            if (inet_ntop(AF_INET, &mask->sin_addr, maskText, sizeof maskText) != nullptr)
                item.netmask = maskText;
        }
        out.push_back(item);
    }
    freeifaddrs(list);
    return out;
}

std::string NetworkInterfaces::ipv4AddressOf(const std::string& interfaceName) {
    for (const Address& address : ipv4Addresses()) {
        if (address.interfaceName == interfaceName) return address.ipv4;
    }
    return std::string();
}

std::string NetworkInterfaces::preferredIPv4Address(const std::string& preferredInterface) {
    std::vector<Address> addresses = ipv4Addresses();
    // ipv4Addresses() leaves out interfaces that are down or have no IPv4 address, so the name is
    // looked up in the raw list.
    bool preferredExists = false;
    {
        struct ifaddrs* list = nullptr;
        if (getifaddrs(&list) == 0) {
            for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
                if (entry->ifa_name && preferredInterface == entry->ifa_name)
                    preferredExists = true;
            }
            freeifaddrs(list);
        }
    }
    for (const Address& address : addresses) {
        if (address.interfaceName == preferredInterface) return address.ipv4;
    }
    // The named interface is there but has no usable address: the result is empty, not another
    // interface's address.
    if (preferredExists) return std::string();
    for (const Address& address : addresses) {
        if (!address.loopback) return address.ipv4;
    }
    return std::string();
}
