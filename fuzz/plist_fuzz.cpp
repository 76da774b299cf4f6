// Property lists on any bytes: parse (binary or XML); what parses is written
// back in the XML form and parsed again.
#include <cstdint>
#include <string>

#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    PlistValue value;
    if (PropertyList::parse(bytes, value) != kPlatformOk) return 0;
    PlistValue again;
    PropertyList::parse(PropertyList::toXml(value), again);
    return 0;
}
