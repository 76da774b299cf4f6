/*
 * Checks that property lists survive writing and reading as XML, that the binary form is read, and
 * that damaged or out-of-range input gives an error code. Values are built with PlistValue, passed
 * through PropertyList as bytes or as files in a temporary folder, and compared entry by entry.
 * Binary inputs are assembled by hand: trailer() makes the closing 32 bytes and binaryDate() wraps
 * one date, so the offsets given must match the bytes placed before them.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/PlatformResult.h"
#include "platform/foundation/tests/TestSupport.h"
#include "tests/support/IndependentPrograms.h"

namespace {

// Six zero bytes, two one-byte sizes, then three 8-byte big-endian numbers: 32 bytes in all.
// tableOffset counts from the start of the list, header included, so a one-byte object after the
// 8-byte "bplist00" puts the table at 9.
std::string trailer(uint8_t offsetSize, uint8_t refSize, uint64_t count, uint64_t top,
                    uint64_t tableOffset) {
    std::string t(6, '\0');
    t += static_cast<char>(offsetSize);
    t += static_cast<char>(refSize);
    for (uint64_t v : {count, top, tableOffset}) {
        for (int i = 7; i >= 0; --i) t += static_cast<char>((v >> (i * 8)) & 0xFF);
    }
    return t;
}

TEST(PropertyListTest, XmlRoundTripKeepsEveryKind) {
    PlistValue root = PlistValue::dictionary();
    root.set("text", PlistValue::string("a < b & \"c\" – 日本"));
    root.set("int", PlistValue::integer(-42));
    root.set("real", PlistValue::real(2.5));
    root.set("yes", PlistValue::boolean(true));
    root.set("when", PlistValue::date(86400.0));
    // The length is given because the data starts with a zero byte; without it the string would
    // end there and be empty.
    root.set("bytes", PlistValue::data(std::string("\0\1\2\xFF", 4)));
    PlistValue list = PlistValue::array();
    list.append(PlistValue::string(""));
    list.append(PlistValue::dictionary());
    root.set("list", list);

    PlistValue back;
    ASSERT_EQ(PropertyList::parse(PropertyList::toXml(root), back), kPlatformOk);
    ASSERT_TRUE(back.isDictionary());
    EXPECT_EQ(back.entries().size(), 7u);
    EXPECT_EQ(back.find("text")->text(), "a < b & \"c\" – 日本");
    EXPECT_EQ(back.find("int")->integerValue(), -42);
    EXPECT_EQ(back.find("real")->realValue(), 2.5);
    EXPECT_TRUE(back.find("yes")->boolValue());
    EXPECT_EQ(back.find("when")->realValue(), 86400.0);
    EXPECT_EQ(back.find("bytes")->text(), std::string("\0\1\2\xFF", 4));
    EXPECT_EQ(back.find("list")->items().size(), 2u);
    // Comparing the texts also covers what was not looked at one by one, such as the empty string
    // and empty dictionary inside the list.
    EXPECT_EQ(PropertyList::toXml(back), PropertyList::toXml(root));
}

TEST(PropertyListTest, ReadsWhatPythonWritesInBothForms) {
    REQUIRE_PYTHON_MODULES("plistlib");
    TempFolder folder;
    for (const char* form : {"FMT_XML", "FMT_BINARY"}) {
        std::string path = folder.path() + "/p.plist";
        // The numbers are chosen for width and sign: 70000 does not fit in 16 bits, 2**40 does not
        // fit in 32. The date is one day after the start of 2001, where date values count from, so
        // it must read back as 86400 seconds.
        std::string script =
            "import plistlib,datetime\n"
            "d={'name':'Zoë 张','n':70000,'big':2**40,'neg':-3,'f':1.25,'t':True,"
            "'l':['a',{'k':'v'}],'raw':b'\\x00\\x01',"
            "'d':datetime.datetime(2001,1,2,0,0,0)}\n"
            "open('" +
            path + "','wb').write(plistlib.dumps(d,fmt=plistlib." + form + "))\n";
        std::string scriptPath = folder.path() + "/make.py";
        ASSERT_EQ(foundation_write_file_atomically(scriptPath, script), kPlatformOk);
        ASSERT_EQ(std::system(("/usr/bin/python3 " + scriptPath).c_str()), 0);
        PlistValue value;
        ASSERT_EQ(PropertyList::readFile(path, value), kPlatformOk) << form;
        EXPECT_EQ(value.find("name")->text(), "Zoë 张");
        EXPECT_EQ(value.find("n")->integerValue(), 70000);
        EXPECT_EQ(value.find("big")->integerValue(), int64_t(1) << 40);
        EXPECT_EQ(value.find("neg")->integerValue(), -3);
        EXPECT_EQ(value.find("f")->realValue(), 1.25);
        EXPECT_TRUE(value.find("t")->boolValue());
        EXPECT_EQ(value.find("l")->items()[1].find("k")->text(), "v");
        EXPECT_EQ(value.find("raw")->text(), std::string("\0\1", 2));
        // realValue() serves both reals and dates, so the number alone would not show that the
        // date kept its kind.
        EXPECT_EQ(value.find("d")->kind(), PlistValue::Kind::Date);
        EXPECT_EQ(value.find("d")->realValue(), 86400.0);
    }
}

TEST(PropertyListTest, HostileInputIsRejectedNotFollowed) {
    // An array that holds itself.
    std::string cyclic =
        std::string("bplist00") + "\xA1" + std::string(1, '\0') + "\x08" + trailer(1, 1, 1, 0, 10);
    // An array that claims 2^60 entries.
    std::string huge = std::string("bplist00") + "\xAF\x13" + std::string("\x10\0\0\0\0\0\0\0", 8) +
                       "\x08" + trailer(1, 1, 1, 0, 18);
    // An offset table that points past the end.
    std::string wild = std::string("bplist00") + "\x08" + "\xF0" + trailer(1, 1, 1, 0, 9);
    // Well-formed XML, 200 arrays deep: the nesting is the reason it must be refused.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<array>";
    for (int i = 0; i < 200; ++i) deep += "</array>";
    deep = "<plist>" + deep + "</plist>";
    // The text cases include a key without a value, a value without a key, and a UTF-8 lead byte
    // with no continuation. Parsing fails as a whole: 12x is not read as 12.
    const std::string cases[] = {cyclic,
                                 huge,
                                 wild,
                                 deep,
                                 "bplist00",
                                 std::string("bplist00") + std::string(40, '\xFF'),
                                 "<plist><dict><key>a</key></dict></plist>",
                                 "<plist><dict><string>a</string></dict></plist>",
                                 "<plist><integer>12x</integer></plist>",
                                 "<plist><date>yesterday</date></plist>",
                                 "<plist><string>\xC3</string></plist>",
                                 "<notplist/>",
                                 ""};
    for (const std::string& bytes : cases) {
        // Starts with a value so that Null afterwards proves the failed parse cleared it.
        PlistValue value = PlistValue::string("left over");
        EXPECT_EQ(PropertyList::parse(bytes, value), kPlatformErrCorrupt) << bytes.size();
        EXPECT_EQ(value.kind(), PlistValue::Kind::Null);
    }
    // Every truncation of a valid binary list fails cleanly.
    PlistValue root = PlistValue::dictionary();
    root.set("k", PlistValue::string("v"));
    // Offsets by hand: the dictionary is at 8 with its key and value references at 9 and 10, "k"
    // is at 11, "v" at 13, and the offset table at 15 lists 8, 11 and 13.
    std::string good = std::string("bplist00") + "\xD1\x01\x02" + "\x51k" + "\x51v" +
                       "\x08\x0B\x0D" + trailer(1, 1, 3, 0, 15);
    PlistValue parsed;
    ASSERT_EQ(PropertyList::parse(good, parsed), kPlatformOk);
    EXPECT_EQ(parsed.find("k")->text(), "v");
    // The trailer is found from the end, so losing even one byte shifts all its fields. The cuts
    // run from 0 to 49 of the 50 bytes.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_NE(PropertyList::parse(good.substr(0, cut), parsed), kPlatformOk) << cut;
    }
}

TEST(PropertyListTest, FilesAreWrittenAtomically) {
    TempFolder folder;
    std::string path = folder.path() + "/x.plist";
    PlistValue value;
    EXPECT_EQ(PropertyList::readFile(path, value), kPlatformErrNotFound);
    PlistValue root = PlistValue::dictionary();
    root.set("a", PlistValue::string("b"));
    ASSERT_EQ(PropertyList::writeFileAtomically(path, root), kPlatformOk);
    ASSERT_EQ(PropertyList::readFile(path, value), kPlatformOk);
    EXPECT_EQ(value.find("a")->text(), "b");
    // Missing parent folders are not made by the write; it fails instead.
    EXPECT_NE(PropertyList::writeFileAtomically(folder.path() + "/no/such/x.plist", root),
              kPlatformOk);
}

}  // namespace

namespace {

// A binary list whose only object is the date with these 8 bytes (big-endian).
std::string binaryDate(double seconds) {
    uint64_t bits = 0;
    std::memcpy(&bits, &seconds, 8);
    std::string object = "\x33";
    for (int i = 7; i >= 0; --i) object += static_cast<char>((bits >> (i * 8)) & 0xFF);
    return std::string("bplist00") + object + "\x08" + trailer(1, 1, 1, 0, 17);
}

}  // namespace

// Dates the XML form cannot hold (out of the years 1 to 9999, or not a
// number) are corrupt when read and refused when written, never converted.
TEST(PropertyListTest, DatesOutOfRangeAreRefused) {
    // Seconds count from the start of 2001. The valid limits are the first second of year 1 and
    // the last of year 9999; the two rows after them are one second outside.
    struct Case {
        double seconds;
        bool valid;
        const char* iso;  // its XML text when valid
    } cases[] = {
        {0, true, "2001-01-01T00:00:00Z"},
        {-63113904000.0, true, "0001-01-01T00:00:00Z"},
        {252423993599.0, true, "9999-12-31T23:59:59Z"},
        {252423993600.0, false, ""},
        {-63113904001.0, false, ""},
        {1e300, false, ""},
        {-1e300, false, ""},
        {HUGE_VAL, false, ""},
        {std::nan(""), false, ""},
    };
    TempFolder temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        PlistValue value;
        if (c.valid) {
            ASSERT_EQ(PropertyList::parse(binaryDate(c.seconds), value), kPlatformOk);
            EXPECT_EQ(value.kind(), PlistValue::Kind::Date);
            EXPECT_NE(PropertyList::toXml(value).find(c.iso), std::string::npos);
        } else {
            EXPECT_EQ(PropertyList::parse(binaryDate(c.seconds), value), kPlatformErrCorrupt);
        }
        // The date sits in a list inside a dictionary, so the writer has to check nested values,
        // not just the root.
        PlistValue root = PlistValue::dictionary();
        PlistValue list = PlistValue::array();
        list.append(PlistValue::date(c.seconds));
        root.set("when", list);
        const std::string path = temp.path() + "/dates.plist";
        EXPECT_EQ(PropertyList::writeFileAtomically(path, root),
                  c.valid ? kPlatformOk : kPlatformErrInvalidArgument);
        // A refused write leaves no file. Removing the file after each case keeps a valid case's
        // output from being mistaken for that of the next one.
        EXPECT_EQ(util_file_exists(path), c.valid);
        util_remove_file(path);
    }
    PlistValue yearZero;
    EXPECT_EQ(PropertyList::parse("<plist><date>0000-12-31T00:00:00Z</date></plist>", yearZero),
              kPlatformErrCorrupt);
}

// A file larger than the limit is refused before it is read (a sparse file:
// no disk is used).
TEST(PropertyListTest, OversizedFilesAreRefusedUnread) {
    TempFolder temp;
    const std::string path = temp.path() + "/big.plist";
    ASSERT_EQ(foundation_write_file_atomically(path, "<plist><true/></plist>"), kPlatformOk);
    PlistValue value;
    // Reading it once at its small size shows that the later refusal comes from the size alone:
    // truncate() then grows the same file to one byte over the limit.
    EXPECT_EQ(PropertyList::readFile(path, value), kPlatformOk);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(PropertyList::kMaxFileSize) + 1), 0);
    EXPECT_EQ(PropertyList::readFile(path, value), kPlatformErrTooLarge);
    EXPECT_EQ(value.kind(), PlistValue::Kind::Null);
}
