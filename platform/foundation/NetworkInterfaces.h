// The machine's network interfaces, for the pages served on the local network.
#pragma once

#include <string>
#include <vector>

class NetworkInterfaces {
  public:
    struct Address {
        std::string interfaceName;
        std::string ipv4;     // dotted form
        std::string netmask;  // dotted form; empty when the system gives none
        bool loopback = false;
    };

    // Every interface that is up and has an IPv4 address, in the system's order.
    static std::vector<Address> ipv4Addresses();

    // The IPv4 address of the named interface; empty when it has none.
    static std::string ipv4AddressOf(const std::string& interfaceName);

    // The address shown for the local-network pages: that of the preferred
    // interface when it exists; when no interface of that name exists, that of
    // the first interface that is not a loopback; empty when there is none.
    static std::string preferredIPv4Address(const std::string& preferredInterface);
};
