// The stored form of a contact's birthdays and labeled values: one compact
// byte string (a format byte, then length-prefixed fields). Decoding checks
// every length against the bytes left, so a damaged record is refused, never
// read past its end.
#pragma once

#include <string>

#include "platform/contacts/DevContact.h"

class DevContactCodec {
  public:
    // The bytes of the birthdays and lists of `contact`.
    static std::string encodeDetails(const DevContact& contact);
    // Fills the birthdays and lists of `contact` that `keys` names. False
    // when the bytes are not a record of this format (the contact is then
    // left with empty lists).
    [[nodiscard]] static bool decodeDetails(const void* bytes, size_t size, DevFetchKeys keys,
                                            DevContact& contact);
};
