// The contact detail JSON on any bytes: read into a contact; what reads is
// written again and read back.
#include <cstdint>
#include <string>

#include "core/QXCContact.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string json(reinterpret_cast<const char*>(data), size);
    QXCContact contact;
    if (contact.fromJson(json) != 0) return 0;
    std::string written;
    if (contact.toJson(written) != 0) return 0;
    QXCContact again;
    again.fromJson(written);
    return 0;
}
