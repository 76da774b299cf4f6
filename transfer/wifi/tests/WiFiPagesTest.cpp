// The text helpers of the Wi-Fi pages: which uploaded names are stored, the
// size text's rounding edge, escaping, and template filling.
#include <gtest/gtest.h>

#include <string>

#include "transfer/wifi/WiFiPages.h"

namespace {

// The name is what follows the last backslash inside the quotes, so a full Windows path gives
// "book.xlsx" and "dir\" gives nothing. An unquoted or absent filename also gives the empty
// string.
TEST(WiFiFileName, TakenFromTheDispositionLine) {
    struct Case {
        std::string line;
        std::string name;
    } cases[] = {
        {"Content-Disposition: form-data; name=\"file\"; filename=\"book.xlsx\"", "book.xlsx"},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"C:\\Users\\me\\book.xlsx\"",
         "book.xlsx"},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"\"", ""},
        {"Content-Disposition: form-data; name=\"file\"; filename=book.xlsx", ""},
        {"Content-Disposition: form-data; name=\"file\"", ""},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"a; filename=\"b.vcf\"", "b.vcf"},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"Adressen \xC3\xBC.vcf\"",
         "Adressen \xC3\xBC.vcf"},
        {"Content-Disposition: form-data; name=\"file\"; filename=\"dir\\\"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(wifi_upload_file_name(c.line), c.name) << c.line;
}

// The limit is 255 bytes, and a leading dot alone is no reason to refuse. The name with a NUL is
// built with its length, 8, because a plain literal would end at the NUL and test just "a".
TEST(WiFiFileName, OnlyPlainNamesAreStored) {
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {"book.xlsx", true},
        {"my contacts (2).vcf", true},
        {"..hidden", true},
        {std::string(255, 'a'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x.xlsx", false},
        {"a/b.xlsx", false},
        {"/etc/passwd", false},
        {std::string("a\0b.xlsx", 8), false},
        {"a\x01.xlsx", false},
        {"a\nb.xlsx", false},
        {"a\x7F.xlsx", false},
        {std::string(256, 'a'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wifi_is_acceptable_file_name(c.name), c.accepted) << c.name.size();
}

TEST(WiFiSizeText, KilobytesUpToOneMebibyte) {
    EXPECT_EQ(wifi_size_text(0), "0.0 Kb");
    EXPECT_EQ(wifi_size_text(1536), "1.5 Kb");
    // The limit is inclusive: exactly 1048576 bytes still reads as 1024.0 Kb, and one byte more
    // switches the unit.
    EXPECT_EQ(wifi_size_text(1048576), "1024.0 Kb");
    EXPECT_EQ(wifi_size_text(1048577), "1.0 Mb");
    EXPECT_EQ(wifi_size_text(5 * 1048576 + 524288), "5.5 Mb");
}

TEST(WiFiEscaping, LinkTargetAndText) {
    EXPECT_EQ(wifi_percent_escape("my contacts (1).xls"), "my%20contacts%20%281%29.xls");
    // The slash is escaped too, so a name stays one path segment, and each UTF-8 byte gets its own
    // escape.
    EXPECT_EQ(wifi_percent_escape("a\"b<c>/\xC3\xBC"), "a%22b%3Cc%3E%2F%C3%BC");
    EXPECT_EQ(wifi_percent_decode("my%20contacts%20%281%29.xls"), "my contacts (1).xls");
    // A percent sign without two hex digits after it is kept as it stands.
    EXPECT_EQ(wifi_percent_decode("100%"), "100%");
    EXPECT_EQ(wifi_percent_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(wifi_html_escape("<b>\"Tom\" & 'Jerry'</b>"),
              "&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;&lt;/b&gt;");
}

TEST(WiFiFormat, FillsInOrderAndByPosition) {
    // Arguments are strings, so %d inserts its text just as %@ does.
    EXPECT_EQ(wifi_format("http://%@:%d", {"10.0.0.2", "8081"}), "http://10.0.0.2:8081");
    EXPECT_EQ(wifi_format("width=\"100%%\" %@", {"x"}), "width=\"100%\" x");
    // Positions count from 1.
    EXPECT_EQ(wifi_format("%2$@ before %1$@", {"a", "b"}), "b before a");
    // A placeholder with no argument left becomes empty text.
    EXPECT_EQ(wifi_format("%@ and %@", {"only"}), "only and ");
    // Unknown sequences, here "% o" and "%s", are copied unchanged and use no argument.
    EXPECT_EQ(wifi_format("50% off %s", {"x"}), "50% off %s");
}

}  // namespace
