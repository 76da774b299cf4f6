#include <gtest/gtest.h>

#include "platform/native/content_lines.h"

TEST(ContentLines, SplitsFoldedLinesAndKeepsTheirBytes) {
    const std::string text =
        "item1.TEL;TYPE=\"cell,voice\";PREF=1:+1 555\r\n 0100\r\n"
        "NOTE:line one\\nline two\\, with comma\\; semi\\\\ slash\n"
        "\r\n"
        "X-CUSTOM;x-param=a,b:value:with:colons\r\n";
    std::vector<ContentLine> lines;
    ASSERT_TRUE(content_lines_parse(text, lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].group, "item1");
    EXPECT_EQ(lines[0].name, "TEL");
    EXPECT_EQ(lines[0].value, "+1 5550100");
    EXPECT_EQ(lines[0].paramValues("TYPE"), (std::vector<std::string>{"cell", "voice"}));
    EXPECT_TRUE(lines[0].hasParamValue("PREF", "1"));
    EXPECT_EQ(lines[0].raw, "item1.TEL;TYPE=\"cell,voice\";PREF=1:+1 555\r\n 0100\r\n");
    EXPECT_EQ(content_value_unescape(lines[1].value),
              "line one\nline two, with comma; semi\\ slash");
    EXPECT_EQ(lines[2].paramValues("X-PARAM"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lines[2].value, "value:with:colons");
    // The raw bytes of all lines give the text back, blank line aside.
    std::string joined;
    for (const ContentLine& l : lines) joined += l.raw;
    EXPECT_EQ(joined, "item1.TEL;TYPE=\"cell,voice\";PREF=1:+1 555\r\n 0100\r\n"
                      "NOTE:line one\\nline two\\, with comma\\; semi\\\\ slash\n"
                      "X-CUSTOM;x-param=a,b:value:with:colons\r\n");
}

// A TYPE list reads the same quoted (as vCard 4.0 writes it) or not; a quoted
// value keeps its ':' and ';', and a parameter that is no list (LABEL) keeps
// its commas.
TEST(ContentLines, QuotedTypeListsSplitLikeUnquotedOnes) {
    struct Case {
        const char* line;
        const char* param;
        std::vector<std::string> values;
        const char* value;
    };
    const Case cases[] = {
        {"TEL;VALUE=uri;PREF=1;TYPE=\"voice,home\":tel:+1-555-555-5555",
         "TYPE",
         {"voice", "home"},
         "tel:+1-555-555-5555"},
        {"EMAIL;TYPE=work,internet:a@b.c", "TYPE", {"work", "internet"}, "a@b.c"},
        {"EMAIL;type=\"Work,INTERNET\";Type=pref:a@b.c",
         "TYPE",
         {"Work", "INTERNET", "pref"},
         "a@b.c"},
        {"TEL;TYPE=\"cell,voice\",work,\"x-a\":+1", "TYPE", {"cell", "voice", "work", "x-a"}, "+1"},
        {"TEL;TYPE=\"home,x-a:b;c\";PREF=1:+1", "TYPE", {"home", "x-a:b;c"}, "+1"},
        {"ADR;LABEL=\"1 Main St, Springfield\";TYPE=home:;;1 Main St;Springfield;;;",
         "LABEL",
         {"1 Main St, Springfield"},
         ";;1 Main St;Springfield;;;"},
        {"X-A;X-P=\"a,b:c\":v", "X-P", {"a,b:c"}, "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<ContentLine> lines;
        std::string reason;
        ASSERT_TRUE(content_lines_parse(std::string(c.line) + "\r\n", lines, &reason)) << reason;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].paramValues(c.param), c.values);
        EXPECT_EQ(lines[0].value, c.value);
    }
    std::vector<ContentLine> lines;
    ASSERT_TRUE(content_lines_parse("EMAIL;TYPE=\"Work,INTERNET\":a@b.c\r\n", lines));
    EXPECT_TRUE(lines[0].hasParamValue("TYPE", "work"));
    EXPECT_TRUE(lines[0].hasParamValue("TYPE", "internet"));
}

TEST(ContentLines, RefusesLinesWithoutNameOrValue) {
    for (const char* bad : {"NOVALUE\r\n", ":value\r\n", "TEL;TYPE=\"open:x\r\n"}) {
        std::vector<ContentLine> lines;
        std::string reason;
        EXPECT_FALSE(content_lines_parse(bad, lines, &reason)) << bad;
        EXPECT_FALSE(reason.empty());
    }
}

