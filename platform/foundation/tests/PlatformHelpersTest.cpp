#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/ImageUtil.h"
#include "platform/foundation/LocaleNames.h"
#include "platform/foundation/NetworkInterfaces.h"
#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/native/util_native.h"

namespace {

TEST(NetworkInterfacesTest, LoopbackAndFallback) {
    EXPECT_EQ(NetworkInterfaces::ipv4AddressOf("lo"), "127.0.0.1");
    EXPECT_EQ(NetworkInterfaces::ipv4AddressOf("no-such-if"), "");
    EXPECT_EQ(NetworkInterfaces::preferredIPv4Address("lo"), "127.0.0.1");
    std::string fallback = NetworkInterfaces::preferredIPv4Address("no-such-if");
    std::vector<NetworkInterfaces::Address> all = NetworkInterfaces::ipv4Addresses();
    auto firstOther =
        std::find_if(all.begin(), all.end(), [](const auto& a) { return !a.loopback; });
    EXPECT_EQ(fallback, firstOther == all.end() ? std::string() : firstOther->ipv4);
    auto loopback =
        std::find_if(all.begin(), all.end(), [](const auto& a) { return a.ipv4 == "127.0.0.1"; });
    ASSERT_NE(loopback, all.end());
    EXPECT_EQ(loopback->netmask, "255.0.0.0");
}

TEST(LocaleNamesTest, CountriesAndStrictDates) {
    std::vector<std::string> codes = LocaleNames::isoCountryCodes();
    EXPECT_GT(codes.size(), 200u);
    EXPECT_NE(std::find(codes.begin(), codes.end(), "DE"), codes.end());
    EXPECT_EQ(LocaleNames::countryDisplayName("DE", "en"), "Germany");
    EXPECT_EQ(LocaleNames::countryDisplayName("DE", "fr"), "Allemagne");
    EXPECT_EQ(LocaleNames::countryDisplayName("QQ", "en"), "");
    EXPECT_EQ(LocaleNames::languageDisplayName("de", "en"), "German");

    int y = 0, m = 0, d = 0;
    EXPECT_TRUE(LocaleNames::parseDateStyle("Feb 28, 2021", "en", 1, y, m, d));
    EXPECT_EQ(y * 10000 + m * 100 + d, 20210228);
    EXPECT_TRUE(LocaleNames::parseDateStyle("28.02.21", "de", 0, y, m, d));
    EXPECT_EQ(y * 10000 + m * 100 + d, 20210228);
    EXPECT_FALSE(LocaleNames::parseDateStyle("Feb 30, 2021", "en", 1, y, m, d));
    EXPECT_FALSE(LocaleNames::parseDateStyle("Feb 28, 2021 and more", "en", 1, y, m, d));
    EXPECT_FALSE(LocaleNames::parseDateStyle("", "en", 0, y, m, d));
    EXPECT_FALSE(LocaleNames::parseDateStyle("2021-02-28", "en", 7, y, m, d));
}

TEST(ImageUtilTest, EncodeDecodeAndResize) {
    RgbaImage image;
    image.width = 3;
    image.height = 2;
    image.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0,   0,   255, 255,
                    0,   0, 0, 0,   9, 9,   9, 9,   200, 100, 50,  128};
    std::string png;
    ASSERT_EQ(ImageUtil::encodePng(image, png), kPlatformOk);
    RgbaImage back;
    ASSERT_EQ(ImageUtil::decode(png, back), kPlatformOk);
    EXPECT_EQ(back.pixels, image.pixels);  // lossless
    RgbaImage bigger;
    ASSERT_EQ(ImageUtil::resize(image, 30, 20, bigger), kPlatformOk);
    EXPECT_EQ(bigger.pixels.size(), 30u * 20 * 4);
    EXPECT_EQ(ImageUtil::resize(image, 0, 20, bigger), kPlatformErrInvalidArgument);
    RgbaImage broken = image;
    broken.pixels.pop_back();
    std::string bytes;
    EXPECT_EQ(ImageUtil::encodeJpeg(broken, 80, bytes), kPlatformErrInvalidArgument);
    EXPECT_EQ(ImageUtil::decodeFile("/nonexistent/x.jpg", back), kPlatformErrNotFound);
    for (size_t cut : {size_t(0), size_t(8), png.size() / 2}) {
        EXPECT_EQ(ImageUtil::decode(png.substr(0, cut), back), kPlatformErrCorrupt) << cut;
    }
    // An empty IDAT chunk, then the file cut short: the reader copies its
    // zero bytes into no buffer yet, which the sanitizer build checks.
    const std::string emptyIdat(
        "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x03\x08\x02\0\0\0\x2a\x01\0\0"
        "\0\0\0\0IDATx\x9c\x82",
        44);
    EXPECT_EQ(ImageUtil::decode(emptyIdat, back), kPlatformErrCorrupt);
}

