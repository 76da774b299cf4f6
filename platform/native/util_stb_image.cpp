// The one translation unit that compiles the stb image libraries (reading,
// writing and resizing pictures) for every library and program of the
// project; the others include their headers only. It is compiled on its own,
// outside the unity batches, so that its macros stay here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wshift-negative-value"
#pragma GCC diagnostic ignored "-Wtype-limits"
#if defined(__clang__)
// The PNG reader copies a chunk's bytes with memcpy even when there are none:
// an empty IDAT chunk before any data copies zero bytes into the buffer not
// made yet (null). That copy does nothing; only the sanitizer build's check of
// memcpy's non-null arguments objects to it, so that check is left out of
// stb's own functions (ours keep it).
#pragma clang attribute push(__attribute__((no_sanitize("nonnull-attribute"))), apply_to = function)
#endif
#define STB_IMAGE_IMPLEMENTATION
// Only the formats pictures come in; the others' readers stay out of reach.
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif
#pragma GCC diagnostic pop
