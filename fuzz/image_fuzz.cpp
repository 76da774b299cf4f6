// The picture decoder on any bytes (JPEG, PNG, GIF, BMP by their content):
// the header, the bound, the pixels, and a thumbnail of what decodes.
#include <cstdint>
#include <string>

#include "platform/foundation/ImageUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A bound of a few megapixels keeps each run short; the default's checks
    // are the same arithmetic.
    ImageUtil::setMaxPixels(4000000);
    RgbaImage image;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (ImageUtil::decode(bytes, image) == 0) {
        if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) __builtin_trap();
        RgbaImage thumbnail;
        ImageUtil::resize(image, 64, 64, thumbnail);
    }
    return 0;
}