// A PNG header (signature and IHDR chunk) of the size, 8-bit RGBA, with
// nothing after it.
std::string pngHeader(uint32_t width, uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xFF);
    }
    png += std::string("\x08\x06\0\0\0", 5);
    png += std::string(4, '\0');  // check value, not checked by the reader
    return png;
}

// A PNG of 11 x 10 pixels.
std::string pngOf110Pixels() {
    RgbaImage image;
    image.width = 11;
    image.height = 10;
    image.pixels.assign(11 * 10 * 4, 7);
    std::string png;
    return ImageUtil::encodePng(image, png) == kPlatformOk ? png : std::string();
}

TEST(ImageUtilTest, PicturesPastThePixelBoundAreRefusedFromTheirHeader) {
    const std::string png = pngOf110Pixels();
    ASSERT_FALSE(png.empty());
    RgbaImage back;
    EXPECT_EQ(ImageUtil::maxPixels(), ImageUtil::kDefaultMaxPixels);
    ASSERT_EQ(ImageUtil::decode(png, back), kPlatformOk);
    ImageUtil::setMaxPixels(110);
    EXPECT_EQ(ImageUtil::decode(png, back), kPlatformOk);  // the bound itself is allowed
    ImageUtil::setMaxPixels(109);
    EXPECT_EQ(ImageUtil::decode(png, back), kPlatformErrTooLarge);
    EXPECT_TRUE(back.empty());
    ImageUtil::setMaxPixels(0);
    EXPECT_EQ(ImageUtil::maxPixels(), ImageUtil::kDefaultMaxPixels);

    // The default refuses a huge picture by its header alone (the pixels
    // that would follow are never asked for), and a side past the largest.
    struct Case {
        uint32_t width, height;
        int32_t result;
    } cases[] = {
        {16384, 16384, kPlatformErrTooLarge},
        {8000, 6251, kPlatformErrTooLarge},
        {16385, 1, kPlatformErrTooLarge},
        {8000, 6250, kPlatformErrCorrupt},  // within the bound: decoded, and found to have no pixels
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageUtil::decode(pngHeader(c.width, c.height), back), c.result) << c.width << "x" << c.height;
    }
}

// The bound is read from the user defaults at each decoding; a number that is
// not positive counts as unset, and the process's own bound comes first.
TEST(ImageUtilTest, ThePixelBoundIsASetting) {
    TempFolder temp;
    ASSERT_EQ(UserDefaults::resetStandard(AppHome(temp.path())), kPlatformOk);
    UserDefaults& defaults = UserDefaults::standard();
    const char* key = ImageUtil::kMaxPixelsDefaultsKey;
    const std::string png = pngOf110Pixels();
    ASSERT_FALSE(png.empty());
    RgbaImage back;
    struct Case {
        UserDefaults::Value setting;
        int64_t bound;
    } cases[] = {
        {std::monostate(), ImageUtil::kDefaultMaxPixels},
        {int64_t{110}, 110},
        {int64_t{109}, 109},
        {std::string("109"), 109},
        {int64_t{0}, ImageUtil::kDefaultMaxPixels},
        {int64_t{-5}, ImageUtil::kDefaultMaxPixels},
        {std::string("many"), ImageUtil::kDefaultMaxPixels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound);
        ASSERT_EQ(defaults.setObject(key, c.setting), kPlatformOk);
        EXPECT_EQ(ImageUtil::maxPixels(), c.bound);
        EXPECT_EQ(ImageUtil::decode(png, back), c.bound >= 110 ? kPlatformOk : kPlatformErrTooLarge);
    }
    ASSERT_EQ(defaults.setInteger(key, 109), kPlatformOk);
    ImageUtil::setMaxPixels(110);
    EXPECT_EQ(ImageUtil::decode(png, back), kPlatformOk);
    ImageUtil::setMaxPixels(0);
    EXPECT_EQ(ImageUtil::decode(png, back), kPlatformErrTooLarge);
    ASSERT_EQ(defaults.removeObject(key), kPlatformOk);
    EXPECT_EQ(UserDefaults::resetStandard(AppHome::current()), kPlatformOk);
}

