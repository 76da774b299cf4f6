/*
 * Runs the vCard reader on text written to a temporary folder, from ordinary cards to damaged and
 * endless files. Many tests keep a table of input strings and pass them to a helper that writes
 * one input file, opens it, reads it card by card and returns a one-line summary per contact to
 * compare. The tests about return codes, refused input and call order drive the reader directly,
 * because the helper turns a failed open into an empty list. Cases of one test share a folder and
 * overwrite the same input file, so they depend on running one after another.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats/vcard/QXCVcfReader.h"
#include "formats/vcard/VcfCodec.h"
#include "formats/vcard/tests/VcfTestUtil.h"

namespace {

// One contact as the tests compare it: plain strings, so a failed expectation prints the whole
// difference.
struct Card {
    std::string summary;
    std::string groups;  // joined by ","
};

// Walks from lead byte to lead byte. The top bits of a lead byte give n, the number of
// continuation bytes, and 9 marks a byte that cannot start a character.
bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // The added (n == 0) exempts ASCII from the length test, so a final ASCII byte passes. For
        // a string holding just C3, n is 1 and 0 + 1 >= 1, so the character is cut off and the
        // result is false.
        if (n == 9 || i + n >= s.size() + (n == 0)) return n == 0;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

// Stops at the end of the file or at the first read that does not return 1, so a card cut off by
// the end of the file adds nothing to the result. When open fails the list is empty and cardCount
// is left untouched, which lets a caller preset it to a value no count can have.
std::vector<Card> readCards(const TempDir& dir, const std::string& text, int* cardCount = nullptr) {
    std::string path = dir / "in.vcf";
    writeFile(path, text);
    QXCVcfReader reader(path, dir.path);
    std::vector<Card> cards;
    if (reader.open() != 0) return cards;
    if (cardCount) *cardCount = reader.getCardCount();
    while (!reader.isEnd()) {
        // A new contact and group list for each card, so nothing from the previous card can show
        // up in this one's summary.
        QXCContact c;
        std::vector<std::string> groups;
        if (reader.readContact(c, groups) != 1) break;
        Card card{summary(c), ""};
        for (const std::string& g : groups) card.groups += (card.groups.empty() ? "" : ",") + g;
        // This check covers every card read through the helper, including those in tests that
        // ignore the returned list.
        EXPECT_TRUE(validUtf8(card.summary)) << card.summary;
        cards.push_back(card);
    }
    reader.close();
    // The second close meets a reader that is already closed, so repeated closing is exercised on
    // each successful run.
    reader.close();
    return cards;
}

// `n` euro signs, three bytes each in UTF-8, plain and quoted-printable.
std::string euros(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "\xE2\x82\xAC";
    return s;
}
// Each sign takes nine characters here but three bytes once decoded, so 8000 signs are 72000 bytes
// in the file and 24000 in the value.
std::string qpEuros(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "=E2=82=AC";
    return s;
}

// The body has to end its own last line with a line end, or END:VCARD would be joined to that
// line.
std::string vcard(const std::string& body) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n";
}

// Expected result of a file that holds exactly one card.
struct ReadCase {
    const char* name;
    std::string text;
    std::string summary;  // of the first card
    std::string groups;
};

TEST(VcfReader, PropertiesLabelsAndEncodings) {
    // The doubled backslash puts the two characters \n into the file, not a line end. TEL:999 is
    // therefore text of the note after unescaping, and must not be read as a phone number.
    const std::string longNote = std::string(3000, 'x') + "\\nTEL:999";
    // 300 bytes are too long for a name field. The expected 252 bytes are 84 whole characters of
    // three bytes; a cut at 253 or 254 would split the next one.
    const std::string cjk = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\xE6\x97\xA5";  // 300 bytes
        return s;
    }();
    // Expected summaries list properties in a fixed order of kinds, not in file order: the quoted
    // parameter case has its EMAIL between TEL lines, yet it comes after them all. The long notes
    // share one limit of 16383 bytes: that many y characters are kept, and so are 5461 euro signs,
    // since 5461 * 3 = 16383. The limit applies to decoded text, so the quoted-printable note is
    // cut at the same sign as the plain one.
    const std::vector<ReadCase> cases = {
        {"phone types",
         vcard("TEL;TYPE=CELL:555 0100\r\nTEL;CELL:555 0101\r\nTEL:555 0102\r\n"
               "TEL;type=WORK;type=FAX:1\r\nTEL;type=FAX;type=WORK:2\r\n"
               "TEL;TYPE=HOME;TYPE=VOICE;TYPE=pref:3\r\n"),
         "TEL[mobile]=555 0100; TEL[mobile]=555 0101; TEL[other]=555 0102; TEL[workfax]=1; "
         "TEL[work]=2; TEL[home]=3; ",
         ""},
        {"group label lines",
         vcard("item3.TEL:555 0100\r\nitem3.X-ABLabel:_$!<Main>!$_\r\nitem4.EMAIL;type=INTERNET:"
               "a@b.example\r\nitem4.X-ABLabel:Club\r\nitem5.URL:u\r\nITEM5.X-ABLABEL:Blog\r\n"),
         "TEL[main]=555 0100; EMAIL[Club]=a@b.example; URL[Blog]=u; ", ""},
        {"other group prefix is not read", vcard("A.TEL:1\r\nitem1.TEL:2\r\n"), "TEL[other]=2; ",
         ""},
        {"short N", vcard("N:Vavu;Raru\r\nNICKNAME:Ra\r\n"), "N=Vavu|Raru|||; NICK=Ra; ", ""},
        {"quoted-printable soft break and literals",
         vcard("NOTE;ENCODING=QUOTED-PRINTABLE:=41=\r\nB=42=ZZ=4\r\n"), "NOTE=ABB=ZZ=4; ", ""},
        {"folded plain value", vcard("NOTE:abc\r\n def\r\n\tgh\r\n"), "NOTE=abcdefgh; ", ""},
        {"dates", vcard("BDAY:05-17\r\nX-ABDATE:1980-05-17\r\nX-ABDATE:17 May\r\n"),
         "BDAY=-1-5-17; DATE[other]=1980-5-17; ", ""},
        {"categories", vcard("CATEGORIES:Friends, Golf,Friends\r\nCATEGORIES:golf\r\n"), "",
         "Friends,Golf,golf"},
        {"escaped commas inside categories",
         vcard("CATEGORIES:Smith\\, Jones & Co,Friends\r\n"
               "CATEGORIES;ENCODING=QUOTED-PRINTABLE:A=5C=2C B=2CC\\nD\r\n"),
         "", "Smith, Jones & Co,Friends,A, B,C D"},
        {"quoted parameter values",
         vcard("TEL;TYPE=\"HOME,FAX\":2\r\nEMAIL;TYPE=\"INTERNET,HOME\":a@b\r\n"
               "TEL;TYPE=\"WORK\";TYPE=VOICE:3\r\nTEL;X-A=\"x:y\";TYPE=HOME:5\r\n"
               "TEL;TYPE=\"CELL\";X-Q=\"a;b\":4\r\n"),
         "TEL[homefax]=2; TEL[work]=3; TEL[home]=5; TEL[mobile]=4; EMAIL[home]=a@b; ", ""},
        {"long UTF-8 note cut on whole characters", vcard("NOTE:" + euros(23334) + "\r\nTEL:1\r\n"),
         "NOTE=" + euros(5461) + "; TEL[other]=1; ", ""},
        {"long quoted-printable note cut on whole characters",
         vcard("NOTE;ENCODING=QUOTED-PRINTABLE:" + qpEuros(8000) + "\r\nTEL:1\r\n"),
         "NOTE=" + euros(5461) + "; TEL[other]=1; ", ""},
        {"address cut to its buffers",
         vcard("item1.ADR;type=HOME:;;" + std::string(300, 's') + ";City;;" + std::string(50, '9') +
               ";NO\r\nitem1.X-ABADR:no\r\nitem1.X-ABLabel:Cabin\r\n"),
         "ADR[Cabin]=" + std::string(254, 's') + "|City||" + std::string(39, '9') + "|NO|no; ", ""},
        {"social profiles",
         vcard("X-SOCIALPROFILE;type=twitter;x-user=jo:x-apple:jo\r\n"
               "X-SOCIALPROFILE;type=twitter:ann\r\n"),
         "SOC=twitter:jo; SOC=twitter:ann; ", ""},
        {"instant messaging",
         vcard("item1.IMPP;X-SERVICE-TYPE=Skype;type=pref:x-apple:jo\r\nitem1.X-ABLabel:_$!<Home>!$"
               "_\r\n"
               "IMPP:x-apple:ann\r\n"),
         "IM[home]=skype:jo; IM[other]=:ann; ", ""},
        {"related names and organisation",
         vcard("item1.X-ABRELATEDNAMES;type=pref:Erik\r\nitem1.X-ABLabel:_$!<Father>!$_\r\n"
               "ORG:Nordic Tools;Sales;East\r\nTITLE:Boss\r\n"),
         "ORG=Nordic Tools|Sales;East; TITLE=Boss; REL[father]=Erik; ", ""},
        {"text escapes of vCard 3.0",
         vcard("N:O\\;Brien;Ann\\, Marie;;;\r\nORG:Smith\\, Jones;Sales\r\n"
               "NOTE:a\\nb\\, c\\; d \\\\ e \\x\r\n"),
         "N=O;Brien|Ann, Marie|||; ORG=Smith, Jones|Sales; NOTE=a\nb, c; d \\ e \\x; ", ""},
        {"type lists",
         vcard("TEL;TYPE=WORK,VOICE:1\r\nTEL;TYPE=HOME,FAX:2\r\nTEL;type=CELL,pref:3\r\n"),
         "TEL[work]=1; TEL[homefax]=2; TEL[mobile]=3; ", ""},
        {"long note stays one note", vcard("NOTE:" + longNote + "\r\nTEL:1\r\n"),
         "NOTE=" + std::string(3000, 'x') + "\nTEL:999; TEL[other]=1; ", ""},
        {"over-long note cut, never a property",
         vcard("NOTE:" + std::string(20000, 'y') + "\\nTEL:999\\nEMAIL:e@x\r\n"),
         "NOTE=" + std::string(16383, 'y') + "; ", ""},
        {"over-long head is passed over",
         vcard("X-" + std::string(5000, 'A') + "TEL:1\r\n" + std::string(3000, 'B') +
               "\r\nTEL:2\r\n"),
         "TEL[other]=2; ", ""},
        {"cut at a character boundary", vcard("N:" + cjk + ";" + cjk + "\r\n"),
         "N=" + cjk.substr(0, 252) + "|" + cjk.substr(0, 252) + "|||; ", ""},
        {"invalid utf-8 is converted", vcard("N:\xFF\xFE\x80;ok\r\nNOTE:\xC3\r\n"), "", ""},
        {"folds and soft breaks inside a UTF-8 character",
         vcard("NOTE:ab\xC3\r\n \x98" "c\xE2\x82\r\n\t\xAC\r\n"
               "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=\r\n=98ye;=E2=82=\r\n=AC\r\n"
               "item1.TEL:1\r\nitem1.X-ABLabel:B\xC3\r\n \xA5t\r\n"),
         "N=\xC3\x98ye|\xE2\x82\xAC|||; NOTE=ab\xC3\x98" "c\xE2\x82\xAC; TEL[B\xC3\xA5t]=1; ",
         ""},
        {"2.1 quoted-printable",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=98deg=C3="
         "A5rd;"
         "=C3=85se;;;\r\nTEL;HOME;VOICE:22 00\r\nEND:VCARD\r\n",
         "N=\xC3\x98"
         "deg\xC3\xA5rd|\xC3\x85se|||; TEL[home]=22 00; ",
         ""},
        {"values in the charset their parameter names",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;"
         "J=F6rg;;;\r\nNOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=windows-1252:Gr=FC=DFe =80=\r\n"
         "=0Azwei\r\nORG;CHARSET=Shift_JIS:\x93\xFA\x96\x7B\r\n"
         "TEL;CHARSET=ISO-8859-1;CELL:+49 1\r\nTITLE;CHARSET=ISO-8859-1:Ch\xC3\xA9" "f\r\n"
         "END:VCARD\r\n",
         "N=M\xC3\xBCller|J\xC3\xB6rg|||; ORG=\xE6\x97\xA5\xE6\x9C\xAC|; "
         "TITLE=Ch\xC3\xA9" "f; NOTE=Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\nzwei; "
         "TEL[mobile]=+49 1; ",
         ""},
    };
    TempDir dir;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Card> cards = readCards(dir, c.text);
        ASSERT_EQ(cards.size(), 1u);
        // The summary for bytes that are not UTF-8 is not pinned down; for this case only the
        // validity check in the helper and the empty group list count. The exemption goes by name,
        // so renaming the case in the table alone would compare its summary with the empty string.
        if (std::string(c.name) != "invalid utf-8 is converted") {
            EXPECT_EQ(cards[0].summary, c.summary);
        }
        EXPECT_EQ(cards[0].groups, c.groups);
    }
}

TEST(VcfReader, CardBoundaries) {
    // The count and the summaries are separate expectations because they can differ: a last card
    // without its END is counted at open but never delivered as a contact.
    struct Bound {
        const char* name;
        std::string text;
        int count;
        std::vector<std::string> summaries;
    };
    const std::vector<Bound> cases = {
        {"empty file", "", 0, {}},
        {"no BEGIN line", "N:A;B\r\nEND:VCARD\r\n", 0, {}},
        {"missing END ends at the next BEGIN",
         "BEGIN:VCARD\r\nN:One;A\r\nTEL:1\r\nBEGIN:VCARD\r\nN:Two;B\r\nEMAIL:b@x\r\nEND:VCARD\r\n",
         2,
         {"N=One|A|||; TEL[other]=1; ", "N=Two|B|||; EMAIL[other]=b@x; "}},
        {"file ends inside the last card",
         vcard("N:One;A\r\n") + "BEGIN:VCARD\r\nN:Two;B\r\n",
         2,
         {"N=One|A|||; "}},
        {"no line end at the very end", "BEGIN:VCARD\nitem1.TEL:5\nitem1.X-ABLabel:Boat", 1, {}},
        {"lookahead line without line end",
         "BEGIN:VCARD\nitem1.TEL:5\nitem1.X-ABLabel:Boat\nEND:VCARD",
         1,
         {"TEL[Boat]=5; "}},
        {"lowercase and LF only", "begin:vcard\nn:a;b\nend:vcard\n", 1, {"N=a|b|||; "}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + vcard("N:a;b\r\n"), 1, {"N=a|b|||; "}},
    };
    TempDir dir;
    for (const Bound& c : cases) {
        SCOPED_TRACE(c.name);
        // No file can have this count, so a failed open, which leaves it unchanged, is told apart
        // from a file with zero cards.
        int count = -1;
        std::vector<Card> cards = readCards(dir, c.text, &count);
        EXPECT_EQ(count, c.count);
        // Stops the test on a size mismatch, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(cards.size(), c.summaries.size());
        for (size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(cards[i].summary, c.summaries[i]);
    }
}

TEST(VcfReader, Photos) {
    TempDir dir;
    // "Tabulon" in base64 is VGFidWxvbg==
    const std::string folded =
        vcard("PHOTO;ENCODING=b;TYPE=JPEG:VGFi\r\n dWxv\r\n bg==\r\nTEL:1\r\n");
    // In this 2.1 form the data starts on the line after the property name and an empty line ends
    // it.
    const std::string v21 =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n"
        " VGFidW\r\n xvbg==\r\n\r\nTEL:1\r\nEND:VCARD\r\n";
    // Neither padding nor an empty line ends this data. The reader has to recognise the TEL line
    // as a new property, keep it, and still decode the last two characters, bg, to the letter n.
    const std::string v21NoBlank =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nPHOTO;ENCODING=BASE64:VGFi\r\n"
        "dWxvbg\r\nTEL:1\r\nEND:VCARD\r\n";
    // A photo given by address is left out of the contact, but the property after it must still be
    // read.
    const std::string uri = vcard("PHOTO;VALUE=uri:http://x.example/p.jpg\r\nTEL:1\r\n");
    const std::string other = vcard("PHOTO;ENCODING=8bit:abc\r\nTEL:1\r\n");
    struct PhotoCase {
        const char* name;
        std::string text;
        std::string bytes;  // decoded photo; "-" for none
    };
    // Folds that cut the groups of four characters anywhere, a blank inside
    // the data, and a damaged character (read as zero bits).
    const std::string unaligned = vcard("PHOTO;ENCODING=b:VGF\r\n idWxvbg\r\n ==\r\nTEL:1\r\n");
    const std::string blank = vcard("PHOTO;ENCODING=b:VGFidW xvbg==\r\nTEL:1\r\n");
    // VGFi gives "Tab". In the next group the dash counts as 0, W as 22, x as 49 and v as 47,
    // which makes the bytes 01 6C 6F, or \x01 followed by "lo".
    const std::string damaged = vcard("PHOTO;ENCODING=b:VGFi-Wxv\r\nTEL:1\r\n");
    // vCard 4.0 gives the photo inline as a data: URI.
    const std::string dataUri =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nPHOTO:data:image/jpeg;base64,VGF\r\n idWxvbg==\r\n"
        "TEL:1\r\nEND:VCARD\r\n";
    const std::string dataUriText = vcard("PHOTO:DATA:text/plain,Tabulon\r\nTEL:1\r\n");
    const PhotoCase cases[] = {{"4.0 data URI", dataUri, "Tabulon"},
                               {"data URI not in base64", dataUriText, "-"},
                               {"3.0 folded", folded, "Tabulon"},
                               {"3.0 folded inside groups", unaligned, "Tabulon"},
                               {"3.0 with a blank", blank, "Tabulon"},
                               {"3.0 damaged", damaged, std::string("Tab\x01lo", 6)},
                               {"2.1 with empty line", v21, "Tabulon"},
                               {"2.1 ending at a property line", v21NoBlank, "Tabulon"},
                               {"uri photo", uri, "-"},
                               {"unknown encoding", other, "-"}};
    for (const PhotoCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Card> cards = readCards(dir, c.text);
        ASSERT_EQ(cards.size(), 1u);
        if (c.bytes == "-") {
            EXPECT_EQ(cards[0].summary, "TEL[other]=1; ");
        } else {
            // Each case opens a new reader, so numbering starts again at 1. The file name ends in
            // .jpg even where the property names no type.
            EXPECT_EQ(cards[0].summary, "TEL[other]=1; PHOTO=vcardphoto1.jpg; ");
            EXPECT_EQ(readFile(dir.path + "/__vcf_images__//vcardphoto1.jpg"), c.bytes);
        }
    }
    // Photos are numbered through the file; the folder is emptied on open.
    std::vector<Card> two = readCards(dir, folded + folded);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].summary, "TEL[other]=1; PHOTO=vcardphoto2.jpg; ");
    readCards(dir, vcard("TEL:1\r\n"));
    // The card just read has no photo that could overwrite the old file, so the file can only be
    // gone because opening emptied the folder.
    EXPECT_FALSE(util_file_exists(dir.path + "/__vcf_images__/vcardphoto1.jpg"));
}

// A year of -1 stands for a date without one.
TEST(VcfReader, ParseDateForms) {
    struct DateCase {
        const char* text;
        bool ok;
        int y, m, d;
    };
    // The separator decides the order: 05/17 and 05-17 put the month first, 17.05 the day, and
    // with dashes a year at the end means day first, as in 17-05-1980. The text --1980 has the
    // shape of a month and day without a year, but would mean month 19 and day 80, so it is
    // refused.
    const DateCase cases[] = {{"05/17/1980", true, 1980, 5, 17},
                              {"1980-05-17", true, 1980, 5, 17},
                              {"19800517", true, 1980, 5, 17},
                              {"17-05-1980", true, 1980, 5, 17},
                              {"17.05.1980", true, 1980, 5, 17},
                              {"1980年5月17日", true, 1980, 5, 17},
                              {"05/17", true, -1, 5, 17},
                              {"05-17", true, -1, 5, 17},
                              {"0517", true, -1, 5, 17},
                              {"17.05", true, -1, 5, 17},
                              {"5月17日", true, -1, 5, 17},
                              {"--0517", true, -1, 5, 17},
                              {"--05-17", true, -1, 5, 17},
                              {"--1980", false, 0, 0, 0},
                              {"17 May", false, 0, 0, 0},
                              {"", false, 0, 0, 0}};
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A refused text must leave zeros in all three, and the expectations below check that for
        // the failing rows too.
        int32_t y = 0, m = 0, d = 0;
        EXPECT_EQ(QXCVcfReader::parseDate(c.text, y, m, d), c.ok);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
}

TEST(VcfReader, OpenFailuresAndOrder) {
    TempDir dir;
    QXCVcfReader reader(dir / "missing.vcf", dir.path);
    QXCContact c;
    std::vector<std::string> groups;
    // Reading before open, and again after a failed open, reports -1, while closing a reader that
    // never opened returns 0.
    EXPECT_EQ(reader.readContact(c, groups), -1);
    EXPECT_EQ(reader.open(), -1);
    EXPECT_EQ(reader.readContact(c, groups), -1);
    EXPECT_EQ(reader.close(), 0);
    // Reading while the thread's slot is open for writing gives nothing.
    ASSERT_EQ(vcf_write_open((dir / "w.vcf").c_str(), "P", 1), 0);
    EXPECT_EQ(vcf_read_next_property(), VCF_PROP_EOF);
    EXPECT_EQ(vcf_read_count(), 0);
    // The slot belongs to the thread and outlives this test, so it has to be released before
    // another test on the same thread opens a file.
    vcf_close();
}

}  // namespace

namespace {

// Inputs that must neither crash nor hang the reader; each is read to its end.
TEST(VcfReader, BadInputNeverCrashesOrHangs) {
    std::string hugeFolded = "BEGIN:VCARD\r\nPHOTO;ENCODING=b;TYPE=JPEG:";
    // Each piece is complete base64 for the 26 letters and ends in padding, so the joined value of
    // about 3.6 MB has padding characters all through it. The blank after each line end makes the
    // next piece a continuation.
    for (int i = 0; i < 100000; ++i) hugeFolded += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=\r\n ";
    hugeFolded += "QQ==\r\nTEL:1\r\nEND:VCARD\r\n";
    // 4194304 characters, a whole number of groups, decode to 3 MiB of zero bytes. The TEL line
    // behind them shows whether the reader finds its way out of the photo.
    std::string hugeOneLine =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nPHOTO;ENCODING=BASE64:" + std::string(4 << 20, 'A') +
        "\r\nTEL:2\r\nEND:VCARD\r\n";
    std::string utf16;
    // Each character is followed by a zero byte, as in little-endian UTF-16 without a byte-order
    // mark.
    for (char ch : std::string("BEGIN:VCARD\r\nN:A;B\r\nEND:VCARD\r\n")) {
        utf16 += ch;
        utf16 += '\0';
    }
    utf16 += 'x';  // odd length
    std::string manyBegins;
    for (int i = 0; i < 2000; ++i) manyBegins += "BEGIN:VCARD\nTEL:" + std::to_string(i) + "\n";
    // Inputs with zero bytes need an explicit length, because a string built from a bare literal
    // would stop at the first one.
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"truncated in a quoted-printable value", "BEGIN:VCARD\nNOTE;ENCODING=QUOTED-PRINTABLE:=4"},
        {"truncated at a soft break", "BEGIN:VCARD\nNOTE;ENCODING=QUOTED-PRINTABLE:abc="},
        {"truncated in a photo", "BEGIN:VCARD\nPHOTO;ENCODING=b:QUJD\n QUJ"},
        {"truncated 2.1 photo", "BEGIN:VCARD\nPHOTO;ENCODING=BASE64:QUJD\nQUJ"},
        {"huge folded photo", hugeFolded},
        {"huge one-line 2.1 photo", hugeOneLine},
        {"line of 8 MB without line end", "BEGIN:VCARD\nNOTE:" + std::string(8 << 20, 'n')},
        {"only line ends", std::string(100000, '\r')},
        {"NUL bytes", std::string("BEGIN:VCARD\nN:\0A;\0B\nTEL:\0\nEND:VCARD\n", 37)},
        {"utf-16 with odd length", utf16},
        {"many cards without END", manyBegins},
        {"long group name", "BEGIN:VCARD\nitem" + std::string(500, '7') + ".TEL:1\nEND:VCARD\n"},
        {"colon-less lines", "BEGIN:VCARD\nTEL\nN\nADR\nEND:VCARD\n"},
    };
    TempDir dir;
    for (const auto& [name, text] : inputs) {
        SCOPED_TRACE(name);
        // The cards are dropped on purpose: the call has to return, and what it did read has to be
        // valid UTF-8.
        readCards(dir, text);
    }
    std::vector<Card> many = readCards(dir, manyBegins);
    ASSERT_EQ(many.size(), 1999u);  // every card its own contact; the last one is cut short
    // Numbers start at 0, so the last card delivered is 1998. Card 1999 has neither an END nor a
    // following BEGIN to complete it.
    EXPECT_EQ(many[1998].summary, "TEL[other]=1998; ");
    std::vector<Card> huge = readCards(dir, hugeOneLine);
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_EQ(huge[0].summary, "TEL[other]=2; PHOTO=vcardphoto1.jpg; ");
}

// Byte-flipped copies of a real export: whatever they hold, reading ends.
TEST(VcfReader, CorruptedCopiesOfAnExport) {
    std::string original = readFile(std::string(TABULON_FIXTURES) + "/vcard/phone_export.vcf");
    // An empty or unreadable fixture would make the remainder by text.size() below a division by
    // zero.
    ASSERT_FALSE(original.empty());
    TempDir dir;
    // A fixed seed gives the same damaged copies on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return seed >> 8;
    };
    for (int round = 0; round < 150; ++round) {
        // Each round starts from the intact export, so damage does not add up over the rounds.
        std::string text = original;
        // The right side of an assignment is evaluated first since C++17, so the new byte is drawn
        // before its position. Changing the order of the draws changes all the copies that follow.
        for (int k = 0; k < 12; ++k) text[next() % text.size()] = static_cast<char>(next() & 0xFF);
        // Rounds 0, 3, 6 and so on are also cut short, possibly to nothing. This has to follow the
        // byte changes, which need a text that is not empty.
        if (round % 3 == 0) text.resize(next() % text.size());
        readCards(dir, text);
    }
}

}  // namespace

namespace {

// Binary input (NUL bytes and no card at the start) is refused at open with
// -1, before it is scanned: a gigabyte of zeros no longer reads for seconds
// as a file without cards. Text without cards still opens with none, and a
// stray NUL inside a real card does not refuse the file.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
    // The length comes from the array type, so zero bytes inside the literal are kept and only the
    // terminating one is dropped.
    return std::string(literal, N - 1);
}

TEST(VcfReader, BinaryInputIsRefusedAtOpen) {
    std::string utf16;
    for (char ch : std::string("BEGIN:VCARD\r\nN:A;B\r\nEND:VCARD\r\n")) {
        utf16 += ch;
        utf16 += '\0';
    }
    // The expected result of open is part of the table, and the card count is compared only where
    // open succeeds.
    struct Case {
        const char* name;
        std::string text;
        int open;
        int cards;
    };
    const Case cases[] = {
        {"png", readFile(std::string(TABULON_FIXTURES) + "/xls/photo.png"), -1, 0},
        {"utf-16", utf16, -1, 0},
        {"zeros", std::string(100000, '\0'), -1, 0},
        {"NUL inside a card", bytes("BEGIN:VCARD\nN:\0A;B\nTEL:1\nEND:VCARD\n"), 0, 1},
        {"lower-case card after a NUL", bytes("\0\nbegin:vcard\nTEL:1\nend:vcard\n"), 0, 1},
        {"text without cards", "N:A;B\r\n", 0, 0},
        {"empty", "", 0, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing photo fixture would read as empty, and an empty file opens normally; stopping
        // here points at the fixture instead of the reader.
        ASSERT_FALSE(c.text.empty() && std::string(c.name) == "png");
        writeFile(dir / "in.vcf", c.text);
        QXCVcfReader reader(dir / "in.vcf", dir.path);
        ASSERT_EQ(reader.open(), c.open);
        if (c.open == 0) {
            EXPECT_EQ(reader.getCardCount(), c.cards);
            reader.close();
        }
    }
    // A sparse gigabyte of zeros: refused from its first bytes.
    const std::string big = dir / "zeros.vcf";
    writeFile(big, "");
    // Extending the file this way makes the new part read as zeros without writing it, so on a
    // file system with sparse files it takes almost no space or time.
    ASSERT_EQ(truncate(big.c_str(), off_t(1) << 30), 0);
    QXCVcfReader reader(big, dir.path);
    EXPECT_EQ(reader.open(), -1);
}

}  // namespace

namespace {

// A line or value that never ends (here in a sparse 4 GiB file) is refused
// once it passes VCF_MAX_VALUE_BYTES: the cards before it are read, and the
// reader names the card it stopped in instead of reporting a file that simply
// ended. Neither the count nor the reading scans the rest of the file.
TEST(VcfReader, NeverEndingValueIsRefused) {
    struct Case {
        const char* name;
        std::string start;  // followed by zeros up to 4 GiB
        // Cards whose BEGIN line comes before the endless line, including the one the reader
        // cannot finish.
        int count;
    };
    const std::string first = vcard("N:Vavu;Raru\r\n");
    const Case cases[] = {
        {"note that never ends", first + "BEGIN:VCARD\r\nN:Berg;Ola\r\nNOTE:x", 2},
        {"line without a colon", first + "BEGIN:VCARD\r\nN:Berg;Ola\r\nX", 2},
        {"before the second card", first + "X-NOTE:y", 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "endless.vcf";
        writeFile(path, c.start);
        // Zeros contain no line end, so the last line of the start text runs on to the end of the
        // file. The cast comes before the shift because 4 GiB does not fit in a 32-bit int.
        ASSERT_EQ(truncate(path.c_str(), off_t(4) << 30), 0);
        QXCVcfReader reader(path, dir.path);
        ASSERT_EQ(reader.open(), 0);
        EXPECT_EQ(reader.getCardCount(), c.count);
        QXCContact one, two;
        std::vector<std::string> groups;
        ASSERT_EQ(reader.readContact(one, groups), 1);
        EXPECT_EQ(summary(one), "N=Vavu|Raru|||; ");
        // With two BEGIN lines the refusal shows only when the second card is read: 0 before that
        // call, 2 after it. With one, the reader meets the endless line while looking for the next
        // card, so the first read already leaves it at its end with card 2 named as refused,
        // though that card never began.
        if (c.count == 2) {
            EXPECT_EQ(reader.getRefusedCard(), 0);
            EXPECT_EQ(reader.readContact(two, groups), 0);
        }
        EXPECT_TRUE(reader.isEnd() || c.count == 2);
        EXPECT_EQ(reader.getRefusedCard(), 2);
        // After a refusal the property level gives nothing more either, so no caller can go on
        // into the rest of the line.
        EXPECT_EQ(vcf_read_next_property(), VCF_PROP_EOF);
        reader.close();
    }
    // A file that merely ends inside a card refuses nothing.
    writeFile(dir / "cut.vcf",
              vcard("N:A;B\r\n") + "BEGIN:VCARD\r\nNOTE:" + std::string(5000, 'n'));
    QXCVcfReader cut(dir / "cut.vcf", dir.path);
    ASSERT_EQ(cut.open(), 0);
    QXCContact a, b;
    std::vector<std::string> groups;
    EXPECT_EQ(cut.readContact(a, groups), 1);
    // An unfinished card gives 0 here just as a refused one does above; only getRefusedCard tells
    // the two apart. The 5000 characters are long for a line but far below the limit for a value.
    EXPECT_EQ(cut.readContact(b, groups), 0);
    EXPECT_EQ(cut.getRefusedCard(), 0);
    cut.close();
}

}  // namespace