TEST(ContentLines, FoldsLongLinesOnCharacterBoundariesAndReadsThemBack) {
    std::string value;
    for (int i = 0; i < 60; ++i) value += "\xC3\xA9\xE2\x82\xAC";  // é€, 2 and 3 bytes
    std::string escaped = content_value_escape("a;b,c\\d\ne" + value);
    std::string line = content_line_format("g1", "NOTE", {{"LANGUAGE", {"fr"}}, {"X-A", {"x:y"}}},
                                           escaped);
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 75u);
        start = end + 2;
    }
    std::vector<ContentLine> lines;
    ASSERT_TRUE(content_lines_parse(line, lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].group, "g1");
    EXPECT_EQ(lines[0].paramValues("X-A"), (std::vector<std::string>{"x:y"}));
    EXPECT_EQ(content_value_unescape(lines[0].value), "a;b,c\\d\ne" + value);
    EXPECT_EQ(content_value_split("a\\;b;c\\,d;", ';'),
              (std::vector<std::string>{"a;b", "c,d", ""}));
    // Every line break is written "\n"; a comma stays bare where asked.
    EXPECT_EQ(content_value_escape("a\r\nb\rc\n\nd,e;"), "a\\nb\\nc\\n\\nd\\,e\\;");
    EXPECT_EQ(content_value_escape("http://x/a,b;c", false), "http://x/a,b\\;c");
    EXPECT_EQ(content_value_escape(""), "");
    // Appended after what a card holds already, a line is the one formatted alone.
    std::string card = "BEGIN:VCARD\r\n";
    content_line_append(card, "g1", "NOTE", {{"LANGUAGE", {"fr"}}, {"X-A", {"x:y"}}}, escaped);
    EXPECT_EQ(card, "BEGIN:VCARD\r\n" + line);

    // A value of many folds (a long note), with a folded line after it.
    std::string longValue;
    while (longValue.size() < 300000) longValue += "note \xC3\xA9 ";
    const std::string twoLines = content_line_format("", "NOTE", {{"X-A", {"b"}}}, longValue) +
                                 content_line_format("", "X-B", {}, value);
    lines.clear();
    ASSERT_TRUE(content_lines_parse(twoLines, lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].value, longValue);
    EXPECT_EQ(lines[0].paramValues("X-A"), (std::vector<std::string>{"b"}));
    EXPECT_EQ(lines[1].value, value);
    EXPECT_EQ(lines[0].raw + lines[1].raw, twoLines);
}

TEST(ContentLines, DecodesBase64AndRefusesOtherBytes) {
    std::string bytes;
    ASSERT_TRUE(content_base64_decode("SGVs\r\n bG8=", bytes));
    EXPECT_EQ(bytes, "Hello");
    EXPECT_FALSE(content_base64_decode("SGVs*bG8=", bytes));
}

// A quoted-printable line (by ENCODING or 2.1's bare word) goes on after a
// soft break ("=" at the line's end) whatever the next line starts with; its
// value loses the soft breaks alone, and its bytes are kept. An "=" at the
// end of any other line ends it. The value then decodes byte by byte.
TEST(ContentLines, QuotedPrintableLinesRunOverTheirSoftBreaks) {
    const std::string text =
        "NOTE;ENCODING=QUOTED-PRINTABLE:one=0D=0A=\r\ntwo =\n three=3D\r\n"
        "N;CHARSET=UTF-8;quoted-printable:M=C3=BC=\r\nller;;;;\r\n"
        "X-A:ends in =\r\n"
        "X-B;X-ENC=\"QUOTED-PRINTABLE:\":b=\r\n"
        "X-C:c\r\n";
    std::vector<ContentLine> lines;
    ASSERT_TRUE(content_lines_parse(text, lines));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].value, "one=0D=0Atwo  three=3D");
    EXPECT_EQ(lines[0].raw, "NOTE;ENCODING=QUOTED-PRINTABLE:one=0D=0A=\r\ntwo =\n three=3D\r\n");
    EXPECT_EQ(content_qp_decode(lines[0].value), "one\r\ntwo  three=");
    EXPECT_EQ(lines[1].value, "M=C3=BCller;;;;");
    EXPECT_EQ(content_qp_decode(lines[1].value), "M\xC3\xBCller;;;;");
    EXPECT_EQ(lines[2].value, "ends in =");
    EXPECT_EQ(lines[3].value, "b=");
    EXPECT_EQ(lines[4].name, "X-C");
    // A lone or malformed "=" stands for itself.
    EXPECT_EQ(content_qp_decode("a=\x01=4=ZZ=4a"), "a=\x01=4=ZZJ");
}
