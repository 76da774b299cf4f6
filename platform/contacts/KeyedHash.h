// A hash of bytes under a key drawn once a process (SipHash-1-3): nobody
// who does not know the key can make inputs share a hash other than by
// chance, as anyone can for an unkeyed hash (std::hash's among them). For a
// table of names that others write (a CardDAV server writes a card's UID).
#pragma once

#include <cstdint>
#include <string_view>

class KeyedHash {
  public:
    [[nodiscard]] static uint64_t of(std::string_view bytes);
    // Under a key of the caller's (for tests).
    [[nodiscard]] static uint64_t of(std::string_view bytes, uint64_t key0, uint64_t key1);
};