TEST(ImageUtilTest, EmptyImageDataChunksAreLeftOut) {
    RgbaImage image;
    image.width = 2;
    image.height = 2;
    image.pixels = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    std::string png;
    ASSERT_EQ(ImageUtil::encodePng(image, png), kPlatformOk);
    const std::string emptyIdat("\0\0\0\0IDAT\x35\xaf\x06\x1e", 12);
    const size_t afterHeader = 8 + 25;
    const size_t beforeEnd = png.size() - 12;
    std::string first = png;
    first.insert(afterHeader, emptyIdat + emptyIdat);  // before the data
    std::string last = png;
    last.insert(beforeEnd, emptyIdat);  // after it
    std::string only = png.substr(0, afterHeader) + emptyIdat + png.substr(beforeEnd);  // no data at all
    RgbaImage back;
    for (const std::string* bytes : {&first, &last}) {
        ASSERT_EQ(ImageUtil::decode(*bytes, back), kPlatformOk);
        EXPECT_EQ(back.pixels, image.pixels);
    }
    EXPECT_EQ(ImageUtil::decode(only, back), kPlatformErrCorrupt);
}

TEST(ImageUtilTest, PngChunksClaimingMoreThanFollowsAreRefused) {
    // A chunk before the end claiming a gigabyte in a file of a hundred bytes
    // is refused before the image library grows a buffer to that size; bytes
    // after the end chunk are never read, whatever they claim.
    RgbaImage image;
    image.width = 2;
    image.height = 1;
    image.pixels = {1, 2, 3, 255, 4, 5, 6, 255};
    std::string png;
    ASSERT_EQ(ImageUtil::encodePng(image, png), kPlatformOk);
    const std::string claimsAGigabyte("\x40\0\0\0IDAT\0\0\0\0", 12);
    const size_t beforeEnd = png.size() - 12;
    std::string cutShort = png;
    cutShort.insert(beforeEnd, claimsAGigabyte);
    RgbaImage back;
    EXPECT_EQ(ImageUtil::decode(cutShort, back), kPlatformErrCorrupt);
    ASSERT_EQ(ImageUtil::decode(png + claimsAGigabyte, back), kPlatformOk);
    EXPECT_EQ(back.pixels, image.pixels);
}

// A square grey picture as the encoder writes it; empty when it fails.
std::string encodedJpeg(int side) {
    RgbaImage image;
    image.width = side;
    image.height = side;
    image.pixels.assign(static_cast<size_t>(side) * side * 4, 200);
    std::string jpeg;
    return ImageUtil::encodeJpeg(image, 90, jpeg) == kPlatformOk ? jpeg : std::string();
}

TEST(ImageUtilTest, JpegHuffmanTablesOfMoreThan256SymbolsAreRefused) {
    // A JPEG whose one table counts 257 symbols (2 of 15 bits, 255 of 16):
    // the image library would write past its table for it.
    auto jpegWithTable = [](unsigned fifteen, unsigned sixteen) {
        const unsigned symbols = fifteen + sixteen;
        const unsigned length = 2 + 17 + symbols;
        std::string jpeg("\xFF\xD8\xFF\xC4", 4);
        jpeg += static_cast<char>(length >> 8);
        jpeg += static_cast<char>(length & 0xFF);
        jpeg += '\x00';  // a DC table, number 0
        jpeg += std::string(14, '\0');
        jpeg += static_cast<char>(fifteen);
        jpeg += static_cast<char>(sixteen);
        jpeg += std::string(symbols, '\x01');
        return jpeg + std::string("\xFF\xD9", 2);
    };
    RgbaImage back;
    EXPECT_EQ(ImageUtil::decode(jpegWithTable(2, 255), back), kPlatformErrCorrupt);
    EXPECT_EQ(ImageUtil::decode(jpegWithTable(1, 255), back), kPlatformErrCorrupt);  // sound table, no picture
    // Fill bytes before the start marker, which the library skips.
    EXPECT_EQ(ImageUtil::decode(std::string(40, '\xFF') + jpegWithTable(2, 255).substr(1), back), kPlatformErrCorrupt);

    // A picture the encoder made, with its sound tables, still decodes.
    const std::string jpeg = encodedJpeg(8);
    ASSERT_EQ(ImageUtil::decode(jpeg, back), kPlatformOk);
    EXPECT_EQ(back.width, 8);
}

