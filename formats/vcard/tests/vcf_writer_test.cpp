/*
 * Checks the text that vCard writing puts on disk, at two levels. Whole contacts go through
 * QXCVcfWriter (construct, open, writeContact, close), while single properties and photos go
 * straight to the vcf_write_ functions between vcf_write_open and vcf_close. Both paths end by
 * reading the file back and comparing it with literal vCard lines. The codec calls carry state
 * from one to the next, so the item numbers and the pref marks in an expected text depend on the
 * order of the calls before it and start afresh with each open.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/vcard/QXCVcfWriter.h"
#include "formats/vcard/VcfCodec.h"
#include "formats/vcard/tests/VcfTestUtil.h"

namespace {

using Groups = std::vector<std::shared_ptr<QXCContactGroup>>;

Groups writerGroupsNamed(std::initializer_list<const char*> names) {
    Groups groups;
    for (const char* n : names) {
        auto g = std::make_shared<QXCContactGroup>();
        g->name = n;
        groups.push_back(g);
    }
    return groups;
}

QXCLabel writerLabel(int type, const char* text) {
    return QXCLabel(type, "", text);
}

// Runs one writer through its whole life and returns the file's text, read only after close so
// that it is complete. The result of mkdir is ignored because the folder may already exist, as
// when a test calls this twice on one TempDir.
std::string writeOne(const TempDir& dir, const QXCContact& c, const Groups& groups = {}) {
    mkdir((dir / "out").c_str(), 0777);
    QXCVcfWriter w(dir / "out", "Team 2.0", 1);
    EXPECT_EQ(w.open(), 0);
    EXPECT_EQ(w.writeContact(c, groups), 0);
    EXPECT_EQ(w.close(), 0);
    // Closing a writer that is already closed must succeed as well.
    EXPECT_EQ(w.close(), 0);
    return readFile(w.getOutputFilePath());
}

// The card of the address-book example, with its FN built from the given and
// family name.
TEST(VcfWriter, ExampleCard) {
    TempDir dir;
    QXCContact c;
    // Order 1 puts the given name first in FN, and 0 the family name first. N is not affected: it
    // stays family;given;middle;prefix;suffix. The prefix appears in N alone.
    c.nameOrder = 1;
    c.firstName = "Raru";
    c.lastName = "Vavu";
    c.namePrefix = "Dr.";
    c.birthday = QXCBirthday(1980, 5, 17);
    QXCLabeledPostalAddress home;
    home.label = writerLabel(2, "home");
    home.street = "Main St 1";
    home.city = "Oslo";
    home.postalCode = "0150";
    home.country = "Norway";
    // The code goes to an X-ABADR line that shares item1 with the address. The shared group is
    // what lets the reader's lookahead attach the code to that address.
    home.ISOCountryCode = "no";
    c.postalAddresses.push_back(home);
    // The three labels take different routes: mobile becomes one type, workfax the two types WORK
    // and FAX, and Boat, which has no type, an X-ABLabel line in the same group. Only the first
    // phone gets pref.
    c.phoneNumbers.emplace_back(writerLabel(0, "mobile"), "555 0100");
    c.phoneNumbers.emplace_back(writerLabel(0, "workfax"), "555 0199");
    c.phoneNumbers.emplace_back(writerLabel(0, "Boat"), "555 0123");
    c.contactRelations.emplace_back(writerLabel(4, "father"), "Erik Vavu");
    c.jobTitle = "Manager";
    c.organizationName = "Nordic Tools";
    c.departmentName = "Sales";
    c.note = "Line 1\nLine 2";

    // Item numbers run on across kinds: the address is 1, the phones 2 to 4, the relation 5. The
    // address is encoded byte by byte (Oslo is =4F=73=6C=6F) but its separating semicolons stay
    // bare, because the reader splits the components before it decodes them.
    EXPECT_EQ(writeOne(dir, c, writerGroupsNamed({"Friends", "Golf"})),
              "BEGIN:VCARD\n"
              "VERSION:3.0\n"
              "PRODID:-//Quorvane//Tabulon 2.5//EN\n"
              "FN:Raru Vavu\n"
              "N:Vavu;Raru;;Dr.;\n"
              "NICKNAME:\n"
              "BDAY:1980-05-17\n"
              "item1.ADR;type=Home;type=pref;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;"
              "=4D=61=69=6E=20=53=74=20=31;=4F=73=6C=6F;;=30=31=35=30;=4E=6F=72=77=61=79\n"
              "item1.X-ABADR:no\n"
              "item2.TEL;type=CELL;type=pref:555 0100\n"
              "item3.TEL;type=WORK;type=FAX:555 0199\n"
              "item4.TEL:555 0123\n"
              "item4.X-ABLabel:Boat\n"
              "item5.X-ABRELATEDNAMES;type=pref:Erik Vavu\n"
              "item5.X-ABLabel:_$!<Father>!$_\n"
              "TITLE:Manager\n"
              "ORG:Nordic Tools;Sales\n"
              "CATEGORIES:Friends,Golf\n"
              "NOTE:Line 1\\nLine 2\n"
              "END:VCARD\n");
}

TEST(VcfWriter, NamesFileNameAndOrder) {
    TempDir dir;
    mkdir((dir / "out").c_str(), 0777);
    writeFile(dir / "out/stale.txt", "");  // the folder is emptied first
    QXCContact org;
    org.organizationName = "Nordic Tools";
    org.nameOrder = 0;
    org.firstName = "";
    // The folders a/b/ and the characters ? * < > are dropped, which leaves Team 2.0 and the
    // extension.
    QXCVcfWriter w(dir / "out", "a/b/Te?a*m <2>.0.vcf", 1);
    EXPECT_EQ(w.getOutputFilePath(), dir / "out/Team 2.0.vcf");
    // The folder is emptied before open is called, so merely constructing a writer on a folder
    // removes what it holds.
    EXPECT_FALSE(util_file_exists(dir / "out/stale.txt"));
    // Only a known extension is cut; a dot inside the name stays.
    const std::pair<const char*, const char*> names[] = {
        {"Dr. Who list", "Dr. Who list.vcf"},
        {"Dr. Who list.VCF", "Dr. Who list.vcf"},
        {"v1.2 export.xlsx", "v1.2 export.vcf"},
        {"notes.txt", "notes.txt.vcf"},
        {"???", "Contacts.vcf"},
    };
    // Only names are compared here and no file is opened. The extension is matched whatever its
    // case, .xlsx is replaced, .txt is kept as part of the name, and a name with no usable
    // character falls back to Contacts.
    for (const auto& [given, file] : names)
        EXPECT_EQ(QXCVcfWriter(dir / "named", given, 0).getOutputFilePath(),
                  dir / (std::string("named/") + file))
            << given;

    std::string text = writeOne(dir, org);
    // Without a personal name FN holds a single space, N keeps its four separators and ORG keeps
    // the one before the empty department. The leading line feed ties the match to the start of a
    // line.
    EXPECT_NE(text.find("\nFN: \nN:;;;;\nNICKNAME:\nORG:Nordic Tools;\n"), std::string::npos)
        << text;
    QXCContact familyFirst;
    familyFirst.nameOrder = 0;
    familyFirst.firstName = "Taro";
    familyFirst.lastName = "Yamada";
    // The semicolon would read as a separator, so the whole nickname is encoded: T, ; and Y give
    // =54=3B=59.
    familyFirst.nickName = "T;Y";
    text = writeOne(dir, familyFirst);
    EXPECT_NE(text.find("\nFN:Yamada Taro\nN:Yamada;Taro;;;\n"
                        "NICKNAME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=54=3B=59\n"),
              std::string::npos)
        << text;
    // This writer was constructed first but is opened only now, after the writers of writeOne have
    // used the same folder and closed.
    EXPECT_EQ(w.open(), 0);
    EXPECT_EQ(w.close(), 0);
    // The parent folder does not exist either, so the file cannot be created and open reports -1.
    QXCVcfWriter bad(dir / "missing/deeper", "x", 0);
    EXPECT_EQ(bad.open(), -1);
}

// One codec call per case, checked against the exact lines it writes.
TEST(VcfWriter, CodecProperties) {
    struct Case {
        const char* name;
        void (*write)();
        const char* lines;
    };
    // A soft break follows 23 encoded bytes (69 characters) when more of the same component
    // remains. The 23-letter family name ends just there and gets none; the 25-byte company breaks
    // between w (=77) and x (=78).
    const Case cases[] = {
        {"qp 23 bytes: no soft break",
         [] { vcf_write_n("abcdefghijklmnopqrstuvw", ";", "", "", "", nullptr); },
         "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=61=62=63=64=65=66=67=68=69=6A=6B=6C=6D=6E"
         "=6F=70=71=72=73=74=75=76=77;=3B;;;\n"},
        {"qp 24 bytes: soft break before the last",
         [] { vcf_write_title_org("", "", "abcdefghijklmnopqrstuvwx;"); },
         "ORG;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=61=62=63=64=65=66=67=68=69=6A=6B=6C=6D"
         "=6E=6F=70=71=72=73=74=75=76=77=\n=78=3B;\n"},
        {"first phone pref, later not; MAIN and iPhone",
         [] {
             vcf_write_tel("Main", "1");
             vcf_write_tel("iPhone", "2");
             // An empty label still writes an X-ABLabel line, with nothing after the colon; the
             // null label of the next case writes none.
             vcf_write_tel("", "3");
         },
         "item1.TEL;type=WORK;type=VOICE;type=pref:1\nitem2.TEL;type=CELL:2\n"
         "item3.TEL:3\nitem3.X-ABLabel:\n"},
        {"absent label: no type, no label line", [] { vcf_write_tel(nullptr, "1"); },
         "item1.TEL;type=pref:1\n"},
        {"url and impp share pref",
         [] {
             vcf_write_url("Homepage", "https://a.example");
             // The URL before it has already taken the pref these two kinds share; the e-mail
             // address has its own.
             vcf_write_impp("Work", "Skype", "jo");
             vcf_write_email("School", "a@b.example");
         },
         "item1.URL;type=INTERNET;type=WORK;type=pref:https://a.example\n"
         "item2.IMPP;X-SERVICE-TYPE=Skype;type=Work:x-apple:jo\n"
         "item3.EMAIL;type=pref:a@b.example\nitem3.X-ABLabel:School\n"},
        {"address without country code; dates",
         [] {
             vcf_write_adr("Cabin", "", "", "", "", "", "");
             vcf_write_abdate("Anniversary", "2001-02-03");
             vcf_write_abdate("Other", "02-03");
         },
         "item1.ADR;type=pref;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;;;;;\n"
         "item1.X-ABLabel:Cabin\nitem1.X-ABADR:\n"
         "item2.X-ABDATE;type=pref:2001-02-03\nitem2.X-ABLabel:_$!<Anniversary>!$_\n"
         "item3.X-ABDATE;type=Other:02-03\n"},
        {"social profile, related name with ';'",
         [] {
             // A social profile has no item group and uses up no number, so the related name after
             // it is item1.
             vcf_write_socialprofile("twitter", "jo");
             vcf_write_relatedname("Coach", "A;B");
         },
         "X-SOCIALPROFILE;type=twitter;x-user=jo:x-apple:jo\n"
         "item1.X-ABRELATEDNAMES;type=pref;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=41=3B=42\n"
         "item1.X-ABLabel:Coach\n"},
        {"note line ends and note with ';'",
         [] {
             // CR LF, a lone CR and a lone LF each become one escaped \n. In the encoded note
             // below, the line feed is the byte =0A instead.
             vcf_write_note("a\r\nb\rc\nd");
             vcf_write_note("x;\ny");
         },
         "NOTE:a\\nb\\nc\\nd\nNOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=78=3B=0A=79\n"},
        {"a line break never starts a line of its own",
         [] {
             // Written as it is, the break would make TEL:2 a second phone line for a reader. A
             // phone value gets a space in its place, a title is encoded.
             vcf_write_tel("Work", "1\nTEL:2");
             vcf_write_title_org("Boss\nEMAIL:x@y", "", "");
         },
         "item1.TEL;type=WORK;type=VOICE;type=pref:1 TEL:2\n"
         "TITLE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=42=6F=73=73=0A=45=4D=41=49=4C=3A=78=40"
         "=79\nORG:;\n"},
        {"categories, phonetic, bday",
         [] {
             vcf_write_categories("A,B;C");
             vcf_write_categories("");
             vcf_write_phonetic("", "mi", nullptr);
             vcf_write_bday("05-17");
         },
         "CATEGORIES;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=41=5C=2C=42=3B=43\n"
         "X-PHONETIC-MIDDLE-NAME:mi\nBDAY:05-17\n"},
        {"commas in categories and notes are escaped",
         [] {
             // The input holds one category per line: empty lines and the CR are dropped, and a
             // comma inside a name is escaped because a bare one separates categories.
             vcf_write_categories("Smith, Jones & Co\n\nFriends\r\n");
             vcf_write_categories("\n");
             // Escaping comes before encoding: the comma after x becomes =5C=2C, while the line
             // break before z becomes a bare =2C, the separator.
             vcf_write_categories("C:\\x, y\nz");
             vcf_write_note("a, b\nc,");
             vcf_write_note("d, e; f\\");
         },
         "CATEGORIES:Smith\\, Jones & Co,Friends\n"
         "CATEGORIES;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=43=3A=5C=5C=78=5C=2C=20=79=2C=7A\n"
         "NOTE:a\\, b\\nc\\,\n"
         "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=64=5C=2C=20=65=3B=20=66=5C=5C\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / "codec.vcf";
        // Every case writes over the same path. A failed open ends the whole test, since the calls
        // below would have no file to write to.
        ASSERT_EQ(vcf_write_open(path.c_str(), "P", 1), 0);
        vcf_write_begin();
        c.write();
        vcf_close();
        std::string text = readFile(path);
        const std::string head = "BEGIN:VCARD\nVERSION:3.0\nPRODID:P\n";
        ASSERT_EQ(text.substr(0, head.size()), head);
        EXPECT_EQ(text.substr(head.size()), c.lines);
    }
}

TEST(VcfWriter, PhotoFolding) {
    TempDir dir;
    // Sizes 0 to 3 cover the base64 padding cases. 31 bytes give 44 characters, 42 beside the
    // 32-character head and 2 on a folded line; 86 bytes give 116, split 42, 73 and 1.
    for (size_t size : {0u, 1u, 2u, 3u, 31u, 32u, 86u, 1000u}) {
        SCOPED_TRACE(size);
        std::string photo;
        // The step of 7 wraps round the byte range, so the 1000-byte photo contains every byte
        // value, NUL and line ends included.
        for (size_t i = 0; i < size; ++i) photo += static_cast<char>(i * 7);
        writeFile(dir / "p.jpg", photo);
        for (int mode : {1, 0}) {
            std::string path = dir / "photo.vcf";
            ASSERT_EQ(vcf_write_open(path.c_str(), "P", mode), 0);
            vcf_write_photo((dir / "p.jpg").c_str());
            vcf_write_photo((dir / "none.jpg").c_str());  // unreadable: nothing
            vcf_close();
            std::string text = readFile(path);
            std::vector<std::string> lines;
            util_split(text, '\n', lines);
            ASSERT_GE(lines.size(), 2u);
            ASSERT_EQ(lines.back(), "");  // text ends with LF
            lines.pop_back();
            std::string b64;
            if (mode == 1) {
                // The reader takes BASE64 data on over the following lines, and this empty line is
                // one of the things that stop it.
                EXPECT_EQ(lines.back(), "");  // one empty line after the photo
                lines.pop_back();
                EXPECT_EQ(lines[0].substr(0, 32), "PHOTO;ENCODING=BASE64;TYPE=JPEG:");
                for (size_t i = 0; i < lines.size(); ++i) {
                    if (i + 1 < lines.size()) {
                        EXPECT_EQ(lines[i].size(), 74u);
                    }
                    if (i > 0) {
                        EXPECT_EQ(lines[i][0], ' ');
                    }
                    // Removes the head from the first line and the folding space from the others,
                    // leaving bare base64.
                    b64 += lines[i].substr(i == 0 ? 32 : 1);
                }
            } else {
                // One line means that the data is not folded and that the unreadable photo added
                // nothing.
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0].substr(0, 27), "PHOTO;ENCODING=b;TYPE=JPEG:");
                b64 = lines[0].substr(27);
            }
            // Each started group of three bytes gives four characters: 31 bytes make 11 groups and
            // 44 characters, 0 bytes none.
            EXPECT_EQ(b64.size(), (size + 2) / 3 * 4);
        }
    }
}

}  // namespace
