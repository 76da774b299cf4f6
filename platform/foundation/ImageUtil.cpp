#include "platform/foundation/ImageUtil.h"

#include <atomic>

#include "platform/foundation/FoundationUtil.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util_native.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

namespace {

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    if (size > 0) out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

bool validImage(const RgbaImage& image) {
    return !image.empty() && image.width <= ImageUtil::kMaxSide &&
           image.height <= ImageUtil::kMaxSide &&
           image.pixels.size() ==
               static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
}

// The process's own pixel bound; 0 when none is set.
std::atomic<int64_t> processMaxPixels{0};

uint32_t bigEndian32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// A PNG's image data may be split over any number of chunks, empty ones
// included; the image library copies an empty first one through a null
// pointer. Empty image-data chunks carry nothing, so they are left out: the
// bytes without them (a copy only when there is one), or `bytes` itself.
// Null when a chunk before the end chunk claims more bytes than follow it:
// the library would grow its buffer to the claimed length, up to 2 GiB for a
// file of a few hundred bytes, before finding the data missing.
const std::string* withoutEmptyImageData(const std::string& bytes, std::string& copy) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 8 || bytes.compare(0, 8, kSignature, 8) != 0) return &bytes;
    size_t at = 8;
    bool dropped = false;
    // Whole chunks: length, type, data and check value.
    while (at + 12 <= bytes.size()) {
        uint32_t length = bigEndian32(bytes, at);
        if (length > bytes.size() - at - 12) return nullptr;  // cut short
        bool empty = length == 0 && bytes.compare(at + 4, 4, "IDAT") == 0;
        if (empty && !dropped) {
            copy.assign(bytes, 0, at);
            dropped = true;
        } else if (!empty && dropped) {
            copy.append(bytes, at, 12 + length);
        }
        at += 12 + length;
        if (bytes.compare(at - 8 - length, 4, "IEND") == 0) break;  // what follows is not read
    }
    if (!dropped) return &bytes;
    copy.append(bytes, at, std::string::npos);
    return &copy;
}

}  // namespace

int64_t ImageUtil::maxPixels() {
    int64_t own = processMaxPixels.load(std::memory_order_relaxed);
    if (own > 0) return own;
    int64_t setting = UserDefaults::standard().integerForKey(kMaxPixelsDefaultsKey);
    return setting > 0 ? setting : kDefaultMaxPixels;
}

void ImageUtil::setMaxPixels(int64_t pixels) {
    processMaxPixels.store(pixels > 0 ? pixels : 0, std::memory_order_relaxed);
}

int32_t ImageUtil::decode(const std::string& original, RgbaImage& out) {
    out = RgbaImage();
    std::string copy;
    const std::string* prepared = withoutEmptyImageData(original, copy);
    if (prepared == nullptr) return kPlatformErrCorrupt;
    const std::string& bytes = *prepared;
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF || !util_jpeg_tables_sound(bytes)) return kPlatformErrCorrupt;
    int width = 0, height = 0, channels = 0;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int length = static_cast<int>(bytes.size());
    // The header alone first: the size decides before any pixel is decoded.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels) || width <= 0 ||
        height <= 0) {
        return kPlatformErrCorrupt;
    }
    if (width > kMaxSide || height > kMaxSide ||
        static_cast<int64_t>(width) * static_cast<int64_t>(height) > maxPixels()) {
        return kPlatformErrTooLarge;
    }
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (pixels == nullptr) return kPlatformErrCorrupt;
    out.width = width;
    out.height = height;
    out.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return kPlatformOk;
}

int32_t ImageUtil::decodeFile(const std::string& path, RgbaImage& out) {
    std::string bytes;
    int32_t rc = foundation_read_file(path, bytes);
    if (rc != kPlatformOk) {
        out = RgbaImage();
        return rc;
    }
    return decode(bytes, out);
}

int32_t ImageUtil::resize(const RgbaImage& image, int width, int height, RgbaImage& out) {
    if (!validImage(image) || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return kPlatformErrInvalidArgument;
    }
    RgbaImage result;
    result.width = width;
    result.height = height;
    result.orientation = image.orientation;
    result.pixels.resize(static_cast<size_t>(width) * height * 4);
    if (!stbir_resize_uint8_srgb(image.pixels.data(), image.width, image.height, 0,
                                 result.pixels.data(), width, height, 0, 4, 3, 0)) {
        return kPlatformErrInvalidArgument;
    }
    out = std::move(result);
    return kPlatformOk;
}

int32_t ImageUtil::encodeJpeg(const RgbaImage& image, int quality, std::string& bytes) {
    bytes.clear();
    if (!validImage(image)) return kPlatformErrInvalidArgument;
    if (quality < 1) quality = 1;
    if (quality > 100) quality = 100;
    if (!stbi_write_jpg_to_func(appendBytes, &bytes, image.width, image.height, 4,
                                image.pixels.data(), quality)) {
        bytes.clear();
        return kPlatformErrInvalidArgument;
    }
    return kPlatformOk;
}

int32_t ImageUtil::encodePng(const RgbaImage& image, std::string& bytes) {
    bytes.clear();
    if (!validImage(image)) return kPlatformErrInvalidArgument;
    if (!stbi_write_png_to_func(appendBytes, &bytes, image.width, image.height, 4,
                                image.pixels.data(), image.width * 4)) {
        bytes.clear();
        return kPlatformErrInvalidArgument;
    }
    return kPlatformOk;
}
