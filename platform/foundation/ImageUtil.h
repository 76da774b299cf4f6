// Raster images for the photo helpers: decoding (JPEG, PNG, GIF, BMP), scaling
// and JPEG/PNG encoding, on the stb image libraries. Pixels are 8-bit RGBA,
// rows top to bottom, not premultiplied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbaImage {
    // How the stored pixels must be turned to be shown upright, as the platform's
    // image orientation says it.
    enum class Orientation {
        Up,
        Down,
        Left,
        Right,
        UpMirrored,
        DownMirrored,
        LeftMirrored,
        RightMirrored
    };

    int width = 0;
    int height = 0;
    Orientation orientation = Orientation::Up;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes

    bool empty() const { return width <= 0 || height <= 0; }
};

class ImageUtil {
  public:
    // Largest side accepted on decoding and scaling (keeps memory bounded).
    static constexpr int kMaxSide = 16384;
    // Largest picture decoded, in pixels (width times height), unless set
    // otherwise: room for a 48-megapixel camera photo, 200 MB decoded.
    static constexpr int64_t kDefaultMaxPixels = 50000000;
    // The user default that sets the pixel bound (a positive integer).
    static constexpr const char* kMaxPixelsDefaultsKey = "PictureMaxPixels";

    // The pixel bound of decoding: the process's own bound when one is set,
    // else the user default kMaxPixelsDefaultsKey when it holds a positive
    // number, else kDefaultMaxPixels. Read at each decoding, so a changed
    // setting counts from the next picture on.
    static int64_t maxPixels();
    // Sets the process's own bound (harnesses and tests); a value below 1
    // clears it, and the setting counts again.
    static void setMaxPixels(int64_t pixels);

    // kPlatformOk, or kPlatformErrCorrupt for bytes that are no image we read.
    // The picture's header is read first: a picture of more than maxPixels()
    // pixels is refused with kPlatformErrTooLarge before any pixel is
    // decoded.
    static int32_t decode(const std::string& bytes, RgbaImage& out);
    // kPlatformOk, kPlatformErrNotFound, kPlatformErrIo, kPlatformErrCorrupt or
    // kPlatformErrTooLarge.
    static int32_t decodeFile(const std::string& path, RgbaImage& out);

    // The image resampled to width x height (proportions not kept).
    // kPlatformOk or kPlatformErrInvalidArgument (empty image or size).
    static int32_t resize(const RgbaImage& image, int width, int height, RgbaImage& out);

    // JPEG (quality 1..100, alpha dropped) and PNG bytes. kPlatformOk or
    // kPlatformErrInvalidArgument.
    static int32_t encodeJpeg(const RgbaImage& image, int quality, std::string& bytes);
    static int32_t encodePng(const RgbaImage& image, std::string& bytes);
};
