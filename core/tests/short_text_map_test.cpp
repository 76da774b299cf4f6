#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/QXCShortTextMap.h"

namespace {

// Texts of every length the hash reads differently (none, 1-3 bytes, 4-7, one
// word, more than a word, several words), texts that differ in one byte in
// the middle or only in the bytes a partial word reads twice, and NUL bytes:
// each is found with its own value after the table has grown many times, and
// texts it does not hold are not found.
TEST(ShortTextMap, EveryTextFindsItsOwnValue) {
    const std::vector<std::string> texts = {"",
                                            "a",
                                            "ab",
                                            "abc",
                                            "acc",
                                            "Home",
                                            "Hame",
                                            "Mobile",
                                            "Mobils",
                                            "Street1",
                                            "Street2",
                                            "Country1",
                                            "CountryCode",
                                            "CountryCodf",
                                            "CountryXode",
                                            "_$!<Mobile>!$_",
                                            "_$!<Mobilf>!$_",
                                            "abcdefghijklmnop",
                                            "abcdefghXjklmnop",
                                            "abcdefghijklmnopq",
                                            std::string("a\0b", 3),
                                            std::string("a\0c", 3),
                                            std::string(8, '\0'),
                                            std::string(9, '\0'),
                                            "Stra\xC3\x9F" "e",
                                            std::string(64, 'x') + "y",
                                            std::string(64, 'x') + "z"};
    QXCShortTextMap<int> map;
    for (size_t k = 0; k < texts.size(); ++k) {
        EXPECT_EQ(map.find(texts[k]), nullptr) << k;
        map.insert(texts[k], static_cast<int>(k));
    }
    // Many more texts: the table grows past the first ones several times.
    for (int i = 0; i < 5000; ++i) map.insert("label " + std::to_string(i), 1000 + i);
    EXPECT_EQ(map.size(), texts.size() + 5000);
    for (size_t k = 0; k < texts.size(); ++k) {
        const int* found = map.find(texts[k]);
        ASSERT_NE(found, nullptr) << k;
        EXPECT_EQ(*found, static_cast<int>(k)) << k;
    }
    for (int i = 0; i < 5000; i += 7) {
        const int* found = map.find("label " + std::to_string(i));
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, 1000 + i);
    }
    for (const std::string absent : {"b", "Homf", "Mobile ", "label 5000", "abcdefghijklmno"})
        EXPECT_EQ(map.find(absent), nullptr) << absent;
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find("Home"), nullptr);
    map.insert("Home", 7);
    ASSERT_NE(map.find("Home"), nullptr);
    EXPECT_EQ(*map.find("Home"), 7);
}

}  // namespace
