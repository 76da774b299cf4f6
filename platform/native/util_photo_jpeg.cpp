// Photos converted to JPEG for the exports, on the stb image libraries.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/native/util.h"
#include "platform/native/util_native.h"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace {

// Quality of a converted photo: close to the original, a fraction of a PNG's size.
constexpr int kJpegQuality = 90;

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    if (size > 0) out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

std::string util_photo_as_jpeg(const std::string& bytes) {
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    if (util_is_jpeg(bytes) || bytes.empty() || bytes.size() > 0x7FFFFFFF) return bytes;
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    // The size is read from the header first: a picture too large is not decoded.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels) || width <= 0 || height <= 0 ||
        static_cast<long long>(width) * height > kUtilPhotoMaxPixels)
        return bytes;
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (pixels == nullptr) return bytes;
    // JPEG has no transparency: transparent parts show as white, as on a page.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        const unsigned alpha = pixels[i * 4 + 3];
        for (size_t c = 0; c < 3; ++c)
            rgb[i * 3 + c] = static_cast<uint8_t>((pixels[i * 4 + c] * alpha + 255u * (255u - alpha) + 127u) / 255u);
    }
    stbi_image_free(pixels);
    std::string out;
    if (!stbi_write_jpg_to_func(appendBytes, &out, width, height, 3, rgb.data(), kJpegQuality) || out.empty())
        return bytes;
    return out;
}

namespace {

// The file's bytes, read in one go; false when it cannot be read.
bool readWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(bytes.data(), size));
}

bool startsAsJpeg(const std::string& path) {
    char head[3] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(head, 3) && util_is_jpeg(std::string_view(head, 3));
}

}  // namespace

bool util_read_photo_as_jpeg(const std::string& path, std::string& bytes) {
    std::string read;
    if (!readWhole(path, read)) return false;
    bytes = util_photo_as_jpeg(read);
    return true;
}

void util_copy_photo_as_jpeg(const std::string& source, const std::string& destination) {
    if (source == destination) return;
    // A JPEG is copied as it is, without being read whole.
    if (startsAsJpeg(source)) {
        util_copy_file(source, destination);
        return;
    }
    std::string bytes;
    if (util_read_photo_as_jpeg(source, bytes)) util_write_file(destination, bytes);
}