TEST(ImageUtilTest, JpegScansDecodingWithUndefinedTablesAreRefused) {
    // The encoder's picture without its table segments: its scan decodes with
    // tables that nothing defined, which the image library would index by
    // whatever its memory held.
    const std::string jpeg = encodedJpeg(16);
    ASSERT_FALSE(jpeg.empty());
    std::string withoutTables = jpeg.substr(0, 2);
    for (size_t at = 2; at + 4 <= jpeg.size();) {
        const size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
        if (static_cast<unsigned char>(jpeg[at + 1]) == 0xDA) {
            withoutTables += jpeg.substr(at);
            break;
        }
        if (static_cast<unsigned char>(jpeg[at + 1]) != 0xC4) withoutTables += jpeg.substr(at, 2 + length);
        at += 2 + length;
    }
    ASSERT_LT(withoutTables.size(), jpeg.size());
    EXPECT_TRUE(util_jpeg_tables_sound(jpeg));
    EXPECT_FALSE(util_jpeg_tables_sound(withoutTables));
    RgbaImage back;
    EXPECT_EQ(ImageUtil::decode(withoutTables, back), kPlatformErrCorrupt);

    // A progressive picture's scans use only some of their tables: a first DC
    // scan the DC table, an AC scan the AC one, a DC refinement none. Each
    // case: the tables defined, then one scan (spectral start, approximation
    // high bits, table numbers of its one component).
    auto segment = [](unsigned marker, const std::string& body) {
        const size_t length = body.size() + 2;
        return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                           static_cast<char>(length & 0xFF)} + body;
    };
    auto table = [&](unsigned kindAndNumber) {
        std::string body(1, static_cast<char>(kindAndNumber));
        body += '\x01';  // one code of one bit
        body += std::string(15, '\0');
        return segment(0xC4, body + '\x00');
    };
    auto progressive = [&](const std::string& tables, unsigned start, unsigned high, unsigned selectors) {
        const std::string frame = segment(0xC2, std::string("\x08\x00\x08\x00\x08\x01\x01\x11\x00", 9));
        std::string scan{'\x01', '\x01', static_cast<char>(selectors), static_cast<char>(start),
                         static_cast<char>(start == 0 ? 0 : 63), static_cast<char>(high << 4)};
        return std::string("\xFF\xD8", 2) + frame + tables + segment(0xDA, scan) + std::string("\x00\xFF\xD9", 3);
    };
    struct Case {
        const char* what;
        std::string tables;
        unsigned start, high, selectors;
        bool sound;
    };
    const Case cases[] = {
        {"first DC scan, DC table defined, AC not", table(0x00), 0, 0, 0x00, true},
        {"first DC scan, no DC table", table(0x10), 0, 0, 0x00, false},
        {"first DC scan, DC table 1 asked, 0 defined", table(0x00), 0, 0, 0x10, false},
        {"DC refinement needs no table", "", 0, 1, 0x00, true},
        {"AC scan, AC table defined", table(0x10), 1, 0, 0x00, true},
        {"AC refinement, no AC table", table(0x00), 1, 1, 0x00, false},
        {"table number past 3", table(0x00) + table(0x10), 0, 0, 0x40, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(util_jpeg_tables_sound(progressive(c.tables, c.start, c.high, c.selectors)), c.sound) << c.what;
    }
}

}  // namespace

namespace {

std::string readWhole(const std::string& path) {
    std::string bytes;
    foundation_read_file(path, bytes);
    return bytes;
}

size_t entriesIn(const std::string& folder) { return util_list_files_recursive(folder, "").size(); }

TEST(CopyFileAtomicallyTest, ReplacesTheTargetOrLeavesItAsItWas) {
    TempFolder temp;
    const std::string source = temp.path() + "/Family.xls";
    const std::string out = temp.path() + "/out";
    ASSERT_EQ(AppHome::makeFolders(out, 0755), kPlatformOk);
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    ASSERT_EQ(foundation_write_file_atomically(source, big), kPlatformOk);
    ASSERT_EQ(foundation_write_file_atomically(out + "/Family.xls", "old"), kPlatformOk);

    // A copy larger than one buffer replaces the old file whole.
    EXPECT_EQ(foundation_copy_file_atomically(source, out + "/Family.xls"), kPlatformOk);
    EXPECT_EQ(readWhole(out + "/Family.xls"), big);
    // Onto itself: the file keeps its bytes.
    EXPECT_EQ(foundation_copy_file_atomically(source, source), kPlatformOk);
    EXPECT_EQ(readWhole(source), big);

    ASSERT_EQ(foundation_write_file_atomically(out + "/kept.xls", "old"), kPlatformOk);
    ASSERT_EQ(AppHome::makeFolders(out + "/taken.xls", 0755), kPlatformOk);
    struct Case {
        std::string from, to;
        int32_t result;
    };
    const Case failures[] = {
        {temp.path() + "/missing.xls", out + "/kept.xls", kPlatformErrNotFound},
        {out, out + "/kept.xls", kPlatformErrIo},                         // a folder is no file
        {source, out + "/taken.xls", kPlatformErrIo},                     // a folder stands there
        {source, temp.path() + "/no/such/folder/x.xls", kPlatformErrIo},  // no folder to write in
        {source, "", kPlatformErrInvalidArgument},
        {source, out + "/", kPlatformErrInvalidArgument},
    };
    for (const Case& c : failures) EXPECT_EQ(foundation_copy_file_atomically(c.from, c.to), c.result) << c.to;
    EXPECT_EQ(readWhole(out + "/kept.xls"), "old");
    // No temporary file is left behind: only Family.xls and kept.xls are files.
    EXPECT_EQ(entriesIn(out), 2u);
}

}  // namespace
