#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/ImageUtil.h"
#include "platform/foundation/LocaleNames.h"
#include "platform/foundation/NetworkInterfaces.h"
#include "platform/foundation/PlatformResult.h"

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
}

}  // namespace
